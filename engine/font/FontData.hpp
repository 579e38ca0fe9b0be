// FontData: one font of the font component (one id of its table): the face at a size and
// style with its text metrics, the glyph map, and the glyph atlas the component fills on demand.
// Owned by the component's handle table through shared pointers. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "font/FontTypes.hpp"
#include "graphics/Renderer2DTypes.hpp"
#include "graphics/Texture.hpp"
#include "os/glyphs/Glyphs.hpp"
#include "text/String.hpp"

namespace qil {

// A text as drawing it from the atlas lays it out, kept for drawing it again: each inked
// glyph's place from the pen's start (whole pixels), its size and its part of the atlas, and
// the text's widest line and line count, for one line-height scale. A run holds for the atlas
// it was laid out from: a new atlas empties the font's runs.
struct TextRun {
  struct Glyph {
    Rect box;  // from the pen's start
    Float4 uv;
  };
  Array<Glyph> glyphs;
  double widest = 0;
  int32_t lines = 1;
  double scale = 0;
};

class FontData {
 public:
  // An initialised font, or null after the constructor's log line (name or size refused) or a
  // face that could not be made.
  static std::shared_ptr<FontData> create(os::FontSystem& system, const String& name, int32_t size,
                                          FontStyle style);

  FontData(os::FontSystem& system, const String& name, int32_t size, FontStyle style);

  bool hasGlyph(char16_t unit) const { return glyphs.count(unit) != 0; }
  String getName() const { return name_; }
  int32_t getSize() const { return size_; }
  FontStyle getStyle() const { return style_; }
  const FontOutline& getOutline() const { return outline_; }
  // Ignored once the atlas exists: the glyphs drawn so far carry the old colours.
  void setOutline(const FontOutline& outline);
  bool isBitmapStyle() const { return isBitmapStyle_; }
  bool isOutlineStyle() const { return isOutlineStyle_; }
  bool isInitialized() const { return initialized_; }
  // What the face was asked for: the cell height (2 x size, 8 x size for the outline style),
  // the weight and the slant.
  const os::FaceRequest& request() const { return request_; }

  // Read and written by the font component.
  std::unique_ptr<os::FontFace> face;
  TextMetrics metrics;
  std::unordered_map<char16_t, GlyphInfo> glyphs;
  int32_t atlasWidth = 1024;
  int32_t atlasHeight = 0;
  int32_t penX = 0;
  int32_t penY = 0;       // the top of the row being filled
  int32_t rowBottom = 0;  // below the lowest glyph box of that row; the next row starts there
  DynamicTexture atlas;   // empty until the first glyph is cached
  // The texts drawn, by text; a run laid out at another scale is made again, and a new atlas
  // empties them.
  std::unordered_map<String, TextRun> textRuns;
  static constexpr size_t kMaxTextRuns = 4096;  // the next new text empties them first

 private:
  String name_;
  int32_t size_ = 0;
  FontStyle style_ = FontStyle::Regular;
  FontOutline outline_;
  os::FaceRequest request_;
  bool initialized_ = false;
  bool isBitmapStyle_ = false;
  bool isOutlineStyle_ = false;
};

}  // namespace qil
