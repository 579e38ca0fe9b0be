// The font component: built-in packages, registration, font creation and the glyph atlases.
#include "font/CFont.hpp"

#include <algorithm>

#include "base/Logger.hpp"
#include "font/OutlineGlyph.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "image/Image.hpp"
#include "io/BinaryReader.hpp"
#include "io/FileSystem.hpp"
#include "io/ZIPReader.hpp"

namespace qil {
namespace {

constexpr uint32_t kFormatA8 = 65;
constexpr uint32_t kFormatRGBA8 = 28;

bool IsControl(char16_t unit) {
  return unit < 32 || (unit >= 127 && unit <= 159);
}

IQuillonTexture* TextureComponent() {
  return QuillonEngine::Find<IQuillonTexture>();
}

// The layer's form of a path given with "/" or "\\".
std::string LayerPath(const String& path) {
  return NarrowPath(path.replaced(u'\\', u'/'));
}

String Quoted(const String& text) {
  return u"\"" + text + u"\"";
}

// The glyph's bitmap into `buffer` (grown as needed) and its metrics: the bitmap's size, 0 for
// a glyph without ink, kGlyphError when the layer failed; a control character's is not asked.
uint32_t FetchGlyph(os::FontFace& face, char16_t unit, os::GlyphFormat format,
                    std::vector<uint8_t>& buffer, os::GlyphMetrics& m) {
  const uint32_t size = face.glyphOutline(unit, format, m, 0, nullptr);
  if (IsControl(unit) || size == 0 || size == os::kGlyphError) return size;
  if (buffer.size() < size) buffer.resize(size_t(size) + size / 2);
  return face.glyphOutline(unit, format, m, uint32_t(buffer.size()), buffer.data());
}

// An outline glyph's pixels: the fill where the inside covers, the outline colour where the
// outline does, and the outline's edge fading out where the outside covers.
Image OutlineGlyphImage(const OutlineCoverage& coverage, const FontOutline& outline) {
  Image image(uint32_t(coverage.width), uint32_t(coverage.height));
  for (int32_t j = 0; j < coverage.height; ++j) {
    for (int32_t i = 0; i < coverage.width; ++i) {
      const size_t k = size_t(j) * coverage.width + i;
      const uint32_t B = coverage.b[k], G = coverage.g[k], R = coverage.r[k];
      Color& px = image(uint32_t(i), uint32_t(j));
      if (B == 0) {
        px = Color(uint8_t((outline.fill.r * R + outline.outline.r * G) / 255),
                   uint8_t((outline.fill.g * R + outline.outline.g * G) / 255),
                   uint8_t((outline.fill.b * R + outline.outline.b * G) / 255),
                   uint8_t((outline.fill.a * R + outline.outline.a * G) / 255));
      } else {
        px = Color(outline.outline.r, outline.outline.g, outline.outline.b,
                   uint8_t((255 - B) * outline.outline.a / 255));
      }
    }
  }
  return image;
}

}  // namespace

CFont::CFont() = default;

CFont::CFont(std::unique_ptr<os::FontSystem> system) : system_(std::move(system)) {}

CFont::~CFont() {
  // The fonts (declared after the layer) go after this body, their atlases back to the
  // texture component; faces keep their own data, so the order of removal is free.
  if (system_) {
    for (const String& path : files_) system_->removeFontFile(LayerPath(path));
    for (uint64_t handle : memoryFonts_) system_->removeFontMemory(handle);
  }
}

os::FontSystem& CFont::system() {
  if (!system_) system_ = os::CreateFontSystem();
  return *system_;
}

bool CFont::init() {
  const String fonts = EngineResource::CacheDirectory() + u"fonts/";
  for (int32_t i = 0; i < 8; ++i) {
    const String package = kFontPackageNames[i];
    const String path = fonts + package + u".ttf";
    if (FileSystem::Exists(path)) {
      registerFont(path);
      continue;
    }
    ZIPReader zip;
    if (!zip.open(u"/" + FromUTF8(std::to_string(kFontPackageResource + i)))) continue;
    zip.extract(0, fonts);
    if (FileSystem::Exists(path)) {
      registerFont(path);
    } else {
      Logger::Write(LogLevel::Fail, u"フォント " + package + u": インストールに失敗しました。");
    }
  }
  auto null = FontData::create(system(), u"Meiryo", 24, FontStyle::Regular);
  if (!null) {
    Logger::Write(LogLevel::Fail, u"CFont: Null Font の作成に失敗しました。");
    return false;
  }
  fonts_.setNull(std::move(null));
  return true;
}

bool CFont::registerFontFromReader(IReader& reader) {
  const String failed = u"IReader からのフォントのシステム登録に失敗しました。";
  if (!reader.isOpened()) {
    Logger::Write(LogLevel::Fail, failed);
    return false;
  }
  const int64_t size = std::max<int64_t>(reader.size(), 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const int64_t read = size > 0 ? reader.read(bytes.data(), 0, size) : 0;
  const uint64_t handle =
      read == size && size > 0 ? system().addFontMemory(bytes.data(), bytes.size()) : 0;
  if (handle == 0) {
    Logger::Write(LogLevel::Fail, failed);
    return false;
  }
  memoryFonts_.push_back(handle);
  return true;
}

bool CFont::registerFont(const String& path) {
  if (files_.count(path) != 0) {
    Logger::Write(LogLevel::Warning,
                  u"フォント " + Quoted(path) + u" はすでにシステムに登録されています。");
    return true;
  }
  if (FileSystem::IsResource(path)) {
    BinaryReader reader(path);
    return registerFontFromReader(reader);
  }
  if (!system().addFontFile(LayerPath(path))) {
    Logger::Write(LogLevel::Fail, u"システムに登録しようとしたフォント " + Quoted(path) +
                                      u" が見つかりませんでした。");
    return false;
  }
  files_.insert(path);
  return true;
}

uint32_t CFont::create(const String& name, int32_t size, FontStyle style) {
  if (name.empty()) {
    Logger::Write(LogLevel::Fail, u"CFont: 空のフォント名です。");
    return 0;
  }
  auto data = FontData::create(system(), name, size, style);
  if (!data) {
    Logger::Write(LogLevel::Fail, u"CFont: Font の作成に失敗しました。");
    return 0;
  }
  return fonts_.add(std::move(data));
}

void CFont::release(uint32_t id) {
  fonts_.erase(id);
}

String CFont::getName(uint32_t id) {
  auto font = fonts_.get(id);
  return font ? font->getName() : String();
}

int32_t CFont::getSize(uint32_t id) {
  auto font = fonts_.get(id);
  return font ? font->getSize() : 0;
}

FontStyle CFont::getStyle(uint32_t id) {
  auto font = fonts_.get(id);
  return font ? font->getStyle() : FontStyle::Regular;
}

TextMetrics CFont::getMetrics(uint32_t id) {
  auto font = fonts_.get(id);
  return font ? font->metrics : TextMetrics{};
}

FontOutline CFont::getOutline(uint32_t id) {
  auto font = fonts_.get(id);
  return font ? font->getOutline() : FontOutline{};
}

void CFont::setOutline(uint32_t id, const FontOutline& outline) {
  if (auto font = fonts_.get(id)) font->setOutline(outline);
}

void CFont::rebuildAtlas(FontData& font) {
  font.glyphs.clear();
  font.textRuns.clear();
  font.atlasHeight += font.atlasHeight / 2;
  font.penX = 0;
  font.penY = 0;
  font.rowBottom = 0;
  font.atlas = DynamicTexture(uint32_t(font.atlasWidth), uint32_t(font.atlasHeight),
                              font.isOutlineStyle() ? kFormatRGBA8 : kFormatA8);
}

bool CFont::fillAtlas(FontData& font, const String& text) {
  if (!font.face) return false;
  // Glyphs are only added, but for a new atlas, which has another id.
  const size_t glyphs = font.glyphs.size();
  const uint32_t atlas = font.atlas.id();
  // A full atlas grows and the text is cached again from its start in the bigger one.
  for (;;) {
    bool rebuilt = false;
    const bool ok = font.isOutlineStyle() ? fillOutlineAtlasOnce(font, text, rebuilt)
                                          : fillAtlasOnce(font, text, rebuilt);
    if (rebuilt) continue;
    if (font.glyphs.size() != glyphs || font.atlas.id() != atlas) ++glyphGeneration_;
    return ok;
  }
}

bool CFont::fillAtlasOnce(FontData& font, const String& text, bool& rebuilt) {
  if (font.atlas.isEmpty()) {
    font.atlas = DynamicTexture(uint32_t(font.atlasWidth), uint32_t(font.atlasHeight), kFormatA8);
  }
  const os::GlyphFormat format =
      font.isBitmapStyle() ? os::GlyphFormat::Bitmap : os::GlyphFormat::Gray8;
  const int32_t ascent = font.metrics.ascent;
  for (char16_t unit : text) {
    if (font.hasGlyph(unit)) continue;
    os::GlyphMetrics m;
    const uint32_t size = FetchGlyph(*font.face, unit, format, buffer_, m);
    if (IsControl(unit) || size == 0 || size == os::kGlyphError) {
      // The layer leaves every metric 0 when the call failed.
      GlyphInfo info;
      info.advance = m.cellIncX;
      info.offsetX = m.originX;
      info.offsetY = ascent - m.originY;
      font.glyphs[unit] = info;
      continue;
    }
    const int32_t w = int32_t(m.blackBoxX);
    const int32_t h = int32_t(m.blackBoxY);
    font.penX = font.penX == 0 ? -m.originX : font.penX - m.originX + 2;
    const int32_t pitch = format == os::GlyphFormat::Bitmap ? (w + 31) / 32 * 4 : (w + 3) & ~3;
    if (font.penX + m.originX + w > font.atlasWidth) {
      font.penX = -m.originX;
      font.penY = std::max(font.penY + font.metrics.height, font.rowBottom);
    }
    const int32_t x = font.penX + m.originX;
    // Ink can reach past the face's ascent or descent (an accent, a sound mark, a descender):
    // a box that would start above its row (outside the atlas on the first one) starts at the
    // row's top, and the next row starts below the lowest box, so no glyph's box covers another
    // one. offsetY still puts the glyph on the baseline when it is drawn.
    const int32_t y = std::max(font.penY + ascent - m.originY, font.penY);
    if (y + h > font.atlasHeight) {
      rebuildAtlas(font);
      rebuilt = true;
      return true;
    }
    font.penX += w + m.originX + 1;
    font.rowBottom = std::max(font.rowBottom, y + h);
    if (x < 0 || y < 0 || x >= font.atlasWidth || y >= font.atlasHeight) return false;
    GlyphInfo info;
    info.region = Rect{x, y, w, h};
    info.offsetY = ascent - m.originY;
    info.bitmapSize = size;
    info.advance = m.cellIncX;
    info.offsetX = m.originX;
    // Recorded only once its pixels are in the atlas: a glyph whose upload failed is tried
    // again by the next text that needs it instead of being drawn empty from then on.
    IQuillonTexture* textures = TextureComponent();
    if (!textures ||
        !textures->mapFont(font.atlas, info.region, buffer_.data(), pitch, int32_t(format))) {
      return false;
    }
    font.glyphs[unit] = info;
  }
  return true;
}

bool CFont::fillOutlineAtlasOnce(FontData& font, const String& text, bool& rebuilt) {
  if (font.atlas.isEmpty()) {
    font.atlas =
        DynamicTexture(uint32_t(font.atlasWidth), uint32_t(font.atlasHeight), kFormatRGBA8);
  }
  const FontOutline& outline = font.getOutline();
  const int32_t p = static_cast<int32_t>(outline.width * 4);
  const int32_t ascent = font.metrics.ascent;
  for (char16_t unit : text) {
    if (font.hasGlyph(unit)) continue;
    os::GlyphMetrics m;
    const uint32_t size = font.face->glyphOutline(unit, os::GlyphFormat::Gray8, m, 0, nullptr);
    if (IsControl(unit) || size == 0 || size == os::kGlyphError) {
      GlyphInfo info;
      info.advance = m.cellIncX / 4;
      info.offsetX = m.originX / 4;
      info.offsetY = ascent / 4 - m.originY / 4;
      font.glyphs[unit] = info;
      continue;
    }
    const int32_t bw = OutlineSurfaceSide(m.blackBoxX, p);
    const int32_t bh = OutlineSurfaceSide(m.blackBoxY, p);
    const int32_t ox = m.originX / 4;
    font.penX = font.penX == 0 ? -ox : font.penX - ox + 2;
    if (ox + bw / 4 + font.penX > font.atlasWidth) {
      font.penX = -ox;
      font.penY = std::max(font.penY + font.metrics.height / 4, font.rowBottom);
    }
    const int32_t x = ox + font.penX;
    const int32_t y = std::max(ascent / 4 + font.penY - m.originY / 4, font.penY);  // as above
    // The test is against the four-times surface's height, which is on the safe side.
    if (y + bh > font.atlasHeight) {
      rebuildAtlas(font);
      rebuilt = true;
      return true;
    }
    font.penX += ox + bw / 4 + 1;
    font.rowBottom = std::max(font.rowBottom, y + bh / 4);
    if (x < 0 || y < 0 || x >= font.atlasWidth || y >= font.atlasHeight) return false;
    GlyphInfo info;
    info.region = Rect{x, y, bw / 4, bh / 4};
    info.offsetY = ascent / 4 - m.originY / 4;
    info.bitmapSize = size;
    info.advance = m.cellIncX / 4;
    info.offsetX = ox;

    OutlineCoverage coverage;
    if (!RasterOutlineGlyph(*font.face, unit, m, p, ascent, coverage)) return false;
    IQuillonTexture* textures = TextureComponent();
    if (!textures ||
        !textures->mapOutlineFont(font.atlas, info.region, OutlineGlyphImage(coverage, outline))) {
      return false;
    }
    font.glyphs[unit] = info;  // only once uploaded, as above
  }
  return true;
}

void CFont::getGlyphRegion(TextureRegion& region, uint32_t id, char16_t character) {
  auto font = fonts_.get(id);
  if (!font) {
    region = TextureRegion();
    return;
  }
  fillAtlas(*font, String(1, character));
  auto it = font->glyphs.find(character);
  if (IsControl(character) || it == font->glyphs.end()) {
    region = font->atlas.region(0, 0, 0, 0);
    return;
  }
  const GlyphInfo& g = it->second;
  region = g.bitmapSize != 0 ? font->atlas.region(g.region.x, g.region.y, g.region.w, g.region.h)
                             : font->atlas.region(g.region.x, g.region.y, g.advance, 0);
}

}  // namespace qil
