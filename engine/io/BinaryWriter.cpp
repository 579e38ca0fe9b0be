// BinaryWriter: buffered file writes through the OS file layer's replacement or append.
#include "io/BinaryWriter.hpp"

#include <cstring>

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/fs/File.hpp"

namespace qil {

struct BinaryWriter::CBinaryWriter {
  // Where the bytes go: the new content of a replacement, put in place at close; the end of
  // the file itself; or the file itself, in place and unbuffered.
  enum class Sink { Replacement, Append, Stream };

  os::FileReplacement replacement;
  os::File file;
  Sink sink = Sink::Replacement;
  String path;
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t fill = 0;
  bool opened = false;
  bool failed = false;
  bool logFailures = true;

  ~CBinaryWriter() { close(); }

  int64_t put(const void* src, int64_t size) {
    return sink == Sink::Replacement ? replacement.write(src, size) : file.write(src, size);
  }

  void flush() {
    if (fill == 0) return;
    if (put(buffer.get(), fill) != fill) {
      failed = true;
    }
    fill = 0;
  }

  // Opens `osPath` for `sink`; false (nothing opened) when it is refused.
  bool start(const std::string& osPath, Sink kind) {
    switch (kind) {
      case Sink::Replacement:
        return replacement.begin(osPath, os::FileReplacement::Special::WriteInPlace);
      case Sink::Append:
        return file.open(osPath, os::File::Mode::WriteAppend);
      case Sink::Stream:
        return file.open(osPath, os::File::Mode::WriteTruncate);
    }
    return false;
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
      if (sink == Sink::Replacement) {
        if (keep && !failed && !replacement.commit()) failed = true;
        replacement.discard();
        if (keep && failed && logFailures) {
          Logger::Write(LogLevel::Fail, u"BinaryWriter \"" + path +
                                            u"\" の内容をファイルに書き込めませんでした。"
                                            u"元のファイルは変更されていません。");
        }
      } else {
        file.close();
      }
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

namespace {

// Opens `path` for `sink` in `impl`, creating a missing parent folder; a refusal logs
// message 20 and leaves the writer closed, its close reporting false.
bool OpenWriter(BinaryWriter::CBinaryWriter& impl, const String& path,
                BinaryWriter::CBinaryWriter::Sink sink) {
  impl.close();
  impl.failed = false;
  const String parent = FileSystem::ParentPath(path);
  if (!parent.empty() && !FileSystem::Exists(parent)) {
    FileSystem::CreateDirectories(parent);
  }
  const std::string osPath = NarrowPath(path.replaced(u'\\', u'/'));
  if (FileSystem::IsResourcePath(path) || !impl.start(osPath, sink)) {
    if (impl.logFailures) Logger::WriteMessage(LogLevel::Fail, msg::BinaryWriter2, path);
    impl.failed = true;  // nothing handed over can reach the file: close reports false
    return false;
  }
  impl.sink = sink;
  impl.path = path;
  impl.opened = true;
  return true;
}

}  // namespace

bool BinaryWriter::open(const String& path, OpenMode mode) {
  using Sink = CBinaryWriter::Sink;
  return OpenWriter(*impl_, path, mode == OpenMode::Append ? Sink::Append : Sink::Replacement);
}

void BinaryWriter::logFailures(bool log) {
  impl_->logFailures = log;
}

bool BinaryWriter::openStream(const String& path) {
  if (!OpenWriter(*impl_, path, CBinaryWriter::Sink::Stream)) return false;
  // Once the log page was replaced too: what a killed run of that time left goes now.
  os::RemoveStaleTemporaries(NarrowPath(path.replaced(u'\\', u'/')));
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
  const bool replacing = impl_->sink == CBinaryWriter::Sink::Replacement;
  const int64_t size = replacing ? impl_->replacement.size() : impl_->file.size();
  return size < 0 ? 0 : size;
}

int64_t BinaryWriter::getPos() const {
  if (!impl_->opened) return 0;
  impl_->flush();
  const bool replacing = impl_->sink == CBinaryWriter::Sink::Replacement;
  const int64_t at = replacing ? impl_->replacement.tell() : impl_->file.tell();
  return at < 0 ? 0 : at;
}

bool BinaryWriter::setPos(int64_t pos) {
  if (!impl_->opened || pos < 0 || pos > size()) {
    return false;
  }
  impl_->flush();
  const bool replacing = impl_->sink == CBinaryWriter::Sink::Replacement;
  return (replacing ? impl_->replacement.seek(pos) : impl_->file.seek(pos)) == pos;
}

int64_t BinaryWriter::write(const void* src, int64_t size) {
  if (!impl_->opened || src == nullptr || size <= 0) {
    return 0;
  }
  if (size < kBufferSize && impl_->sink != CBinaryWriter::Sink::Stream) {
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

bool SaveToFile(const String& path, const std::function<bool(IWriter& writer)>& content,
                bool logFailures) {
  BinaryWriter writer;
  writer.logFailures(logFailures);
  if (!writer.open(path, OpenMode::Truncate)) return false;
  if (!content(writer)) {
    writer.discard();
    return false;
  }
  return writer.close();
}

}  // namespace qil
