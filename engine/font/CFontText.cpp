// The font component's text operations: measuring, counting, drawing through the glyph atlas
// and the 2D renderer, and drawing into an Image on the CPU.
#include <algorithm>
#include <cmath>

#include "font/CFont.hpp"
#include "font/OutlineGlyph.hpp"
#include "font/TextLayout.hpp"
#include "graphics/IQuillonRenderer2D.hpp"
#include "image/Image.hpp"

namespace qil {
namespace {

// The line height H of the layout: a quarter of the metrics' height for the outline style.
int32_t FontHeight(const FontData& font) {
  return font.isOutlineStyle() ? font.metrics.height / 4 : font.metrics.height;
}

int32_t LineHeight(const FontData& font, double scale) {
  return static_cast<int32_t>(FontHeight(font) * scale);
}

int32_t PenWidth(const FontData& font) {
  return static_cast<int32_t>(font.getOutline().width * 4);
}

// The format whose metrics match the atlas's: 1-bit glyphs have boxes of their own.
os::GlyphFormat MeasureFormat(const FontData& font) {
  return font.isBitmapStyle() ? os::GlyphFormat::Bitmap : os::GlyphFormat::Gray4;
}

LayoutGlyph FromCache(const GlyphInfo& g) {
  LayoutGlyph l;
  l.advance = g.advance;
  l.offsetX = g.offsetX;
  l.offsetY = g.offsetY;
  l.width = g.region.w;
  l.ink = g.bitmapSize != 0;
  l.rightBearing = g.advance - g.offsetX - g.region.w;
  return l;
}

// A character's layout from the atlas when cached, else from the glyph layer's metrics.
LayoutGlyph Measure(FontData& font, char16_t unit) {
  auto it = font.glyphs.find(unit);
  if (it != font.glyphs.end()) return FromCache(it->second);
  os::GlyphMetrics m;
  const uint32_t size = font.face
                            ? font.face->glyphOutline(unit, MeasureFormat(font), m, 0, nullptr)
                            : os::kGlyphError;
  const bool ink = size != 0 && size != os::kGlyphError;
  const int32_t div = font.isOutlineStyle() ? 4 : 1;
  LayoutGlyph l;
  l.advance = m.cellIncX / div;
  if (!ink) {
    l.shiftAtLineStart = false;
    return l;
  }
  l.offsetX = m.originX / div;
  l.offsetY = font.metrics.ascent / div - m.originY / div;
  l.width = font.isOutlineStyle() ? (int32_t(m.blackBoxX) + PenWidth(font) + 3) / 4
                                  : int32_t(m.blackBoxX);
  l.rightBearing = l.advance - l.offsetX - l.width;
  l.ink = true;
  return l;
}

// Tab stops every 8 spaces.
int32_t TabWidth(FontData& font) {
  return 8 * Measure(font, u' ').advance;
}

IQuillonRenderer2D* Renderer() {
  return QuillonEngine::Find<IQuillonRenderer2D>();
}

}  // namespace

template <class Emit>
RectF CFont::layOutCached(FontData& font, const String& text, const Vec2& pos, double scale,
                          Emit&& emit, int32_t* lines) {
  fillAtlas(font, text);
  const auto result = LayOutText<double>(
      text, pos.x, pos.y, LineHeight(font, scale), TabWidth(font),
      [&](char16_t unit) {
        auto it = font.glyphs.find(unit);
        // A glyph that could not be cached takes no room.
        return it == font.glyphs.end() ? LayoutGlyph{} : FromCache(it->second);
      },
      [&](uint32_t index, char16_t unit, const LayoutGlyph&, double x, double y) {
        emit(index, unit, font.glyphs[unit], x, y);
      });
  if (lines) *lines = result.lines;
  return RectF{pos.x, pos.y, result.widest, double(result.lines) * LineHeight(font, scale)};
}

namespace {

// The glyph at (x, y): its size and its part of the atlas, in the atlas's own size.
TextRun::Glyph RunGlyph(const FontData& font, const GlyphInfo& g, double x, double y) {
  const float W = float(std::max(font.atlasWidth, 1));
  const float H = float(std::max(font.atlasHeight, 1));
  return TextRun::Glyph{Rect{int32_t(x), int32_t(y), g.region.w, g.region.h},
                        Float4{g.region.x / W, g.region.y / H, (g.region.x + g.region.w) / W,
                               (g.region.y + g.region.h) / H}};
}

// The glyph's part of the atlas drawn with its top-left at (x, y), as TextureRegion::draw.
void DrawRunGlyph(IQuillonRenderer2D* renderer, const Texture& atlas, const TextRun::Glyph& g,
                  double x, double y, const Color& color) {
  if (!renderer) return;
  renderer->addTexturedRect(
      atlas, Float4{float(x), float(y), float(x + g.box.w), float(y + g.box.h)}, g.uv, color);
}

// A whole number of pixels small enough that whole offsets add to it exactly: the layout from
// there places every glyph where the layout from 0 does, moved by it.
bool WholePixel(double v) {
  return std::floor(v) == v && std::abs(v) < 1e9;
}

}  // namespace

const TextRun* CFont::textRun(FontData& font, const String& text, double scale) {
  auto it = font.textRuns.find(text);
  if (it != font.textRuns.end() && !font.atlas.isEmpty() && it->second.scale == scale) {
    return &it->second;
  }
  TextRun run;
  const RectF r = layOutCached(
      font, text, Vec2{}, scale,
      [&](uint32_t, char16_t, const GlyphInfo& g, double x, double y) {
        run.glyphs.push_back(RunGlyph(font, g, x, y));
      },
      &run.lines);
  // A glyph that could not be cached now may be later: such a text is laid out every time.
  bool cached = !font.atlas.isEmpty();
  for (char16_t unit : text) cached = cached && (!IsDrawableChar(unit) || font.hasGlyph(unit));
  if (!cached) return nullptr;
  run.widest = r.w;
  run.scale = scale;
  // (The layout may have made a new atlas, which emptied the runs.)
  if (font.textRuns.size() >= FontData::kMaxTextRuns && !font.textRuns.contains(text)) {
    font.textRuns.clear();
  }
  return &(font.textRuns[text] = std::move(run));
}

RectF CFont::draw(uint32_t id, const String& text, const Vec2& pos, const TextDrawParams& params) {
  auto font = fonts_.get(id);
  if (!font) return RectF{pos.x, pos.y, 0, 0};
  IQuillonRenderer2D* renderer = Renderer();
  const TextRun* run =
      WholePixel(pos.x) && WholePixel(pos.y) ? textRun(*font, text, params.scale) : nullptr;
  if (!run) {
    return layOutCached(*font, text, pos, params.scale,
                        [&](uint32_t, char16_t, const GlyphInfo& g, double x, double y) {
                          DrawRunGlyph(renderer, font->atlas, RunGlyph(*font, g, 0, 0), x, y,
                                       params.color);
                        });
  }
  for (const TextRun::Glyph& g : run->glyphs) {
    DrawRunGlyph(renderer, font->atlas, g, pos.x + g.box.x, pos.y + g.box.y, params.color);
  }
  return RectF{pos.x, pos.y, run->widest, double(run->lines) * LineHeight(*font, params.scale)};
}

void CFont::drawWithCallback(uint32_t id, const String& text, const Vec2& pos,
                             std::function<void(GlyphCallbackInfo&)> callback,
                             const TextDrawParams& params) {
  auto font = fonts_.get(id);
  if (!font) return;
  IQuillonRenderer2D* renderer = Renderer();
  const std::function<void(GlyphCallbackInfo&)> function = std::move(callback);
  layOutCached(*font, text, pos, params.scale,
               [&](uint32_t index, char16_t unit, const GlyphInfo& g, double x, double y) {
                 GlyphCallbackInfo info;
                 info.glyphPos = Vec2{x, y};
                 info.textPos = pos;
                 info.textLength = uint32_t(text.length());
                 info.index = index;
                 info.color = params.color;
                 info.character = unit;
                 if (function) function(info);
                 DrawRunGlyph(renderer, font->atlas, RunGlyph(*font, g, 0, 0), info.glyphPos.x,
                              info.glyphPos.y, info.color);
               });
}

Rect CFont::getRegion(uint32_t id, const String& text, double scale) {
  auto font = fonts_.get(id);
  if (!font) return Rect{};
  const auto result = LayOutText<int32_t>(
      text, 0, 0, LineHeight(*font, scale), TabWidth(*font),
      [&](char16_t unit) { return Measure(*font, unit); },
      [](uint32_t, char16_t, const LayoutGlyph&, int32_t, int32_t) {});
  return Rect{0, 0, result.widest, result.lines * LineHeight(*font, scale)};
}

uint32_t CFont::countFittingChars(uint32_t id, const String& text, double width) {
  auto font = fonts_.get(id);
  if (!font) return 0;
  return CountFittingChars(text, width, TabWidth(*font), [&](char16_t unit) {
    LayoutGlyph g = Measure(*font, unit);
    if (!g.ink && font->face && !font->hasGlyph(unit)) {
      // Counting takes the origin even of characters without a bitmap.
      os::GlyphMetrics m;
      font->face->glyphOutline(unit, MeasureFormat(*font), m, 0, nullptr);
      g.offsetX = m.originX / (font->isOutlineStyle() ? 4 : 1);
    }
    return g;
  });
}

Rect CFont::drawToImageBlended(uint32_t id, Image& image, const String& text, const Point& pos,
                               const TextDrawParams& params) {
  return drawToImage(id, image, text, pos, params, true);
}

Rect CFont::drawToImageReplacing(uint32_t id, Image& image, const String& text, const Point& pos,
                                 const TextDrawParams& params) {
  return drawToImage(id, image, text, pos, params, false);
}

namespace {

// A pixel under a plain glyph of coverage v (0..255) in colour c: replaced by (c, v * c.a /
// 255), or, blending, mixed with c by c.a * v where v is above 0 (the alpha stays).
void PutPlainPixel(Color& px, uint32_t v, const Color& c, bool blend) {
  if (!blend) {
    px = Color(c.r, c.g, c.b, uint8_t(v * c.a / 255));
  } else if (v > 0) {
    const uint32_t k = c.a * v;
    px.r = uint8_t((c.r * k + px.r * (65025 - k)) / 65025);
    px.g = uint8_t((c.g * k + px.g * (65025 - k)) / 65025);
    px.b = uint8_t((c.b * k + px.b * (65025 - k)) / 65025);
  }
}

// A pixel under an outline glyph whose background, outline and fill coverages are B, G, R,
// drawn in colour t with the font's outline colours `o`.
void PutOutlinePixel(Color& px, uint64_t B, uint64_t G, uint64_t R, const Color& t,
                     const FontOutline& o, bool blend) {
  if (!blend) {
    if (B == 255) {
      px = Color(uint8_t(t.r * o.outline.r / 255), uint8_t(t.g * o.outline.g / 255),
                 uint8_t(t.b * o.outline.b / 255), 0);
    } else {
      px = Color(uint8_t(t.r * (o.fill.r * R + o.outline.r * G) / 65025),
                 uint8_t(t.g * (o.fill.g * R + o.outline.g * G) / 65025),
                 uint8_t(t.b * (o.fill.b * R + o.outline.b * G) / 65025),
                 uint8_t(t.a * (o.fill.a * R + o.outline.a * G) / 65025));
    }
  } else if (B < 255) {
    const uint64_t k = uint64_t(t.a) * (255 - B);
    auto mix = [&](uint8_t old, uint8_t fill, uint8_t line, uint8_t channel) {
      const uint64_t m = (fill * R + line * G) / 255;
      return uint8_t((old * (65025 - k) * 255 + m * k * channel) / 16581375);
    };
    px.r = mix(px.r, o.fill.r, o.outline.r, t.r);
    px.g = mix(px.g, o.fill.g, o.outline.g, t.g);
    px.b = mix(px.b, o.fill.b, o.outline.b, t.b);
  }
}

// Text drawn into an Image on the CPU, glyph by glyph from the glyph layer (nothing is
// cached): `glyph` fetches a character's bitmap and gives its layout, `draw` then puts the
// bitmap fetched last at a position, clipped to the image.
class ImageText {
 public:
  ImageText(FontData& font, Image& image, const Color& color, bool blend,
            std::vector<uint8_t>& buffer)
      : font_(font),
        image_(image),
        color_(color),
        blend_(blend),
        buffer_(buffer),
        outline_(font.isOutlineStyle()),
        mono_(font.isBitmapStyle()),
        format_(mono_ ? os::GlyphFormat::Bitmap : os::GlyphFormat::Gray8),
        penWidth_(PenWidth(font)) {}

