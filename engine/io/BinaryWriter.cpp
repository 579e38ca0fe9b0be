// BinaryWriter: buffered file writes through the OS file layer.
#include "io/BinaryWriter.hpp"

#include <cstring>

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/fs/File.hpp"

namespace qil {

struct BinaryWriter::CBinaryWriter {
  os::File file;
  String path;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t fill = 0;
  bool opened = false;
  bool failed = false;

  ~CBinaryWriter() { close(); }

  void flush() {
    if (fill == 0) return;
    if (file.write(buffer.get(), fill) != fill) {
      failed = true;
    }
    fill = 0;
  }

  bool close() {
    if (opened) {
      flush();
      buffer.reset();
      file.close();
      path.clear();
      opened = false;
    }
    return !failed;
  }
};

BinaryWriter::BinaryWriter() : impl_(std::make_shared<CBinaryWriter>()) {}

BinaryWriter::BinaryWriter(const String& path, OpenMode mode) : BinaryWriter() {
  open(path, mode);
}

bool BinaryWriter::open(const String& path, OpenMode mode) {
  impl_->close();
  impl_->failed = false;
  const String parent = FileSystem::ParentPath(path);
  if (!parent.empty() && !FileSystem::Exists(parent)) {
    FileSystem::CreateDirectories(parent);
  }
  const os::File::Mode fileMode =
      mode == OpenMode::Append ? os::File::Mode::WriteAppend : os::File::Mode::WriteTruncate;
  if (FileSystem::IsResourcePath(path) ||
      !impl_->file.open(NarrowPath(path.replaced(u'\\', u'/')), fileMode)) {
    Logger::WriteMessage(LogLevel::Fail, msg::BinaryWriter2, path);
    return false;
  }
  impl_->path = path;
  impl_->opened = true;
  return true;
}

bool BinaryWriter::close() {
  return impl_->close();
}

bool BinaryWriter::hasFailed() const {
  return impl_->failed;
}

bool BinaryWriter::isOpened() const {
  return impl_->opened;
}

int64_t BinaryWriter::size() const {
  if (!impl_->opened) return 0;
  impl_->flush();
  const int64_t size = impl_->file.size();
  return size < 0 ? 0 : size;
}

int64_t BinaryWriter::getPos() const {
  if (!impl_->opened) return 0;
  impl_->flush();
  const int64_t at = impl_->file.tell();
  return at < 0 ? 0 : at;
}

bool BinaryWriter::setPos(int64_t pos) {
  if (!impl_->opened || pos < 0 || pos > size()) {
    return false;
  }
  impl_->flush();
  return impl_->file.seek(pos) == pos;
}

int64_t BinaryWriter::write(const void* src, int64_t size) {
  if (!impl_->opened || src == nullptr || size <= 0) {
    return 0;
  }
  if (size < kBufferSize) {
    if (impl_->fill + size > kBufferSize) {
      impl_->flush();
    }
    if (!impl_->buffer) {
      impl_->buffer = std::make_unique<uint8_t[]>(kBufferSize);
    }
    std::memcpy(impl_->buffer.get() + impl_->fill, src, static_cast<size_t>(size));
    impl_->fill += static_cast<uint32_t>(size);
    return size;
  }
  impl_->flush();
  const int64_t written = impl_->file.write(src, size);
  if (written != size) {
    impl_->failed = true;
  }
  return written;
}

}  // namespace qil
