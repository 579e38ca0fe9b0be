// The message-box component (slot 19): a modal box run on the window thread at the main
// thread's request. show on the main thread (it waits for the answer); run on the window thread.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "text/String.hpp"

namespace qil {

// Style bits and answers of a message box, as the system's message box numbers them.
namespace MessageBoxStyle {
inline constexpr uint32_t Ok = 0x0;
inline constexpr uint32_t OkCancel = 0x1;
inline constexpr uint32_t YesNoCancel = 0x3;
inline constexpr uint32_t YesNo = 0x4;
inline constexpr uint32_t IconError = 0x10;
inline constexpr uint32_t IconQuestion = 0x20;
inline constexpr uint32_t IconWarning = 0x30;
inline constexpr uint32_t IconInformation = 0x40;
}  // namespace MessageBoxStyle

namespace MessageBoxResult {
inline constexpr int32_t Ok = 1;
inline constexpr int32_t Cancel = 2;
inline constexpr int32_t Yes = 6;
inline constexpr int32_t No = 7;
}  // namespace MessageBoxResult

class IQuillonMessageBox : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::MessageBox;

  // Window thread: shows the stored box without an owner; the button's answer code.
  virtual int32_t run() = 0;
  // Main thread: stores the box, has the window thread run it and returns its answer.
  virtual int32_t show(const String& caption, const String& text, uint32_t style) = 0;
};

}  // namespace qil
