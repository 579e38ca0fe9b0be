// The OpenGL back end of the GPU layer on a headless Mesa context: draws into targets and
// reads the pixels back through staging textures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/gpu/Gpu.hpp"
#include "support/ProcessCost.hpp"
#include "support/ScopedEnv.hpp"

namespace qil::os::gpu {
namespace {

const char* kPositionVS = R"(#version 330 core
layout(location = 0) in vec2 in_POSITION0;
void main() { gl_Position = vec4(in_POSITION0, 0.5, 1.0); }
)";
const char* kRedPS = R"(#version 330 core
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(1.0, 0.0, 0.0, 1.0); }
)";
// Full-screen triangle from the vertex id, uv (0, 0) at the top left.
const char* kFullScreenVS = R"(#version 330 core
out vec2 vUV;
void main() {
  int k = gl_VertexID;
  vec2 p = vec2(float((k >> 1) * 4 - 1), float((k & 1) * 4 - 1));
  gl_Position = vec4(p, 0.0, 1.0);
  vUV = vec2(float(2 * (k >> 1)), 1.0 - float(2 * (k & 1)));
}
)";
const char* kSamplePS = R"(#version 330 core
in vec2 vUV;
uniform sampler2D texture0;
layout(location = 0) out vec4 o_color;
void main() { o_color = texture(texture0, vUV); }
)";
const char* kConstantPS = R"(#version 330 core
layout(std140) uniform pscbColor { vec4 g_color; };
layout(location = 0) out vec4 o_color;
void main() { o_color = g_color; }
)";

struct Pixel {
  uint8_t r, g, b, a;
};

class GlBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDriver(nullptr);
    const FeatureLevel levels[] = {Level11_0, Level10_1, Level10_0};
    Result r = CreateDevice(nullptr, DriverType::Warp, 0, levels, &device_, &level_, &context_);
    if (Failed(r)) GTEST_SKIP() << "no GL context: " << LastErrorText();
    context_->iaSetPrimitiveTopology(TopologyTriangleList);
  }
  void TearDown() override {
    context_.reset();
    device_.reset();
  }

  std::shared_ptr<Texture2D> target(uint32_t w, uint32_t h, Format f = fmt::R8G8B8A8_Unorm,
                                    uint32_t samples = 1) {
    Texture2DDesc d;
    d.width = w;
    d.height = h;
    d.format = f;
    d.sampleDesc.count = samples;
    d.bindFlags = BindRenderTarget | BindShaderResource;
    std::shared_ptr<Texture2D> t;
    EXPECT_EQ(device_->createTexture2D(d, nullptr, &t), Result::Ok);
    return t;
  }
  std::shared_ptr<RenderTargetView> rtv(const std::shared_ptr<Texture2D>& t) {
    std::shared_ptr<RenderTargetView> v;
    EXPECT_EQ(device_->createRenderTargetView(t, nullptr, &v), Result::Ok);
    return v;
  }
  std::shared_ptr<ShaderResourceView> srv(const std::shared_ptr<Texture2D>& t) {
    std::shared_ptr<ShaderResourceView> v;
    EXPECT_EQ(device_->createShaderResourceView(t, nullptr, &v), Result::Ok);
    return v;
  }
  std::shared_ptr<VertexShader> vs(const char* src) {
    std::shared_ptr<VertexShader> s;
    EXPECT_EQ(device_->createVertexShader(src, std::strlen(src), &s), Result::Ok)
        << LastErrorText();
    return s;
  }
  std::shared_ptr<PixelShader> ps(const char* src) {
    std::shared_ptr<PixelShader> s;
    EXPECT_EQ(device_->createPixelShader(src, std::strlen(src), &s), Result::Ok) << LastErrorText();
    return s;
  }
  void bindTarget(const std::shared_ptr<RenderTargetView>& view, uint32_t w, uint32_t h,
                  const std::shared_ptr<DepthStencilView>& depth = nullptr) {
    context_->omSetRenderTargets(1, &view, depth);
    Viewport vp{0, 0, float(w), float(h), 0, 1};
    context_->rsSetViewports(1, &vp);
  }
  // Vertex buffer of 2D positions and the position-only layout.
  void bindPositions(std::initializer_list<float> xy) {
    std::vector<float> data(xy);
    BufferDesc d{uint32_t(data.size() * 4), UsageImmutable, BindVertexBuffer, 0};
    SubresourceData init{data.data(), 0};
    ASSERT_EQ(device_->createBuffer(d, &init, &vertices_), Result::Ok);
    InputElementDesc e{"POSITION", 0, fmt::R32G32_Float, 0, 0, 0, 0};
    std::shared_ptr<InputLayout> layout;
    ASSERT_EQ(device_->createInputLayout({&e, 1}, kPositionVS, std::strlen(kPositionVS), &layout),
              Result::Ok);
    context_->iaSetInputLayout(layout);
    uint32_t stride = 8, offset = 0;
    context_->iaSetVertexBuffers(0, 1, &vertices_, &stride, &offset);
  }
  // A shader-resource texture made from `init` (one entry per level).
  std::shared_ptr<Texture2D> immutableTexture(uint32_t w, uint32_t h, Format f,
                                              const SubresourceData* init, uint32_t levels = 1) {
    Texture2DDesc d;
    d.width = w;
    d.height = h;
    d.mipLevels = levels;
    d.format = f;
    d.usage = UsageImmutable;
    d.bindFlags = BindShaderResource;
    std::shared_ptr<Texture2D> t;
    EXPECT_EQ(device_->createTexture2D(d, init, &t), Result::Ok);
    return t;
  }
  std::shared_ptr<SamplerState> sampler(uint32_t filter) {
    SamplerDesc sd;
    sd.filter = filter;
    std::shared_ptr<SamplerState> s;
    EXPECT_EQ(device_->createSamplerState(sd, &s), Result::Ok);
    return s;
  }
  // Draws `source` over the whole of `t` with the sampling shader and reads `t` back.
  std::vector<Pixel> drawSampled(const std::shared_ptr<Texture2D>& source,
                                 const std::shared_ptr<SamplerState>& samplerState,
                                 const std::shared_ptr<Texture2D>& t) {
    auto v = rtv(t);
    bindTarget(v, t->desc().width, t->desc().height);
    auto view = srv(source);
    context_->psSetShaderResources(0, 1, &view);
    if (samplerState) context_->psSetSamplers(0, 1, &samplerState);
    context_->vsSetShader(vs(kFullScreenVS));
    context_->psSetShader(ps(kSamplePS));
    context_->draw(3, 0);
    return read(t);
  }
  std::vector<Pixel> read(const std::shared_ptr<Texture2D>& t, uint32_t level = 0) {
    Texture2DDesc d = t->desc();
    d.sampleDesc = {1, 0};
    d.usage = UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = CpuRead;
    std::shared_ptr<Texture2D> staging;
    EXPECT_EQ(device_->createTexture2D(d, nullptr, &staging), Result::Ok);
    context_->copyResource(staging, t);
    MappedSubresource m;
    EXPECT_EQ(context_->map(staging, level, MapRead, 0, &m), Result::Ok);
    uint32_t w = MipSize(d.width, level), h = MipSize(d.height, level);
    std::vector<Pixel> out(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
      std::memcpy(&out[size_t(y) * w], static_cast<uint8_t*>(m.data) + size_t(y) * m.rowPitch,
                  size_t(w) * 4);
    }
    context_->unmap(staging, level);
    return out;
  }

  std::shared_ptr<Device> device_;
  std::shared_ptr<Context> context_;
  std::shared_ptr<Buffer> vertices_;
  FeatureLevel level_{};
};

