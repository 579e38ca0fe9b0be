// FFmpeg's files through the engine's own: inputs over a ByteSource, outputs over a replacement.
#include "os/media/MediaFiles.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qil::os::media {

namespace {

constexpr int kIOBufferSize = 32768;

// A ByteSource over a file of the file layer, which opens regular files only.
class LocalFile final : public ByteSource {
 public:
  int64_t length() override { return file.size(); }
  int64_t read(uint8_t* buffer, int64_t count) override {
    // The file layer reports an error as a short count, as it does the end.
    return file.read(buffer, count);
  }
  int64_t seek(int64_t offset, int origin) override {
    if (origin == SEEK_CUR) {
      const int64_t here = file.tell();
      if (here < 0) return -1;
      offset += here;
    } else if (origin != SEEK_SET) {
      return -1;
    }
    return file.seek(offset);
  }

  os::File file;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* source = static_cast<ByteSource*>(opaque);
  const int64_t n = source->read(buffer, size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* source = static_cast<ByteSource*>(opaque);
  if ((whence & AVSEEK_SIZE) != 0) return source->length();
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      return source->seek(offset, 0);
    case SEEK_CUR:
      return source->seek(offset, 1);
    case SEEK_END: {
      const int64_t size = source->length();
      if (size < 0) return -1;
      return source->seek(size + offset, 0);
    }
    default:
      return -1;
  }
}

// Containers such as playlists open further files or addresses named inside them, and some
// muxers write files of their own; a file is read from, or written to, its own bytes only.
int RefuseNestedOpen(AVFormatContext* context, AVIOContext**, const char*, int, AVDictionary**) {
  if (context != nullptr && context->opaque != nullptr) *static_cast<bool*>(context->opaque) = true;
  return AVERROR(EPERM);
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const uint8_t*;
#else
using WriteBuffer = uint8_t*;
#endif

int WritePacket(void* opaque, WriteBuffer buffer, int size) {
  auto* file = static_cast<os::FileReplacement*>(opaque);
  if (size <= 0) return 0;
  const int64_t written = file->write(buffer, size);
  return written == size ? size : AVERROR(errno == ENOSPC ? ENOSPC : EIO);
}

int64_t SeekOutput(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<os::FileReplacement*>(opaque);
  if ((whence & AVSEEK_SIZE) != 0) return file->size();
  int64_t target = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR: {
      const int64_t here = file->tell();
      if (here < 0) return AVERROR(EIO);
      target += here;
      break;
    }
    case SEEK_END: {
      const int64_t size = file->size();
      if (size < 0) return AVERROR(EIO);
      target += size;
      break;
    }
    default:
      return AVERROR(EINVAL);
  }
  const int64_t at = file->seek(target);
  return at < 0 ? AVERROR(EINVAL) : at;
}

}  // namespace

std::unique_ptr<ByteSource> OpenLocalFile(const std::string& path, std::string* error) {
  auto file = std::make_unique<LocalFile>();
  if (!path.empty() && file->file.open(path, os::File::Mode::Read)) return file;
  if (error) {
    const os::FileStatus status = os::Stat(path);
    *error = "cannot open " + path + ": " +
             (!status.exists       ? "no such file"
              : status.isDirectory ? "a folder"
              : !status.isRegular  ? "not a plain file (a device, FIFO or socket)"
                                   : "the file cannot be read");
  }
  return nullptr;
}

void FreeIO(AVIOContext** io) {
  if (io == nullptr || *io == nullptr) return;
  Av().av_freep(&(*io)->buffer);
  Av().avio_context_free(io);
}

int OpenOwnBytes(ByteSource& source, const char* name, bool* refused, AVIOContext** io,
                 FormatInput& format) {
  // The list demuxer opens the files it names in contexts of its own, which only the protocol
  // list below stops; it takes a file by exactly this start.
  static constexpr char kListStart[] = "ffconcat version 1.0";
  constexpr int64_t kListStartSize = sizeof kListStart - 1;
  uint8_t head[kListStartSize] = {};
  int64_t got = 0;
  if (source.seek(0, 0) == 0) {
    for (int64_t n;
         got < kListStartSize && (n = source.read(head + got, kListStartSize - got)) > 0;)
      got += n;
  }
  if (source.seek(0, 0) != 0) return AVERROR(EIO);
  if (got == kListStartSize && std::memcmp(head, kListStart, size_t(kListStartSize)) == 0) {
    if (refused != nullptr) *refused = true;
    return AVERROR(EPERM);
  }
  auto* buffer = static_cast<unsigned char*>(Av().av_malloc(kIOBufferSize));
  if (buffer == nullptr) return AVERROR(ENOMEM);
  *io = Av().avio_alloc_context(buffer, kIOBufferSize, 0, &source, ReadPacket, nullptr, SeekPacket);
  if (*io == nullptr) {
    Av().av_free(buffer);
    return AVERROR(ENOMEM);
  }
  AVFormatContext* context = Av().avformat_alloc_context();
  if (context == nullptr) return AVERROR(ENOMEM);
  context->pb = *io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  context->opaque = refused;
  context->io_open = RefuseNestedOpen;
  // Demuxers that open their files through inner contexts of their own inherit the protocol
  // list, which names no protocol at all.
  AVDictionary* options = nullptr;
  Av().av_dict_set(&options, "protocol_whitelist", "none", 0);
  // On failure the context is freed by avformat_open_input itself; `io` stays the caller's.
  const int opened = Av().avformat_open_input(&context, name, nullptr, &options);
  Av().av_dict_free(&options);
  if (opened < 0) return opened;
  format.reset(context);
  return 0;
}

std::string OpenErrorText(int code, bool refused) {
  if (refused) {
    return "the file names other files or addresses to read (a playlist or a list of files), "
           "which are not opened";
  }
  return ErrorText(code);
}

ReplacementOutput::~ReplacementOutput() {
  discard();
}

bool ReplacementOutput::open(const std::string& path, AVFormatContext* format, std::string* error) {
  discard();
  if ((format->oformat->flags & AVFMT_NOFILE) != 0) {
    if (error)
      *error = std::string("the container ") + format->oformat->name +
               " writes files of its own, which are not made";
    return false;
  }
  if (!file_.begin(path, os::FileReplacement::Special::WriteInPlace)) {
    if (error) *error = "cannot create " + path + ": a folder or a file that may not be written";
    return false;
  }
  auto* buffer = static_cast<unsigned char*>(Av().av_malloc(kIOBufferSize));
  if (buffer != nullptr) {
    io_ =
        Av().avio_alloc_context(buffer, kIOBufferSize, 1, &file_, nullptr, WritePacket, SeekOutput);
    if (io_ == nullptr) Av().av_free(buffer);
  }
  if (io_ == nullptr) {
    file_.discard();
    if (error) *error = "no memory for the file's buffer";
    return false;
  }
  format->pb = io_;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = RefuseNestedOpen;
  return true;
}

bool ReplacementOutput::commit(std::string* error) {
  if (io_ == nullptr) {
    if (error) *error = "no file open";
    return false;
  }
  Av().avio_flush(io_);
  const bool written = io_->error >= 0 && !file_.failed();
  release();
  if (!written) {
    file_.discard();
    if (error) *error = "cannot write the file";
    return false;
  }
  if (!file_.commit()) {
    if (error) *error = "cannot put the file in place";
    return false;
  }
  return true;
}

void ReplacementOutput::discard() {
  release();
  file_.discard();
}

void ReplacementOutput::release() {
  FreeIO(&io_);
}

}  // namespace qil::os::media
