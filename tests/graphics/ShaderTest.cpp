// The shader and input-layout components and constant buffers on the recording GPU back end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GraphicsTestSupport.hpp"
#include "graphics/StandardShaders.hpp"
#include "io/ByteArray.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using test::GraphicsEngine;

// Gives each test a fresh engine on a recording driver and a temporary folder for shader files.
// The tests act through the shader and layout components and judge the result from three places:
// the number of device calls by name, the state bound at the moment, and the lines in the engine's
// log.
class ShaderComponent : public ::testing::Test {
 protected:
  // The log and the call list are cleared after init, so that the counts in the tests start at
  // zero and exclude what start-up does. The engine has to be ready before a shader handle is
  // created.
  void SetUp() override {
    engine_ = std::make_unique<GraphicsEngine>(&driver_);
    ASSERT_TRUE(engine_->graphics().init());
    engine_->logger().clear();
    driver_.clearCalls();
    ASSERT_FALSE(folder_.path().empty());
    dir_ = folder_.path();
  }
  // Members are destroyed in reverse order, which would remove the folder before the engine.
  // Resetting here ends the engine while the driver and the folder both still exist.
  void TearDown() override { engine_.reset(); }
  // The stream is a temporary, so the file is flushed and closed at the end of that statement,
  // before the path is returned. Binary mode keeps the bytes exactly as given.
  String file(const char* name, const std::string& contents) {
    std::ofstream(dir_ / name, std::ios::binary) << contents;
    return FromUTF8((dir_ / name).string());
  }
  CD3D11Shader& shaders() { return engine_->shaders(); }

  // Declared before engine_ because the engine is given its address and must be destroyed first.
  gpu::RecordingDriver driver_;
  std::unique_ptr<GraphicsEngine> engine_;
  const test::TempDirectory folder_{"qil-shader"};
  std::filesystem::path dir_;
};

TEST_F(ShaderComponent, BuiltInShadersAllLoad) {
  for (uint32_t i = 0; i < CD3D11Shader::kStandardVSCount; ++i) {
    EXPECT_NE(shaders().getStandardVS(i).id(), 0u) << "VS " << i;
  }
  for (uint32_t i = 0; i < CD3D11Shader::kStandardPSCount; ++i) {
    EXPECT_NE(shaders().getStandardPS(i).id(), 0u) << "PS " << i;
  }
  // An index past the last standard shader gives a handle with id 0 and not a failure.
  EXPECT_EQ(shaders().getStandardVS(standard_vs::kCount).id(), 0u);
}

TEST_F(ShaderComponent, SettingTheBoundShaderMakesNoDeviceCall) {
  // Nothing is bound at the start, so setting id 0 changes nothing and must not reach the device.
  shaders().setVS(0);
  shaders().setPS(0);
  EXPECT_EQ(driver_.count("vsSetShader"), 0);
  EXPECT_EQ(driver_.count("psSetShader"), 0);
  shaders().setStandardVS(standard_vs::kSprite);
  shaders().setStandardVS(standard_vs::kSprite);
  // Binding by id and binding by standard index share one notion of the current shader, so this
  // third request is redundant too.
  shaders().setVS(shaders().getStandardVS(standard_vs::kSprite).id());
  EXPECT_EQ(driver_.count("vsSetShader"), 1);
  EXPECT_EQ(driver_.count("createVertexShader"), 1);  // made on first use
  shaders().setStandardPS(standard_ps::kAlphaTexture);
  shaders().setStandardPS(standard_ps::kTexture);
  shaders().setStandardPS(standard_ps::kTexture);
  // Two different shaders make two calls; the repeat of kTexture adds none.
  EXPECT_EQ(driver_.count("psSetShader"), 2);
  // Unbinding after a real shader is a change, so it makes the second call and leaves null bound.
  shaders().setVS(0);
  EXPECT_EQ(driver_.count("vsSetShader"), 2);
  EXPECT_EQ(driver_.bound.vs, nullptr);
}

TEST_F(ShaderComponent, SourceFilesNeedTheMissingCompiler) {
  VertexShader hlsl(file("shader.hlsl", "float4 VS() : SV_Position { return 0; }"), false);
  EXPECT_EQ(hlsl.id(), 0u);
  EXPECT_TRUE(engine_->logger().contains(
      u"d3dcompiler_47.dll をロードしていないので、シェーダをコンパイルできません。"));
  // Two bytes are too few for the four-letter "DXBC" start that the damaged files below carry. The
  // handle stays at id 0, as it does for a path that does not exist.
  VertexShader tiny(file("tiny.bin", "DX"), false);
  EXPECT_EQ(tiny.id(), 0u);
  VertexShader missing(FromUTF8((dir_ / "none.glsl").string()), false);
  EXPECT_EQ(missing.id(), 0u);
}