TEST_F(GlBackend, TopOfClipSpaceLandsOnRowZero) {
  auto t = target(4, 4);
  auto v = rtv(t);
  const float black[4] = {0, 0, 0, 1};
  context_->clearRenderTargetView(v, black);
  bindTarget(v, 4, 4);
  // A quad over the upper half of clip space (y > 0), wound clockwise on screen.
  bindPositions({-1, 1, 1, 1, -1, 0, -1, 0, 1, 1, 1, 0});
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  context_->draw(6, 0);
  auto px = read(t);
  EXPECT_EQ(px[0].r, 255);  // row 0, the top
  EXPECT_EQ(px[4].r, 255);  // row 1
  EXPECT_EQ(px[8].r, 0);    // row 2
  EXPECT_EQ(px[12].r, 0);   // row 3, the bottom
}

TEST_F(GlBackend, ShadersMadeAfterTheCompilerIsReleasedCompileAndDraw) {
  auto t = target(2, 2);
  auto v = rtv(t);
  const float black[4] = {0, 0, 0, 1};
  context_->clearRenderTargetView(v, black);
  bindTarget(v, 2, 2);
  bindPositions({-1, 1, 1, 1, -1, -1, -1, -1, 1, 1, 1, -1});
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  ReleaseShaderCompiler();
  // The program made before still draws; one made after compiles from nothing again.
  context_->draw(6, 0);
  EXPECT_EQ(read(t)[3].r, 255);
  const char* greenPS = R"(#version 330 core
layout(location = 0) out vec4 o_color;
void main() { o_color = vec4(0.0, clamp(sqrt(1.0), 0.0, 1.0), 0.0, 1.0); }
)";
  context_->psSetShader(ps(greenPS));
  context_->draw(6, 0);
  const auto px = read(t);
  EXPECT_EQ(px[3].r, 0);
  EXPECT_EQ(px[3].g, 255);
  // Released twice, or with no context current on this thread, nothing happens.
  ReleaseShaderCompiler();
  std::thread([] { ReleaseShaderCompiler(); }).join();
}

TEST_F(GlBackend, UploadedRowZeroIsSampledAtTheTop) {
  // A 1x2 texture: red on row 0, blue on row 1, drawn full screen into 2x2 with point sampling.
  const Pixel texels[2] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  SubresourceData init{texels, 4};
  auto tex = immutableTexture(1, 2, fmt::R8G8B8A8_Unorm, &init);
  ASSERT_TRUE(tex);
  auto px = drawSampled(tex, sampler(0), target(2, 2));
  EXPECT_EQ(px[0].r, 255);
  EXPECT_EQ(px[1].r, 255);
  EXPECT_EQ(px[2].b, 255);
  EXPECT_EQ(px[3].b, 255);
}

TEST_F(GlBackend, FrontFacesAreClockwiseOnScreenByDefault) {
  auto t = target(4, 4);
  auto v = rtv(t);
  const float black[4] = {0, 0, 0, 1};
  RasterizerDesc rd;  // cull back, FrontCounterClockwise false
  std::shared_ptr<RasterizerState> rs;
  ASSERT_EQ(device_->createRasterizerState(rd, &rs), Result::Ok);
  context_->rsSetState(rs);
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  bindTarget(v, 4, 4);
  struct Case {
    std::initializer_list<float> xy;
    uint8_t expected;
  } cases[] = {
      {{-1, 1, 3, 1, -1, -3}, 255},  // top-left, top-right, bottom-left: clockwise on screen
      {{-1, 1, -1, -3, 3, 1}, 0},    // the same triangle wound the other way is culled
  };
  for (const Case& c : cases) {
    context_->clearRenderTargetView(v, black);
    bindPositions(c.xy);
    context_->draw(3, 0);
    EXPECT_EQ(read(t)[5].r, c.expected);
  }
}

TEST_F(GlBackend, ClearsIgnoreScissorAndWriteMasks) {
  auto t = target(4, 4);
  auto v = rtv(t);
  RasterizerDesc rd;
  rd.scissorEnable = true;
  std::shared_ptr<RasterizerState> rs;
  ASSERT_EQ(device_->createRasterizerState(rd, &rs), Result::Ok);
  BlendDesc bd;
  bd.renderTarget[0].renderTargetWriteMask = 0;
  std::shared_ptr<BlendState> bs;
  ASSERT_EQ(device_->createBlendState(bd, &bs), Result::Ok);
  ScissorRect tiny{0, 0, 1, 1};
  context_->rsSetState(rs);
  context_->rsSetScissorRects(1, &tiny);
  context_->omSetBlendState(bs, nullptr, 0xFFFFFFFF);
  bindTarget(v, 4, 4);
  // A draw applies the scissor and the mask to GL state; the clear after it must not see them.
  bindPositions({-1, 1, 3, 1, -1, -3});
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  context_->draw(3, 0);
  const float green[4] = {0, 1, 0, 1};
  context_->clearRenderTargetView(v, green);
  for (const Pixel& p : read(t)) {
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.r, 0);
  }
}

