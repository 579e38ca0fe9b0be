// The MP3 component: libmpg123 through the run-time loader, a length pass and a feed pass.
#include "audio/CMP3.hpp"

#include <sys/types.h>  // ssize_t, off_t: the library's I/O callback types

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/Logger.hpp"
#include "io/Reader.hpp"

namespace qil {

namespace {

// libmpg123's interface as its header declares it for this platform's 64-bit off_t and long
// (the unsuffixed names); the library is loaded at run time, so its header is not used.
struct Mpg123Handle;
using ReadFunction = ssize_t (*)(void*, void*, size_t);
using SeekFunction = off_t (*)(void*, off_t, int);
using CleanupFunction = void (*)(void*);

constexpr int kOk = 0;
constexpr int kErr = -1;
constexpr int kNeedMore = -10;
constexpr int kNewFormat = -11;
constexpr int kParamFlags = 1;
constexpr int kParamResyncLimit = 14;
constexpr int kParamIndexSize = 15;
// Gapless, seek buffer, fuzzy seeks.
constexpr long kFlags = 0x340;
constexpr int kMonoAndStereo = 3;
constexpr int kEncoding16 = 0x40;
constexpr int64_t kChunk = 65536;

void NoCleanup(void*) {}

}  // namespace

struct CMP3::Functions {
  int (*init)() = nullptr;
  Mpg123Handle* (*create)(const char*, int*) = nullptr;
  void (*destroy)(Mpg123Handle*) = nullptr;
  void (*exit)() = nullptr;
  int (*param)(Mpg123Handle*, int, long, double) = nullptr;
  void (*rates)(const long**, size_t*) = nullptr;
  int (*format)(Mpg123Handle*, long, int, int) = nullptr;
  int (*openFeed)(Mpg123Handle*) = nullptr;
  int (*feed)(Mpg123Handle*, const unsigned char*, size_t) = nullptr;
  int (*decodeFrame)(Mpg123Handle*, off_t*, unsigned char**, size_t*) = nullptr;
  int (*getFormat)(Mpg123Handle*, long*, int*, int*) = nullptr;
  int (*scan)(Mpg123Handle*) = nullptr;
  off_t (*length)(Mpg123Handle*) = nullptr;
  int (*open)(Mpg123Handle*, const char*) = nullptr;
  int (*openHandle)(Mpg123Handle*, void*) = nullptr;
  int (*replaceReaderHandle)(Mpg123Handle*, ReadFunction, SeekFunction, CleanupFunction) = nullptr;
  int (*close)(Mpg123Handle*) = nullptr;
  int (*info)(Mpg123Handle*, void*) = nullptr;

  // mpg123_open and mpg123_info are required though not called.
  static void Bind(os::FunctionBinder& bind, Functions& f) {
    bind("mpg123_init", f.init);
    bind("mpg123_new", f.create);
    bind("mpg123_delete", f.destroy);
    bind("mpg123_exit", f.exit);
    bind("mpg123_param", f.param);
    bind("mpg123_rates", f.rates);
    bind("mpg123_format", f.format);
    bind("mpg123_open_feed", f.openFeed);
    bind("mpg123_feed", f.feed);
    bind("mpg123_decode_frame", f.decodeFrame);
    bind("mpg123_getformat", f.getFormat);
    bind("mpg123_scan", f.scan);
    bind("mpg123_length", f.length);
    bind("mpg123_open", f.open);
    bind("mpg123_open_handle", f.openHandle);
    bind("mpg123_replace_reader_handle", f.replaceReaderHandle);
    bind("mpg123_close", f.close);
    bind("mpg123_info", f.info);
  }
};

namespace {

// A failure to open the library or to find a function is named once per library on stderr and
// never in the engine's log: without the library, MP3 is simply not available.
void NameMpg123Failure(const os::LoadFailure& failure) {
  std::fprintf(stderr, "audio: libmpg123 is not available, MP3 cannot be decoded: %s\n",
               failure.reason.c_str());
}

}  // namespace

std::shared_ptr<CMP3::Library> CMP3::MakeLibrary(std::string place) {
  return std::make_shared<Library>(std::vector<os::LibraryFile>{os::LibraryFile(std::move(place))},
                                   Functions::Bind, NameMpg123Failure);
}

const std::shared_ptr<CMP3::Library>& CMP3::ProcessLibrary() {
  static const std::shared_ptr<Library> library = MakeLibrary(kLibraryName);
  return library;
}

CMP3::CMP3() : CMP3(ProcessLibrary()) {}

CMP3::CMP3(std::shared_ptr<Library> library) : library_(std::move(library)) {}

CMP3::~CMP3() {
  if (callExit_) functions_->exit();
}

bool CMP3::init() {
  // Tried once: a later call gives the first answer.
  if (initTried_) return available_;
  initTried_ = true;
  // Opened once for every component that holds the library: a later one gets the first outcome.
  functions_ = library_->get();
  if (functions_ == nullptr) return false;
  if (functions_->init() != kOk) return false;
  callExit_ = true;
  Logger::Write(LogLevel::Info, u"MP3 デコーダーは libmpg123 を使用します。");
  available_ = true;
  return true;
}

long CMP3::ReadCallback(void* handle, void* buffer, size_t count) {
  auto& reader = *static_cast<IReader*>(handle);
  const int64_t left = std::max<int64_t>(reader.size() - reader.getPos(), 0);
  const int64_t n =
      std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(count, INT64_MAX)), left);
  if (n == 0) return 0;
  const int64_t read = reader.read(buffer, n);
  return read < 0 ? -1 : static_cast<long>(read);
}