TEST_F(ShaderComponent, DamagedBytecodeLoadsAndFailsOnceAtFirstBind) {
  // The "DXBC" start is enough for the file to be accepted with an id and without a log line.
  // Passing false puts off creating the device shader until the first bind.
  PixelShader damaged(file("damaged.bin", "DXBC not really a shader"), false);
  ASSERT_NE(damaged.id(), 0u);
  EXPECT_TRUE(engine_->logger().texts().empty());
  shaders().setPS(damaged.id());
  // Binding 0 in between makes the next setPS a real change. Without it the repeated id might be
  // skipped as redundant, and the single log line would not show that the failure is remembered.
  shaders().setPS(0);
  shaders().setPS(damaged.id());
  int lines = 0;
  for (const String& t : engine_->logger().texts())
    lines += t == String(u"ピクセルシェーダの作成に失敗しました。");
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(driver_.bound.ps, nullptr);
  // With preloading the failure shows at creation.
  PixelShader preloaded(file("damaged2.bin", "DXBC again"), true);
  EXPECT_EQ(preloaded.id(), 0u);
  EXPECT_TRUE(engine_->logger().contains(u"PixelShader の作成に失敗しました。"));
}

// A default-constructed ByteArray has nothing open. Each create function returns id 0 and logs its
// own message, so both texts are checked.
TEST_F(ShaderComponent, ClosedReadersAreRefused) {
  ByteArray closed;
  EXPECT_EQ(shaders().createVS(closed, false), 0u);
  EXPECT_EQ(shaders().createPS(closed, false), 0u);
  EXPECT_TRUE(
      engine_->logger().contains(u"空の reader から VertexShader を作成することはできません。"));
  EXPECT_TRUE(
      engine_->logger().contains(u"空の reader から PixelShader を作成することはできません。"));
}

TEST_F(ShaderComponent, ShaderHandlesReleaseTheirIds) {
  const std::string glsl = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  // A plain number holds no reference, so it can be looked up after the handles are gone without
  // keeping the shader alive.
  uint32_t id;
  {
    VertexShader a(file("a.glsl", glsl), false);
    id = a.id();
    ASSERT_NE(id, 0u);
    // The shader now has two handles. Leaving the block destroys both, and only then may the
    // lookup by id return null.
    VertexShader b = a;
    EXPECT_NE(shaders().getVS(id), nullptr);
  }
  EXPECT_EQ(shaders().getVS(id), nullptr);
}

TEST_F(ShaderComponent, ConstantBuffersCheckSizes) {
  struct Case {
    int32_t size;
    // The upper limit of 65536 bytes is inclusive. Zero is accepted and a negative size is
    // refused.
    bool accepted;
  } sizes[] = {{65536, true}, {65537, false}, {-1, false}, {16, true}, {0, true}};
  for (const Case& c : sizes) {
    ConstantBufferBase cb;
    EXPECT_EQ(cb.init(c.size), c.accepted) << c.size;
  }
  ConstantBufferBase cb;
  ASSERT_TRUE(cb.init(32));
  std::vector<uint8_t> data(32, 1);
  // The byte count must match the size given to init exactly: 31 of 32 is refused. The first good
  // update creates the device buffer and the next reuses it, so createBuffer stays at one.
  EXPECT_FALSE(cb.update(data.data(), 31));
  EXPECT_TRUE(cb.update(data.data(), 32));
  EXPECT_EQ(driver_.count("createBuffer"), 1);
  EXPECT_TRUE(cb.update(data.data(), 32));
  EXPECT_EQ(driver_.count("createBuffer"), 1);
  // The first argument picks the stage, 1 for pixel and 0 for vertex, and the second is the slot.
  shaders().setConstantBuffer(1, 2, cb);
  EXPECT_EQ(driver_.bound.psCb[2], *cb.getBufferPtr());
  shaders().setConstantBuffer(0, 0, cb);
  EXPECT_EQ(driver_.bound.vsCb[0], *cb.getBufferPtr());
  // Accepted by init but not a multiple of 16: the device refuses the buffer.
  ConstantBufferBase odd;
  ASSERT_TRUE(odd.init(20));
  std::vector<uint8_t> twenty(20);
  EXPECT_FALSE(odd.update(twenty.data(), 20));
  EXPECT_EQ(odd.getBufferPtr(), nullptr);
  ConstantBufferBase none;
  EXPECT_EQ(none.getBufferPtr(), nullptr);
  // The pixel-stage bind above would otherwise be counted. A constant buffer that was never
  // initialised has no device buffer, and setting it must make no call.
  driver_.clearCalls();
  shaders().setConstantBuffer(1, 0, none);
  EXPECT_EQ(driver_.count("psSetConstantBuffers"), 0);
}

