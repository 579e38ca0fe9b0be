// The std140 layouts of the 3D shaders' constant blocks, read back from programs linked on the
// headless GL context, match the C++ structs the renderers upload byte for byte.
#include <epoxy/gl.h>  // glGetActiveUniformsiv, glGetActiveUniformBlockiv
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/GraphicsTestSupport.hpp"
#include "graphics3d/CD3D11DeferredRenderer.hpp"
#include "graphics3d/CD3D11ForwardRenderer.hpp"
#include "os/gpu/GlBackend.hpp"

namespace qil {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program of the one shader, enough for block queries; 0 when it does not link. Compiled
// under the back end's leak scope, as the back end compiles: llvmpipe keeps what its compiler
// allocates for the life of the driver.
GLuint Link(const std::string& source, GLenum stage = GL_FRAGMENT_SHADER) {
  os::gpu::detail::DrawLeakScope scope;
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  glDeleteShader(shader);
  return linked ? program : 0;
}

struct Field {
  const char* name;
  size_t offset;
};

// The block's size and its members' offsets as the linked program reports them.
void ExpectBlock(GLuint program, const char* block, size_t size, const std::vector<Field>& fields) {
  GLuint index = glGetUniformBlockIndex(program, block);
  ASSERT_NE(index, GL_INVALID_INDEX) << block;
  GLint reported = 0;
  glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &reported);
  EXPECT_EQ(size_t(reported), size) << block;
  for (const Field& field : fields) {
    GLuint member = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &field.name, &member);
    ASSERT_NE(member, GL_INVALID_INDEX) << field.name;  // std140 members are all active
    GLint offset = -1;
    glGetActiveUniformsiv(program, 1, &member, GL_UNIFORM_OFFSET, &offset);
    EXPECT_EQ(size_t(offset), field.offset) << field.name;
  }
}

// The headless GL device the programs link on; it and its context end with the test, and
// with them the code the driver generated for the shaders.
class ShaderLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = test::HeadlessGLMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    const os::gpu::FeatureLevel levels[] = {os::gpu::Level11_0};
    ASSERT_TRUE(os::gpu::Succeeded(os::gpu::CreateDevice(nullptr, os::gpu::DriverType::Warp, 0,
                                                         levels, &device_, nullptr, &context_)));
  }
  void TearDown() override {
    if (!device_) return;
    context_.reset();
    device_.reset();
    os::gpu::DestroyContext();
  }

  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
};

TEST_F(ShaderLayouts, LightAccumulationBlockMatchesTheUploadedStruct) {
  const std::vector<Field> fields{
      {"g_lights[0].position", offsetof(DeferredLightConstants, lights)},
      {"g_lights[1].diffuseColor", offsetof(DeferredLightConstants, lights) + 48 + 16},
      {"g_lights[0].attenuation", 32},
      {"g_ambientColor", offsetof(DeferredLightConstants, ambientColor)},
      {"g_cameraPosition", offsetof(DeferredLightConstants, cameraPosition)},
      {"g_numberOfDirectionalLights", offsetof(DeferredLightConstants, numberOfDirectionalLights)},
      {"g_numberOfLights", offsetof(DeferredLightConstants, numberOfLights)},
      {"g_fogParam", offsetof(DeferredLightConstants, fogParam)},
  };
  for (int fog = 0; fog <= 4; ++fog) {
    SCOPED_TRACE(fog);
    const std::string path = std::string(QIL_BINARY_DIR) + "/resources/shaders/" +
                             std::to_string(64813 + fog) + "-ps-lighting-fog" +
                             std::to_string(fog) + ".glsl";
    const std::string source = Read(path);
    ASSERT_FALSE(source.empty()) << path;
    GLuint program = Link(source);
    ASSERT_NE(program, 0u);
    ExpectBlock(program, "pscbLightAccumulation", sizeof(DeferredLightConstants), fields);
    glDeleteProgram(program);
  }
}

TEST_F(ShaderLayouts, ForwardBlocksMatchTheUploadedStructs) {
  const size_t lights = offsetof(ForwardVSConstants, lights);
  const std::vector<Field> vertexFields{
      {"g_viewProjectionMatrix", offsetof(ForwardVSConstants, viewProjection)},
      {"g_ambientColor", offsetof(ForwardVSConstants, ambientColor)},
      {"g_lights[0].position", lights + offsetof(ShaderLight, position)},
      {"g_lights[0].type", lights + offsetof(ShaderLight, type)},
      {"g_lights[1].diffuseColor", lights + 48 + offsetof(ShaderLight, diffuseColor)},
      {"g_lights[3].attenuation", lights + 3 * 48 + offsetof(ShaderLight, attenuation)},
  };
  const std::vector<Field> pixelFields{
      {"g_cameraPosition", offsetof(ForwardPSConstants, cameraPosition)},
      {"g_fogType", offsetof(ForwardPSConstants, fogType)},
      {"g_fogParam", offsetof(ForwardPSConstants, fogParam)},
      {"g_fogColor", offsetof(ForwardPSConstants, fogColor)},
  };
  const std::string generated = std::string(QIL_BINARY_DIR) + "/resources/shaders/";
  struct Shader {
    std::string path;
    GLenum stage;
    const char* block;
    size_t size;
    const std::vector<Field>* fields;
  } shaders[] = {
      {generated + "64704-vs-forward-lit.glsl", GL_VERTEX_SHADER, "vscbMesh0",
       sizeof(ForwardVSConstants), &vertexFields},
      {generated + "64705-vs-forward-unlit.glsl", GL_VERTEX_SHADER, "vscbMesh0",
       sizeof(ForwardVSConstants), &vertexFields},
      {std::string(QIL_SOURCE_DIR) + "/resources/64706-vs-forward-line.glsl", GL_VERTEX_SHADER,
       "vscbMesh0", sizeof(ForwardVSConstants), &vertexFields},
      {generated + "64819-ps-forward.glsl", GL_FRAGMENT_SHADER, "pscbMesh0",
       sizeof(ForwardPSConstants), &pixelFields},
      {generated + "64820-ps-forward-texture.glsl", GL_FRAGMENT_SHADER, "pscbMesh0",
       sizeof(ForwardPSConstants), &pixelFields},
  };
  for (const Shader& shader : shaders) {
    SCOPED_TRACE(shader.path);
    const std::string source = Read(shader.path);
    ASSERT_FALSE(source.empty());
    GLuint program = Link(source, shader.stage);
    ASSERT_NE(program, 0u);
    ExpectBlock(program, shader.block, shader.size, *shader.fields);
    glDeleteProgram(program);
  }
}

}  // namespace
}  // namespace qil
