// A view's kept drawing: calls compared as they come, shapes replayed or recorded at the end.
#include "LkPaintMemo.hpp"

#include <utility>

#include "gui/GUIBackend.hpp"

namespace qil {

void LkPaintMemo::begin() {
  sent_ = 0;
  same_ = true;
}

void LkPaintMemo::add(Call&& call) {
  if (same_ && sent_ < calls_.size() && calls_[sent_] == call) {
    ++sent_;
    return;
  }
  // From the first call that differs on, this frame's calls take the last frame's place.
  same_ = false;
  calls_.resize(sent_);
  calls_.push_back(std::move(call));
  ++sent_;
}

void LkPaintMemo::end(const Painter& paint) {
  // The GUI's painter keeps the shapes with the glyphs they were laid out from, as it keeps
  // the widgets' looks.
  IGUIPainter& painter = CurrentGUIPainter();
  if (sameAsLast() && painter.replay(shapes_)) return;
  calls_.resize(sent_);
  painter.beginRecording(shapes_);
  for (const Call& call : calls_) paint(call);
  // A recording the renderer could not keep whole is never drawn again.
  painter.endRecording();
}

}  // namespace qil
