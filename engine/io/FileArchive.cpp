// FileArchive: QVPK header and index parsing; ArchivedFileReader windows.
#include "io/FileArchive.hpp"

#include <unordered_map>

#include "base/Logger.hpp"
#include "io/BinaryReader.hpp"

namespace qil {
namespace {

// Joined byte by byte, low byte first, so neither the host's byte order nor the alignment of p
// matters.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Values at or above 2^63 would turn negative as int64: they are held at the largest.
int64_t Int64(const uint8_t* p) {
  const uint64_t value = static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
  return value > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(value);
}

// Counted in UTF-16 units; it also fixes the size of the name buffer in open, 8192 bytes.
constexpr uint32_t kMaxNameLength = 4096;

}  // namespace

ArchivedFileReader::ArchivedFileReader(std::shared_ptr<IReader> base, int64_t offset, int64_t size)
    : base_(std::move(base)) {
  // The offset is clamped first, because the size is then measured against what remains after it;
  // subtracting avoids the overflow offset + size could have. With a base of 100 bytes, offset 90
  // and size 50 give a window of 10; offset 120 becomes 100 and leaves size 0.
  const int64_t baseSize = base_ ? base_->size() : 0;
  offset_ = offset < 0 ? 0 : (offset > baseSize ? baseSize : offset);
  size_ = size < 0 ? 0 : (size > baseSize - offset_ ? baseSize - offset_ : size);
}

bool ArchivedFileReader::isOpened() const {
  return base_ && base_->isOpened();
}

int64_t ArchivedFileReader::size() const {
  return base_ ? size_ : 0;
}

int64_t ArchivedFileReader::getPos() const {
  return base_ ? pos_ : 0;
}

bool ArchivedFileReader::setPos(int64_t pos) {
  if (!base_ || pos < 0 || pos > size_) {
    return false;
  }
  pos_ = pos;
  return true;
}

int64_t ArchivedFileReader::skip(int64_t n) {
  if (!base_) return 0;
  // The result is the new position, not the distance moved.
  pos_ = pos_ + n > size_ ? size_ : pos_ + n;
  return pos_;
}

int64_t ArchivedFileReader::read(void* dst, int64_t pos, int64_t size) {
  if (!base_ || pos < 0 || pos > size_ || size <= 0) {
    return 0;
  }
  // Positions count from the window's start and are shifted by offset_ for the base. In a window
  // of 10 bytes at offset 100, reading 5 bytes at position 8 asks the base for 2 bytes at 108.
  const int64_t count = size < size_ - pos ? size : size_ - pos;
  return count <= 0 ? 0 : base_->read(dst, offset_ + pos, count);
}

int64_t ArchivedFileReader::read(void* dst, int64_t size) {
  if (!base_ || pos_ < 0 || pos_ > size_ || size <= 0) {
    return 0;
  }
  const int64_t count = size < size_ - pos_ ? size : size_ - pos_;
  if (count <= 0) return 0;
  const int64_t got = base_->read(dst, offset_ + pos_, count);
  // Advances by what the base delivered, not by what was asked, so after a short read the next one
  // carries on at the right byte.
  pos_ += got;
  return got;
}

bool ArchivedFileReader::supportsLookahead() const {
  return base_ && base_->supportsLookahead();
}

int64_t ArchivedFileReader::lookahead(void* dst, int64_t pos, int64_t size) const {
  if (!base_ || pos < 0 || pos > size_ || size <= 0) {
    return 0;
  }
  const int64_t count = size < size_ - pos ? size : size_ - pos;
  return count <= 0 ? 0 : base_->lookahead(dst, offset_ + pos, count);
}

int64_t ArchivedFileReader::lookahead(void* dst, int64_t size) const {
  return lookahead(dst, pos_, size);
}

struct FileArchive::CFileArchive {
  struct Entry {
    int64_t size;
    int64_t offset;
  };
  std::shared_ptr<IReader> base;
  // Keyed by the names exactly as stored; load lower-cases only the name it is asked for.
  std::unordered_map<String, Entry> entries;
  // Set only once the whole index has been read. After a failed open, base may still be held, so
  // this flag and not base tells whether the archive is usable.
  bool opened = false;

  void close() {
    base.reset();
    entries.clear();
    opened = false;
  }

  bool open(std::shared_ptr<IReader> reader) {
    // Whatever was open is dropped even if the new reader then fails. Entries handed out earlier
    // keep the old reader alive through their own pointer.
    close();
    base = std::move(reader);
    if (!base || !base->isOpened()) {
      return false;
    }
    // The caller's reader may stand anywhere; from here on the header and index are read in
    // sequence through its position.
    base->setPos(0);
    uint8_t header[24];
    if (base->read(header, 24) < 24) {
      Logger::WriteMessage(LogLevel::Fail, msg::FileArchive1);
      return false;
    }
    if (header[0] != 'Q' || header[1] != 'V' || header[2] != 'P' || header[3] != 'K') {
      Logger::WriteMessage(LogLevel::Fail, msg::FileArchive2);
      return false;
    }
    if (U32(header + 4) != 0) {
      Logger::WriteMessage(LogLevel::Fail, msg::FileArchive3);
      return false;
    }
    const uint32_t count = U32(header + 8);
    // No room is reserved from count, which comes from the file; a count larger than the index
    // ends at the first record that falls short.
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t record[24];
      if (base->read(record, 24) < 24) {
        Logger::WriteMessage(LogLevel::Fail, msg::FileArchive4);
        entries.clear();
        return false;
      }
      const uint32_t length = U32(record + 4);
      // Checked before the name is read, since the buffer holds exactly kMaxNameLength units.
      if (length > kMaxNameLength) {
        Logger::WriteMessage(LogLevel::Fail, msg::FileArchive5);
        entries.clear();
        return false;
      }
      // A name cut off by the end of the archive is padded with zero units.
      uint8_t nameBytes[2 * kMaxNameLength] = {};
      base->read(nameBytes, 2 * static_cast<int64_t>(length));
      String name;
      name.reserve(length);
      for (uint32_t u = 0; u < length; ++u) {
        // Low byte first: the bytes 0x41 0x00 give u'A'.
        name += static_cast<char16_t>(nameBytes[2 * u] | (nameBytes[2 * u + 1] << 8));
      }
      // try_emplace keeps the first of two entries with the same name. Offset and size are not
      // checked against the archive here; the ArchivedFileReader constructor clamps them when load
      // builds the window.
      entries.try_emplace(std::move(name), Entry{Int64(record + 8), Int64(record + 16)});
    }
    opened = true;
    return true;
  }
};

FileArchive::FileArchive() : impl_(std::make_shared<CFileArchive>()) {}

FileArchive::FileArchive(const String& path) : FileArchive() {
  // The result of open is dropped here, so callers of this constructor learn of a failure through
  // isOpened.
  open(std::make_shared<BinaryReader>(path));
}

bool FileArchive::open(std::shared_ptr<IReader> reader) {
  return impl_->open(std::move(reader));
}

void FileArchive::close() {
  impl_->close();
}

bool FileArchive::isOpened() const {
  return impl_->opened;
}

ArchivedFileReader FileArchive::load(const String& name) const {
  if (!impl_->opened) {
    return ArchivedFileReader();
  }
  auto it = impl_->entries.find(name.lowercased());
  if (it == impl_->entries.end()) {
    Logger::WriteMessage(LogLevel::Fail, msg::FileArchive6, name);
    return ArchivedFileReader();
  }
  return ArchivedFileReader(impl_->base, it->second.offset, it->second.size);
}

}  // namespace qil
