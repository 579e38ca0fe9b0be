// The application utility (slot 49): an on-screen debug console. Printed text scrolls at the
// window's top-left corner, and single texts can be placed anywhere for one frame. The frame
// loop draws it after the GUI and the cursor. Main thread only.
#pragma once

#include "base/Component.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IQuillonApplicationUtility : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::ApplicationUtility;

  // Queues one text for the next draw only; `centred` puts its centre at `position`.
  virtual void putText(const String& text, const Vec2& position, bool centred) = 0;
  // Appends to the console: a line feed ends a line, and so does reaching the window's width
  // limit (client width / 16 units, at least 10). The last 100 lines are kept.
  virtual void print(const String& text) = 0;
  // Draws the queued texts and the newest console lines that fit, then forgets the queue.
  virtual void draw() = 0;
  virtual void clearPrint() = 0;
};

}  // namespace qil
