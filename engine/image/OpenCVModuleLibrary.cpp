// The qil_image_opencv module: the engine's only calls into OpenCV, behind the plain C
// functions of OpenCVModule.hpp. Every OpenCV call runs inside a try block; a failure returns 0
// or null and nothing is thrown out of the module.
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>    // cv::resize
#include <opencv2/objdetect.hpp>  // cv::CascadeClassifier

#include "image/OpenCVModule.hpp"

#define QIL_CV_EXPORT extern "C" __attribute__((visibility("default")))

QIL_CV_EXPORT int32_t qil_cv_version() {
  return kQilOpenCVModuleVersion;
}

QIL_CV_EXPORT int32_t qil_cv_resize(const uint8_t* src, int32_t srcWidth, int32_t srcHeight,
                                    uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                                    int32_t interpolation) {
  if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) {
    return 0;
  }
  try {
    const cv::Mat from(srcHeight, srcWidth, CV_8UC4, const_cast<uint8_t*>(src),
                       size_t(srcWidth) * 4);
    cv::Mat to(dstHeight, dstWidth, CV_8UC4, dst, size_t(dstWidth) * 4);
    cv::resize(from, to, to.size(), 0, 0, interpolation);
    // resize reallocates a destination it cannot write in place; that would not be ours.
    return to.data == dst ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

QIL_CV_EXPORT void* qil_cv_classifier_load(const char* path) {
  // An empty name makes OpenCV throw; it is a load failure like a missing file.
  if (!path || !*path) return nullptr;
  cv::CascadeClassifier* classifier = nullptr;
  try {
    classifier = new cv::CascadeClassifier();
    if (classifier->load(path) && !classifier->empty()) return classifier;
  } catch (const std::exception&) {
  }
  delete classifier;
  return nullptr;
}

QIL_CV_EXPORT int32_t qil_cv_classifier_detect(void* classifier, const uint8_t* rgb, int32_t width,
                                               int32_t height, double scaleFactor,
                                               int32_t minNeighbors, int32_t minWidth,
                                               int32_t minHeight, int32_t maxWidth,
                                               int32_t maxHeight, QilCvRectSink sink, void* ctx,
                                               char* error, int32_t errorSize) {
  if (error && errorSize > 0) error[0] = '\0';
  if (!classifier || !rgb || width <= 0 || height <= 0 || !sink) return 0;
  std::vector<cv::Rect> found;
  try {
    const cv::Mat pixels(height, width, CV_8UC3, const_cast<uint8_t*>(rgb), size_t(width) * 3);
    static_cast<cv::CascadeClassifier*>(classifier)
        ->detectMultiScale(pixels, found, scaleFactor, minNeighbors, cv::CASCADE_SCALE_IMAGE,
                           cv::Size(minWidth, minHeight), cv::Size(maxWidth, maxHeight));
  } catch (const std::exception& e) {
    if (error && errorSize > 0) std::snprintf(error, size_t(errorSize), "%s", e.what());
    return 0;
  }
  for (const cv::Rect& r : found) sink(ctx, r.x, r.y, r.width, r.height);
  return 1;
}

QIL_CV_EXPORT void qil_cv_classifier_free(void* classifier) {
  delete static_cast<cv::CascadeClassifier*>(classifier);
}