  LayoutGlyph glyph(char16_t unit) {
    uint32_t size = font_.face->glyphOutline(unit, format_, m_, 0, nullptr);
    if (size != 0 && size != os::kGlyphError) size = fetch(unit, size);
    if (size == 0 || size == os::kGlyphError) {
      LayoutGlyph l;
      l.advance = outline_ ? m_.cellIncX / 4 : m_.cellIncX;
      l.shiftAtLineStart = false;
      return l;
    }
    return outline_ ? outlineLayout() : plainLayout();
  }

  void draw(int32_t x, int32_t y) {
    if (outline_) {
      drawOutline(x, y);
    } else {
      drawPlain(x, y);
    }
  }

 private:
  // The bitmap (plain) or the coverage (outline) of the glyph; 0 when it cannot be made.
  uint32_t fetch(char16_t unit, uint32_t size) {
    if (outline_) {
      return RasterOutlineGlyph(*font_.face, unit, m_, penWidth_, font_.metrics.ascent, coverage_)
                 ? size
                 : 0;
    }
    if (buffer_.size() < size) buffer_.resize(size_t(size) + size / 2);
    return font_.face->glyphOutline(unit, format_, m_, uint32_t(buffer_.size()), buffer_.data());
  }

  LayoutGlyph plainLayout() {
    LayoutGlyph l;
    l.ink = true;
    l.advance = m_.cellIncX;
    l.offsetX = m_.originX;
    l.offsetY = font_.metrics.ascent - m_.originY;
    l.width = int32_t(m_.blackBoxX);
    l.rightBearing = l.advance - l.offsetX - l.width;
    pitch_ = mono_ ? (m_.blackBoxX + 31) / 32 * 4 : (m_.blackBoxX + 3) & ~3u;
    return l;
  }

