// The engine's OpenCV calls (image resizing and cascade face detection) live in a loadable
// module of ours, qil_image_opencv, that links OpenCV; the engine opens it through the run-time
// loader on the first resize or detection, so a process that never scales an image or looks for
// a face maps none of OpenCV's libraries. Only plain C types cross the module's boundary, and no
// exception does: every function reports a failure by its result.
//
// OpenCVModule::Get() opens the module once per process, looked for beside the running
// executable (an installed or copied tree), then in the build tree (os::ModuleFile); any thread
// may ask, the first caller opens it. A module that cannot be opened, that lacks a function or
// is of another version writes one fail line then and leaves every entry null, so callers fail
// as they do on bad input. The module stays loaded until the process ends (classifiers keep
// its free function).
#pragma once

#include <cstdint>

extern "C" {

// Raised whenever a signature below changes; a module of another version is not used.
inline constexpr int32_t kQilOpenCVModuleVersion = 1;

// Receives one rectangle found by qil_cv_classifier_detect; ctx is the caller's.
typedef void (*QilCvRectSink)(void* ctx, int32_t x, int32_t y, int32_t w, int32_t h);

typedef int32_t (*QilCvVersionFn)();
// Resizes a packed 4-channel 8-bit picture (rows of width * 4 bytes) into another of its own
// size with OpenCV's interpolation flag (0..4). 1 on success, 0 on failure (dst untouched or
// partly written).
typedef int32_t (*QilCvResizeFn)(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                                 uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                                 int32_t interpolation);
// A cascade classifier loaded from a UTF-8 file name; null when the file is missing or is no
// cascade.
typedef void* (*QilCvClassifierLoadFn)(const char* path);
// Runs the classifier over a packed 3-channel 8-bit picture (rows of width * 3 bytes) and passes
// each rectangle found to sink. 1 on success, 0 on failure (no rectangle passed then, and
// OpenCV's reason, cut to errorSize - 1 bytes, in error when it is not null).
typedef int32_t (*QilCvClassifierDetectFn)(void* classifier, const uint8_t* rgb, int32_t width,
                                           int32_t height, double scaleFactor, int32_t minNeighbors,
                                           int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                                           int32_t maxHeight, QilCvRectSink sink, void* ctx,
                                           char* error, int32_t errorSize);
typedef void (*QilCvClassifierFreeFn)(void* classifier);

}  // extern "C"

namespace qil::imageImpl {

struct OpenCVModule {
  QilCvResizeFn resize = nullptr;
  QilCvClassifierLoadFn classifierLoad = nullptr;
  QilCvClassifierDetectFn classifierDetect = nullptr;
  QilCvClassifierFreeFn classifierFree = nullptr;

  bool usable() const { return resize && classifierLoad && classifierDetect && classifierFree; }

  // The process's module, opened on the first call.
  static const OpenCVModule& Get();
};

}  // namespace qil::imageImpl
