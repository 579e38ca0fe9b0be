// Translation of the window system's keys, buttons, wheel and text into the Windows shapes
// the engine uses: virtual-key codes, wheel deltas, UTF-16 units. Pure functions, any thread.
// Scancodes are USB HID usage numbers; keycodes are the layout's key symbols (a..z lower case).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qil::os {

inline constexpr uint8_t kVkLButton = 0x01;
inline constexpr uint8_t kVkRButton = 0x02;
inline constexpr uint8_t kVkMButton = 0x04;
inline constexpr uint8_t kVkXButton1 = 0x05;
inline constexpr uint8_t kVkXButton2 = 0x06;
inline constexpr uint8_t kVkBack = 0x08;
inline constexpr uint8_t kVkTab = 0x09;
inline constexpr uint8_t kVkReturn = 0x0D;
inline constexpr uint8_t kVkShift = 0x10;
inline constexpr uint8_t kVkControl = 0x11;
inline constexpr uint8_t kVkMenu = 0x12;
inline constexpr uint8_t kVkEscape = 0x1B;
inline constexpr uint8_t kVkF10 = 0x79;
inline constexpr uint8_t kVkLShift = 0xA0;
inline constexpr uint8_t kVkRShift = 0xA1;
inline constexpr uint8_t kVkLControl = 0xA2;
inline constexpr uint8_t kVkRControl = 0xA3;
inline constexpr uint8_t kVkLMenu = 0xA4;
inline constexpr uint8_t kVkRMenu = 0xA5;

// The virtual key of a key event, or 0 for a key the engine does not know. Letters follow
// the layout (by keycode, else by position); digits and punctuation go by position, the
// number pad by NumLock as Windows does (off: the navigation keys, 5 gives Clear).
uint8_t VirtualKeyFromScancode(int32_t scancode, int32_t keycode, bool numLock);

// The virtual key of a mouse button (1 left, 2 middle, 3 right, 4 and 5 the extra buttons);
// 0 for any other.
uint8_t VirtualKeyFromButton(int32_t button);

// True where Windows would send WM_SYSKEYDOWN instead of WM_KEYDOWN: Alt itself, F10, or any
// key pressed while Alt is held and Control is not.
bool IsSystemKey(uint8_t vk, bool altDown, bool controlDown);

// The character Windows types for a key that produces no text event: Backspace 8, Tab 9,
// Enter 13, Escape 27; 0 for every other key.
char16_t ControlCharacterForKey(uint8_t vk);

// The Windows wheel delta of one wheel event: +120 away from the user (or right), -120
// toward the user (or left), 0 for no movement. `flipped` undoes a natural-scrolling flip.
int32_t WheelDelta(float amount, bool flipped);

// UTF-8 text as UTF-16 units; an invalid sequence becomes U+FFFD.
std::vector<char16_t> Utf8ToUtf16Units(std::string_view text);

}  // namespace qil::os
