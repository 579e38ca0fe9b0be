// The object-detection component: two OpenCV cascade classifiers (0 faces in photographs,
// 1 faces in drawings), each loaded once on first use from the engine resource cache's
// "facePhoto.xml" / "faceAnime.xml"; a cascade that fails to load is not tried again in this
// run. Main thread only.
#pragma once

#include <array>
#include <memory>

#include "image/IQuillonObjectDetection.hpp"

namespace qil {

class CObjectDetection : public IQuillonObjectDetection {
 public:
  CObjectDetection();
  ~CObjectDetection() override;

  Array<Rect> detect(const Image& image, int32_t cascade, int32_t minNeighbors, Point minSize,
                     Point maxSize) override;

  struct State;

 private:
  bool prepare(int32_t cascade);

  std::unique_ptr<State> state_;
  std::array<bool, 2> loadFailed_{false, false};
};

}  // namespace qil