TEST_F(GlBackend, ScissorClipsDraws) {
  auto t = target(4, 4);
  auto v = rtv(t);
  RasterizerDesc rd;
  rd.cullMode = 1;
  rd.scissorEnable = true;
  std::shared_ptr<RasterizerState> rs;
  ASSERT_EQ(device_->createRasterizerState(rd, &rs), Result::Ok);
  ScissorRect rect{1, 0, 3, 2};  // left, top, right, bottom in pixels from the top left
  context_->rsSetState(rs);
  context_->rsSetScissorRects(1, &rect);
  const float black[4] = {0, 0, 0, 1};
  context_->clearRenderTargetView(v, black);
  bindTarget(v, 4, 4);
  bindPositions({-1, 1, 3, 1, -1, -3});
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  context_->draw(3, 0);
  auto px = read(t);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      bool inside = x >= 1 && x < 3 && y < 2;
      EXPECT_EQ(px[y * 4 + x].r, inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(GlBackend, SrgbTargetsEncodeClearsAndWrites) {
  // Linear 0.2176 is about 128 in sRGB; an RGBA8 target keeps the value as written.
  const float grey[4] = {0.2176f, 0.2176f, 0.2176f, 1};
  auto srgb = target(2, 2, fmt::R8G8B8A8_Unorm_SRGB);
  context_->clearRenderTargetView(rtv(srgb), grey);
  EXPECT_NEAR(read(srgb)[0].r, 128, 1);
  auto plain = target(2, 2);
  context_->clearRenderTargetView(rtv(plain), grey);
  EXPECT_NEAR(read(plain)[0].r, 55, 1);

  // Sampling the sRGB target decodes it back to linear before the plain target stores it.
  EXPECT_NEAR(drawSampled(srgb, nullptr, plain)[0].r, 55, 1);
}

TEST_F(GlBackend, MipChainsAreCompleteAndReadBackPerLevel) {
  // 4x4 with 3 levels of different colours; minifying to 1x1 samples the last level.
  std::vector<Pixel> l0(16, {255, 0, 0, 255}), l1(4, {0, 255, 0, 255}), l2(1, {0, 0, 255, 255});
  SubresourceData init[3] = {{l0.data(), 16}, {l1.data(), 8}, {l2.data(), 4}};
  auto tex = immutableTexture(4, 4, fmt::R8G8B8A8_Unorm, init, 3);
  ASSERT_TRUE(tex);
  auto linear = sampler(0x15);
  auto t = target(1, 1);
  EXPECT_EQ(drawSampled(tex, linear, t)[0].b, 255);
  // Two levels of a 4x4 texture: the chain stops early and must still sample (not black).
  auto shortChain = immutableTexture(4, 4, fmt::R8G8B8A8_Unorm, init, 2);
  ASSERT_TRUE(shortChain);
  EXPECT_EQ(drawSampled(shortChain, linear, t)[0].g, 255);

  // Render textures with mips read back level by level.
  Texture2DDesc rd;
  rd.width = rd.height = 4;
  rd.mipLevels = 3;
  rd.format = fmt::R8G8B8A8_Unorm;
  rd.bindFlags = BindRenderTarget | BindShaderResource;
  std::shared_ptr<Texture2D> rt;
  ASSERT_EQ(device_->createTexture2D(rd, nullptr, &rt), Result::Ok);
  for (uint32_t level = 0; level < 3; ++level) {
    RenderTargetViewDesc vd{rd.format, RtvTexture2D, level};
    std::shared_ptr<RenderTargetView> lv;
    ASSERT_EQ(device_->createRenderTargetView(rt, &vd, &lv), Result::Ok);
    const float c[4] = {level * 0.25f, 0, 0, 1};
    context_->clearRenderTargetView(lv, c);
  }
  EXPECT_EQ(read(rt, 0)[0].r, 0);
  EXPECT_NEAR(read(rt, 1)[3].r, 64, 1);
  EXPECT_NEAR(read(rt, 2)[0].r, 128, 1);
}

TEST_F(GlBackend, MultisampledTargetsResolveOnReadback) {
  uint32_t levels = 0;
  ASSERT_EQ(device_->checkMultisampleQualityLevels(fmt::R8G8B8A8_Unorm, 4, &levels), Result::Ok);
  if (levels == 0) GTEST_SKIP() << "no 4x multisampling";
  EXPECT_EQ(device_->checkMultisampleQualityLevels(fmt::R8G8B8A8_Unorm, 3, &levels), Result::Ok);
  EXPECT_EQ(levels, 0u);
  auto t = target(4, 4, fmt::R8G8B8A8_Unorm, 4);
  auto v = rtv(t);
  EXPECT_EQ(v->desc().viewDimension, RtvTexture2DMS);
  auto view = srv(t);
  EXPECT_EQ(view->desc().viewDimension, SrvTexture2DMS);
  const float black[4] = {0, 0, 0, 1};
  context_->clearRenderTargetView(v, black);
  bindTarget(v, 4, 4);
  // The diagonal from the top-left to the bottom-right corner splits the pixels it crosses.
  bindPositions({-1, 1, 1, 1, 1, -1});
  RasterizerDesc rd;
  rd.cullMode = 1;
  std::shared_ptr<RasterizerState> rs;
  ASSERT_EQ(device_->createRasterizerState(rd, &rs), Result::Ok);
  context_->rsSetState(rs);
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  context_->draw(3, 0);
  auto px = read(t);
  EXPECT_EQ(px[3].r, 255);  // top right: inside
  EXPECT_EQ(px[12].r, 0);   // bottom left: outside
  EXPECT_GT(px[0].r, 40);   // on the diagonal: partly covered
  EXPECT_LT(px[0].r, 215);

  // A shader can average the samples itself (texelFetch on sampler2DMS).
  const char* resolvePS = R"(#version 330 core
uniform sampler2DMS texture0;
layout(location = 0) out vec4 o_color;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 c = vec4(0.0);
  for (int i = 0; i < 4; ++i) c += texelFetch(texture0, p, i);
  o_color = vec4(c.rgb * 0.25, 1.0);
}
)";
  auto out = target(4, 4);
  auto ov = rtv(out);
  bindTarget(ov, 4, 4);
  context_->psSetShaderResources(0, 1, &view);
  context_->vsSetShader(vs(kFullScreenVS));
  context_->psSetShader(ps(resolvePS));
  context_->draw(3, 0);
  auto resolved = read(out);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(resolved[i].r, px[i].r, 2) << i;
}

