// A fixture for pictures drawn by the real 2D renderer on the headless GL back end: an engine
// with the graphics components, CD3D11Renderer2D and whatever the test adds to the component
// table (a font, the GUI, the full-screen passes), its 2D target cleared to a colour, and the
// pixels of a texture read back. Skips where headless GL is missing.
//
// A fixture that needs more than the graphics start-up calls SetUp() first and returns when
// IsSkipped() or HasFatalFailure() says so.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/GraphicsTestSupport.hpp"
#include "image/Image.hpp"
#include "support/NearColor.hpp"

namespace qil::test {

class Renderer2DGLFixture : public ::testing::Test {
 protected:
  // `extend` adds components to the table before the engine is made; the 2D target starts
  // cleared to `clear`.
  explicit Renderer2DGLFixture(std::function<void(ComponentTable&)> extend = {},
                               Color clear = Color(0, 0, 0, 255))
      : extend_(std::move(extend)), clear_(clear) {}

  void SetUp() override {
    if (const std::string missing = HeadlessGLMissing(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    engine_ = std::make_unique<GraphicsEngine>(nullptr, std::map<std::u16string, std::u16string>{},
                                               [this](ComponentTable& table) {
                                                 table[SlotIndex(ComponentSlot::Renderer2D)] = [] {
                                                   return MakeComponent<CD3D11Renderer2D>();
                                                 };
                                                 if (extend_) extend_(table);
                                               });
    // The graphics start-up initialises the 2D renderer (and the full-screen passes if any).
    ASSERT_TRUE(graphics().init()) << ::testing::PrintToString(engine_->logger().utf8Texts());
    targets().setClearColor(ColorF(clear_));
    targets().clear2D();
  }
  void TearDown() override { engine_.reset(); }

  QuillonEngine& engine() { return engine_->engine(); }
  CapturingLogger& logger() { return engine_->logger(); }
  CD3D11& graphics() { return engine_->graphics(); }
  D3D11RenderTargetSet& targets() { return *graphics().getRenderTargets(); }
  CD3D11Renderer2D& renderer() {
    return *static_cast<CD3D11Renderer2D*>(engine().get<IQuillonRenderer2D>());
  }

  // The pixels of a texture (the 2D target by default), rows from the top; also kept for at().
  // Empty, with the test failed, when they cannot be read.
  const Image& readBack(uint32_t id = 0) {
    picture_ = Image();
    readInto(id ? id : targets().target2D().id(), picture_);
    return picture_;
  }
  // A pixel of the last read-back.
  Color at(int x, int y) {
    if (x < 0 || y < 0 || uint32_t(x) >= picture_.width() || uint32_t(y) >= picture_.height()) {
      ADD_FAILURE() << "(" << x << ", " << y << ") is outside the " << picture_.width() << " x "
                    << picture_.height() << " read-back";
      return Color(0, 0, 0, 0);
    }
    return picture_(uint32_t(x), uint32_t(y));
  }

 private:
  void readInto(uint32_t id, Image& image) {
    namespace gpu = os::gpu;
    std::shared_ptr<gpu::Texture2D> texture = engine().get<IQuillonTexture>()->getTexture2D(id);
    ASSERT_TRUE(texture) << "no texture " << id;
    gpu::Texture2DDesc d = texture->desc();
    ASSERT_EQ(d.sampleDesc.count, 1u) << "the software adapter has one sample";
    d.usage = gpu::UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = gpu::CpuRead;
    d.mipLevels = 1;
    std::shared_ptr<gpu::Texture2D> staging;
    D3D11Device& device = *graphics().getDevice();
    ASSERT_EQ(device.device()->createTexture2D(d, nullptr, &staging), gpu::Result::Ok);
    device.context()->copyResource(staging, texture);
    gpu::MappedSubresource m;
    ASSERT_EQ(device.context()->map(staging, 0, gpu::MapRead, 0, &m), gpu::Result::Ok);
    image = Image(d.width, d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
      std::memcpy(&image(0, y), static_cast<const uint8_t*>(m.data) + size_t(y) * m.rowPitch,
                  size_t(d.width) * 4);
    }
    device.context()->unmap(staging, 0);
  }

  std::function<void(ComponentTable&)> extend_;
  Color clear_;
  std::unique_ptr<GraphicsEngine> engine_;
  Image picture_;
};

}  // namespace qil::test
