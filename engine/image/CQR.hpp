// The QR component: encoding through qrencode, loaded at run time from
// "Engine/dll(x64)/libqrencode/libqrencode.dll" (a link to the system's library, relative to
// the working folder), and decoding through ZBar for finding and reading the symbol plus our
// sampler for its version, level and mode. Main thread only.
#pragma once

#include <string>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/IQuillonQR.hpp"

namespace qil {

class CQR : public IQuillonQR {
 public:
  // The library's place beside the program; relative paths start at the working folder.
  static constexpr const char* kLibraryPath = "Engine/dll(x64)/libqrencode/libqrencode.dll";
  // Without a library there, the system's own, by its Linux library name.
  static constexpr const char* kSystemLibrary = "libqrencode.so.4";

  // `systemLibrary` replaces the system library's name (tests: one that is missing).
  explicit CQR(std::string systemLibrary = kSystemLibrary);
  ~CQR() override;

  Optional<int32_t> getMinVersionText(const String& text, QRMode mode, uint32_t level) override;
  Optional<int32_t> getMinVersionData(const void* data, size_t size, uint32_t level) override;
  Image encodeText(const String& text, QRMode mode, uint32_t level,
                   const Optional<int32_t>& version) override;
  Image encodeData(const void* data, size_t size, uint32_t level,
                   const Optional<int32_t>& version) override;
  bool decode(const Image& image, QRData& out) override;

  // Tests: how often the decoder's buffer was sized for a new image size.
  int32_t decoderResizeCount() const { return resizeCount_; }

  struct Library;
  struct Decoder;

 private:
  bool loadLibrary();
  bool makeDecoder();
  // The code for the prepared text; null on failure. Freed by the caller with QRcode_free.
  void* encodeTextCode(const String& text, QRMode mode, uint32_t level, int32_t version);

  std::unique_ptr<Library> library_;
  std::unique_ptr<Decoder> decoder_;
  Optional<bool> libraryLoaded_;
  Optional<bool> decoderMade_;
  Point decoderSize_;
  int32_t resizeCount_ = 0;
};

}  // namespace qil
