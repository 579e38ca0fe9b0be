// The object-detection component: OpenCV's cascade classifier, reached through the OpenCV
// module (opened on the first detection), over a reused packed RGB buffer.
#include "image/CObjectDetection.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "base/Logger.hpp"
#include "image/OpenCVModule.hpp"
#include "io/FileSystem.hpp"

namespace qil {

struct CObjectDetection::State {
  // A loaded classifier keeps the free function of the module that made it.
  struct Classifier {
    void* handle = nullptr;
    QilCvClassifierFreeFn free = nullptr;
  };
  std::array<Classifier, 2> classifiers;
  std::vector<uint8_t> pixels;

  ~State() {
    for (Classifier& c : classifiers) {
      if (c.handle) c.free(c.handle);
    }
  }
};

CObjectDetection::CObjectDetection() : state_(std::make_unique<State>()) {}
CObjectDetection::~CObjectDetection() = default;

bool CObjectDetection::prepare(int32_t cascade) {
  if (loadFailed_[cascade]) return false;
  State::Classifier& classifier = state_->classifiers[cascade];
  if (classifier.handle) return true;
  // Without the module (its one line is written when it is tried) no cascade is at fault.
  const imageImpl::OpenCVModule& cv = imageImpl::OpenCVModule::Get();
  if (!cv.usable()) return false;
  const String path = EngineResource::Path(40 + cascade);
  // OpenCV on Linux takes file names as UTF-8; the module answers an empty one with null.
  classifier.handle = cv.classifierLoad(ToUTF8(path).c_str());
  if (!classifier.handle) {
    Logger::WriteMessage(LogLevel::Fail, msg::ObjectDetection1, path);
    loadFailed_[cascade] = true;
    return false;
  }
  classifier.free = cv.classifierFree;
  return true;
}

Array<Rect> CObjectDetection::detect(const Image& image, int32_t cascade, int32_t minNeighbors,
                                     Point minSize, Point maxSize) {
  if (image.isEmpty() || cascade < 0 || cascade > 1) return {};
  if (!prepare(cascade)) return {};
  const uint32_t rows = image.height();
  const uint32_t cols = image.width();
  std::vector<uint8_t>& rgb = state_->pixels;
  try {
    rgb.resize(size_t(rows) * cols * 3);
  } catch (const std::exception&) {
    return {};
  }
  // r, g, b into the three channels in that order; alpha is dropped.
  const Color* src = image.data();
  uint8_t* dst = rgb.data();
  for (size_t i = 0, n = size_t(rows) * cols; i < n; ++i, dst += 3) {
    dst[0] = src[i].r;
    dst[1] = src[i].g;
    dst[2] = src[i].b;
  }
  const imageImpl::OpenCVModule& cv = imageImpl::OpenCVModule::Get();
  struct Found {
    Array<Rect> faces;
    bool failed = false;
  } found;
  auto sink = [](void* ctx, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* f = static_cast<Found*>(ctx);
    try {
      f->faces.push_back(Rect{x, y, w, h});
    } catch (const std::exception&) {
      f->failed = true;
    }
  };
  char error[256];
  if (!cv.classifierDetect ||
      !cv.classifierDetect(state_->classifiers[cascade].handle, rgb.data(), int32_t(cols),
                           int32_t(rows), 1.1, minNeighbors, minSize.x, minSize.y, maxSize.x,
                           maxSize.y, sink, &found, error, int32_t(sizeof error))) {
    if (cv.classifierDetect) {
      Logger::Write(LogLevel::Fail, u"CObjectDetection::detect() : " + FromUTF8(error));
    }
    return {};
  }
  if (found.failed) return {};
  return std::move(found.faces);
}

}  // namespace qil
