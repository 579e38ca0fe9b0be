// Image: the engine's picture in main memory, 8-bit RGBA pixels in rows from the top, plus the
// scaling operations and the save entry points. A plain value type: copies are deep, a moved
// image becomes empty. Any thread may use its own images; nothing here locks.
// Neither side exceeds 8192: constructors, resize and decoders give the empty image instead.
#pragma once

#include <cstdint>

#include "image/ImageFormat.hpp"
#include "io/ByteArray.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IReader;

// OpenCV's interpolation flags, plus Auto (Lanczos4 when shrinking by at most half on both
// sides, otherwise Area).
enum class Interpolation : int32_t {
  Nearest = 0,
  Linear = 1,
  Cubic = 2,
  Area = 3,
  Lanczos4 = 4,
  Auto = 5,
};

// The pixel layout of Image::saveDDS.
enum class DDSFormat : int32_t {
  Uncompressed = 0,
  BC1 = 1,
  BC2 = 2,
  BC3 = 3,
};

class Image {
 public:
  static constexpr uint32_t kMaxSide = 8192;

  Image() = default;
  // All pixels (0, 0, 0, 0); a side over 8192 gives the empty image.
  Image(uint32_t width, uint32_t height);
  Image(uint32_t width, uint32_t height, Color fill);
  // Loads the file (format from its first bytes); any failure gives the empty image.
  explicit Image(const String& path);
  // Decodes from the reader's position; ImageFormat::Unknown detects from the first bytes.
  Image(IReader& reader, ImageFormat format);

  Image(const Image& other) = default;
  Image& operator=(const Image& other) = default;
  // The source becomes the empty image.
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;

  // Tested on the pixels, never on the sizes.
  bool isEmpty() const { return pixels_.empty(); }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Point size() const { return Point{static_cast<int32_t>(width_), static_cast<int32_t>(height_)}; }
  // Pixel (x, y) is element y * width + x.
  Color* data() { return pixels_.data(); }
  const Color* data() const { return pixels_.data(); }
  Color& operator()(uint32_t x, uint32_t y) { return pixels_[size_t(y) * width_ + x]; }
  const Color& operator()(uint32_t x, uint32_t y) const { return pixels_[size_t(y) * width_ + x]; }
  size_t pixelCount() const { return pixels_.size(); }

  // Exchanges r and b of every pixel (RGBA <-> BGRA).
  Image& swapRB();
  // Half the size (each side at least 1) by bilinear sampling that keeps the outer rows and
  // columns; used for mipmap chains.
  Image halved() const;
  // Requested sides are clamped to 1..8192. An empty source gives an empty result.
  void scaleTo(Image& dst, int32_t width, int32_t height,
               Interpolation interpolation = Interpolation::Auto) const;
  void scaleTo(Image& dst, Point size, Interpolation interpolation = Interpolation::Auto) const;
  Image& scale(int32_t width, int32_t height, Interpolation interpolation = Interpolation::Auto);
  Image scaled(int32_t width, int32_t height,
               Interpolation interpolation = Interpolation::Auto) const;
  Image scaled(Point size, Interpolation interpolation = Interpolation::Auto) const;
  // Scaled to fit the box with the aspect ratio kept; without allowScaleUp never larger than
  // now.
  Image fitted(int32_t width, int32_t height, bool allowScaleUp = true,
               Interpolation interpolation = Interpolation::Auto) const;

  // Changes the storage size without scaling: pixels keep their linear positions, new ones
  // are (0, 0, 0, 0). The same size changes nothing.
  void resize(uint32_t width, uint32_t height);
  // The same size changes nothing; otherwise every pixel becomes `fill`.
  void resize(uint32_t width, uint32_t height, Color fill);

  // A PNG (filter mask 0x08 none ... 0x80 Paeth) or JPEG file in memory; empty on failure.
  ByteArray encodePNG(int32_t filterFlags = 0xF8) const;
  ByteArray encodeJPEG(int32_t quality = 90) const;
  // ImageFormat::Unknown takes the format from the path's extension.
  bool save(const String& path, ImageFormat format = ImageFormat::Unknown) const;
  bool saveDDS(const String& path, DDSFormat format = DDSFormat::Uncompressed) const;

 private:
  Array<Color> pixels_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace qil
