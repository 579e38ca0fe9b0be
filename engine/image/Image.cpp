// Image: construction, the size limit, scaling (OpenCV's resize over the pixel buffers, in the
// module opened on the first scaling), halving and the save entry points.
#include "image/Image.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/Logger.hpp"
#include "image/DDSIO.hpp"
#include "image/ImageCodecs.hpp"
#include "image/ImageFormat.hpp"
#include "image/OpenCVModule.hpp"
#include "io/BinaryWriter.hpp"
#include "io/MemoryWriter.hpp"

namespace qil {
namespace {

// Keeps pixel buffers and their dimensions in step while images are built, resized, scaled and
// saved. Scaling clamps each requested side, picks a resampling flag and lets ScaleInto hand the
// raw pixels to the OpenCV module, with a destination sized beforehand; halving is computed here
// without the module. In resize, a zero side or one above Image::kMaxSide yields the empty image.
// The scaling and saving paths test for an empty image before doing anything else.
bool Fits(uint32_t width, uint32_t height) {
  return width <= Image::kMaxSide && height <= Image::kMaxSide;
}

// Zero and negative requests become 1, so a scaled image has at least one pixel and resize never
// rejects the result.
int32_t ClampSide(int64_t side) {
  return static_cast<int32_t>(std::clamp<int64_t>(side, 1, Image::kMaxSide));
}

// Auto becomes Lanczos4 or Area; values OpenCV does not take are clamped into 0..4 (OpenCV's
// own numbering of its flags), so its resize never sees a flag it would throw on.
int ResolveInterpolation(Interpolation interpolation, uint32_t w, uint32_t h, int32_t W,
                         int32_t H) {
  if (interpolation == Interpolation::Auto) {
    // Shrinking to no less than half on both sides, or enlarging, counts as mild. The halves are
    // integer divisions: from 101 x 101, a target of 50 x 50 takes Lanczos4, while 49 x 50 takes
    // Area.
    bool mild = static_cast<uint32_t>(W) >= w / 2 && static_cast<uint32_t>(H) >= h / 2;
    return static_cast<int>(mild ? Interpolation::Lanczos4 : Interpolation::Area);
  }
  return std::clamp(static_cast<int>(interpolation), static_cast<int>(Interpolation::Nearest),
                    static_cast<int>(Interpolation::Lanczos4));
}

static_assert(sizeof(Color) == 4, "the module takes packed 4-byte pixels");

// Fills dst (already of its final size) from src; both are non-empty. Where the module could
// not be opened (logged once, when it was tried) or OpenCV fails, which the flags above do not
// cause, the destination keeps what it held.
void ScaleInto(const Image& src, Image& dst, int flag) {
  const imageImpl::OpenCVModule& cv = imageImpl::OpenCVModule::Get();
  if (!cv.resize) return;
  cv.resize(reinterpret_cast<const uint8_t*>(src.data()), static_cast<int32_t>(src.width()),
            static_cast<int32_t>(src.height()), reinterpret_cast<uint8_t*>(dst.data()),
            static_cast<int32_t>(dst.width()), static_cast<int32_t>(dst.height()), flag);
}

}  // namespace

Image::Image(uint32_t width, uint32_t height) {
  resize(width, height);
}

Image::Image(uint32_t width, uint32_t height, Color fill) {
  resize(width, height, fill);
}

Image::Image(const String& path) : Image(imageImpl::Load(path)) {}

Image::Image(IReader& reader, ImageFormat format) : Image(imageImpl::Decode(reader, format)) {}

// The source is emptied along with its dimensions, so that its size never describes pixels it no
// longer has.
Image::Image(Image&& other) noexcept
    : pixels_(std::move(other.pixels_)), width_(other.width_), height_(other.height_) {
  other.pixels_.clear();
  other.width_ = other.height_ = 0;
}

Image& Image::operator=(Image&& other) noexcept {
  // Without this test a self-move would go on to clear the image's own pixels.
  if (this != &other) {
    pixels_ = std::move(other.pixels_);
    width_ = other.width_;
    height_ = other.height_;
    other.pixels_.clear();
    other.width_ = other.height_ = 0;
  }
  return *this;
}

Image& Image::swapRB() {
  for (Color& pixel : pixels_) std::swap(pixel.r, pixel.b);
  return *this;
}

// Bilinear sampling with the corners aligned: the first and last output pixels fall on the first
// and last source pixels. Eight columns become four with a step of 7 / 3, sampling at 0, 2.33,
// 4.67 and 7.
Image Image::halved() const {
  if (isEmpty()) return Image();
  const uint32_t w = width_, h = height_;
  const uint32_t halfW = w / 2, halfH = h / 2;
  Image result(std::max(1u, halfW), std::max(1u, halfH));
  // With a single output column only position 0 is sampled, so the divisor 1 merely avoids
  // dividing by zero.
  const float sx = static_cast<float>(w - 1) / static_cast<float>(halfW >= 2 ? halfW - 1 : 1);
  const float sy = static_cast<float>(h - 1) / static_cast<float>(halfH >= 2 ? halfH - 1 : 1);
  const uint8_t* src = reinterpret_cast<const uint8_t*>(pixels_.data());
  uint8_t* dst = reinterpret_cast<uint8_t*>(result.pixels_.data());
  for (uint32_t i = 0; i < result.height_; ++i) {
    const float fy = static_cast<float>(i) * sy;
    const uint32_t y0 = static_cast<uint32_t>(fy);
    // On the last row there is no next one to blend with, so the row is paired with itself;
    // columns do the same below.
    const uint32_t y1 = std::min(h - 1, y0 + 1);
    const float ty = fy - static_cast<float>(y0);
    for (uint32_t j = 0; j < result.width_; ++j) {
      const float fx = static_cast<float>(j) * sx;
      const uint32_t x0 = static_cast<uint32_t>(fx);
      const uint32_t x1 = std::min(w - 1, x0 + 1);
      const float tx = fx - static_cast<float>(x0);
      const uint8_t* p00 = src + (size_t(y0) * w + x0) * 4;
      const uint8_t* p10 = src + (size_t(y0) * w + x1) * 4;
      const uint8_t* p01 = src + (size_t(y1) * w + x0) * 4;
      const uint8_t* p11 = src + (size_t(y1) * w + x1) * 4;
      uint8_t* out = dst + (size_t(i) * result.width_ + j) * 4;
      for (int c = 0; c < 4; ++c) {
        const float v = (p01[c] * (1.0f - tx) + p11[c] * tx) * ty +
                        (p00[c] * (1.0f - tx) + p10[c] * tx) * (1.0f - ty);
        out[c] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
  return result;
}

void Image::scaleTo(Image& dst, int32_t width, int32_t height, Interpolation interpolation) const {
  if (isEmpty()) {
    dst = Image();
    return;
  }
  // Resizing `dst` would destroy the source when both are the same image. scale works through a
  // separate buffer instead.
  if (&dst == this) {
    dst.scale(width, height, interpolation);
    return;
  }
  const int32_t W = ClampSide(width), H = ClampSide(height);
  if (static_cast<uint32_t>(W) == width_ && static_cast<uint32_t>(H) == height_) {
    dst = *this;
    return;
  }
  // ScaleInto takes the target size from `dst`, so it must have its final dimensions first.
  dst.resize(static_cast<uint32_t>(W), static_cast<uint32_t>(H));
  ScaleInto(*this, dst, ResolveInterpolation(interpolation, width_, height_, W, H));
}

void Image::scaleTo(Image& dst, Point size, Interpolation interpolation) const {
  scaleTo(dst, size.x, size.y, interpolation);
}

Image& Image::scale(int32_t width, int32_t height, Interpolation interpolation) {
  if (isEmpty()) return *this;
  const int32_t W = ClampSide(width), H = ClampSide(height);
  if (static_cast<uint32_t>(W) == width_ && static_cast<uint32_t>(H) == height_) return *this;
  Image scaledImage(static_cast<uint32_t>(W), static_cast<uint32_t>(H));
  ScaleInto(*this, scaledImage, ResolveInterpolation(interpolation, width_, height_, W, H));
  // After the swap the temporary holds the old pixels and releases them on return; its dimensions
  // are then copied to match the new buffer.
  std::swap(pixels_, scaledImage.pixels_);
  width_ = scaledImage.width_;
  height_ = scaledImage.height_;
  return *this;
}

Image Image::scaled(int32_t width, int32_t height, Interpolation interpolation) const {
  if (isEmpty()) return Image();
  const int32_t W = ClampSide(width), H = ClampSide(height);
  if (static_cast<uint32_t>(W) == width_ && static_cast<uint32_t>(H) == height_) return *this;
  Image result(static_cast<uint32_t>(W), static_cast<uint32_t>(H));
  ScaleInto(*this, result, ResolveInterpolation(interpolation, width_, height_, W, H));
  return result;
}

Image Image::scaled(Point size, Interpolation interpolation) const {
  return scaled(size.x, size.y, interpolation);
}

// Finds the largest size with the image's proportions inside the given box. For 400 x 200 in a 100
// x 100 box the ratios are 0.25 and 0.5; the smaller one governs, so the width stays 100 and the
// height becomes 200 * 0.25 = 50.
Image Image::fitted(int32_t width, int32_t height, bool allowScaleUp,
                    Interpolation interpolation) const {
  // An empty image has no aspect ratio (w = 0 would divide by zero).
  if (isEmpty()) return Image();
  int64_t W = width, H = height;
  // Capping the box at the image's own size keeps both ratios at 1 or less.
  if (!allowScaleUp) {
    W = std::min<int64_t>(W, width_);
    H = std::min<int64_t>(H, height_);
  }
  const double rw = static_cast<double>(W) / width_;
  const double rh = static_cast<double>(H) / height_;
  if (rh > rw) {
    // Very flat images could truncate to nothing: 1000 x 2 in a 100 x 100 box gives a height of
    // 0.2, which is raised to 1.
    H = std::max<int64_t>(1, static_cast<int64_t>(std::trunc(height_ * rw)));
  } else {
    W = std::max<int64_t>(1, static_cast<int64_t>(std::trunc(width_ * rh)));
  }
  return scaled(ClampSide(W), ClampSide(H), interpolation);
}

void Image::resize(uint32_t width, uint32_t height) {
  if (!Fits(width, height) || size_t(width) * height == 0) {
    *this = Image();
    return;
  }
  if (width == width_ && height == height_) return;
  // Pixels are not rearranged for the new row length, so after a change of width the old picture
  // is not preserved; callers fill the buffer themselves.
  pixels_.resize(size_t(width) * height);
  width_ = width;
  height_ = height;
}

void Image::resize(uint32_t width, uint32_t height, Color fill) {
  if (!Fits(width, height) || size_t(width) * height == 0) {
    *this = Image();
    return;
  }
  if (width == width_ && height == height_) return;
  pixels_.assign(size_t(width) * height, fill);
  width_ = width;
  height_ = height;
}

// The PNG is built in memory, and a failed encode returns an empty array rather than the bytes
// written so far.
ByteArray Image::encodePNG(int32_t filterFlags) const {
  if (isEmpty()) return ByteArray();
  MemoryWriter writer;
  if (!pngIO::Encode(*this, writer, filterFlags)) return ByteArray();
  return writer.takeByteArray();
}

ByteArray Image::encodeJPEG(int32_t quality) const {
  if (isEmpty()) return ByteArray();
  MemoryWriter writer;
  if (!jpegIO::Encode(*this, writer, quality)) return ByteArray();
  return writer.takeByteArray();
}

bool Image::save(const String& path, ImageFormat format) const {
  if (isEmpty()) {
    Logger::WriteMessage(LogLevel::Fail, msg::Image1, String(u"Image::save"), path);
    return false;
  }
  // The path's extension decides only when the caller named no format. If it settles nothing
  // either, the call returns false before Save is reached.
  if (format == ImageFormat::Unknown) format = imageImpl::FormatFromExtension(path);
  if (format == ImageFormat::Unknown) return false;
  return imageImpl::Save(*this, format, path);
}

bool Image::saveDDS(const String& path, DDSFormat format) const {
  if (isEmpty()) {
    Logger::WriteMessage(LogLevel::Fail, msg::Image1, String(u"Image::saveDDS"), path);
    return false;
  }
  // An unknown layout is refused before the file is touched.
  if (static_cast<int32_t>(format) < 0 || static_cast<int32_t>(format) > 3) return false;
  return SaveToFile(path, [&](IWriter& writer) { return ddsIO::Encode(*this, writer, format); });
}

}  // namespace qil
