// The GDI+ component (slot 7): GIF decoding, GIF and TIFF saving and encoding, and the frames
// of animated GIFs. GIF is written by the engine's own encoder, GIF read and TIFF written
// through os/imagecodecs. Main thread (init on the window thread); no state but the encoder
// availability fixed at construction.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "image/Image.hpp"
#include "io/Reader.hpp"
#include "io/Writer.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

class IQuillonGDIPlus : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::GDIPlus;
  // What the frames of one animation hold together at most: 2^28 pixels, 1 GiB of RGBA (four
  // images of the largest size). Each frame is kept at the screen's size however few bytes it
  // takes, so only a bound of their own keeps a small file from claiming any memory.
  static constexpr uint64_t kMostAnimationPixels = uint64_t(1) << 28;

  // Logs a warning per missing encoder (messages 75 TIFF, 76 GIF); true.
  virtual bool init() = 0;
  // The first frame; transparent pixels and those outside the frame are (0, 0, 0, 0).
  virtual Image decode(IReader& reader) = 0;
  // Missing parent folders are created. False for an empty image, a missing encoder, or a
  // file that could not be written completely.
  virtual bool saveGIF(const String& path, const Image& image) = 0;
  // The whole file in one write.
  virtual bool encodeGIF(IWriter& writer, const Image& image) = 0;
  virtual bool saveTIFF(const String& path, const Image& image) = 0;
  virtual bool encodeTIFF(IWriter& writer, const Image& image) = 0;
  // Every frame at the logical screen size, composed as a viewer shows it; delays are not
  // returned. Empty when the file cannot be read, or when its frames would hold more than
  // kMostAnimationPixels pixels together.
  virtual Array<Image> loadAnimatedGIF(const String& path) = 0;
};

class CGDIPlus : public IQuillonGDIPlus {
 public:
  // Which encoders the system offers; both are built in, so only tests turn them off.
  struct Encoders {
    bool tiff = true;
    bool gif = true;
  };

  CGDIPlus() = default;
  explicit CGDIPlus(Encoders encoders) : encoders_(encoders) {}

  bool init() override;
  Image decode(IReader& reader) override;
  bool saveGIF(const String& path, const Image& image) override;
  bool encodeGIF(IWriter& writer, const Image& image) override;
  bool saveTIFF(const String& path, const Image& image) override;
  bool encodeTIFF(IWriter& writer, const Image& image) override;
  Array<Image> loadAnimatedGIF(const String& path) override;

 private:
  Encoders encoders_;
};

// The engine's GDI+ component; null without an engine or with an empty slot.
IQuillonGDIPlus* GDIPlusComponent();

}  // namespace qil
