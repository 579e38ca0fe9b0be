// CFont: the font component. Installs the built-in font packages into the cache folder and
// registers them, registers fonts from files and memory, makes fonts by face name, size and
// style, caches their glyphs in one atlas texture per font, and lays out, measures and draws
// text (through the 2D renderer, or into an Image on the CPU). Owns every FontData.
// Main thread only (init runs on the window thread before the main thread exists).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "base/HandleManager.hpp"
#include "font/FontData.hpp"
#include "font/IQuillonFont.hpp"
#include "os/glyphs/Glyphs.hpp"

namespace qil {

// The names of the built-in font packages: resource 64600 + i holds package i.
inline constexpr const char16_t* kFontPackageNames[8] = {
    u"umeplus-p-gothic", u"mplus-1p-thin", u"mplus-1p-light", u"mplus-1p-regular",
    u"mplus-1p-medium",  u"mplus-1p-bold", u"mplus-1p-heavy", u"mplus-1p-black",
};
inline constexpr int32_t kFontPackageResource = 64600;

class CFont : public IQuillonFont {
 public:
  CFont();
  // With a glyph layer of the caller's (tests).
  explicit CFont(std::unique_ptr<os::FontSystem> system);
  ~CFont() override;

  bool init() override;
  bool registerFontFromReader(IReader& reader) override;
  bool registerFont(const String& path) override;
  uint32_t create(const String& name, int32_t size, FontStyle style) override;
  void release(uint32_t id) override;
  String getName(uint32_t id) override;
  int32_t getSize(uint32_t id) override;
  FontStyle getStyle(uint32_t id) override;
  TextMetrics getMetrics(uint32_t id) override;
  FontOutline getOutline(uint32_t id) override;
  void setOutline(uint32_t id, const FontOutline& outline) override;
  Rect drawToImageBlended(uint32_t id, Image& image, const String& text, const Point& pos,
                          const TextDrawParams& params) override;
  Rect drawToImageReplacing(uint32_t id, Image& image, const String& text, const Point& pos,
                            const TextDrawParams& params) override;
  Rect getRegion(uint32_t id, const String& text, double scale) override;
  RectF draw(uint32_t id, const String& text, const Vec2& pos,
             const TextDrawParams& params) override;
  void drawWithCallback(uint32_t id, const String& text, const Vec2& pos,
                        std::function<void(GlyphCallbackInfo&)> callback,
                        const TextDrawParams& params) override;
  void getGlyphRegion(TextureRegion& region, uint32_t id, char16_t character) override;
  uint32_t countFittingChars(uint32_t id, const String& text, double width) override;
  uint64_t glyphGeneration() const override { return glyphGeneration_; }

  // The font behind an id (null for an id never issued); for tests.
  std::shared_ptr<FontData> fontData(uint32_t id) const { return fonts_.get(id); }
  // Caches the glyphs of the text in the font's atlas; false when a glyph could not be placed
  // or uploaded (the glyphs cached until then stay).
  bool fillAtlas(FontData& font, const String& text);

 private:
  os::FontSystem& system();
  bool fillAtlasOnce(FontData& font, const String& text, bool& rebuilt);
  bool fillOutlineAtlasOnce(FontData& font, const String& text, bool& rebuilt);
  void rebuildAtlas(FontData& font);
  // Lays the text out from the atlas's glyphs and draws each inked glyph through `emit`; the
  // text's extent from `pos`.
  template <class Emit>
  RectF layOutCached(FontData& font, const String& text, const Vec2& pos, double scale, Emit&& emit,
                     int32_t* lines = nullptr);
  // The text laid out from the atlas at scale `scale` from (0, 0), made and kept on the first
  // draw; null when its glyphs could not all be cached.
  const TextRun* textRun(FontData& font, const String& text, double scale);
  Rect drawToImage(uint32_t id, Image& image, const String& text, const Point& pos,
                   const TextDrawParams& params, bool blend);

  std::unique_ptr<os::FontSystem> system_;
  std::unordered_set<String> files_;
  std::vector<uint64_t> memoryFonts_;
  HandleManager<FontData> fonts_{String(u"Font")};
  std::vector<uint8_t> buffer_;  // glyph bitmaps from the glyph layer; only grows
  uint64_t glyphGeneration_ = 0;
};

}  // namespace qil
