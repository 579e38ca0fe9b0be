// The QR component: qrencode through the run-time loader, ZBar's scanner with our sampler for
// decoding.
#include "image/CQR.hpp"

#include <zbar.h>  // zbar_image_scanner_*, zbar_image_*, zbar_symbol_*

#include <array>
#include <string>

#include "base/Logger.hpp"
#include "image/QRSampler.hpp"
#include "os/loader/RuntimeLibrary.hpp"

namespace qil {
namespace {

// qrencode's result record (qrencode.h): the version, the width in modules and one byte per
// module, bit 0 set for a dark module.
struct QRcodeRecord {
  int version;
  int width;
  unsigned char* data;
};
// Left incomplete: qrencode makes and frees these records, and this code just hands the pointer
// back to it.
struct QRinputRecord;

using EncodeStringFn = QRcodeRecord* (*)(const char*, int, int, int, int);
using InputNewFn = QRinputRecord* (*)(int, int);
using InputAppendFn = int (*)(QRinputRecord*, int, int, const unsigned char*);
using EncodeInputFn = QRcodeRecord* (*)(QRinputRecord*);
using InputFreeFn = void (*)(QRinputRecord*);
using EncodeDataFn = QRcodeRecord* (*)(int, const unsigned char*, int, int);
using CodeFreeFn = void (*)(QRcodeRecord*);

// Filled by BindQrencode. The encoders reach it through Library::f, and only after loadLibrary has
// returned true.
struct QrencodeFunctions {
  EncodeStringFn encodeString = nullptr;
  InputNewFn inputNew2 = nullptr;
  InputAppendFn inputAppend = nullptr;
  EncodeInputFn encodeInput = nullptr;
  InputFreeFn inputFree = nullptr;
  EncodeDataFn encodeData = nullptr;
  CodeFreeFn codeFree = nullptr;
};

void BindQrencode(os::FunctionBinder& bind, QrencodeFunctions& table) {
  bind("QRcode_encodeString", table.encodeString);
  bind("QRinput_new2", table.inputNew2);
  bind("QRinput_append", table.inputAppend);
  bind("QRcode_encodeInput", table.encodeInput);
  bind("QRinput_free", table.inputFree);
  bind("QRcode_encodeData", table.encodeData);
  bind("QRcode_free", table.codeFree);
}

// Only a library that cannot be opened is logged; one that lacks a function fails silently.
void LogQrencodeFailure(const os::LoadFailure& failure) {
  if (failure.kind != os::LoadFailure::Kind::Open) return;
  Logger::Write(LogLevel::Error,
                u"Engine/dll(x64)/libqrencode/libqrencode.dll のロードに失敗しました。");
}

// The QR alphanumeric set: digits, upper-case letters, space and $ % * + - . / :
bool IsAlnum(char16_t c) {
  if (c > 127) return false;
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) return true;
  switch (c) {
    case u' ':
    case u'$':
    case u'%':
    case u'*':
    case u'+':
    case u'-':
    case u'.':
    case u'/':
    case u':':
      return true;
    default:
      return false;
  }
}

// Maps the four-bit mode indicator stored in a symbol's data stream. These are the QR standard's
// numbers, not the ones qrencode takes when encoding. Any other indicator becomes Other.
QRMode ModeOfIndicator(int32_t indicator) {
  switch (indicator) {
    case 1:
      return QRMode::Numeric;
    case 2:
      return QRMode::Alnum;
    case 4:
      return QRMode::EightBit;
    case 8:
      return QRMode::Kanji;
    default:
      return QRMode::Other;
  }
}

// Draws one pixel per module, with no quiet border and no scaling. The image holds its own pixels,
// so callers free the code right after this returns. A code without width or data gives an empty
// image.
Image ImageOfCode(const QRcodeRecord& code) {
  if (code.width <= 0 || !code.data) return Image();
  const uint32_t w = uint32_t(code.width);
  Image image(w, w, Color{255, 255, 255, 255});
  if (image.isEmpty()) return image;
  for (uint32_t y = 0; y < w; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Only the lowest bit tells dark from light; qrencode uses the higher bits of the byte for
      // its own marks.
      if (code.data[size_t(y) * w + x] & 1) image(x, y) = Color{0, 0, 0, 255};
    }
  }
  return image;
}

}  // namespace

// The library beside the program (a path from the working folder at the first use), else the
// system's; opened on the first encoding, the outcome kept for the component's life.
struct CQR::Library {
  explicit Library(const std::string& systemLibrary)
      : runtime({os::LibraryFile{kLibraryPath, systemLibrary}}, BindQrencode, LogQrencodeFailure) {}

