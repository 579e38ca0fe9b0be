// Faces, glyph bitmaps and metrics in the shape the font component reads them: a face chosen
// by family name, cell height, weight and italic; glyphs as 1-bit or 65-level grey bitmaps with
// rows padded to 4 bytes plus their black box, origin and advance; text metrics whose height is
// the cell height; glyph outlines stroked and filled into a 24-bit surface; fonts registered
// privately from files and memory. Names and paths are UTF-8.
// Main thread only (nothing is locked). A face keeps what it needs of its FontSystem alive, so
// faces may outlive the system that made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qil::os {

// The bitmap kinds a glyph is asked in (the numbers are the ones the font component passes).
enum class GlyphFormat : uint32_t {
  Metrics = 0,  // metrics only
  Bitmap = 1,   // 1 bit per pixel, most significant bit first, rows padded to 32 bits
  Gray4 = 5,    // 17 levels (0..16), one byte per pixel, rows padded to 4 bytes
  Gray8 = 6,    // 65 levels (0..64), one byte per pixel, rows padded to 4 bytes
};

// What glyphOutline returns when it fails.
inline constexpr uint32_t kGlyphError = 0xFFFFFFFFu;

// One glyph's box and advance in pixels. The origin is the black box's top-left corner relative
// to the pen on the baseline, y counted upwards.
struct GlyphMetrics {
  uint32_t blackBoxX = 0;
  uint32_t blackBoxY = 0;
  int32_t originX = 0;
  int32_t originY = 0;
  int16_t cellIncX = 0;
  int16_t cellIncY = 0;
};

// A face's line metrics in pixels: height = ascent + descent = the requested cell height.
struct TextMetrics {
  int32_t height = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internalLeading = 0;
  int32_t externalLeading = 0;
  int32_t aveCharWidth = 0;
  int32_t maxCharWidth = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
};

struct FaceRequest {
  std::string family;      // compared without regard to ASCII case
  int32_t cellHeight = 0;  // pixels, above 0
  int32_t weight = 0;      // 0 or 400 normal, 700 bold; bold is synthesised when the face has none
  bool italic = false;     // synthesised by a shear when the face is upright
};

struct SurfaceColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// A 24-bit top-down drawing surface: bytes B, G, R per pixel, rows padded to 4 bytes.
class GlyphSurface {
 public:
  GlyphSurface(int32_t width, int32_t height);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  uint8_t* bits() { return bits_.data(); }
  const uint8_t* bits() const { return bits_.data(); }
  void fill(SurfaceColor color);
  void set(int32_t x, int32_t y, SurfaceColor color);
  SurfaceColor at(int32_t x, int32_t y) const;

 private:
  int32_t width_;
  int32_t height_;
  int32_t pitch_;
  std::vector<uint8_t> bits_;
};

class FontFace {
 public:
  virtual ~FontFace() = default;
  virtual const TextMetrics& metrics() const = 0;
  // The family of the face that was chosen (the substitute's when the request matched nothing).
  virtual const std::string& family() const = 0;
  // The glyph of one UTF-16 unit (a surrogate half or a missing character gives the face's
  // missing-glyph shape). Fills `metrics`; with no buffer returns the bitmap's size in bytes
  // (0 for a glyph without ink), with one writes the bitmap and returns its size. Any failure,
  // a buffer that is too small included, returns kGlyphError with every metric 0.
  virtual uint32_t glyphOutline(char16_t unit, GlyphFormat format, GlyphMetrics& metrics,
                                uint32_t bufferSize, void* buffer) = 0;
  // Draws the character as a path with the cell's top-left at (x, y), then strokes the path
  // with a round pen `penWidth` pixels wide in `pen` and fills its inside with `brush`, both
  // without antialiasing; the pen is painted over the brush. Pixels outside the path keep
  // their colour. False when the glyph cannot be loaded.
  virtual bool strokeAndFillGlyph(GlyphSurface& surface, char16_t unit, int32_t x, int32_t y,
                                  int32_t penWidth, SurfaceColor pen, SurfaceColor brush) = 0;
};

// The fonts of this process: registered ones first, then the system's through fontconfig.
class FontSystem {
 public:
  virtual ~FontSystem() = default;
  // Registers every face of the file for this process only; false when it cannot be read.
  virtual bool addFontFile(const std::string& path) = 0;
  virtual bool removeFontFile(const std::string& path) = 0;
  // Copies the bytes and registers their faces; 0 when they hold no font.
  virtual uint64_t addFontMemory(const void* data, size_t size) = 0;
  virtual bool removeFontMemory(uint64_t handle) = 0;
  // Never fails for an unknown family: a registered family (any language's name) is taken
  // first, then the alias table, then an installed family of that name, else the fixed
  // substitute "UmePlus P Gothic". Null only when no font can be opened at all.
  virtual std::unique_ptr<FontFace> createFace(const FaceRequest& request) = 0;
};

// The FreeType and fontconfig back end.
std::unique_ptr<FontSystem> CreateFontSystem();

// Start-up: reads the system's font configuration on a thread of its own, so that the font
// component's first registration does not wait for it; nothing else changes. Once per process;
// any thread.
void PrepareFonts();

}  // namespace qil::os
