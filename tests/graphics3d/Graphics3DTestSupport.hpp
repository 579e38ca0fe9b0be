// An engine for the 3D tests: the graphics test engine with the graphics component starting
// the mesh, primitive, model and both renderer components and the full-screen passes, on the
// recording GPU back end or headless GL; and the fixture of the renderers on headless GL, whose
// frames are read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "graphics/GraphicsTestSupport.hpp"
#include "graphics3d/CD3D11DeferredRenderer.hpp"
#include "graphics3d/CD3D11ForwardRenderer.hpp"
#include "graphics3d/CMeshD3D11.hpp"
#include "graphics3d/CModel.hpp"
#include "graphics3d/CPrimitive.hpp"
#include "graphics3d/Graphics3DPasses.hpp"
#include "image/Image.hpp"

namespace qil::test {

class Graphics3DEngine : public GraphicsEngine {
 public:
  explicit Graphics3DEngine(os::gpu::Driver* driver)
      : GraphicsEngine(driver, {}, [](ComponentTable& table) {
          table[SlotIndex(ComponentSlot::Graphics)] = MakeGraphicsComponent;
          table[SlotIndex(ComponentSlot::Mesh)] = MakeComponent<CMeshD3D11>;
          table[SlotIndex(ComponentSlot::Primitive)] = MakeComponent<CPrimitive>;
          table[SlotIndex(ComponentSlot::Model)] = MakeComponent<CModel>;
          table[SlotIndex(ComponentSlot::DeferredRenderer)] = MakeComponent<CD3D11DeferredRenderer>;
          table[SlotIndex(ComponentSlot::ForwardRenderer)] = MakeComponent<CD3D11ForwardRenderer>;
          table[SlotIndex(ComponentSlot::FullScreenTriangle)] = MakeComponent<CFullScreenTriangle>;
        }) {}

  CMeshD3D11& meshes() { return *static_cast<CMeshD3D11*>(QuillonEngine::Find<IQuillonMesh>()); }
  IQuillonPrimitive& primitives() { return *QuillonEngine::Find<IQuillonPrimitive>(); }
  IQuillonModel& models() { return *QuillonEngine::Find<IQuillonModel>(); }
  CD3D11DeferredRenderer& deferred() {
    return *static_cast<CD3D11DeferredRenderer*>(QuillonEngine::Find<IDeferredRenderer>());
  }
  CD3D11ForwardRenderer& forward() {
    return *static_cast<CD3D11ForwardRenderer*>(QuillonEngine::Find<IForwardRenderer>());
  }
};

// Rendering on llvmpipe: 640 × 480 unless a test resizes, anti-aliasing off for exact pixels,
// the background (0.2, 0.4, 0.6). Skips where headless GL is missing.
class Renderer3DGLFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = HeadlessGLMissing(); !missing.empty()) GTEST_SKIP() << missing;
    engine_ = std::make_unique<Graphics3DEngine>(nullptr);
    if (!engine_->graphics().init()) GTEST_SKIP() << "no GL device: " << os::gpu::LastErrorText();
    deferred().setAntiAliasing(0);
    engine_->graphics().getRenderTargets()->setClearColor(ColorF(0.2, 0.4, 0.6, 1));
  }
  void TearDown() override { engine_.reset(); }

  CD3D11ForwardRenderer& forward() { return engine_->forward(); }
  CD3D11DeferredRenderer& deferred() { return engine_->deferred(); }
  const Mesh& box() { return engine_->primitives().getMesh(1); }
  // Renders and reads back one frame; its top-left pixel.
  Color frame() {
    engine_->graphics().clear();
    EXPECT_TRUE(engine_->graphics().render());
    D3D11SwapChain& chain = *engine_->graphics().getSwapChain();
    EXPECT_TRUE(chain.captureScreen());
    return chain.captured()(0, 0);
  }
  // The last frame read back.
  const Image& image() { return engine_->graphics().getSwapChain()->captured(); }
  Color at(Point p) { return image()(p.x, p.y); }
  Point size() { return engine_->graphics().getRenderTargets()->size(); }
  // The target pixel of world point p through `camera`.
  Point pixel(float x, float y, float z, const Camera& camera = Camera()) {
    const Point s = size();
    auto v = camera.viewProjection(double(s.x) / s.y).transform({x, y, z, 1});
    return {int32_t((v[0] / v[3] + 1) / 2 * s.x), int32_t((1 - v[1] / v[3]) / 2 * s.y)};
  }
  // A linear value as the frame stores it (gamma 2.2, 0..255).
  static float Encode(float linear) {
    return std::pow(std::clamp(linear, 0.0f, 1.0f), 1 / 2.2f) * 255;
  }
  // The brightness of a face lit at `lambert` over the ambient light of 0.1 (encoded).
  static int Expected(float lambert) {
    return int(std::lround(Encode(std::pow(0.1f, 2.2f) + lambert)));
  }

  std::unique_ptr<Graphics3DEngine> engine_;
};

}  // namespace qil::test
