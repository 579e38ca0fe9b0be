// The notifier component (slot 18): the one-slot request channel through which the main
// thread asks the window thread to run a message box or a dialog. The channel itself is three
// process-wide atomics; postRequest/getResult on the main thread, getRequest/complete on the
// window thread.
#pragma once

#include <cstdint>
#include "text/Optional.hpp"

#include "base/Component.hpp"

namespace qil {

// What the main thread asks of the window thread.
namespace MainThreadRequest {
inline constexpr int32_t None = 0;
inline constexpr int32_t MessageBox = 1;
inline constexpr int32_t OpenFileDialog = 2;
inline constexpr int32_t SaveFileDialog = 3;
inline constexpr int32_t ColorDialog = 4;
inline constexpr int32_t FolderDialog = 5;
inline constexpr int32_t FontDialog = 6;
}  // namespace MainThreadRequest

class IQuillonNotifier : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Notifier;

  // Main thread: clears the result, stores `code`, then marks it pending.
  virtual void postRequest(int32_t code) = 0;
  // Window thread: the pending code, or 0.
  virtual int32_t getRequest() = 0;
  // Window thread: clears the code, stores `result`, then clears pending.
  virtual void complete(int32_t result) = 0;
  // Main thread: empty while a request is pending, else the last result.
  virtual Optional<int32_t> getResult() = 0;
};

}  // namespace qil
