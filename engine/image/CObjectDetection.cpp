// The object-detection component: OpenCV's cascade classifier over a reused 8-bit
// three-channel matrix. No OpenCV exception leaves this file.
#include "image/CObjectDetection.hpp"

#include <exception>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>  // cv::CascadeClassifier

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"

namespace qil {

struct CObjectDetection::State {
  std::array<cv::CascadeClassifier, 2> classifiers;
  cv::Mat pixels;
};

CObjectDetection::CObjectDetection() : state_(std::make_unique<State>()) {}
CObjectDetection::~CObjectDetection() = default;

bool CObjectDetection::prepare(int32_t cascade) {
  if (loadFailed_[cascade]) return false;
  cv::CascadeClassifier& classifier = state_->classifiers[cascade];
  try {
    if (!classifier.empty()) return true;
  } catch (const std::exception&) {
  }
  const String path = EngineResource::Path(40 + cascade);
  bool loaded = false;
  // An empty name makes OpenCV throw; it is a load failure like a missing file. OpenCV on
  // Linux takes file names as UTF-8.
  if (!path.empty()) {
    try {
      loaded = classifier.load(ToUTF8(path)) && !classifier.empty();
    } catch (const std::exception&) {
      loaded = false;
    }
  }
  if (!loaded) {
    Logger::WriteMessage(LogLevel::Fail, msg::ObjectDetection1, path);
    loadFailed_[cascade] = true;
  }
  return loaded;
}

Array<Rect> CObjectDetection::detect(const Image& image, int32_t cascade, int32_t minNeighbors,
                                     Point minSize, Point maxSize) {
  if (image.isEmpty() || cascade < 0 || cascade > 1) return {};
  cv::Mat& m = state_->pixels;
  const int rows = int(image.height());
  const int cols = int(image.width());
  try {
    if (m.dims != 2 || m.rows != rows || m.cols != cols || m.type() != CV_8UC3 || !m.data) {
      m.create(rows, cols, CV_8UC3);
    }
    // r, g, b into the three channels in that order; alpha is dropped.
    for (int y = 0; y < rows; ++y) {
      uint8_t* dst = m.ptr<uint8_t>(y);
      const Color* src = image.data() + size_t(y) * image.width();
      for (int x = 0; x < cols; ++x) {
        dst[3 * x] = src[x].r;
        dst[3 * x + 1] = src[x].g;
        dst[3 * x + 2] = src[x].b;
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  if (!prepare(cascade)) return {};
  std::vector<cv::Rect> found;
  try {
    state_->classifiers[cascade].detectMultiScale(
        m, found, 1.1, minNeighbors, cv::CASCADE_SCALE_IMAGE, cv::Size(minSize.x, minSize.y),
        cv::Size(maxSize.x, maxSize.y));
  } catch (const std::exception& e) {
    Logger::Write(LogLevel::Fail, u"CObjectDetection::detect() : " + FromUTF8(e.what()));
    return {};
  }
  Array<Rect> faces;
  faces.reserve(found.size());
  for (const cv::Rect& r : found) faces.push_back(Rect{r.x, r.y, r.width, r.height});
  return faces;
}

}  // namespace qil
