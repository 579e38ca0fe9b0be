// FFmpeg's libraries opened through the run-time loader on first use and their functions looked
// up into the layer's table, and the text of an error code.
#include "os/media/FFmpeg.hpp"

#include <cstdio>
#include <string>

#include "os/loader/RuntimeLibrary.hpp"

namespace qil::os::media {

namespace {

#define QIL_MEDIA_STRINGIFY(value) #value
#define QIL_MEDIA_SONAME(name, major) "lib" name ".so." QIL_MEDIA_STRINGIFY(major)

// Each library's file, of the major version of the headers the layer is built against, in the
// order they depend on each other; the loader's file numbers.
enum Library { avutil, swresample, swscale, avcodec, avformat };

void Bind(FunctionBinder& bind, FFmpegFunctions& table) {
#define QIL_MEDIA_FFMPEG_FIND(library, name) bind(library, #name, table.name);
  QIL_MEDIA_FFMPEG_FUNCTIONS(QIL_MEDIA_FFMPEG_FIND)
#undef QIL_MEDIA_FFMPEG_FIND
}

// The libraries stay loaded for the life of the process (FFmpeg keeps global state that
// outlives any one object).
RuntimeLibrary<FFmpegFunctions>& Libraries() {
  static RuntimeLibrary<FFmpegFunctions> libraries(
      {QIL_MEDIA_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
       QIL_MEDIA_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
       QIL_MEDIA_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
       QIL_MEDIA_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
       QIL_MEDIA_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)},
      Bind,
      [](const LoadFailure& failure) {
        std::fprintf(stderr,
                     "media: FFmpeg is not available, media cannot be read or written: %s\n",
                     failure.reason.c_str());
      },
      // FFmpeg's own console messages are kept to errors.
      [](const FFmpegFunctions& functions) {
        functions.av_log_set_level(AV_LOG_ERROR);
        return std::string();
      });
  return libraries;
}

#undef QIL_MEDIA_SONAME
#undef QIL_MEDIA_STRINGIFY

}  // namespace

bool FFmpegAvailable() {
  return Libraries().available();
}

const std::string& FFmpegLoadError() {
  static const std::string kNone;
  const LoadFailure* failure = Libraries().failure();
  return failure != nullptr ? failure->reason : kNone;
}

const FFmpegFunctions& Av() {
  static const FFmpegFunctions kNone{};
  const FFmpegFunctions* functions = Libraries().get();
  return functions != nullptr ? *functions : kNone;
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (!FFmpegAvailable() || Av().av_strerror(code, text, sizeof text) < 0) {
    return "FFmpeg error " + std::to_string(code);
  }
  return text;
}

}  // namespace qil::os::media