  LayoutGlyph outlineLayout() const {
    LayoutGlyph l;
    l.ink = true;
    l.advance = (m_.cellIncX + 3) / 4;
    l.offsetX = m_.originX / 4;
    l.offsetY = font_.metrics.ascent / 4 - m_.originY / 4;
    l.width = coverage_.width;
    l.rightBearing = -(penWidth_ / 4);  // the outline reaches past the advance
    return l;
  }

  void drawPlain(int32_t x0, int32_t y0) {
    const int32_t w = int32_t(m_.blackBoxX), h = int32_t(m_.blackBoxY);
    const int32_t imageW = int32_t(image_.width()), imageH = int32_t(image_.height());
    for (int32_t j = std::max(0, -y0); j < h && y0 + j < imageH; ++j) {
      const uint8_t* row = buffer_.data() + size_t(j) * pitch_;
      for (int32_t i = std::max(0, -x0); i < w && x0 + i < imageW; ++i) {
        const uint32_t v =
            mono_ ? ((row[i >> 3] >> (7 - (i & 7))) & 1 ? 255 : 0) : uint32_t(row[i]) * 255 / 64;
        PutPlainPixel(image_(uint32_t(x0 + i), uint32_t(y0 + j)), v, color_, blend_);
      }
    }
  }

  void drawOutline(int32_t x0, int32_t y0) {
    const int32_t imageW = int32_t(image_.width()), imageH = int32_t(image_.height());
    const FontOutline& o = font_.getOutline();
    for (int32_t j = std::max(0, -y0); j < coverage_.height && y0 + j < imageH; ++j) {
      for (int32_t i = std::max(0, -x0); i < coverage_.width && x0 + i < imageW; ++i) {
        const size_t k = size_t(j) * coverage_.width + i;
        PutOutlinePixel(image_(uint32_t(x0 + i), uint32_t(y0 + j)), coverage_.b[k], coverage_.g[k],
                        coverage_.r[k], color_, o, blend_);
      }
    }
  }

  FontData& font_;
  Image& image_;
  const Color color_;
  const bool blend_;
  std::vector<uint8_t>& buffer_;
  const bool outline_;
  const bool mono_;
  const os::GlyphFormat format_;
  const int32_t penWidth_;
  // The glyph fetched last.
  os::GlyphMetrics m_;
  uint32_t pitch_ = 0;
  OutlineCoverage coverage_;
};

}  // namespace

Rect CFont::drawToImage(uint32_t id, Image& image, const String& text, const Point& pos,
                        const TextDrawParams& params, bool blend) {
  auto font = fonts_.get(id);
  if (!font || !font->face) return Rect{pos.x, pos.y, 0, 0};
  const int32_t L = LineHeight(*font, params.scale);
  ImageText painter(*font, image, params.color, blend, buffer_);
  const auto result = LayOutText<int32_t>(
      text, pos.x, pos.y, L, TabWidth(*font), [&](char16_t unit) { return painter.glyph(unit); },
      [&](uint32_t, char16_t, const LayoutGlyph&, int32_t x, int32_t y) { painter.draw(x, y); });
  return Rect{pos.x, pos.y, result.widest, result.lines * L};
}

}  // namespace qil
