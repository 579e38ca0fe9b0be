// BinaryWriter: buffered file writes through the OS file layer's replacement or append.
#include "io/BinaryWriter.hpp"

#include <cstring>

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/fs/File.hpp"

namespace qil {

struct BinaryWriter::CBinaryWriter {
  // Truncate writes the new content beside the file and puts it in place at close; Append
  // writes at the end of the file itself.
  os::FileReplacement replacement;
  os::File file;
  bool replacing = false;
  String path;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t fill = 0;
  bool opened = false;
  bool failed = false;

  ~CBinaryWriter() { close(); }

  int64_t put(const void* src, int64_t size) {
    return replacing ? replacement.write(src, size) : file.write(src, size);
  }

  void flush() {
    if (fill == 0) return;
    if (put(buffer.get(), fill) != fill) {
      failed = true;
    }
    fill = 0;
  }

  // Keep: flush and put the new content in place (unless a write fell short); otherwise
  // drop what is buffered and, when replacing, leave the file as it was.
  bool finish(bool keep) {
    if (opened) {
      if (keep) {
        flush();
      } else {
        fill = 0;
        failed = true;  // nothing of this session was kept
      }
      buffer.reset();
      if (replacing) {
        if (keep && !failed) {
          if (!replacement.commit()) failed = true;
        } else {
          replacement.discard();
        }
      } else {
        file.close();
      }
      replacing = false;
      path.clear();
      opened = false;
    }
    return !failed;
  }

  bool close() { return finish(true); }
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
  const std::string osPath = NarrowPath(path.replaced(u'\\', u'/'));
  const bool replacing = mode != OpenMode::Append;
  const bool opened =
      !FileSystem::IsResourcePath(path) &&
      (replacing ? impl_->replacement.begin(osPath, os::FileReplacement::Special::WriteInPlace)
                 : impl_->file.open(osPath, os::File::Mode::WriteAppend));
  if (!opened) {
    Logger::WriteMessage(LogLevel::Fail, msg::BinaryWriter2, path);
    impl_->failed = true;  // nothing handed over can reach the file: close reports false
    return false;
  }
  impl_->replacing = replacing;
  impl_->path = path;
  impl_->opened = true;
  return true;
}

bool BinaryWriter::close() {
  return impl_->close();
}

void BinaryWriter::discard() {
  impl_->finish(false);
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
  const int64_t size = impl_->replacing ? impl_->replacement.size() : impl_->file.size();
  return size < 0 ? 0 : size;
}

int64_t BinaryWriter::getPos() const {
  if (!impl_->opened) return 0;
  impl_->flush();
  const int64_t at = impl_->replacing ? impl_->replacement.tell() : impl_->file.tell();
  return at < 0 ? 0 : at;
}

bool BinaryWriter::setPos(int64_t pos) {
  if (!impl_->opened || pos < 0 || pos > size()) {
    return false;
  }
  impl_->flush();
  return (impl_->replacing ? impl_->replacement.seek(pos) : impl_->file.seek(pos)) == pos;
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
  const int64_t written = impl_->put(src, size);
  if (written != size) {
    impl_->failed = true;
  }
  return written;
}

bool SaveToFile(const String& path, const std::function<bool(IWriter& writer)>& content) {
  BinaryWriter writer(path, OpenMode::Truncate);
  if (!writer.isOpened()) return false;
  if (!content(writer)) {
    writer.discard();
    return false;
  }
  return writer.close();
}

}  // namespace qil