TEST_F(GlBackend, DepthAndStencilClearAndTest) {
  Texture2DDesc dd;
  dd.width = dd.height = 2;
  dd.format = fmt::D32_Float_S8X24_Uint;
  dd.bindFlags = BindDepthStencil;
  std::shared_ptr<Texture2D> depthTex;
  ASSERT_EQ(device_->createTexture2D(dd, nullptr, &depthTex), Result::Ok);
  std::shared_ptr<DepthStencilView> dsv;
  ASSERT_EQ(device_->createDepthStencilView(depthTex, nullptr, &dsv), Result::Ok);
  auto t = target(2, 2);
  auto v = rtv(t);
  const float black[4] = {0, 0, 0, 1};
  DepthStencilDesc ds;
  ds.depthFunc = 7;  // GREATER_EQUAL: the triangle at z 0.5 passes depth 0, fails depth 1
  std::shared_ptr<DepthStencilState> state;
  ASSERT_EQ(device_->createDepthStencilState(ds, &state), Result::Ok);
  context_->omSetDepthStencilState(state, 0);
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  bindTarget(v, 2, 2, dsv);
  bindPositions({-1, 1, 3, 1, -1, -3});
  for (float depth : {0.0f, 1.0f}) {
    context_->clearRenderTargetView(v, black);
    context_->clearDepthStencilView(dsv, ClearDepth | ClearStencil, depth, 0);
    context_->draw(3, 0);
    EXPECT_EQ(read(t)[0].r, depth == 0.0f ? 255 : 0);
  }
  // Stencil: EQUAL against reference 3 passes only after the stencil is cleared to 3.
  DepthStencilDesc st;
  st.depthEnable = false;
  st.stencilEnable = true;
  st.frontFace.stencilFunc = st.backFace.stencilFunc = 3;  // EQUAL
  std::shared_ptr<DepthStencilState> stencil;
  ASSERT_EQ(device_->createDepthStencilState(st, &stencil), Result::Ok);
  context_->omSetDepthStencilState(stencil, 3);
  for (uint8_t value : {uint8_t(0), uint8_t(3)}) {
    context_->clearRenderTargetView(v, black);
    context_->clearDepthStencilView(dsv, ClearStencil, 0, value);
    context_->draw(3, 0);
    EXPECT_EQ(read(t)[0].r, value == 3 ? 255 : 0);
  }
}

TEST_F(GlBackend, ConstantBuffersFeedTheirBlockAndRefuseBadSizes) {
  BufferDesc bd{16, UsageDynamic, BindConstantBuffer, CpuWrite};
  std::shared_ptr<Buffer> cb;
  ASSERT_EQ(device_->createBuffer(bd, nullptr, &cb), Result::Ok);
  for (uint32_t bad : {17u, 65552u}) {
    BufferDesc b = bd;
    b.byteWidth = bad;
    std::shared_ptr<Buffer> refused;
    EXPECT_EQ(device_->createBuffer(b, nullptr, &refused), Result::InvalidArg) << bad;
  }
  MappedSubresource m;
  ASSERT_EQ(context_->map(cb, 0, MapWriteDiscard, 0, &m), Result::Ok);
  const float color[4] = {0, 0, 1, 1};
  std::memcpy(m.data, color, 16);
  context_->unmap(cb, 0);
  auto t = target(2, 2);
  auto v = rtv(t);
  bindTarget(v, 2, 2);
  context_->psSetConstantBuffers(0, 1, &cb);
  context_->vsSetShader(vs(kFullScreenVS));
  context_->psSetShader(ps(kConstantPS));
  context_->draw(3, 0);
  EXPECT_EQ(read(t)[0].b, 255);
}

// Resident anonymous memory of this process in kB.
long RssAnonKb() {
  return long(test::StatusBytes("RssAnon") / 1024);
}

TEST_F(GlBackend, DynamicBuffersMadeWithoutBytesTakeStorageOnFirstUse) {
  // Eight 4 MB batch buffers that nothing wrote yet: the software rasteriser would hold
  // 32 MB of zeros for them if their storage were made at once.
  const long before = RssAnonKb();
  std::vector<std::shared_ptr<Buffer>> batches(8);
  for (auto& batch : batches) {
    ASSERT_EQ(device_->createBuffer({4u << 20, UsageDynamic, BindVertexBuffer, CpuWrite}, nullptr,
                                    &batch),
              Result::Ok);
  }
  EXPECT_LT(RssAnonKb() - before, 8 * 1024);
  // Copied before it was ever written, a buffer reads as zeros, as a buffer made with its
  // storage at once does.
  std::shared_ptr<Buffer> staging;
  ASSERT_EQ(device_->createBuffer({16, UsageStaging, 0, CpuRead | CpuWrite}, nullptr, &staging),
            Result::Ok);
  std::shared_ptr<Buffer> unwritten;
  ASSERT_EQ(
      device_->createBuffer({16, UsageDynamic, BindVertexBuffer, CpuWrite}, nullptr, &unwritten),
      Result::Ok);
  MappedSubresource m;
  ASSERT_EQ(context_->map(staging, 0, MapWrite, 0, &m), Result::Ok);
  std::memset(m.data, 0xAB, 16);
  context_->unmap(staging, 0);
  context_->copyResource(staging, unwritten);
  ASSERT_EQ(context_->map(staging, 0, MapRead, 0, &m), Result::Ok);
  const std::vector<uint8_t> zeros(16, 0);
  EXPECT_EQ(std::memcmp(m.data, zeros.data(), 16), 0);
  context_->unmap(staging, 0);
  // Written through a discarding map, each batch takes its storage and keeps what was written.
  std::shared_ptr<Buffer> readBack;
  ASSERT_EQ(device_->createBuffer({4u << 20, UsageStaging, 0, CpuRead}, nullptr, &readBack),
            Result::Ok);
  ASSERT_EQ(context_->map(batches[7], 0, MapWriteDiscard, 0, &m), Result::Ok);
  static_cast<uint8_t*>(m.data)[(4u << 20) - 1] = 0x5A;
  context_->unmap(batches[7], 0);
  context_->copyResource(readBack, batches[7]);
  ASSERT_EQ(context_->map(readBack, 0, MapRead, 0, &m), Result::Ok);
  EXPECT_EQ(static_cast<const uint8_t*>(m.data)[(4u << 20) - 1], 0x5A);
  context_->unmap(readBack, 0);
}

TEST_F(GlBackend, StreamedBuffersHoldOnlyThePagesWrittenAndDrawWhatWasWritten) {
  auto t = target(2, 2);
  auto v = rtv(t);
  bindTarget(v, 2, 2);
  bindPositions({-1, 1, 3, 1, -1, -3});
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  // The driver's own first-draw work (compiler, generated code) is done before measuring.
  context_->draw(3, 0);
  // A 4 MB vertex ring written a triangle at a time, as the 2D batches are: the software
  // rasteriser would hold 4 MB of zeros for it from its first map if its storage were the
  // driver's.
  const long before = RssAnonKb();
  std::shared_ptr<Buffer> ring;
  ASSERT_EQ(
      device_->createBuffer({4u << 20, UsageDynamic, BindVertexBuffer, CpuWrite}, nullptr, &ring),
      Result::Ok);
  const uint32_t stride = 8, offset = 0;
  context_->iaSetVertexBuffers(0, 1, &ring, &stride, &offset);
  const std::array<float, 6> cover = {-1, 1, 3, 1, -1, -3};
  const std::array<float, 6> outside = {2, 2, 3, 2, 2, 3};
  // Each step writes a triangle at a vertex of the ring and draws it on a black target.
  struct Step {
    uint32_t mapType;
    uint32_t vertex;
    std::array<float, 6> xy;
    uint8_t red;
  };
  const Step steps[] = {
      {MapWriteDiscard, 0, cover, 255},      // the ring's first write
      {MapWriteNoOverwrite, 3, outside, 0},  // beside what the draw before read
      {MapWriteNoOverwrite, 6, cover, 255},
      {MapWriteDiscard, 0, outside, 0},  // over what an earlier draw read
      {MapWriteDiscard, 0, cover, 255},
  };
  const float black[4] = {0, 0, 0, 1};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "the triangle at vertex " << step.vertex);
    MappedSubresource m;
    ASSERT_EQ(context_->map(ring, 0, step.mapType, 0, &m), Result::Ok);
    std::memcpy(static_cast<float*>(m.data) + 2 * step.vertex, step.xy.data(), sizeof step.xy);
    context_->unmap(ring, 0);
    context_->clearRenderTargetView(v, black);
    context_->draw(3, step.vertex);
    EXPECT_EQ(read(t)[3].r, step.red);
  }
  EXPECT_LT(RssAnonKb() - before, 1024);
}