  os::RuntimeLibrary<QrencodeFunctions> runtime;
  const QrencodeFunctions* f = nullptr;
};

struct CQR::Decoder {
  zbar::zbar_image_scanner_t* scanner = nullptr;
  // One luma byte per pixel, kept between calls so that images of the same size reuse the buffer.
  std::vector<uint8_t> grey;

  ~Decoder() {
    if (scanner) zbar::zbar_image_scanner_destroy(scanner);
  }
};

CQR::CQR(std::string systemLibrary) : library_(std::make_unique<Library>(systemLibrary)) {}
// Defined here because unique_ptr needs the complete Library and Decoder types to delete them, and
// the header only declares both.
CQR::~CQR() = default;

// Keeps the first outcome, failure included, so a missing library is looked for once per
// component.
bool CQR::loadLibrary() {
  if (libraryLoaded_) return libraryLoaded_.value();
  library_->f = library_->runtime.get();
  libraryLoaded_ = library_->f != nullptr;
  return libraryLoaded_.value();
}

void* CQR::encodeTextCode(const String& text, QRMode mode, uint32_t level, int32_t version) {
  // loadLibrary comes last in the test, so text that is refused anyway does not open the library.
  if (text.empty() || mode == QRMode::Other || uint8_t(mode) > 4 || !loadLibrary()) {
    return nullptr;
  }
  if (mode == QRMode::Numeric || mode == QRMode::Alnum) {
    // The alphanumeric set has no lower-case letters, so "abc-1" is encoded as "ABC-1". A
    // character outside the mode's set refuses the whole text: "12a" fails as Numeric.
    const String prepared = mode == QRMode::Alnum ? text.uppercased() : text;
    for (size_t i = 0; i < prepared.length(); ++i) {
      const char16_t c = prepared[i];
      if (mode == QRMode::Numeric ? !(c >= u'0' && c <= u'9') : !IsAlnum(c)) return nullptr;
    }
    const std::string bytes = NarrowASCII(prepared);
    QRinputRecord* input = library_->f->inputNew2(version, int(level));
    if (!input) return nullptr;
    QRcodeRecord* code = nullptr;
    // Zero means the data was accepted. The input record stays ours on either outcome, so it is
    // freed below whether or not a code was made.
    if (library_->f->inputAppend(input, int(mode), int(bytes.size()),
                                 reinterpret_cast<const unsigned char*>(bytes.data())) == 0) {
      code = library_->f->encodeInput(input);
    }
    library_->f->inputFree(input);
    return code;
  }
  const std::string bytes = mode == QRMode::EightBit ? ToUTF8(text) : text.narrow();
  if (bytes.empty()) return nullptr;
  // 2 and 3 are qrencode's 8-bit and Kanji modes. The final 1 keeps letter case; with 0 the
  // library would treat lower-case letters as upper-case.
  return library_->f->encodeString(bytes.c_str(), version, int(level),
                                   mode == QRMode::EightBit ? 2 : 3, 1);
}

Optional<int32_t> CQR::getMinVersionText(const String& text, QRMode mode, uint32_t level) {
  // Version 0 lets qrencode choose the smallest version that fits, and the record reports that
  // choice.
  auto* code = static_cast<QRcodeRecord*>(encodeTextCode(text, mode, level, 0));
  if (!code) return {};
  const int32_t version = code->version;
  library_->f->codeFree(code);
  return version;
}

Optional<int32_t> CQR::getMinVersionData(const void* data, size_t size, uint32_t level) {
  // qrencode takes the length as an int, hence the upper bound on size.
  if (!loadLibrary() || !data || size == 0 || size > 0x7fffffff) return {};
  QRcodeRecord* code =
      library_->f->encodeData(int(size), static_cast<const unsigned char*>(data), 0, int(level));
  if (!code) return {};
  const int32_t version = code->version;
  library_->f->codeFree(code);
  return version;
}

// An empty version is passed as 0, which leaves the choice to the library as in getMinVersionText.
Image CQR::encodeText(const String& text, QRMode mode, uint32_t level,
                      const Optional<int32_t>& version) {
  auto* code =
      static_cast<QRcodeRecord*>(encodeTextCode(text, mode, level, version ? version.value() : 0));
  if (!code) return Image();
  Image image = ImageOfCode(*code);
  library_->f->codeFree(code);
  return image;
}

