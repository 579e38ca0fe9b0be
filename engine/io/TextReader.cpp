// TextReader: reader mode (UTF-8, UTF-16) decodes bytes from a BinaryReader through a read
// buffer; code-page mode decodes the whole file from CP932 at opening.
#include "io/TextReader.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "base/Logger.hpp"
#include "io/BinaryReader.hpp"
#include "io/FileSystem.hpp"
#include "os/fs/File.hpp"

namespace qil {

struct TextReader::CTextReader {
  static constexpr int64_t kChunk = 65536;

  std::unique_ptr<BinaryReader> reader;  // reader mode only
  std::vector<uint8_t> buffer;           // bytes read ahead from the reader
  size_t bufferPos = 0;
  bool drained = false;  // a read came back short: the data ends there, whatever the size said
  String decoded;        // code-page mode only: the whole text, LF lines
  size_t decodedPos = 0;
  int64_t size = 0;
  int64_t bomSize = 0;
  String path;
  mutable Optional<String> fullPath;
  TextEncoding encoding = TextEncoding::UTF8;
  bool opened = false;

  void close() {
    reader.reset();
    buffer.clear();
    bufferPos = 0;
    drained = false;
    decoded.clear();
    decodedPos = 0;
    size = 0;
    bomSize = 0;
    path.clear();
    fullPath.reset();
    opened = false;
  }

  bool open(const String& newPath, const Optional<TextEncoding>& requested) {
    close();
    auto binary = std::make_unique<BinaryReader>(newPath);
    TextEncoding chosen = TextEncoding::UTF8;
    int64_t bom = 0;
    if (requested.hasValue()) {
      chosen = requested.value();
      uint8_t head[3] = {0, 0, 0};
      binary->lookahead(head, 0, 3);
      if (chosen == TextEncoding::UTF8) {
        bom = head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
      } else if (chosen == TextEncoding::UTF16LE || chosen == TextEncoding::UTF16BE) {
        const bool marked =
            (head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF);
        bom = marked ? 2 : 0;
      } else {
        chosen = TextEncoding::Default;
      }
    } else {
      chosen = DetectTextEncoding(*binary, bom);
    }

    if (chosen != TextEncoding::Default) {
      if (binary->isOpened()) {
        binary->setPos(bom);
        size = binary->size();
        reader = std::move(binary);
        opened = true;
      }
    } else {
      const bool wasOpened = binary->isOpened();
      binary.reset();
      opened = wasOpened && !FileSystem::IsResourcePath(newPath) && openCodePage(newPath);
      bom = 0;
    }
    if (!opened) {
      Logger::WriteMessage(LogLevel::Fail, msg::TextReader1, newPath);
      close();
      return false;
    }
    path = newPath;
    encoding = chosen;
    bomSize = bom;
    return true;
  }

  // Reads the file as CP932 text; CR LF becomes LF as in a text-mode stream.
  bool openCodePage(const String& filePath) {
    os::File file;
    if (!file.open(NarrowPath(filePath.replaced(u'\\', u'/')), os::File::Mode::Read)) {
      return false;
    }
    std::string bytes;
    char chunk[65536];
    for (int64_t got; (got = file.read(chunk, sizeof(chunk))) > 0;) {
      bytes.append(chunk, static_cast<size_t>(got));
    }
    const String text = WidenWithCodePage(bytes, kCodePageShiftJIS);
    decoded.reserve(text.length());
    for (size_t i = 0; i < text.length(); ++i) {
      if (text[i] == u'\r' && i + 1 < text.length() && text[i + 1] == u'\n') continue;
      decoded += text[i];
    }
    size = FileSystem::Size(filePath);
    return true;
  }

  // A file that shrinks after opening, or one whose recorded size is not its length (the
  // kernel's status files), ends where a read first comes back short.
  bool isEOF() {
    if (!opened) return true;
    if (!reader) return decodedPos >= decoded.length();
    if (bufferPos < buffer.size()) return false;
    if (drained || reader->getPos() >= size) return true;
    refill();
    return bufferPos >= buffer.size();
  }

  void refill() {
    buffer.resize(kChunk);
    const int64_t got = drained ? 0 : reader->read(buffer.data(), kChunk);
    buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    bufferPos = 0;
    if (got < kChunk) drained = true;
  }

  // The next byte, or 0 at the end.
  uint8_t nextByte() {
    if (bufferPos >= buffer.size()) {
      refill();
      if (buffer.empty()) return 0;
    }
    return buffer[bufferPos++];
  }

  char16_t nextChar() {
    switch (encoding) {
      case TextEncoding::UTF16LE: {
        const uint8_t low = nextByte();
        const uint8_t high = nextByte();
        return static_cast<char16_t>(low | (high << 8));
      }
      case TextEncoding::UTF16BE: {
        const uint8_t high = nextByte();
        const uint8_t low = nextByte();
        return static_cast<char16_t>(low | (high << 8));
      }
      default:
        break;
    }
    const uint8_t b = nextByte();
    if (b < 0x80) return b;
    if (b <= 0xBF) return 0;
    int length = 6;
    if (b <= 0xDF) {
      length = 2;
    } else if (b <= 0xEF) {
      length = 3;
    } else if (b <= 0xF7) {
      length = 4;
    } else if (b <= 0xFB) {
      length = 5;
    }
    uint8_t follow[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < length - 1; ++i) follow[i] = nextByte();
    if (length > 3) return u'?';
    if (length == 2) return static_cast<char16_t>(((b & 0x1F) << 6) | (follow[0] & 0x3F));
    return static_cast<char16_t>(((b & 0x0F) << 12) | ((follow[0] & 0x3F) << 6) |
                                 (follow[1] & 0x3F));
  }