TEST_F(GlBackend, TargetsOnlyClearedOrBoundUntestedTakeNoMemory) {
  DepthStencilDesc off;
  off.depthEnable = false;
  std::shared_ptr<DepthStencilState> untested;
  ASSERT_EQ(device_->createDepthStencilState(off, &untested), Result::Ok);
  context_->omSetDepthStencilState(untested, 0);
  auto small = target(2, 2);
  auto smallView = rtv(small);
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  bindPositions({-1, 1, 3, 1, -1, -3});
  // The driver's own first-draw work (compiler, generated code) is done before measuring.
  bindTarget(smallView, 2, 2);
  context_->draw(3, 0);
  EXPECT_EQ(read(small)[0].r, 255);
  // Four 4 MB targets and four 8 MB depth buffers, cleared as every frame clears them (in
  // full, then within a clip), each depth bound to draws that neither test nor write it.
  const long before = RssAnonKb();
  Texture2DDesc dd;
  dd.width = dd.height = 1024;
  dd.format = fmt::D32_Float_S8X24_Uint;
  dd.bindFlags = BindDepthStencil;
  std::vector<std::shared_ptr<Texture2D>> colours, depths;
  std::vector<std::shared_ptr<DepthStencilView>> depthViews;
  for (int i = 0; i < 4; ++i) {
    colours.push_back(target(1024, 1024));
    depths.emplace_back();
    ASSERT_EQ(device_->createTexture2D(dd, nullptr, &depths.back()), Result::Ok);
    depthViews.emplace_back();
    ASSERT_EQ(device_->createDepthStencilView(depths.back(), nullptr, &depthViews.back()),
              Result::Ok);
  }
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  Context::DrawLimits limits;
  limits.clipped = true;
  limits.clip = {0, 0, 16, 16};
  for (int frame = 0; frame < 3; ++frame) {
    for (int i = 0; i < 4; ++i) {
      context_->setDrawLimits(frame == 0 ? nullptr : &limits);
      context_->clearRenderTargetView(rtv(colours[size_t(i)]), grey);
      context_->clearDepthStencilView(depthViews[size_t(i)], ClearDepth | ClearStencil, 0, 0);
      context_->setDrawLimits(nullptr);
      bindTarget(smallView, 2, 2, depthViews[size_t(i)]);
      context_->draw(3, 0);
    }
  }
  EXPECT_LT(RssAnonKb() - before, 8 * 1024);
  EXPECT_EQ(read(small)[0].r, 255);
}

TEST_F(GlBackend, KeptClearsShowWhereverTheTexelsAreUsed) {
  const float red[4] = {1, 0, 0, 1};
  const float blue[4] = {0, 0, 1, 1};
  const float green[4] = {0, 1, 0, 1};
  Context::DrawLimits limits;
  limits.clipped = true;
  limits.clip = {1, 0, 2, 1};
  // Read back: the clear, and within the clip a clear of another colour over it.
  auto t = target(2, 2);
  context_->clearRenderTargetView(rtv(t), red);
  context_->setDrawLimits(&limits);
  context_->clearRenderTargetView(rtv(t), blue);
  context_->setDrawLimits(nullptr);
  auto px = read(t);
  EXPECT_EQ(px[0].r, 255);
  EXPECT_EQ(px[1].b, 255);
  EXPECT_EQ(px[3].r, 255);
  // The last of several clears is the one kept; a clip cleared with that colour changes nothing.
  auto sampled = target(2, 2);
  context_->clearRenderTargetView(rtv(sampled), red);
  context_->clearRenderTargetView(rtv(sampled), green);
  context_->setDrawLimits(&limits);
  context_->clearRenderTargetView(rtv(sampled), green);
  context_->setDrawLimits(nullptr);
  // Sampled by a draw: the clear is what it samples.
  px = drawSampled(sampled, sampler(0), target(2, 2));
  for (const Pixel& p : px) EXPECT_EQ(p.g, 255);
  // Drawn into where a clear is kept: the clear lies under the draw.
  auto drawn = target(2, 2);
  context_->clearRenderTargetView(rtv(drawn), blue);
  bindTarget(rtv(drawn), 2, 2);
  bindPositions({-1, 1, 1, 1, -1, 0, -1, 0, 1, 1, 1, 0});  // the upper half
  context_->vsSetShader(vs(kPositionVS));
  context_->psSetShader(ps(kRedPS));
  context_->draw(6, 0);
  px = read(drawn);
  EXPECT_EQ(px[0].r, 255);
  EXPECT_EQ(px[2].b, 255);
  // Copied: a region copied into a cleared target sits in the clear.
  auto copy = target(2, 2);
  context_->clearRenderTargetView(rtv(copy), green);
  const Box corner{0, 0, 0, 1, 1, 1};
  context_->copySubresourceRegion(copy, 0, 1, 1, 0, drawn, 0, &corner);
  px = read(copy);
  EXPECT_EQ(px[0].g, 255);
  EXPECT_EQ(px[3].r, 255);
}