// The three elements lie one after another at offsets 0, 8 and 16. The array is returned by value,
// so a test can add or remove elements without affecting the next caller.
Array<InputElementDesc> SpriteLayout() {
  return {{"POSITION", 0, 16, 0, 0, 0, 0},
          {"TEXCOORD", 0, 16, 0, 8, 0, 0},
          {"COLOR", 0, 28, 0, 16, 0, 0}};
}

TEST_F(ShaderComponent, InputLayoutsFollowTheShadersInputs) {
  const VertexShader& sprite = shaders().getStandardVS(standard_vs::kSprite);
  InputLayout a(SpriteLayout(), sprite);
  InputLayout b(SpriteLayout(), sprite);
  EXPECT_NE(a.id(), 0u);
  EXPECT_NE(b.id(), 0u);
  // Equal descriptions still give two separate layouts with ids of their own.
  EXPECT_FALSE(a == b);
  Array<InputElementDesc> missing = SpriteLayout();
  // Drops COLOR, an input that the sprite shader reads, so the layout cannot be created. The
  // opposite case below, an element the shader does not read, is allowed.
  missing.pop_back();
  EXPECT_EQ(InputLayout(missing, sprite).id(), 0u);
  int failures = 0;
  for (const String& t : engine_->logger().texts())
    failures += t == String(u"InputLayout の作成に失敗しました。");
  EXPECT_EQ(failures, 2);  // the data object's line and the component's
  Array<InputElementDesc> extra = SpriteLayout();
  extra.push_back({"NORMAL", 0, 6, 1, 0, 0, 0});
  EXPECT_NE(InputLayout(extra, sprite).id(), 0u);
  // Every mesh shader takes the 3D layout (vertex stream plus per-instance rows and colour).
  Array<InputElementDesc> mesh = {{"POSITION", 0, 6, 0, 0, 0, 0},   {"NORMAL", 0, 6, 0, 12, 0, 0},
                                  {"TEXCOORD", 0, 16, 0, 24, 0, 0}, {"MATRIX", 0, 2, 1, 0, 1, 1},
                                  {"MATRIX", 1, 2, 1, 16, 1, 1},    {"MATRIX", 2, 2, 1, 32, 1, 1},
                                  {"MATRIX", 3, 2, 1, 48, 1, 1},    {"COLOR", 0, 2, 1, 64, 1, 1}};
  // The same eight elements must satisfy each of these vertex shaders. The four MATRIX rows are 16
  // bytes apart in the second stream, so COLOR follows at 4 * 16 = 64.
  for (uint32_t vs : {2u, 4u, 5u}) {
    EXPECT_NE(InputLayout(mesh, shaders().getStandardVS(vs)).id(), 0u) << vs;
  }
  Array<InputElementDesc> line = {{"POSITION", 0, 6, 0, 0, 0, 0}, {"COLOR", 0, 28, 0, 12, 0, 0}};
  EXPECT_NE(InputLayout(line, shaders().getStandardVS(standard_vs::kForwardLine)).id(), 0u);
}

TEST_F(ShaderComponent, InputLayoutRefusalsAndRedundantBinds) {
  EXPECT_EQ(InputLayout(SpriteLayout(), VertexShader()).id(), 0u);
  EXPECT_TRUE(engine_->logger().contains(
      u"空の VertexShader から InputLayout を作成することはできません。"));
  EXPECT_EQ(InputLayout({}, shaders().getStandardVS(standard_vs::kSprite)).id(), 0u);
  EXPECT_TRUE(engine_->logger().contains(
      u"空の InputElementDesc から InputLayout を作成することはできません。"));
  InputLayout layout(SpriteLayout(), shaders().getStandardVS(standard_vs::kSprite));
  // Drops the calls made while creating the layout, so the count covers binds alone.
  driver_.clearCalls();
  engine_->layouts().bind(layout);
  engine_->layouts().bind(layout);
  EXPECT_EQ(driver_.count("iaSetInputLayout"), 1);
  // An empty layout unbinds the current one. That is a change, so it makes a second call and
  // leaves null bound.
  engine_->layouts().bind(InputLayout());
  EXPECT_EQ(driver_.count("iaSetInputLayout"), 2);
  EXPECT_EQ(driver_.bound.layout, nullptr);
}

}  // namespace
}  // namespace qil
