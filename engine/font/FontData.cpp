// FontData: the checks of a new font and its face request.
#include "font/FontData.hpp"

#include "base/Logger.hpp"

namespace qil {

// Turns a name, size and style into a face request, then copies the resulting metrics and picks
// the atlas dimensions. The constructor cannot return a failure, so it leaves early with the
// initialized flag still false, and the factory turns that into null.
std::shared_ptr<FontData> FontData::create(os::FontSystem& system, const String& name, int32_t size,
                                           FontStyle style) {
  auto data = std::make_shared<FontData>(system, name, size, style);
  if (!data->isInitialized()) return nullptr;
  return data;
}

FontData::FontData(os::FontSystem& system, const String& name, int32_t size, FontStyle style) {
  if (name.length() >= 32) {
    Logger::Write(LogLevel::Fail, u"フォントの名前が長すぎるため、Font の作成に失敗しました。");
    return;
  }
  if (size < 1 || size > 128) {
    Logger::Write(LogLevel::Fail, u"Font のサイズは 1 以上 128 以下にしてください。");
    return;
  }
  const int32_t s = static_cast<int32_t>(style);
  // The range check comes before the bit tests because a negative style such as -1 has both low
  // bits set and would otherwise become bold italic.
  const bool known = s >= 0 && s <= 8;
  // The low two bits carry weight and slant for 0..3 and 4..7 alike: 5 is bold, 6 is italic.
  const bool bold = known && (s & 1) != 0 && s != 8;
  const bool italic = known && (s & 2) != 0 && s != 8;
  // A positive height asks for the cell height, as the layout's line height.
  request_.family = ToUTF8(name);
  request_.cellHeight = style == FontStyle::Outline ? size * 8 : size * 2;
  request_.weight = bold ? 700 : 0;
  request_.italic = italic;
  face = system.createFace(request_);
  if (!face) return;
  const os::TextMetrics& m = face->metrics();
  metrics =
      TextMetrics{m.height,       m.ascent,       m.descent, m.internalLeading, m.externalLeading,
                  m.aveCharWidth, m.maxCharWidth, m.weight,  m.italic};
  // Larger glyphs get a taller atlas at the same width: size 32 gives 256 rows, size 33 gives 384.
  atlasHeight = size <= 16 ? 160 : size <= 32 ? 256 : size <= 64 ? 384 : 512;
  atlasWidth = 1024;
  name_ = name;
  size_ = size;
  style_ = style;
  isBitmapStyle_ = s >= 4 && s <= 7;
  isOutlineStyle_ = s == 8;
  initialized_ = true;
}

void FontData::setOutline(const FontOutline& outline) {
  if (atlas.isEmpty()) outline_ = outline;
}

}  // namespace qil
