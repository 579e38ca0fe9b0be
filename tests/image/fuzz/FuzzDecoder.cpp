// libFuzzer entry for one of the image decoders, picked at build time by QIL_FUZZ_<NAME>
// (BMP, TGA, PPM, DDS, GIF, PNG, JPEG, TIFF, WEBP, JP2). Crashes, sanitizer reports and images
// that break the size rules end the run.
#include <webp/decode.h>  // WebPGetFeatures, for the WebP target

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/QuillonEngine.hpp"
#include "image/DDSIO.hpp"
#include "image/GDIPlus.hpp"
#include "image/Image.hpp"
#include "image/ImageCodecs.hpp"
#include "io/ByteArray.hpp"
#include "io/MemoryWriter.hpp"
#include "os/imagecodecs/ImageCodecs.hpp"

namespace {

// The GIF decoder reaches the GDI+ component through the engine; no logger (lines dropped).
qil::QuillonEngine& Engine() {
  static qil::QuillonEngine engine([] {
    qil::ComponentTable table{};
    table[qil::SlotIndex(qil::ComponentSlot::GDIPlus)] = [] {
      return std::unique_ptr<qil::IQuillonComponent>(new qil::CGDIPlus());
    };
    return table;
  }());
  return engine;
}

void Check(const qil::Image& image) {
  const bool sized =
      image.width() <= qil::Image::kMaxSide && image.height() <= qil::Image::kMaxSide;
  const bool consistent = image.pixelCount() == size_t(image.width()) * image.height();
  if (!sized || !consistent || (image.isEmpty() && (image.width() || image.height()))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Engine();
  qil::ByteArray reader(data, size);
#if defined(QIL_FUZZ_BMP)
  Check(qil::DecodeBMP(reader));
#elif defined(QIL_FUZZ_TGA)
  Check(qil::DecodeTGA(reader));
#elif defined(QIL_FUZZ_PPM)
  Check(qil::DecodePPM(reader));
#elif defined(QIL_FUZZ_DDS)
  const qil::Image image = qil::ddsIO::Decode(reader);
  Check(image);
  // What was decoded must encode again in every layout the sides allow.
  if (!image.isEmpty() && image.width() % 4 == 0 && image.height() % 4 == 0 &&
      image.pixelCount() <= 4096) {
    qil::MemoryWriter writer;
    if (!qil::ddsIO::Encode(image, writer, qil::DDSFormat::BC3)) std::abort();
  }
#elif defined(QIL_FUZZ_PNG)
  Check(qil::pngIO::Decode(reader));
#elif defined(QIL_FUZZ_JPEG)
  Check(qil::jpegIO::Decode(reader));
#elif defined(QIL_FUZZ_TIFF)
  Check(qil::DecodeTIFF(reader));
#elif defined(QIL_FUZZ_WEBP)
  // A few bytes of WebP may rightly describe a picture of the engine's largest sides, which
  // takes a second to decode; bounded below the engine's own, an input costs at most 64 MB and
  // the run tries many more of them.
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) == VP8_STATUS_OK &&
      uint64_t(features.width) * uint64_t(features.height) > (uint64_t(1) << 24)) {
    return 0;
  }
  Check(qil::webpIO::Decode(reader));
#elif defined(QIL_FUZZ_JP2)
  Check(qil::jp2IO::Decode(reader));
#elif defined(QIL_FUZZ_GIF)
  Check(qil::gifIO::Decode(reader));
  // Sides and frames bounded below the engine's own, so that an input costs at most 64 MB.
  constexpr uint64_t kMostPixels = uint64_t(1) << 24;
  uint64_t pixels = 0;
  for (const qil::os::RGBAFrame& frame : qil::os::DecodeGIFFrames(data, size, 1024, kMostPixels)) {
    if (frame.rgba.size() != size_t(frame.width) * frame.height * 4) std::abort();
    pixels += uint64_t(frame.width) * frame.height;
  }
  if (pixels > kMostPixels) std::abort();
#else
#error "define QIL_FUZZ_BMP, _TGA, _PPM, _DDS, _GIF, _PNG, _JPEG, _TIFF, _WEBP or _JP2"
#endif
  return 0;
}
