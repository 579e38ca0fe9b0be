// The format dispatch: recognition by extension and by content, loading and saving.
#include <cstring>

#include "base/Logger.hpp"
#include "image/DDSIO.hpp"
#include "image/Image.hpp"
#include "image/ImageCodecs.hpp"
#include "image/ImageFormat.hpp"
#include "io/BinaryReader.hpp"
#include "io/BinaryWriter.hpp"
#include "io/FileSystem.hpp"

namespace qil::imageImpl {
namespace {

// Picks the coder for an image and runs it. Loading goes by content: Load opens a path, Decode
// takes a reader that is already open, and both let FormatFromContent peek at the first bytes
// before DecodeAs hands the reader to one decoder. The peek does not move the reader, so the
// decoder still sees the signature. Saving goes by the format the caller names, and nothing here
// looks at the path's extension for it; FormatFromExtension is a separate lookup.
bool Starts(const uint8_t* bytes, const char* signature, size_t count) {
  return std::memcmp(bytes, signature, count) == 0;
}

// Every decoder but PPM, which reads a file by its path when it has one.
Image DecodeAs(IReader& reader, ImageFormat format) {
  switch (format) {
    case ImageFormat::DDS:
      return ddsIO::Decode(reader);
    case ImageFormat::PNG:
      return pngIO::Decode(reader);
    case ImageFormat::JPEG:
      return jpegIO::Decode(reader);
    case ImageFormat::JPEG2000:
      return jp2IO::Decode(reader);
    case ImageFormat::BMP:
      return DecodeBMP(reader);
    case ImageFormat::WebP:
      return webpIO::Decode(reader);
    case ImageFormat::GIF:
      return gifIO::Decode(reader);
    case ImageFormat::TIFF:
      return DecodeTIFF(reader);
    case ImageFormat::TGA:
      return DecodeTGA(reader);
    case ImageFormat::PPM:
      return DecodePPM(reader);
    default:
      return Image();
  }
}

}  // namespace

// The names are compared exactly, so this relies on Extension returning lower case without the
// dot: "photo.JPG" has to arrive here as "jpg".
ImageFormat FormatFromExtension(const String& path) {
  const String ext = FileSystem::Extension(path);
  if (ext == u"dds") return ImageFormat::DDS;
  if (ext == u"png") return ImageFormat::PNG;
  if (ext == u"jpg" || ext == u"jpeg") return ImageFormat::JPEG;
  if (ext == u"jp2") return ImageFormat::JPEG2000;
  if (ext == u"bmp") return ImageFormat::BMP;
  if (ext == u"webp") return ImageFormat::WebP;
  if (ext == u"gif") return ImageFormat::GIF;
  if (ext == u"tif" || ext == u"tiff") return ImageFormat::TIFF;
  if (ext == u"tga") return ImageFormat::TGA;
  if (ext == u"ppm") return ImageFormat::PPM;
  return ImageFormat::Unknown;
}

ImageFormat FormatFromContent(const IReader& reader, const String& path) {
  if (!reader.isOpened()) return ImageFormat::Unknown;
  uint8_t b[16] = {};
  // The furthest test below ends at byte 14 ("VP8" at offset 12), so 16 bytes cover them all. A
  // shorter stream is Unknown even when its signature is complete.
  if (reader.lookahead(b, 16) < 16) return ImageFormat::Unknown;
  if (Starts(b, "DDS ", 4)) return ImageFormat::DDS;
  if (Starts(b, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::PNG;
  // Bytes 4 and 5 hold the segment's length, which varies, so they are skipped and the identifier
  // is compared at offset 6.
  if ((Starts(b, "\xFF\xD8\xFF\xE0", 4) && Starts(b + 6, "JFIF", 4)) ||
      (Starts(b, "\xFF\xD8\xFF\xE1", 4) && Starts(b + 6, "Exif", 4))) {
    return ImageFormat::JPEG;
  }
  // The signature begins with zero bytes, which is why Starts takes an explicit count and compares
  // with memcmp; a string comparison would stop at once.
  if (Starts(b, "\x00\x00\x00\x0CjP  \r\n\x87\n", 12)) return ImageFormat::JPEG2000;
  if (Starts(b, "BM", 2)) return ImageFormat::BMP;
  // Bytes 4 to 7 are the RIFF size and are not compared. Three letters of the chunk name suffice,
  // so "VP8 ", "VP8L" and "VP8X" all match.
  if (Starts(b, "RIFF", 4) && Starts(b + 8, "WEBP", 4) && Starts(b + 12, "VP8", 3)) {
    return ImageFormat::WebP;
  }
  if (Starts(b, "GIF", 3)) return ImageFormat::GIF;
  if (Starts(b, "II\x2A\x00", 4) || Starts(b, "MM\x00\x2A", 4)) return ImageFormat::TIFF;
  // The path counts only after every binary signature has failed: PNG bytes in a file named
  // "a.tga" are still read as PNG.
  const String lower = path.lowercased();
  if (lower.endsWith(u".ppm") || Starts(b, "P3", 2)) return ImageFormat::PPM;
  if (lower.endsWith(u".tga")) return ImageFormat::TGA;
  return ImageFormat::Unknown;
}

Image Load(const String& path) {
  BinaryReader reader(path);
  if (!reader.isOpened()) {
    Logger::Write(LogLevel::Fail,
                  String(u"imageImpl::Load() : ファイル\"") + path + u"\" を開けませんでした。");
    return Image();
  }
  const ImageFormat format = FormatFromContent(reader, path);
  // A built-in resource has no file for C stdio: it goes through the reader's temporary file.
  if (format == ImageFormat::PPM && !FileSystem::IsResourcePath(path)) {
    // DecodePPMFile opens the same path itself, so this reader lets go of the file first.
    reader.close();
    return DecodePPMFile(path);
  }
  // An Unknown format falls to the default of DecodeAs and gives the empty image, without a log
  // line from here.
  return DecodeAs(reader, format);
}

Image Decode(IReader& reader, ImageFormat format) {
  if (!reader.isOpened()) return Image();
  if (format == ImageFormat::Unknown) format = FormatFromContent(reader, String());
  return DecodeAs(reader, format);
}

bool Save(const Image& image, ImageFormat format, const String& path) {
  // Formats are sorted out before SaveToFile is called, so an Unknown format returns without
  // starting a write. GIF and TIFF leave here because their savers take a path, not a writer.
  switch (format) {
    case ImageFormat::GIF:
      return gifIO::Save(image, path);
    case ImageFormat::TIFF:
      return SaveTIFF(image, path);
    case ImageFormat::DDS:
    case ImageFormat::PNG:
    case ImageFormat::JPEG:
    case ImageFormat::JPEG2000:
    case ImageFormat::BMP:
    case ImageFormat::WebP:
    case ImageFormat::TGA:
    case ImageFormat::PPM:
      break;
    default:
      return false;
  }
  // The file takes the new image only when the encoder made all of it and every byte,
  // buffered ones included, reached the disk; otherwise it stays as it was.
  return SaveToFile(path, [&](IWriter& writer) {
    switch (format) {
      case ImageFormat::DDS:
        return ddsIO::Encode(image, writer, DDSFormat::Uncompressed);
      case ImageFormat::PNG:
        // 0xF8 is 0x08 + 0x10 + 0x20 + 0x40 + 0x80, so all five PNG filters are allowed.
        return pngIO::Encode(image, writer, 0xF8);
      case ImageFormat::JPEG:
        return jpegIO::Encode(image, writer, 90);
      case ImageFormat::JPEG2000:
        return jp2IO::Encode(image, writer, 10);
      case ImageFormat::BMP:
        return EncodeBMP(image, writer);
      case ImageFormat::WebP:
        return webpIO::Encode(image, writer, 95, 1);
      case ImageFormat::TGA:
        return EncodeTGA(image, writer);
      case ImageFormat::PPM:
        return EncodePPM(image, writer);
      // Not reached by the formats the outer switch lets through. A new writer-based format needs
      // a case in both switches, or it ends in false.
      default:
        return false;
    }
  });
}

}  // namespace qil::imageImpl
