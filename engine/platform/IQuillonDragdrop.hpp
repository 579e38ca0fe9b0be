// The drag-and-drop component (slot 21): collects the files dropped on the main window. Drops
// arrive on the window thread from the window procedure; the main thread takes them. The
// component owns the waiting paths until they are taken.
#pragma once

#include "base/Component.hpp"
#include "os/window/Window.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IQuillonDragdrop : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Dragdrop;

  // Window thread, at start-up; start-up ignores the answer.
  virtual bool init() = 0;
  virtual bool isAccepting() = 0;
  // Turning drops off also empties the waiting paths.
  virtual void setAccept(bool accept) = 0;
  virtual bool hasItems() = 0;
  // Moves the waiting paths out, oldest drop first.
  virtual Array<String> takeItems() = 0;
  // Where the last drop happened, in client pixels.
  virtual Point getDropPos() = 0;
  // Window thread: the files of one drop.
  virtual void onDropFiles(const os::DroppedFiles& drop) = 0;
  virtual void clear() = 0;
};

}  // namespace qil