TEST_F(GlBackend, BlendingUsesDirect3DFactors) {
  auto t = target(2, 2);
  auto v = rtv(t);
  const float white[4] = {1, 1, 1, 1};
  context_->clearRenderTargetView(v, white);
  BlendDesc bd;
  auto& rt = bd.renderTarget[0];
  rt.blendEnable = true;
  rt.srcBlend = 5;   // SRC_ALPHA
  rt.destBlend = 6;  // INV_SRC_ALPHA
  rt.srcBlendAlpha = 1;
  rt.destBlendAlpha = 2;  // keep the target's alpha
  std::shared_ptr<BlendState> bs;
  ASSERT_EQ(device_->createBlendState(bd, &bs), Result::Ok);
  context_->omSetBlendState(bs, nullptr, 0xFFFFFFFF);
  BufferDesc cbd{16, UsageDynamic, BindConstantBuffer, CpuWrite};
  const float color[4] = {0, 0, 0, 0.5f};
  SubresourceData init{color, 0};
  std::shared_ptr<Buffer> cb;
  ASSERT_EQ(device_->createBuffer(cbd, &init, &cb), Result::Ok);
  bindTarget(v, 2, 2);
  context_->psSetConstantBuffers(0, 1, &cb);
  context_->vsSetShader(vs(kFullScreenVS));
  context_->psSetShader(ps(kConstantPS));
  context_->draw(3, 0);
  Pixel p = read(t)[0];
  EXPECT_NEAR(p.r, 128, 1);
  EXPECT_EQ(p.a, 255);
}

TEST_F(GlBackend, ShadersWithoutColourOutputsWriteNoColour) {
  const char* nothingPS = R"(#version 330 core
void main() {}
)";
  const char* rgbPS = R"(#version 330 core
layout(location = 0) out vec3 o_color;
void main() { o_color = vec3(1.0, 0.0, 0.0); }
)";
  auto t = target(2, 2);
  auto v = rtv(t);
  const float blue[4] = {0, 0, 1, 0.25f};
  bindTarget(v, 2, 2);
  context_->vsSetShader(vs(kFullScreenVS));
  context_->clearRenderTargetView(v, blue);
  context_->psSetShader(ps(nothingPS));
  context_->draw(3, 0);
  Pixel p = read(t)[0];
  EXPECT_EQ(p.b, 255);
  EXPECT_EQ(p.r, 0);
  context_->psSetShader(ps(rgbPS));
  context_->draw(3, 0);
  p = read(t)[0];
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.b, 0);
  EXPECT_NEAR(p.a, 64, 1);  // alpha kept
}

TEST_F(GlBackend, InputLayoutsNeedEveryShaderInput) {
  const char* twoInputs = R"(#version 330 core
layout(location = 0) in vec2 in_POSITION0;
layout(location = 7) in vec4 in_COLOR0;
out vec4 vColor;
void main() { gl_Position = vec4(in_POSITION0, 0.0, 1.0); vColor = in_COLOR0; }
)";
  size_t n = std::strlen(twoInputs);
  InputElementDesc position{"POSITION", 0, fmt::R32G32_Float, 0, 0, 0, 0};
  InputElementDesc color{"COLOR", 0, fmt::R8G8B8A8_Unorm, 0, 8, 0, 0};
  InputElementDesc extra{"TEXCOORD", 3, fmt::R32G32_Float, 0, 12, 0, 0};
  InputElementDesc wrongIndex{"COLOR", 1, fmt::R8G8B8A8_Unorm, 0, 8, 0, 0};
  struct Case {
    std::vector<InputElementDesc> elements;
    Result expected;
  } cases[] = {
      {{position, color}, Result::Ok},  {{position, color, extra}, Result::Ok},
      {{position}, Result::InvalidArg}, {{position, wrongIndex}, Result::InvalidArg},
      {{}, Result::InvalidArg},
  };
  for (const Case& c : cases) {
    std::shared_ptr<InputLayout> layout;
    EXPECT_EQ(device_->createInputLayout(c.elements, twoInputs, n, &layout), c.expected)
        << c.elements.size();
  }
  std::shared_ptr<VertexShader> notGlsl;
  EXPECT_EQ(device_->createVertexShader("DXBC....", 8, &notGlsl), Result::InvalidArg);
}

TEST_F(GlBackend, VertexColoursAndIndexedDrawsWithBaseVertex) {
  const char* colorVS = R"(#version 330 core
layout(location = 0) in vec2 in_POSITION0;
layout(location = 7) in vec4 in_COLOR0;
out vec4 vColor;
void main() { gl_Position = vec4(in_POSITION0, 0.0, 1.0); vColor = in_COLOR0; }
)";
  const char* colorPS = R"(#version 330 core
in vec4 vColor;
layout(location = 0) out vec4 o_color;
void main() { o_color = vColor; }
)";
  struct Vertex {
    float x, y;
    uint8_t c[4];
  };
  // Two dummy vertices, then a full-screen triangle in green.
  Vertex vtx[5] = {{9, 9, {0, 0, 0, 0}},
                   {9, 9, {0, 0, 0, 0}},
                   {-1, 1, {0, 255, 0, 255}},
                   {3, 1, {0, 255, 0, 255}},
                   {-1, -3, {0, 255, 0, 255}}};
  BufferDesc vd{sizeof vtx, UsageDynamic, BindVertexBuffer, CpuWrite};
  std::shared_ptr<Buffer> vb;
  ASSERT_EQ(device_->createBuffer(vd, nullptr, &vb), Result::Ok);
  MappedSubresource m;
  ASSERT_EQ(context_->map(vb, 0, MapWriteDiscard, 0, &m), Result::Ok);
  std::memcpy(m.data, vtx, sizeof vtx);
  context_->unmap(vb, 0);
  const uint32_t idx[4] = {7, 0, 1, 2};
  BufferDesc id{sizeof idx, UsageImmutable, BindIndexBuffer, 0};
  SubresourceData init{idx, 0};
  std::shared_ptr<Buffer> ib;
  ASSERT_EQ(device_->createBuffer(id, &init, &ib), Result::Ok);
  InputElementDesc el[2] = {{"POSITION", 0, fmt::R32G32_Float, 0, 0, 0, 0},
                            {"COLOR", 0, fmt::R8G8B8A8_Unorm, 0, 8, 0, 0}};
  std::shared_ptr<InputLayout> layout;
  ASSERT_EQ(device_->createInputLayout(el, colorVS, std::strlen(colorVS), &layout), Result::Ok);
  auto t = target(2, 2);
  auto v = rtv(t);
  bindTarget(v, 2, 2);
  uint32_t stride = sizeof(Vertex), offset = 0;
  context_->iaSetInputLayout(layout);
  context_->iaSetVertexBuffers(0, 1, &vb, &stride, &offset);
  context_->iaSetIndexBuffer(ib, fmt::R32_Uint, 0);
  context_->vsSetShader(vs(colorVS));
  context_->psSetShader(ps(colorPS));
  context_->drawIndexed(3, 1, 2);  // indices 0, 1, 2 from index 1, plus base vertex 2
  Pixel p = read(t)[3];
  EXPECT_EQ(p.g, 255);
  EXPECT_EQ(p.a, 255);
}