Image CQR::encodeData(const void* data, size_t size, uint32_t level,
                      const Optional<int32_t>& version) {
  if (!loadLibrary() || !data || size == 0 || size > 0x7fffffff) return Image();
  QRcodeRecord* code = library_->f->encodeData(int(size), static_cast<const unsigned char*>(data),
                                               version ? version.value() : 0, int(level));
  if (!code) return Image();
  Image image = ImageOfCode(*code);
  library_->f->codeFree(code);
  return image;
}

// Keeps its outcome as loadLibrary does. When ZBar gives no scanner, decoder_ stays null, and
// decode must return before it touches it.
bool CQR::makeDecoder() {
  if (decoderMade_) return decoderMade_.value();
  auto decoder = std::make_unique<Decoder>();
  decoder->scanner = zbar::zbar_image_scanner_create();
  bool made = decoder->scanner != nullptr;
  if (made) {
    using namespace zbar;
    // ZBAR_NONE addresses every symbology, so this call must come before the one that enables QR
    // codes; in the other order it would switch them off again.
    zbar_image_scanner_set_config(decoder->scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(decoder->scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // The payload's bytes as stored, not converted to text.
    zbar_image_scanner_set_config(decoder->scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    decoder_ = std::move(decoder);
  }
  decoderMade_ = made;
  return made;
}

bool CQR::decode(const Image& image, QRData& out) {
  if (!makeDecoder() || image.isEmpty()) return false;
  if (image.size() != decoderSize_) {
    decoder_->grey.assign(image.pixelCount(), 0);
    decoderSize_ = image.size();
    ++resizeCount_;
  }
  std::vector<uint8_t>& grey = decoder_->grey;
  const Color* pixels = image.data();
  for (size_t i = 0; i < grey.size(); ++i) {
    // Weighted luma whose factors add up to 1, with the fraction cut off: pure red gives 255 *
    // 0.299 = 76.2, stored as 76.
    grey[i] = uint8_t(pixels[i].r * 0.299 + pixels[i].g * 0.587 + pixels[i].b * 0.114);
  }

  using namespace zbar;
  zbar_image_t* frame = zbar_image_create();
  if (!frame) return false;
  zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(frame, image.width(), image.height());
  // With a null cleanup handler ZBar reads our buffer in place and does not free it, so grey must
  // not be resized before the frame is destroyed.
  zbar_image_set_data(frame, grey.data(), grey.size(), nullptr);
  bool found = false;
  if (zbar_scan_image(decoder_->scanner, frame) > 0) {
    const zbar_symbol_t* symbol = zbar_image_first_symbol(frame);
    while (symbol && zbar_symbol_get_type(symbol) != ZBAR_QRCODE) {
      symbol = zbar_symbol_next(symbol);
    }
    // The sampler needs the symbol's four corner points; a symbol reported with another number is
    // not read.
    if (symbol && zbar_symbol_get_loc_size(symbol) == 4) {
      std::array<Vec2, 4> points;
      for (unsigned i = 0; i < 4; ++i) {
        points[i] = Vec2{double(zbar_symbol_get_loc_x(symbol, i)),
                         double(zbar_symbol_get_loc_y(symbol, i))};
      }
      const auto reading = qrSampler::Read(grey.data(), image.width(), image.height(), points);
      // ZBar supplies the payload and the sampler the version, level and mode. Both are needed: if
      // the sampler fails, out is left untouched and decode returns false.
      if (reading) {
        const char* bytes = zbar_symbol_get_data(symbol);
        const unsigned length = zbar_symbol_get_data_length(symbol);
        // The view points into memory of ZBar's symbol, so it is used up before the frame is
        // destroyed. Null data becomes an empty payload.
        const std::string_view payload(bytes ? bytes : "", bytes ? length : 0);
        out.corners = reading->corners;
        out.mode = ModeOfIndicator(reading->modeIndicator);
        out.version = reading->version;
        out.errorCorrection = reading->errorCorrection;
        // The mode picks how the bytes become text, with UTF-8 for 8-bit and unknown modes.
        // out.data gets the same bytes undecoded in every mode.
        if (out.mode == QRMode::Numeric || out.mode == QRMode::Alnum) {
          out.text = WidenASCII(payload);
        } else if (out.mode == QRMode::Kanji) {
          out.text = Widen(payload);
        } else {
          out.text = FromUTF8(payload);
        }
        out.data.create(payload.data(), payload.size());
        found = true;
      }
    }
  }
  zbar_image_destroy(frame);
  return found;
}

}  // namespace qil
