// BinaryReader: files through the OS file layer, resources from the linked-in blob table.
#include "io/BinaryReader.hpp"

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "io/MemoryRead.hpp"
#include "os/fs/File.hpp"
#include "os/resources/Resources.hpp"

namespace qil {

// Serves reads from either an open file or a resource in memory, with one shared state behind all
// copies of a BinaryReader. A non-null resource pointer selects the memory path in each method;
// otherwise the file is used. The position is resourcePos for a resource and the system's own file
// offset for a file, so reading or seeking through one copy moves the others. The opened flag is
// tested before either source is touched.
struct BinaryReader::CBinaryReader {
  os::File file;
  // Taken once at open; a file that grows later is still limited to this size in setPos and
  // readByteArray.
  int64_t size = 0;
  String path;
  const uint8_t* resource = nullptr;
  int64_t resourcePos = 0;
  bool opened = false;

  ~CBinaryReader() { close(); }

  void close() {
    file.close();
    resource = nullptr;
    resourcePos = 0;
    size = 0;
    path.clear();
    opened = false;
  }

  bool open(const String& newPath) {
    // Closing first means that a failed open leaves the reader closed, with no path and a size of
    // 0.
    close();
    if (FileSystem::IsResourcePath(newPath)) {
      const auto blob = os::FindResource(FileSystem::ResourceId(newPath));
      // Only a null pointer counts as missing; an empty resource with a valid pointer opens with
      // size 0.
      if (blob.data() == nullptr) {
        Logger::WriteMessage(LogLevel::Fail, msg::BinaryReader5, newPath);
        return false;
      }
      resource = blob.data();
      size = static_cast<int64_t>(blob.size());
      path = newPath;
      opened = true;
      return true;
    }
    if (!file.open(NarrowPath(newPath.replaced(u'\\', u'/')), os::File::Mode::Read)) {
      Logger::WriteMessage(LogLevel::Fail, msg::BinaryReader2, newPath);
      return false;
    }
    const int64_t fileSize = file.size();
    // When the size cannot be determined the reader still opens, but reports itself as empty.
    size = fileSize < 0 ? 0 : fileSize;
    path = newPath;
    opened = true;
    return true;
  }

  int64_t pos() const {
    if (!opened) return 0;
    if (resource != nullptr) return resourcePos;
    const int64_t at = file.tell();
    return at < 0 ? 0 : at;
  }
};

BinaryReader::BinaryReader() : impl_(std::make_shared<CBinaryReader>()) {}

BinaryReader::BinaryReader(const String& path) : BinaryReader() {
  impl_->open(path);
}

bool BinaryReader::open(const String& path) {
  return impl_->open(path);
}

void BinaryReader::close() {
  impl_->close();
}

ByteArray BinaryReader::readByteArray(int64_t pos, int64_t size) {
  if (!impl_->opened || !setPos(pos)) {
    return ByteArray();
  }
  int64_t count = size < 0 ? 0 : size;
  // setPos has already confined pos to 0..size, so the difference cannot be negative. With 100
  // bytes, 20 requested from 90 become 10.
  if (count > impl_->size - pos) {
    count = impl_->size - pos;
  }
  Array<uint8_t> bytes(static_cast<size_t>(count));
  const int64_t got = count == 0 ? 0 : read(bytes.data(), pos, count);
  // Cuts the array to what was really read, in case the file delivered less.
  bytes.resize(static_cast<size_t>(got));
  return ByteArray(std::move(bytes));
}

ByteArray BinaryReader::readAll() {
  // Starts at 0 whatever the current position, and moves the shared position.
  return readByteArray(0, impl_->size);
}

bool BinaryReader::isOpened() const {
  return impl_->opened;
}

int64_t BinaryReader::size() const {
  return impl_->size;
}

int64_t BinaryReader::getPos() const {
  return impl_->pos();
}

bool BinaryReader::setPos(int64_t pos) {
  // The end itself is a valid position; a read from there yields nothing.
  if (!impl_->opened || pos < 0 || pos > impl_->size) {
    return false;
  }
  if (impl_->resource != nullptr) {
    impl_->resourcePos = pos;
    return true;
  }
  return impl_->file.seek(pos) == pos;
}

int64_t BinaryReader::skip(int64_t n) {
  if (!impl_->opened) {
    return 0;
  }
  // The result is the new position, not the distance moved. From 90 in 100 bytes, skipping 20
  // stops at 100 in a resource but reaches 110 in a file.
  const int64_t target = impl_->pos() + n;
  if (impl_->resource != nullptr) {
    impl_->resourcePos = target < 0 ? 0 : (target > impl_->size ? impl_->size : target);
    return impl_->resourcePos;
  }
  // A file may be placed past its end; a seek before the start is refused.
  impl_->file.seek(target);
  return impl_->pos();
}

int64_t BinaryReader::read(void* dst, int64_t pos, int64_t size) {
  if (!impl_->opened) {
    return 0;
  }
  if (impl_->resource != nullptr) {
    // Tested before the position is stored, so a null target leaves it unchanged.
    if (dst == nullptr) return 0;
    impl_->resourcePos = pos;
    return read(dst, size);
  }
  if (impl_->file.seek(pos) != pos) {
    return 0;
  }
  return read(dst, size);
}

int64_t BinaryReader::read(void* dst, int64_t size) {
  if (!impl_->opened || size <= 0) {
    return 0;
  }
  if (impl_->resource != nullptr) {
    const int64_t count =
        detail::CopyFromMemory(dst, impl_->resource, impl_->size, impl_->resourcePos, size);
    // Advances by the bytes copied, which near the end can be fewer than requested.
    impl_->resourcePos += count;
    return count;
  }
  return impl_->file.read(dst, size);
}

int64_t BinaryReader::lookahead(void* dst, int64_t pos, int64_t size) const {
  if (!impl_->opened) {
    return 0;
  }
  if (impl_->resource != nullptr) {
    return detail::CopyFromMemory(dst, impl_->resource, impl_->size, pos, size);
  }
  // A file has a single offset, so peeking must move it and put it back, even when the read fails.
  // The resource branch above passes pos along and never touches resourcePos.
  const int64_t saved = impl_->file.tell();
  int64_t got = 0;
  if (size > 0 && impl_->file.seek(pos) == pos) {
    got = impl_->file.read(dst, size);
  }
  if (saved >= 0) {
    impl_->file.seek(saved);
  }
  return got;
}

int64_t BinaryReader::lookahead(void* dst, int64_t size) const {
  return lookahead(dst, getPos(), size);
}

}  // namespace qil
