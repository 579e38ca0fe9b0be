// TextWriter: encodes Strings into a BinaryWriter.
#include "io/TextWriter.hpp"

#include "base/Logger.hpp"
#include "io/BinaryWriter.hpp"
#include "io/FileSystem.hpp"

namespace qil {

// Turns UTF-16 text into bytes of one encoding and hands them to a BinaryWriter, with handles
// sharing this state through a shared_ptr. The public constructors and open calls choose a Kind
// and end in open(), which settles the encoding, creates the parent folder, opens the writer and
// puts the byte-order mark first. The write overloads all end in write(units, count), which drops
// text unless `opened` is set. close() reports whether the bytes arrived; after it, open() can be
// called again.
struct TextWriter::CTextWriter {
  BinaryWriter writer;
  String path;
  TextEncoding encoding = TextEncoding::UTF8;
  bool writeBOM = true;
  bool opened = false;

  // Runs when the last handle goes; the result of close() is lost here, so a caller who needs to
  // know whether the data arrived must call close() itself.
  ~CTextWriter() { close(); }

  // Leaves `encoding` as it was, so encoding() still answers with the last one used.
  bool close() {
    const bool complete = writer.close();
    path.clear();
    opened = false;
    return complete;
  }

  // How the file is opened: replaced at close, appended to, or written in place as a stream.
  enum class Kind { Truncate, Append, Stream };

  bool open(const String& newPath, Kind kind, TextEncoding requested, bool bom) {
    if (opened) close();
    TextEncoding chosen = requested;
    // Appending ignores the requested encoding: new text must match what the file already holds. A
    // size of 0 leaves nothing to match, and UTF8 is used.
    if (kind == Kind::Append) {
      int64_t existingBom = 0;
      chosen = FileSystem::Size(newPath) != 0 ? DetectTextEncoding(newPath, existingBom)
                                              : TextEncoding::UTF8;
    }
    if (chosen != TextEncoding::UTF8 && chosen != TextEncoding::UTF16LE &&
        chosen != TextEncoding::UTF16BE) {
      chosen = TextEncoding::Default;
    }
    // Empty for a path without a folder part, where there is nothing to create. A folder that
    // cannot be created shows up as the failed open below.
    const String parent = FileSystem::ParentPath(newPath);
    if (!parent.empty() && !FileSystem::Exists(parent)) {
      FileSystem::CreateDirectories(parent);
    }
    const bool writing =
        kind == Kind::Stream
            ? writer.openStream(newPath)
            : writer.open(newPath, kind == Kind::Append ? OpenMode::Append : OpenMode::Truncate);
    if (!writing) {
      Logger::WriteMessage(LogLevel::Fail, msg::TextWriter1, newPath);
      return false;
    }
    // State is set only after the writer has opened, so a failed open leaves `opened` false and
    // later writes do nothing.
    path = newPath;
    encoding = chosen;
    writeBOM = bom;
    opened = true;
    // The size test keeps a mark out of the middle of a file that is being appended to. This must
    // come before any text, as a mark counts only at the start.
    if (writeBOM && writer.size() == 0) putByteOrderMark();
    return true;
  }

  void putByteOrderMark() {
    static constexpr uint8_t kUTF8[] = {0xEF, 0xBB, 0xBF};
    static constexpr uint8_t kUTF16LE[] = {0xFF, 0xFE};
    static constexpr uint8_t kUTF16BE[] = {0xFE, 0xFF};
    switch (encoding) {
      case TextEncoding::UTF8:
        writer.write(kUTF8, 3);
        break;
      case TextEncoding::UTF16LE:
        writer.write(kUTF16LE, 2);
        break;
      case TextEncoding::UTF16BE:
        writer.write(kUTF16BE, 2);
        break;
      default:
        break;
    }
  }

  void write(const char16_t* units, size_t count) {
    if (!opened || count == 0) return;
    switch (encoding) {
      case TextEncoding::Default: {
        // Line ends are fixed on the encoded bytes: the second byte of a CP932 pair is 0x40 or
        // higher, so it can never pass for a line feed.
        const std::string bytes = Narrow(String(units, count));
        std::string out;
        out.reserve(bytes.size() + bytes.size() / 8);
        char previous = 0;
        for (char b : bytes) {
          // "a\nb" becomes "a\r\nb", while an existing "\r\n" stays as it is. `previous` starts at
          // 0 in each call, so it knows only the text of this call.
          if (b == '\n' && previous != '\r') out += '\r';
          out += b;
          previous = b;
        }
        writer.write(out.data(), static_cast<int64_t>(out.size()));
        break;
      }
      case TextEncoding::UTF8: {
        const std::string bytes = ToUTF8(String(units, count));
        writer.write(bytes.data(), static_cast<int64_t>(bytes.size()));
        break;
      }
      case TextEncoding::UTF16LE:
      case TextEncoding::UTF16BE: {
        // Bytes are placed by hand, so the result does not depend on the machine's byte order:
        // U+3042 gives 42 30 in little endian and 30 42 in big endian.
        const bool big = encoding == TextEncoding::UTF16BE;
        std::string out(count * 2, '\0');
        for (size_t i = 0; i < count; ++i) {
          const uint8_t low = static_cast<uint8_t>(units[i] & 0xFF);
          const uint8_t high = static_cast<uint8_t>(units[i] >> 8);
          out[2 * i] = static_cast<char>(big ? high : low);
          out[2 * i + 1] = static_cast<char>(big ? low : high);
        }
        writer.write(out.data(), static_cast<int64_t>(out.size()));
        break;
      }
    }
  }
};

TextWriter::TextWriter() : impl_(std::make_shared<CTextWriter>()) {}

namespace {

// Stream has no OpenMode; it is reached only through openStream.
TextWriter::CTextWriter::Kind KindOf(OpenMode mode) {
  return mode == OpenMode::Append ? TextWriter::CTextWriter::Kind::Append
                                  : TextWriter::CTextWriter::Kind::Truncate;
}

}  // namespace

TextWriter::TextWriter(const String& path, OpenMode mode, TextEncoding encoding, bool writeBOM)
    : TextWriter() {
  impl_->open(path, KindOf(mode), encoding, writeBOM);
}

bool TextWriter::open(const String& path, TextEncoding encoding, bool writeBOM) {
  return impl_->open(path, CTextWriter::Kind::Truncate, encoding, writeBOM);
}

bool TextWriter::open(const String& path, OpenMode mode, TextEncoding encoding, bool writeBOM) {
  return impl_->open(path, KindOf(mode), encoding, writeBOM);
}

bool TextWriter::openStream(const String& path, TextEncoding encoding, bool writeBOM) {
  return impl_->open(path, CTextWriter::Kind::Stream, encoding, writeBOM);
}

bool TextWriter::close() {
  return impl_->close();
}

bool TextWriter::isOpened() const {
  return impl_->opened;
}

TextEncoding TextWriter::encoding() const {
  return impl_->encoding;
}

void TextWriter::write(const String& text) {
  impl_->write(text.data(), text.length());
}

void TextWriter::write(const char16_t* text) {
  if (text == nullptr) return;
  size_t count = 0;
  while (text[count] != 0) ++count;
  impl_->write(text, count);
}

// A zero unit is passed on as text here, whereas the pointer overload stops at it.
void TextWriter::write(char16_t unit) {
  impl_->write(&unit, 1);
}

void TextWriter::writeln(const String& text) {
  write(text);
  // Both units go in one call, so the Default encoding sees the CR before the LF and adds no
  // second one.
  write(u"\r\n");
}

}  // namespace qil
