// The font component's text operations: measuring, counting, drawing through the glyph atlas
// and the 2D renderer, and drawing into an Image on the CPU.
#include <algorithm>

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
                          Emit&& emit) {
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
  return RectF{pos.x, pos.y, result.widest, double(result.lines) * LineHeight(font, scale)};
}

namespace {

// The glyph's part of the atlas, in the atlas's own size.
void DrawGlyph(IQuillonRenderer2D* renderer, const FontData& font, const GlyphInfo& g, double x,
               double y, const Color& color) {
  if (!renderer) return;
  const float W = float(std::max(font.atlasWidth, 1));
  const float H = float(std::max(font.atlasHeight, 1));
  const TextureRegion region(font.atlas, g.region.x / W, g.region.y / H,
                             (g.region.x + g.region.w) / W, (g.region.y + g.region.h) / H,
                             g.region.w, g.region.h);
  region.draw(Vec2{x, y}, color);
}

}  // namespace

RectF CFont::draw(uint32_t id, const String& text, const Vec2& pos, const TextDrawParams& params) {
  auto font = fonts_.get(id);
  if (!font) return RectF{pos.x, pos.y, 0, 0};
  IQuillonRenderer2D* renderer = Renderer();
  return layOutCached(*font, text, pos, params.scale,
                      [&](uint32_t, char16_t, const GlyphInfo& g, double x, double y) {
                        DrawGlyph(renderer, *font, g, x, y, params.color);
                      });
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
                 DrawGlyph(renderer, *font, g, info.glyphPos.x, info.glyphPos.y, info.color);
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

Rect CFont::drawToImage(uint32_t id, Image& image, const String& text, const Point& pos,
                        const TextDrawParams& params, bool blend) {
  auto font = fonts_.get(id);
  if (!font || !font->face) return Rect{pos.x, pos.y, 0, 0};
  FontData& f = *font;
  const int32_t L = LineHeight(f, params.scale);
  const int32_t imageW = int32_t(image.width());
  const int32_t imageH = int32_t(image.height());
  const Color c = params.color;

  // The glyph most recently handed to the layout, drawn by `emit`.
  os::GlyphMetrics m;
  uint32_t pitch = 0;
  OutlineCoverage coverage;
  const bool outline = f.isOutlineStyle();
  const bool mono = f.isBitmapStyle();
  const os::GlyphFormat format = mono ? os::GlyphFormat::Bitmap : os::GlyphFormat::Gray8;
  const int32_t p = PenWidth(f);
  const FontOutline& o = f.getOutline();

  auto source = [&](char16_t unit) {
    LayoutGlyph l;
    uint32_t size = f.face->glyphOutline(unit, format, m, 0, nullptr);
    if (size != 0 && size != os::kGlyphError) {
      if (outline) {
        if (!RasterOutlineGlyph(*f.face, unit, m, p, f.metrics.ascent, coverage)) {
          size = 0;
        }
      } else {
        if (buffer_.size() < size) buffer_.resize(size_t(size) + size / 2);
        size = f.face->glyphOutline(unit, format, m, uint32_t(buffer_.size()), buffer_.data());
      }
    }
    if (size == 0 || size == os::kGlyphError) {
      l.advance = outline ? m.cellIncX / 4 : m.cellIncX;
      l.shiftAtLineStart = false;
      return l;
    }
    l.ink = true;
    if (outline) {
      l.advance = (m.cellIncX + 3) / 4;
      l.offsetX = m.originX / 4;
      l.offsetY = f.metrics.ascent / 4 - m.originY / 4;
      l.width = coverage.width;
      l.rightBearing = -(p / 4);  // the outline reaches past the advance
    } else {
      l.advance = m.cellIncX;
      l.offsetX = m.originX;
      l.offsetY = f.metrics.ascent - m.originY;
      l.width = int32_t(m.blackBoxX);
      l.rightBearing = l.advance - l.offsetX - l.width;
      pitch = mono ? (m.blackBoxX + 31) / 32 * 4 : (m.blackBoxX + 3) & ~3u;
    }
    return l;
  };

  auto emitPlain = [&](int32_t x0, int32_t y0) {
    const int32_t w = int32_t(m.blackBoxX), h = int32_t(m.blackBoxY);
    for (int32_t j = std::max(0, -y0); j < h && y0 + j < imageH; ++j) {
      const uint8_t* row = buffer_.data() + size_t(j) * pitch;
      for (int32_t i = std::max(0, -x0); i < w && x0 + i < imageW; ++i) {
        const uint32_t v =
            mono ? ((row[i >> 3] >> (7 - (i & 7))) & 1 ? 255 : 0) : uint32_t(row[i]) * 255 / 64;
        Color& px = image(uint32_t(x0 + i), uint32_t(y0 + j));
        if (!blend) {
          px = Color(c.r, c.g, c.b, uint8_t(v * c.a / 255));
        } else if (v > 0) {
          const uint32_t k = c.a * v;
          px.r = uint8_t((c.r * k + px.r * (65025 - k)) / 65025);
          px.g = uint8_t((c.g * k + px.g * (65025 - k)) / 65025);
          px.b = uint8_t((c.b * k + px.b * (65025 - k)) / 65025);
        }
      }
    }
  };

  auto emitOutline = [&](int32_t x0, int32_t y0) {
    for (int32_t j = std::max(0, -y0); j < coverage.height && y0 + j < imageH; ++j) {
      for (int32_t i = std::max(0, -x0); i < coverage.width && x0 + i < imageW; ++i) {
        const size_t k = size_t(j) * coverage.width + i;
        const uint64_t B = coverage.b[k], G = coverage.g[k], R = coverage.r[k];
        Color& px = image(uint32_t(x0 + i), uint32_t(y0 + j));
        if (!blend) {
          if (B == 255) {
            px = Color(uint8_t(c.r * o.outline.r / 255), uint8_t(c.g * o.outline.g / 255),
                       uint8_t(c.b * o.outline.b / 255), 0);
          } else {
            px = Color(uint8_t(c.r * (o.fill.r * R + o.outline.r * G) / 65025),
                       uint8_t(c.g * (o.fill.g * R + o.outline.g * G) / 65025),
                       uint8_t(c.b * (o.fill.b * R + o.outline.b * G) / 65025),
                       uint8_t(c.a * (o.fill.a * R + o.outline.a * G) / 65025));
          }
        } else if (B < 255) {
          const uint64_t kk = uint64_t(c.a) * (255 - B);
          auto mix = [&](uint8_t old, uint8_t fill, uint8_t line, uint8_t t) {
            const uint64_t mm = (fill * R + line * G) / 255;
            return uint8_t((old * (65025 - kk) * 255 + mm * kk * t) / 16581375);
          };
          px.r = mix(px.r, o.fill.r, o.outline.r, c.r);
          px.g = mix(px.g, o.fill.g, o.outline.g, c.g);
          px.b = mix(px.b, o.fill.b, o.outline.b, c.b);
        }
      }
    }
  };

  const auto result =
      LayOutText<int32_t>(text, pos.x, pos.y, L, TabWidth(f), source,
                          [&](uint32_t, char16_t, const LayoutGlyph&, int32_t x, int32_t y) {
                            if (outline) {
                              emitOutline(x, y);
                            } else {
                              emitPlain(x, y);
                            }
                          });
  return Rect{pos.x, pos.y, result.widest, result.lines * L};
}

}  // namespace qil
