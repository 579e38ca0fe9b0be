// The error window of the score's loader and saver: a title, a text and OK in the editor's
// message look, shown centred while it holds the editor's modal lock. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/GUI.hpp"
#include "gui/GUIButton.hpp"

namespace qil {

// What the window says and the names its text and OK are found by.
struct LkFileErrorWindow {
  const char16_t* title;
  const char16_t* text;
  const char16_t* textName;
  const char16_t* buttonName;

  // Adds the title, the text and OK to `window` (made with LkMessageWindowStyle) and hides it;
  // its OK button, for dismissOnOK.
  std::shared_ptr<GUIButton> build(GUI& window) const;
  // Shows `window` centred on the editor's window and takes the modal lock.
  void show(GUI& window, int32_t& modalLock) const;
  // When its OK (`ok`) was pressed: hides `window` and gives the lock back.
  void dismissOnOK(GUI& window, const GUIButton& ok, int32_t& modalLock) const;
};

}  // namespace qil
