// The object-detection component (slot 8): faces in an image through OpenCV's cascade
// classifiers, cascade 0 for photographs and 1 for drawings, each loaded on first use from
// the engine's resource cache. Main thread only (one reused pixel matrix).
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "image/Image.hpp"
#include "text/Array.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IQuillonObjectDetection : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::ObjectDetection;

  // One rectangle per face, in the classifier's order; empty when nothing is found, for an
  // empty image, a cascade other than 0 or 1, or a cascade that did not load. A size of
  // 0 x 0 leaves that bound open.
  virtual Array<Rect> detect(const Image& image, int32_t cascade, int32_t minNeighbors,
                             Point minSize, Point maxSize) = 0;
};

}  // namespace qil