TEST_F(GlBackend, StagingRegionsUploadIntoTheirBox) {
  Texture2DDesc d;
  d.width = d.height = 4;
  d.format = fmt::R8G8B8A8_Unorm;
  d.bindFlags = BindRenderTarget | BindShaderResource;
  std::shared_ptr<Texture2D> tex;
  ASSERT_EQ(device_->createTexture2D(d, nullptr, &tex), Result::Ok);
  const float black[4] = {0, 0, 0, 0};
  context_->clearRenderTargetView(rtv(tex), black);
  Texture2DDesc sd = d;
  sd.usage = UsageStaging;
  sd.bindFlags = 0;
  sd.cpuAccessFlags = CpuWrite;
  std::shared_ptr<Texture2D> staging;
  ASSERT_EQ(device_->createTexture2D(sd, nullptr, &staging), Result::Ok);
  MappedSubresource m;
  ASSERT_EQ(context_->map(staging, 0, MapWrite, MapFlagDoNotWait, &m), Result::Ok);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      Pixel p{uint8_t(x * 10 + y), 0, 0, 255};
      std::memcpy(static_cast<uint8_t*>(m.data) + y * m.rowPitch + x * 4, &p, 4);
    }
  }
  context_->unmap(staging, 0);
  Box box{1, 2, 0, 3, 4, 1};
  context_->copySubresourceRegion(tex, 0, 1, 2, 0, staging, 0, &box);
  auto px = read(tex);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      bool inside = x >= 1 && x < 3 && y >= 2;
      EXPECT_EQ(px[y * 4 + x].r, inside ? x * 10 + y : 0) << x << "," << y;
    }
  }
}

TEST_F(GlBackend, A8TexturesSampleAsAlphaOnly) {
  const uint8_t alpha[4] = {0, 85, 170, 255};
  SubresourceData init{alpha, 4};
  auto tex = immutableTexture(4, 1, fmt::A8_Unorm, &init);
  ASSERT_TRUE(tex);
  auto px = drawSampled(tex, sampler(0), target(4, 1));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(px[i].r, 0);
    EXPECT_EQ(px[i].a, alpha[i]);
  }
}

TEST_F(GlBackend, TextureBoundForOutputReadsAsNull) {
  auto a = target(2, 2);
  auto av = rtv(a);
  const float red[4] = {1, 0, 0, 1};
  context_->clearRenderTargetView(av, red);
  auto view = srv(a);
  context_->psSetShaderResources(0, 1, &view);
  // Binding the texture as the target drops the view (Direct3D's rule): nothing is sampled.
  bindTarget(av, 2, 2);
  context_->vsSetShader(vs(kFullScreenVS));
  context_->psSetShader(ps(kSamplePS));
  context_->draw(3, 0);
  EXPECT_EQ(read(a)[0].r, 0);
}

TEST_F(GlBackend, StateDescriptionsAreValidatedLikeDirect3D) {
  std::shared_ptr<BlendState> b;
  BlendDesc bd;
  bd.renderTarget[0].blendEnable = true;
  bd.renderTarget[0].srcBlend = 0;
  EXPECT_EQ(device_->createBlendState(bd, &b), Result::InvalidArg);
  bd.renderTarget[0].srcBlend = 5;
  bd.renderTarget[0].srcBlendAlpha = 3;  // a colour factor in the alpha field
  EXPECT_EQ(device_->createBlendState(bd, &b), Result::InvalidArg);
  RasterizerDesc rd;
  rd.fillMode = 0;
  std::shared_ptr<RasterizerState> r;
  EXPECT_EQ(device_->createRasterizerState(rd, &r), Result::InvalidArg);
  DepthStencilDesc dd;
  dd.depthFunc = 0;
  std::shared_ptr<DepthStencilState> d;
  EXPECT_EQ(device_->createDepthStencilState(dd, &d), Result::InvalidArg);
  SamplerDesc sd;
  sd.addressU = 0;
  std::shared_ptr<SamplerState> s;
  EXPECT_EQ(device_->createSamplerState(sd, &s), Result::InvalidArg);
  sd.addressU = 1;
  sd.filter = 0x55;
  sd.maxAnisotropy = 16;
  EXPECT_EQ(device_->createSamplerState(sd, &s), Result::Ok);
}

// The back end remembers the GL state its draws applied and skips what is unchanged. These
// tests draw twice with the same bindings while something in between changes GL state behind
// the draws or hands a GL name out again; the second draw must come out as the first would.
const char* kTintedTexelPS = R"(#version 330 core
layout(std140) uniform pscbColor { vec4 g_color; };
uniform sampler2D texture0;
layout(location = 0) out vec4 o_color;
void main() { o_color = texture(texture0, vec2(0.5)) * g_color; }
)";

class GlRememberedState : public GlBackend {
 protected:
  void SetUp() override {
    GlBackend::SetUp();
    if (IsSkipped()) return;
    RasterizerDesc rd;
    rd.cullMode = CullNone;
    rd.scissorEnable = true;
    ASSERT_EQ(device_->createRasterizerState(rd, &raster_), Result::Ok);
    texture_ = texel({255, 255, 255, 255});
    constants_ = colour({1, 1, 1, 1});
    vs_ = vs(kPositionVS);
    ps_ = ps(kTintedTexelPS);
    bindFullScreen();
  }
  void bindFullScreen() { bindPositions({-1, 1, 3, 1, -1, -3}); }

  std::shared_ptr<Texture2D> texel(Pixel p) {
    SubresourceData init{&p, 4};
    return immutableTexture(1, 1, fmt::R8G8B8A8_Unorm, &init);
  }
  std::shared_ptr<Buffer> colour(std::array<float, 4> c) {
    BufferDesc d{16, UsageImmutable, BindConstantBuffer, 0};
    SubresourceData init{c.data(), 0};
    std::shared_ptr<Buffer> b;
    EXPECT_EQ(device_->createBuffer(d, &init, &b), Result::Ok);
    return b;
  }
  std::shared_ptr<Texture2D> cleared(const float c[4], uint32_t samples = 1) {
    auto t = target(4, 4, fmt::R8G8B8A8_Unorm, samples);
    context_->clearRenderTargetView(rtv(t), c);
    return t;
  }
  // The texel tinted by the constant colour over the left half of `t`, scissored.
  void drawScene(const std::shared_ptr<Texture2D>& t) {
    bindTarget(rtv(t), 4, 4);
    context_->rsSetState(raster_);
    ScissorRect left{0, 0, 2, 4};
    context_->rsSetScissorRects(1, &left);
    auto view = srv(texture_);
    context_->psSetShaderResources(0, 1, &view);
    context_->psSetConstantBuffers(0, 1, &constants_);
    context_->vsSetShader(vs_);
    context_->psSetShader(ps_);
    context_->draw(3, 0);
  }
  void expectScene(const std::shared_ptr<Texture2D>& t, Pixel left, const char* what) {
    auto px = read(t);
    for (uint32_t i = 0; i < px.size(); ++i) {
      Pixel want = i % 4 < 2 ? left : Pixel{0, 0, 0, 255};
      EXPECT_TRUE(px[i].r == want.r && px[i].g == want.g && px[i].b == want.b)
          << what << ": pixel " << i << " is " << int(px[i].r) << "," << int(px[i].g) << ","
          << int(px[i].b);
    }
  }

