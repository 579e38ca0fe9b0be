// The events that may end the frame loop, as bits of the exit-event word that the window
// thread sets and the main thread takes once per frame.
#pragma once

#include <cstdint>

namespace qil {

namespace ExitEvent {
inline constexpr uint32_t CloseButton = 0x1;  // the window's close button
inline constexpr uint32_t EscapeKey = 0x2;    // Escape went down (reported with AnyKey)
inline constexpr uint32_t LeftClick = 0x4;
inline constexpr uint32_t RightClick = 0x8;
inline constexpr uint32_t Unfocus = 0x10;  // the window lost the keyboard focus
inline constexpr uint32_t AnyKey = 0x20;   // a key with a virtual-key code of 8 or more
// Set by System::Exit; always ends the loop, whatever the mask.
inline constexpr uint32_t ExitRequest = 0x10000000;
}  // namespace ExitEvent

}  // namespace qil
