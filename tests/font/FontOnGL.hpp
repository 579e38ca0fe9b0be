// A fixture for text drawn by the real 2D renderer on the headless GL back end: the graphics
// components, CD3D11Renderer2D and CFont with the Debian fonts registered, a 2D target cleared to
// kFontOnGLBackground, and the target's pixels read back. Skips where headless GL is missing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "font/CFont.hpp"
#include "font/FontTestSupport.hpp"
#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/GraphicsTestSupport.hpp"
#include "image/Image.hpp"

namespace qil::testing {

inline const Color kFontOnGLBackground(11, 22, 33, 255);

class FontOnGL : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = HeadlessGLMissing(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    MapConfig::Values().clear();
    ComponentTable table = GraphicsTable();
    table[SlotIndex(ComponentSlot::Renderer2D)] = [] { return MakeComponent<CD3D11Renderer2D>(); };
    table[SlotIndex(ComponentSlot::Font)] = [] { return MakeComponent<CFont>(); };
    engine_ = std::make_unique<LoggerEngine>(table);
    ASSERT_TRUE(engine().get<IQuillonGraphics>()->init());
    ASSERT_TRUE(renderer().init());
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kUmePlusFile)));
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kMplusFile)));
    targets().setClearColor(ColorF(kFontOnGLBackground));
    targets().clear2D();
  }
  void TearDown() override { engine_.reset(); }

  QuillonEngine& engine() { return engine_->engine(); }
  D3D11RenderTargetSet& targets() { return *engine().get<IQuillonGraphics>()->getRenderTargets(); }
  CD3D11Renderer2D& renderer() {
    return *static_cast<CD3D11Renderer2D*>(engine().get<IQuillonRenderer2D>());
  }
  CFont& fonts() { return *static_cast<CFont*>(engine().get<IQuillonFont>()); }

  // The 2D target's pixels.
  Image readBack() {
    namespace gpu = os::gpu;
    auto* textures = engine().get<IQuillonTexture>();
    std::shared_ptr<gpu::Texture2D> target = textures->getTexture2D(targets().target2D().id());
    gpu::Texture2DDesc d = target->desc();
    d.usage = gpu::UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = gpu::CpuRead;
    d.mipLevels = 1;
    std::shared_ptr<gpu::Texture2D> staging;
    auto& device = *engine().get<IQuillonGraphics>()->getDevice();
    Image image;
    if (device.device()->createTexture2D(d, nullptr, &staging) != gpu::Result::Ok) return image;
    device.context()->copyResource(staging, target);
    gpu::MappedSubresource m;
    if (device.context()->map(staging, 0, gpu::MapRead, 0, &m) != gpu::Result::Ok) return image;
    image = Image(d.width, d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
      std::memcpy(&image(0, y), static_cast<const uint8_t*>(m.data) + size_t(y) * m.rowPitch,
                  d.width * 4);
    }
    device.context()->unmap(staging, 0);
    return image;
  }

  std::unique_ptr<LoggerEngine> engine_;
};

// The bounding box of the pixels in `area` that differ from `background` by more than
// `tolerance` (summed over red, green and blue); empty when there are none.
inline Rect InkBox(const Image& image, const Rect& area, Color background, int tolerance = 8) {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (int32_t y = area.y; y < area.y + area.h; ++y) {
    for (int32_t x = area.x; x < area.x + area.w; ++x) {
      const Color c = image(uint32_t(x), uint32_t(y));
      if (std::abs(c.r - background.r) + std::abs(c.g - background.g) +
              std::abs(c.b - background.b) <=
          tolerance) {
        continue;
      }
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace qil::testing
