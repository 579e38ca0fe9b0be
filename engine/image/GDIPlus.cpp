// The GDI+ component on the engine's GIF encoder and the os/imagecodecs back ends, and the
// GIF decoder and saver of the format dispatch.
#include "image/GDIPlus.hpp"

#include <cstring>
#include <vector>

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "image/GIFEncoder.hpp"
#include "image/ImageCodecs.hpp"
#include "image/ReadAll.hpp"
#include "io/BinaryReader.hpp"
#include "io/BinaryWriter.hpp"
#include "io/MemoryWriter.hpp"
#include "os/imagecodecs/ImageCodecs.hpp"

namespace qil {
namespace {

// The frame's buffer must hold at least width × height × 4 bytes, since the copy length comes from
// the image and not from the buffer: a 10 x 10 frame copies 400 bytes. An image that comes out
// empty is returned without a copy.
Image FromFrame(const os::RGBAFrame& frame) {
  Image image(frame.width, frame.height);
  if (!image.isEmpty()) std::memcpy(image.data(), frame.rgba.data(), image.pixelCount() * 4);
  return image;
}

// A still GIF: independent frame, no dithering, pixels with alpha below 255 transparent.
bool EncodeStillGIF(const Image& image, std::vector<uint8_t>& out) {
  MemoryWriter memory;
  GIFEncoderState state;
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(image.data());
  // The chain stops at the first failure, so a frame is encoded only after the file has begun, and
  // the trailer follows only a complete frame.
  bool ok = gifIO::BeginFile(state, memory, image.width(), image.height(), false) &&
            gifIO::EncodeFrame(state, pixels, image.width(), image.height(), 0, 3, 8, false);
  // 0x3B is the byte that ends a GIF data stream.
  const uint8_t trailer = 0x3B;
  ok = ok && memory.write(&trailer, 1) == 1;
  if (!ok) return false;
  ByteArray bytes = memory.takeByteArray();
  out.assign(bytes.data(), bytes.data() + bytes.size());
  return true;
}

bool EncodeTIFFBytes(const Image& image, std::vector<uint8_t>& out) {
  return os::EncodeTIFF(reinterpret_cast<const uint8_t*>(image.data()), image.width(),
                        image.height(), out);
}

bool WriteWhole(IWriter& writer, const std::vector<uint8_t>& bytes) {
  // A short write counts as failure, not just an error result.
  return writer.write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size());
}

// The file's parent folders are created by the writer; the file takes the bytes whole or
// stays as it was.
bool SaveFile(const String& path, const std::vector<uint8_t>& bytes) {
  return SaveToFile(path, [&](IWriter& writer) { return WriteWhole(writer, bytes); });
}

}  // namespace

bool CGDIPlus::init() {
  // A missing encoder does not fail the start, because decoding does not depend on it; the save
  // and encode methods test the same flags and return false.
  if (!encoders_.tiff) Logger::WriteMessage(LogLevel::Warning, msg::GDIPlus3);
  if (!encoders_.gif) Logger::WriteMessage(LogLevel::Warning, msg::GDIPlus4);
  return true;
}

Image CGDIPlus::decode(IReader& reader) {
  if (!reader.isOpened()) return Image();
  const std::vector<uint8_t> bytes = detail::ReadRest(reader);
  os::RGBAFrame frame;
  // Undecodable data and a closed reader both give the empty image, so callers cannot tell them
  // apart.
  if (!os::DecodeGIFFirstFrame(bytes.data(), bytes.size(), Image::kMaxSide, frame)) {
    return Image();
  }
  return FromFrame(frame);
}

bool CGDIPlus::saveGIF(const String& path, const Image& image) {
  std::vector<uint8_t> bytes;
  // The GIF is built completely in memory before the path is used, so a failed encoding leaves an
  // existing file alone.
  if (!encoders_.gif || image.isEmpty() || !EncodeStillGIF(image, bytes)) return false;
  return SaveFile(path, bytes);
}

bool CGDIPlus::encodeGIF(IWriter& writer, const Image& image) {
  std::vector<uint8_t> bytes;
  if (!encoders_.gif || image.isEmpty() || !EncodeStillGIF(image, bytes)) return false;
  return WriteWhole(writer, bytes);
}

bool CGDIPlus::saveTIFF(const String& path, const Image& image) {
  std::vector<uint8_t> bytes;
  if (!encoders_.tiff || image.isEmpty() || !EncodeTIFFBytes(image, bytes)) return false;
  return SaveFile(path, bytes);
}

bool CGDIPlus::encodeTIFF(IWriter& writer, const Image& image) {
  std::vector<uint8_t> bytes;
  // The writer receives nothing unless the whole TIFF was encoded.
  if (!encoders_.tiff || image.isEmpty() || !EncodeTIFFBytes(image, bytes)) return false;
  return WriteWhole(writer, bytes);
}

Array<Image> CGDIPlus::loadAnimatedGIF(const String& path) {
  BinaryReader reader(path);
  if (!reader.isOpened()) return {};
  const std::vector<uint8_t> bytes = detail::ReadRest(reader);
  // The pixel bound covers all frames together: at a 1000 x 1000 screen, 268 frames fit into 2^28
  // pixels and 269 do not.
  std::vector<os::RGBAFrame> frames =
      os::DecodeGIFFrames(bytes.data(), bytes.size(), Image::kMaxSide, kMostAnimationPixels);
  Array<Image> images;
  images.reserve(frames.size());
  // Each frame's buffer is freed once copied, so that the frames are held once, not twice.
  for (os::RGBAFrame& frame : frames) {
    images.push_back(FromFrame(frame));
    // Swapping with a temporary releases the memory at the end of the statement, whereas clear()
    // would keep the capacity.
    std::vector<uint8_t>().swap(frame.rgba);
  }
  return images;
}

IQuillonGDIPlus* GDIPlusComponent() {
  // Looked up anew on each call and possibly null, so callers test the result before use.
  return QuillonEngine::Find<IQuillonGDIPlus>();
}

namespace gifIO {

Image Decode(IReader& reader) {
  IQuillonGDIPlus* gdiplus = GDIPlusComponent();
  // Without the component the result is the same empty image as for unreadable data.
  return gdiplus ? gdiplus->decode(reader) : Image();
}

bool Save(const Image& image, const String& path) {
  if (image.isEmpty()) return false;
  IQuillonGDIPlus* gdiplus = GDIPlusComponent();
  return gdiplus && gdiplus->saveGIF(path, image);
}

}  // namespace gifIO
}  // namespace qil
