// A fixture for text drawn by the real 2D renderer on the headless GL back end: the 2D-on-GL
// engine with CFont and the Debian fonts registered, its 2D target cleared to
// kFontOnGLBackground. Skips where headless GL is missing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "font/CFont.hpp"
#include "font/FontTestSupport.hpp"
#include "graphics/Renderer2DGLFixture.hpp"
#include "image/Image.hpp"

namespace qil::test {

inline const Color kFontOnGLBackground(11, 22, 33, 255);

class FontOnGL : public Renderer2DGLFixture {
 protected:
  FontOnGL()
      : Renderer2DGLFixture(
            [](ComponentTable& table) {
              table[SlotIndex(ComponentSlot::Font)] = [] { return MakeComponent<CFont>(); };
            },
            kFontOnGLBackground) {}

  void SetUp() override {
    Renderer2DGLFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kUmePlusFile)));
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kMplusFile)));
  }

  CFont& fonts() { return *static_cast<CFont*>(engine().get<IQuillonFont>()); }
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

}  // namespace qil::test