  std::shared_ptr<RasterizerState> raster_;
  std::shared_ptr<Texture2D> texture_;
  std::shared_ptr<Buffer> constants_;
  std::shared_ptr<VertexShader> vs_;
  std::shared_ptr<PixelShader> ps_;
};

TEST_F(GlRememberedState, GlStateChangedBetweenDrawsIsAppliedAgain) {
  const float black[4] = {0, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  auto other = cleared(green);
  auto multisampled = cleared(green, 4);
  Texture2DDesc sd = other->desc();
  sd.usage = UsageStaging;
  sd.bindFlags = 0;
  sd.cpuAccessFlags = CpuWrite;
  std::shared_ptr<Texture2D> staging;
  ASSERT_EQ(device_->createTexture2D(sd, nullptr, &staging), Result::Ok);
  struct Case {
    const char* what;
    std::function<void()> between;
  } cases[] = {
      {"a clear of another target", [&] { context_->clearRenderTargetView(rtv(other), green); }},
      {"a readback of another texture", [&] { read(other); }},
      {"a readback of a multisampled texture", [&] { read(multisampled); }},
      {"an upload from a staging texture",
       [&] { context_->copySubresourceRegion(other, 0, 0, 0, 0, staging, 0, nullptr); }},
      {"a new texture", [&] { target(2, 2); }},
  };
  for (const Case& c : cases) {
    auto first = cleared(black), second = cleared(black);
    drawScene(first);
    c.between();
    drawScene(second);
    expectScene(first, {255, 255, 255, 255}, c.what);
    expectScene(second, {255, 255, 255, 255}, c.what);
  }
}

TEST_F(GlRememberedState, ObjectsMadeAfterOthersAreGoneAreBound) {
  const float black[4] = {0, 0, 0, 1};
  // Each replaces one object of the scene after dropping the old one, so that GL may give the
  // new object the old one's name.
  struct Case {
    const char* what;
    std::function<void()> replace;
    Pixel expected;
  } cases[] = {
      {"texture",
       [&] {
         std::shared_ptr<ShaderResourceView> none;
         context_->psSetShaderResources(0, 1, &none);
         texture_.reset();
         texture_ = texel({0, 0, 255, 255});
       },
       {0, 0, 255, 255}},
      {"constant buffer",
       [&] {
         std::shared_ptr<Buffer> none;
         context_->psSetConstantBuffers(0, 1, &none);
         constants_.reset();
         constants_ = colour({0, 1, 0, 1});
       },
       {0, 255, 0, 255}},
      {"vertex buffer",
       [&] {
         std::shared_ptr<Buffer> none;
         uint32_t stride = 8, offset = 0;
         context_->iaSetVertexBuffers(0, 1, &none, &stride, &offset);
         vertices_.reset();
         bindFullScreen();
       },
       {255, 255, 255, 255}},
      {"pixel shader",
       [&] {
         context_->psSetShader(nullptr);
         ps_.reset();
         ps_ = ps(kRedPS);
       },
       {255, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    texture_ = texel({255, 255, 255, 255});
    constants_ = colour({1, 1, 1, 1});
    ps_ = ps(kTintedTexelPS);
    auto first = cleared(black), second = cleared(black);
    drawScene(first);
    c.replace();
    drawScene(second);
    expectScene(second, c.expected, c.what);
  }
}

}  // namespace
}  // namespace qil::os::gpu

namespace qil::os::gpu {
namespace {

// The context is made on one thread, handed over and used on another, as start-up does.
TEST(GlContextThreads, ContextMovesToAnotherThread) {
  SetDriver(nullptr);
  std::shared_ptr<Device> device;
  std::shared_ptr<Context> context;
  const FeatureLevel levels[] = {Level11_0};
  Result created = Result::Fail;
  ReleaseContext();  // earlier tests of this process may hold it on this thread
  std::thread windowThread([&] {
    MakeContextCurrent();  // false when no context exists yet; device creation makes one
    created = CreateDevice(nullptr, DriverType::Warp, 0, levels, &device, nullptr, &context);
    ReleaseContext();
  });
  windowThread.join();
  if (Failed(created)) GTEST_SKIP() << "no GL context: " << LastErrorText();
  uint8_t red = 0;
  std::thread mainThread([&] {
    ASSERT_TRUE(MakeContextCurrent());
    Texture2DDesc d;
    d.width = d.height = 2;
    d.format = fmt::R8G8B8A8_Unorm;
    d.bindFlags = BindRenderTarget | BindShaderResource;
    std::shared_ptr<Texture2D> t;
    ASSERT_EQ(device->createTexture2D(d, nullptr, &t), Result::Ok);
    std::shared_ptr<RenderTargetView> v;
    ASSERT_EQ(device->createRenderTargetView(t, nullptr, &v), Result::Ok);
    const float c[4] = {1, 0, 0, 1};
    context->clearRenderTargetView(v, c);
    d.usage = UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = CpuRead;
    std::shared_ptr<Texture2D> staging;
    ASSERT_EQ(device->createTexture2D(d, nullptr, &staging), Result::Ok);
    context->copyResource(staging, t);
    MappedSubresource m;
    ASSERT_EQ(context->map(staging, 0, MapRead, 0, &m), Result::Ok);
    red = static_cast<uint8_t*>(m.data)[0];
    context->unmap(staging, 0);
    t.reset();
    v.reset();
    ReleaseContext();
  });
  mainThread.join();
  EXPECT_EQ(red, 255);
  // Teardown back on this thread.
  ASSERT_TRUE(MakeContextCurrent());
  context.reset();
  device.reset();
}

// The software rasteriser's thread count: none unless the environment already names one, which
// stays as it was.
TEST(PrepareDriverThreads, NoRasterThreadsUnlessTheEnvironmentNamesACount) {
  const struct {
    const char* before;
    std::string after;
  } cases[] = {{nullptr, "0"}, {"", "0"}, {"8", "8"}, {"2", "2"}, {"1", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "(unset)");
    test::ScopedEnv env("LP_NUM_THREADS", c.before);
    PrepareDriverThreads();
    const char* after = std::getenv("LP_NUM_THREADS");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after, c.after);
  }
}

}  // namespace
}  // namespace qil::os::gpu
