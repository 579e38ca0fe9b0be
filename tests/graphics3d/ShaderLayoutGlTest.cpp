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

namespace qil {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program of the one fragment shader, enough for block queries; 0 when it does not link.
GLuint Link(const std::string& source) {
  GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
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

TEST(ShaderLayouts, LightAccumulationBlockMatchesTheUploadedStruct) {
  std::string missing = testing::HeadlessGLMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  std::shared_ptr<os::gpu::Device> device;
  std::shared_ptr<os::gpu::Context> context;
  const os::gpu::FeatureLevel levels[] = {os::gpu::Level11_0};
  ASSERT_TRUE(os::gpu::Succeeded(os::gpu::CreateDevice(nullptr, os::gpu::DriverType::Warp, 0,
                                                       levels, &device, nullptr, &context)));
  for (int fog = 0; fog <= 4; ++fog) {
    SCOPED_TRACE(fog);
    const std::string path = std::string(QIL_BINARY_DIR) + "/resources/shaders/" +
                             std::to_string(64813 + fog) + "-ps-lighting-fog" +
                             std::to_string(fog) + ".glsl";
    const std::string source = Read(path);
    ASSERT_FALSE(source.empty()) << path;
    GLuint program = Link(source);
    ASSERT_NE(program, 0u);
    GLuint block = glGetUniformBlockIndex(program, "pscbLightAccumulation");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size_t(size), sizeof(DeferredLightConstants));
    struct Field {
      const char* name;
      size_t offset;
    } fields[] = {
        {"g_lights[0].position", offsetof(DeferredLightConstants, lights)},
        {"g_lights[1].diffuseColor", offsetof(DeferredLightConstants, lights) + 48 + 16},
        {"g_lights[0].attenuation", 32},
        {"g_ambientColor", offsetof(DeferredLightConstants, ambientColor)},
        {"g_cameraPosition", offsetof(DeferredLightConstants, cameraPosition)},
        {"g_numberOfDirectionalLights",
         offsetof(DeferredLightConstants, numberOfDirectionalLights)},
        {"g_numberOfLights", offsetof(DeferredLightConstants, numberOfLights)},
        {"g_fogParam", offsetof(DeferredLightConstants, fogParam)},
    };
    for (const Field& field : fields) {
      GLuint index = GL_INVALID_INDEX;
      glGetUniformIndices(program, 1, &field.name, &index);
      ASSERT_NE(index, GL_INVALID_INDEX) << field.name;  // std140 members are all active
      GLint offset = -1;
      glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
      EXPECT_EQ(size_t(offset), field.offset) << field.name;
    }
    glDeleteProgram(program);
  }
}

}  // namespace
}  // namespace qil
