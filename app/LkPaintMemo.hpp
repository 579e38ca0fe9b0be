// One view's drawing of a frame, kept from frame to frame: the canvas calls it sent and the
// shapes they gave, as the GUI's painter recorded them. A frame that sends the very same calls
// again draws the recorded shapes, without laying its texts out or cutting its curves anew;
// one that sends anything else draws its calls and is kept in place of the last. The calls are
// held until `end`, which draws them (nothing else draws between a view's calls). Main thread
// only, after the engine has started.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/GUIBackend.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class LkPaintMemo {
 public:
  // A canvas call with its arguments; `a` and `b` are a rectangle's corner and size, a line's
  // ends, an ellipse's centre and semi-axes, a circle's centre and (radius, 0), a text's
  // top-left corner.
  struct Call {
    enum class Kind : uint8_t { Rect, Line, Ellipse, Circle, Text };
    Kind kind = Kind::Rect;
    Vec2 a, b;
    double thickness = 0;
    Color color;
    String text;
    friend bool operator==(const Call&, const Call&) = default;
  };
  // Draws one call through the engine.
  using Painter = std::function<void(const Call&)>;

  void begin();
  void add(Call&& call);
  // This frame's calls so far are the last frame's, all of them.
  bool sameAsLast() const { return same_ && sent_ == calls_.size(); }
  // Draws this frame's calls: the recorded shapes again when they are the last frame's calls
  // and the glyphs they were laid out from stay, else each call through `paint`.
  void end(const Painter& paint);

 private:
  Array<Call> calls_;
  // How many of this frame's calls have come so far; while `same_`, they are calls_'s first.
  size_t sent_ = 0;
  bool same_ = true;
  GUIRecording shapes_;
};

}  // namespace qil