int64_t CMP3::SeekCallback(void* handle, int64_t offset, int whence) {
  auto& reader = *static_cast<IReader*>(handle);
  const int64_t size = reader.size();
  int64_t position = 0;
  switch (whence) {
    case 0:
      position = offset;
      break;
    case 1:
      position = reader.getPos() + offset;
      break;
    case 2:
      position = size + offset;
      break;
    default:
      return -1;
  }
  if (position < 0) {
    reader.setPos(0);
    return -1;
  }
  if (position > size) {
    reader.setPos(size);
    return -1;
  }
  reader.setPos(position);
  return position;
}

namespace {

// The decoder's settings: no resync limit, the flags, a growing seek index, and 16-bit output at
// every rate in one or two channels.
bool Configure(const CMP3::Functions& f, Mpg123Handle* handle) {
  f.param(handle, kParamResyncLimit, -1, 0.0);
  if (f.param(handle, kParamFlags, kFlags, 0.0) != kOk) return false;
  if (f.param(handle, kParamIndexSize, -1, 0.0) != kOk) return false;
  const long* rates = nullptr;
  size_t rateCount = 0;
  f.rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) {
    if (f.format(handle, rates[i], kMonoAndStereo, kEncoding16) != kOk) return false;
  }
  return true;
}

// The decoding pass's progress through the clip.
struct FeedState {
  uint64_t written = 0;
  int channels = 0;
};

enum class Drained { NeedsMore, Stopped, Overflow };

// Decodes the frames the bytes fed so far hold into `wave` after what is written: NeedsMore
// once the decoder wants more bytes, Stopped at its error or end, Overflow when the frames
// outrun the clip's length.
Drained Drain(const CMP3::Functions& f, Mpg123Handle* handle, Wave& wave, FeedState& state) {
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int result = f.decodeFrame(handle, &frame, &audio, &bytes);
    if (result == kNeedMore) return Drained::NeedsMore;
    if (result == kNewFormat) {
      long rate = 0;
      int encoding = 0;
      f.getFormat(handle, &rate, &state.channels, &encoding);
      wave.setSamplingRate(static_cast<uint32_t>(std::clamp<long>(rate, 0, UINT32_MAX)));
    }
    const uint64_t frames = state.channels == 1 ? bytes / 2 : bytes / 4;
    if (state.written + frames > wave.size()) return Drained::Overflow;
    if (frames > 0 && audio != nullptr) {
      CopyFrames16(reinterpret_cast<const int16_t*>(audio), frames, state.channels == 1,
                   wave.data() + state.written);
      state.written += frames;
    }
    if (result < 0 && result != kNewFormat) return Drained::Stopped;
  }
}

ssize_t Read(void* handle, void* buffer, size_t count) {
  return CMP3::ReadCallback(handle, buffer, count);
}
off_t Seek(void* handle, off_t offset, int whence) {
  return CMP3::SeekCallback(handle, offset, whence);
}

}  // namespace

Wave CMP3::decode(IReader& reader) {
  if (!available_) return {};
  try {
    return decodeStream(reader);
  } catch (const std::bad_alloc&) {
    // A length the clip cannot hold: the empty clip, as for any other failure.
  } catch (const std::length_error&) {
  }
  return {};
}

Wave CMP3::decodeStream(IReader& reader) {
  const Functions& f = *functions_;
  Mpg123Handle* handle = f.create(nullptr, nullptr);
  if (handle == nullptr) return {};
  const std::unique_ptr<Mpg123Handle, void (*)(Mpg123Handle*)> owner(handle, f.destroy);
  if (!Configure(f, handle)) return {};
  if (f.replaceReaderHandle(handle, Read, Seek, NoCleanup) != kOk) {
    f.close(handle);
    return {};
  }
  if (!reader.isOpened()) return {};

  // Length pass: the scan reads the whole stream to count its frames.
  if (f.openHandle(handle, &reader) != kOk || f.scan(handle) != kOk) {
    f.close(handle);
    return {};
  }
  const auto length = static_cast<int32_t>(f.length(handle));
  f.close(handle);
  if (length <= 0) return {};

  // Decoding pass, fed in chunks.
  if (f.openFeed(handle) != kOk) return {};
  reader.setPos(0);
  Wave wave(static_cast<uint64_t>(length));
  std::vector<unsigned char> input(kChunk);
  FeedState state;
  for (;;) {
    const int64_t count = reader.read(input.data(), kChunk);
    if (count < 1) break;
    if (f.feed(handle, input.data(), static_cast<size_t>(count)) == kErr) break;
    const Drained drained = Drain(f, handle, wave, state);
    if (drained == Drained::Overflow) return {};
    if (drained == Drained::Stopped) break;
  }
  return wave;
}

}  // namespace qil
