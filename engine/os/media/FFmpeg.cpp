// FFmpeg's libraries opened with dlopen on first use and their functions looked up into the
// layer's table, and the text of an error code.
#include "os/media/FFmpeg.hpp"

#include <dlfcn.h>  // dlopen, dlsym, dlerror

#include <cstdio>
#include <string>
#include <type_traits>

namespace qil::os::media {

namespace {

#define QIL_MEDIA_STRINGIFY(value) #value
#define QIL_MEDIA_SONAME(name, major) "lib" name ".so." QIL_MEDIA_STRINGIFY(major)

// Each library's file, of the major version of the headers the layer is built against, in the
// order they depend on each other.
enum Library { avutil, swresample, swscale, avcodec, avformat, kLibraryCount };
constexpr const char* kLibraryFiles[kLibraryCount] = {
    QIL_MEDIA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    QIL_MEDIA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    QIL_MEDIA_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    QIL_MEDIA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    QIL_MEDIA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

#undef QIL_MEDIA_SONAME
#undef QIL_MEDIA_STRINGIFY

struct Loaded {
  FFmpegFunctions functions;
  std::string error;  // empty: every function is there
};

// Fills the table; the libraries stay loaded for the life of the process (FFmpeg keeps global
// state that outlives any one object).
Loaded Load() {
  Loaded loaded;
  void* handles[kLibraryCount] = {};
  for (int i = 0; i < kLibraryCount && loaded.error.empty(); ++i) {
    handles[i] = dlopen(kLibraryFiles[i], RTLD_NOW | RTLD_LOCAL);
    if (handles[i] == nullptr) {
      const char* reason = dlerror();
      loaded.error = reason != nullptr ? reason : std::string(kLibraryFiles[i]) + ": not found";
    }
  }
  // Each function from the library that exports it; the first missing one is named.
  auto find = [&](Library library, const char* name, auto& pointer) {
    if (!loaded.error.empty()) return;
    void* symbol = dlsym(handles[library], name);
    if (symbol == nullptr) {
      loaded.error = std::string(kLibraryFiles[library]) + " has no function " + name;
      return;
    }
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(symbol);
  };
#define QIL_MEDIA_FFMPEG_FIND(library, name) find(library, #name, loaded.functions.name);
  QIL_MEDIA_FFMPEG_FUNCTIONS(QIL_MEDIA_FFMPEG_FIND)
#undef QIL_MEDIA_FFMPEG_FIND
  if (!loaded.error.empty()) {
    loaded.functions = FFmpegFunctions{};
    std::fprintf(stderr, "media: FFmpeg is not available, media cannot be read or written: %s\n",
                 loaded.error.c_str());
    return loaded;
  }
  loaded.functions.av_log_set_level(AV_LOG_ERROR);
  return loaded;
}

const Loaded& Table() {
  static const Loaded loaded = Load();
  return loaded;
}

}  // namespace

bool FFmpegAvailable() {
  return Table().error.empty();
}

const std::string& FFmpegLoadError() {
  return Table().error;
}

const FFmpegFunctions& Av() {
  return Table().functions;
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (!FFmpegAvailable() || Av().av_strerror(code, text, sizeof text) < 0) {
    return "FFmpeg error " + std::to_string(code);
  }
  return text;
}

}  // namespace qil::os::media
