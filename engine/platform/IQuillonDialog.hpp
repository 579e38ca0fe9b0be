// The dialog component (slot 22): the modal open, save, colour, folder and font dialogs, run
// on the window thread for the main thread through the request channel. The get* operations
// are the main thread's: they store the inputs, post the request and wait; the run*
// operations are the window thread's, called by ServeMainThreadRequest.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

struct FontChoice {
  String name;        // the face name
  int32_t size = 0;   // points
  int32_t style = 0;  // 1 bold, 2 italic
};

class IQuillonDialog : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Dialog;

  // Window thread, at start-up; start-up ignores the answer.
  virtual bool init() = 0;
  virtual void runOpenDialog() = 0;
  // `filter`: description, line feed, pattern, line feed for each type, then one more line
  // feed. None on cancel; else the chosen file's full path.
  virtual Optional<String> getOpenPath(const String& title, const String& filter,
                                       const String& initialDirectory) = 0;
  virtual void runSaveDialog() = 0;
  virtual Optional<String> getSavePath(const String& title, const String& filter,
                                       const String& initialDirectory) = 0;
  virtual void runColorDialog() = 0;
  virtual Optional<Color> getColor() = 0;
  virtual void runFolderDialog() = 0;
  // None on cancel; else the folder's full path, ending in "/".
  virtual Optional<String> getFolderPath(const String& initialDirectory) = 0;
  virtual void runFontDialog() = 0;
  virtual Optional<FontChoice> getFont() = 0;
};

}  // namespace qil