  // Appends the next line's units to `out`, a String or a std::u16string.
  template <class Text>
  void appendLine(Text& out) {
    if (!reader) {
      const std::u16string_view text = decoded.view();
      const size_t end = std::min(text.find(u'\n', decodedPos), text.size());
      out.append(text.data() + decodedPos, end - decodedPos);
      decodedPos = end < text.size() ? end + 1 : end;
      return;
    }
    for (;;) {
      if (encoding == TextEncoding::UTF8 && appendAsciiRun(out)) return;
      const char16_t unit = nextChar();
      if (unit == 0 || unit == u'\n') break;
      if (unit != u'\r') out += unit;
    }
  }

  // A byte that stands for itself inside a line: ASCII but NUL, LF and CR.
  static bool IsPlainAscii(uint8_t b) {
    return b >= 0x0E ? b < 0x80 : b != 0 && b != '\n' && b != '\r';
  }

  bool nextAsciiLine(std::string_view& line) {
    if (!reader || encoding != TextEncoding::UTF8 || isEOF()) return false;
    const uint8_t* const data = buffer.data() + bufferPos;
    const size_t n = buffer.size() - bufferPos;
    size_t i = 0;
    for (;;) {
      // Eight bytes at a time while all of them are 0x0E..0x7F: a byte below 0x0E borrows
      // into its high bit and a byte above 0x7F has it set. The line feed, CR, NUL and tab
      // lie below.
      constexpr uint64_t kLow = 0x0E0E0E0E0E0E0E0EULL;
      constexpr uint64_t kHigh = 0x8080808080808080ULL;
      for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if ((((word - kLow) | word) & kHigh) != 0) break;
      }
      while (i < n && IsPlainAscii(data[i])) ++i;
      if (i == n) return false;  // the line goes on past the buffer
      if (data[i] == '\n' || data[i] == '\r') break;
      return false;  // NUL or a byte of a longer character
    }
    const size_t end = i;
    if (data[i] == '\r' && (++i == n || data[i] != '\n')) return false;  // not the line's end
    line = std::string_view(reinterpret_cast<const char*>(data), end);
    bufferPos += i + 1;
    return true;
  }

  // Copies the buffered ASCII bytes up to the next line feed, NUL or non-ASCII byte into
  // `out`, carriage returns left out: the units nextChar would give, without decoding each
  // one. True when the line ended there (its line feed or NUL is consumed).
  template <class Text>
  bool appendAsciiRun(Text& out) {
    const uint8_t* const data = buffer.data();
    const size_t n = buffer.size();
    size_t pos = bufferPos;
    char16_t units[512];
    for (;;) {
      const size_t start = pos;
      const size_t limit = std::min(n, start + std::size(units));
      // Sixteen bytes at a time while all of them are 0x0E..0x7F (loops of a fixed count
      // that the compiler turns into a few vector instructions), then byte by byte.
      for (; pos + 16 <= limit; pos += 16) {
        uint8_t marks = 0;
        for (size_t i = 0; i < 16; ++i) {
          marks |= data[pos + i] | static_cast<uint8_t>(data[pos + i] - 0x0E);
        }
        if ((marks & 0x80) != 0) break;
        for (size_t i = 0; i < 16; ++i) units[pos - start + i] = data[pos + i];
      }
      for (; pos < limit && IsPlainAscii(data[pos]); ++pos) units[pos - start] = data[pos];
      out.append(units, pos - start);
      if (pos == limit && pos < n) continue;  // a long run: the next block of it
      if (pos < n && data[pos] == '\r') {
        ++pos;
        continue;
      }
      if (pos == n || data[pos] >= 0x80) {
        bufferPos = pos;
        return false;
      }
      bufferPos = pos + 1;  // past the line feed or NUL
      return true;
    }
  }
};

TextReader::TextReader() : impl_(std::make_shared<CTextReader>()) {}

TextReader::TextReader(const String& path, Optional<TextEncoding> encoding) : TextReader() {
  impl_->open(path, encoding);
}

bool TextReader::open(const String& path, Optional<TextEncoding> encoding) {
  return impl_->open(path, encoding);
}

void TextReader::close() {
  impl_->close();
}

bool TextReader::isOpened() const {
  return impl_->opened;
}

TextEncoding TextReader::encoding() const {
  return impl_->encoding;
}

int64_t TextReader::size() const {
  return impl_->size;
}

bool TextReader::readLine(String& line) {
  if (impl_->isEOF()) {
    return false;
  }
  line.clear();
  impl_->appendLine(line);
  return true;
}

bool TextReader::appendLine(std::u16string& text) {
  if (impl_->isEOF()) {
    return false;
  }
  impl_->appendLine(text);
  return true;
}

bool TextReader::nextAsciiLine(std::string_view& line) {
  return impl_->nextAsciiLine(line);
}

String TextReader::path() const {
  if (!impl_->fullPath.hasValue()) {
    impl_->fullPath = FileSystem::FullPath(impl_->path);
  }
  return impl_->fullPath.value();
}

}  // namespace qil
