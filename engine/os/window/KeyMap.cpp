// Key, button, wheel and text translation from SDL's numbering to the Windows one.
#include "os/window/KeyMap.hpp"

#include <SDL2/SDL_keycode.h>   // SDLK_a .. SDLK_z
#include <SDL2/SDL_scancode.h>  // SDL_SCANCODE_* (USB HID usage numbers)

#include "os/codepage/Surrogates.hpp"

namespace qil::os {
namespace {

// One row of the fixed-key table below. VirtualKeyFromScancode scans the rows in order and returns
// the first match, so a scancode should appear once; several scancodes may share a vk, as both
// Enter keys share 0x0D.
struct ScancodeEntry {
  int32_t scancode;
  uint8_t vk;
};

// Keys that mean the same on every layout, and the punctuation keys by their US position
// (Windows names those VK_OEM_* by position too).
constexpr ScancodeEntry kPositionKeys[] = {
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_ESCAPE, 0x1B},       {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},          {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_LSHIFT, kVkLShift},  {SDL_SCANCODE_RSHIFT, kVkRShift},
    {SDL_SCANCODE_LCTRL, kVkLControl}, {SDL_SCANCODE_RCTRL, kVkRControl},
    {SDL_SCANCODE_LALT, kVkLMenu},     {SDL_SCANCODE_RALT, kVkRMenu},
    {SDL_SCANCODE_LGUI, 0x5B},         {SDL_SCANCODE_RGUI, 0x5C},
    {SDL_SCANCODE_APPLICATION, 0x5D},  {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_PAGEDOWN, 0x22},     {SDL_SCANCODE_END, 0x23},
    {SDL_SCANCODE_HOME, 0x24},         {SDL_SCANCODE_LEFT, 0x25},
    {SDL_SCANCODE_UP, 0x26},           {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_DOWN, 0x28},         {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_DELETE, 0x2E},       {SDL_SCANCODE_PRINTSCREEN, 0x2C},
    {SDL_SCANCODE_PAUSE, 0x13},        {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_SCROLLLOCK, 0x91},   {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_CLEAR, 0x0C},        {SDL_SCANCODE_CANCEL, 0x03},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},  {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_MINUS, 0x6D},     {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_SEMICOLON, 0xBA},    {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},        {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},       {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},        {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {SDL_SCANCODE_AUDIONEXT, 0xB0},    {SDL_SCANCODE_AUDIOPREV, 0xB1},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2},    {SDL_SCANCODE_AUDIOPLAY, 0xB3},
};

// Number pad 1..9, 0 and the decimal point: the digit key with NumLock on, the navigation
// key in its place with NumLock off.
struct KeypadEntry {
  int32_t scancode;
  uint8_t numLockOn;
  uint8_t numLockOff;
};

// Only the keys whose meaning depends on NumLock belong here; the pad's Enter and its operators
// give one code either way and sit in kPositionKeys.
constexpr KeypadEntry kKeypad[] = {
    {SDL_SCANCODE_KP_1, 0x61, 0x23},      {SDL_SCANCODE_KP_2, 0x62, 0x28},
    {SDL_SCANCODE_KP_3, 0x63, 0x22},      {SDL_SCANCODE_KP_4, 0x64, 0x25},
    {SDL_SCANCODE_KP_5, 0x65, 0x0C},      {SDL_SCANCODE_KP_6, 0x66, 0x27},
    {SDL_SCANCODE_KP_7, 0x67, 0x24},      {SDL_SCANCODE_KP_8, 0x68, 0x26},
    {SDL_SCANCODE_KP_9, 0x69, 0x21},      {SDL_SCANCODE_KP_0, 0x60, 0x2D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, 0x2E},
};

}  // namespace

// Tries the layout's letter first, then the contiguous scancode ranges by arithmetic, then the two
// tables. On a French layout the key at the US Q position has keycode 'a', so it gives 'A' (0x41),
// not 'Q'.
uint8_t VirtualKeyFromScancode(int32_t scancode, int32_t keycode, bool numLock) {
  if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<uint8_t>('A' + (keycode - SDLK_a));
  // Reached when the keycode is no Latin letter, as on a Cyrillic layout, so that letter keys
  // still give A to Z by their US position.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return static_cast<uint8_t>('A' + (scancode - SDL_SCANCODE_A));
  }
  // HID usages run 1 to 9 and then 0, while character codes put '0' before '1', so 0 needs its own
  // test.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return static_cast<uint8_t>('1' + (scancode - SDL_SCANCODE_1));
  }
  if (scancode == SDL_SCANCODE_0) return '0';
  // F1 to F12 are contiguous in both numberings: F10 gives 0x70 + 9 = 0x79, the kVkF10 that
  // IsSystemKey tests for. F13 and above fall through to 0.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return static_cast<uint8_t>(0x70 + (scancode - SDL_SCANCODE_F1));
  }
  for (const KeypadEntry& entry : kKeypad) {
    if (entry.scancode == scancode) return numLock ? entry.numLockOn : entry.numLockOff;
  }
  for (const ScancodeEntry& entry : kPositionKeys) {
    if (entry.scancode == scancode) return entry.vk;
  }
  return 0;
}

// The two numberings cross over: middle is button 2 but code 0x04, and right is button 3 but code
// 0x02, so no arithmetic would do.
uint8_t VirtualKeyFromButton(int32_t button) {
  switch (button) {
    case 1:
      return kVkLButton;
    case 2:
      return kVkMButton;
    case 3:
      return kVkRButton;
    case 4:
      return kVkXButton1;
    case 5:
      return kVkXButton2;
    default:
      return 0;
  }
}

bool IsSystemKey(uint8_t vk, bool altDown, bool controlDown) {
  if (vk == kVkMenu || vk == kVkLMenu || vk == kVkRMenu || vk == kVkF10) return true;
  // Control together with Alt counts as an ordinary key because Windows reports AltGr as that
  // pair, and AltGr types characters.
  return altDown && !controlDown;
}

// Takes the translated virtual key, not a scancode, so the number pad's Enter gives 13 as well.
char16_t ControlCharacterForKey(uint8_t vk) {
  switch (vk) {
    case kVkBack:
      return 8;
    case kVkTab:
      return 9;
    case kVkReturn:
      return 13;
    case kVkEscape:
      return 27;
    default:
      return 0;
  }
}

// Only the sign counts: 0.25 and 3.0 both give one full notch of 120.
int32_t WheelDelta(float amount, bool flipped) {
  if (flipped) amount = -amount;
  if (amount > 0) return 120;
  if (amount < 0) return -120;
  return 0;
}

std::vector<char16_t> Utf8ToUtf16Units(std::string_view text) {
  std::vector<char16_t> units;
  // Enough for any input: no sequence yields more units than it has bytes (four bytes give at most
  // two units, a bad byte one).
  units.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    uint32_t code = 0;
    size_t extra = 0;
    // The smallest code point that needs this length; it exposes overlong forms such as C0 80,
    // which decodes to 0, below 0x80.
    uint32_t least = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      extra = 1;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      extra = 2;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07;
      extra = 3;
      least = 0x10000;
    } else {
      // A continuation byte without a lead, or F8 to FF: skip this one byte and resume at the
      // next.
      units.push_back(0xFFFD);
      ++i;
      continue;
    }
    size_t taken = 1;
    bool valid = true;
    // On success taken ends as the full length, extra + 1. On failure it leaves out the offending
    // byte, which is then decoded afresh: E2 82 41 gives U+FFFD and then 'A'.
    for (; taken <= extra; ++taken) {
      if (i + taken >= text.size()) {
        valid = false;
        break;
      }
      const auto next = static_cast<unsigned char>(text[i + taken]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // A complete sequence can still be invalid: too long for its value, above U+10FFFF (F4 90 80
    // 80), or an encoded surrogate (ED A0 80). Each becomes a single U+FFFD.
    if (!valid || code < least || code > 0x10FFFF || IsSurrogate(code)) {
      units.push_back(0xFFFD);
      i += taken;  // the lead and the continuation bytes read so far
      continue;
    }
    // High half first, as UTF-16 requires: U+1F600 becomes D83D DE00.
    if (code >= kFirstPairedCodePoint) {
      units.push_back(HighSurrogateOf(code));
      units.push_back(LowSurrogateOf(code));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    i += taken;
  }
  return units;
}

}  // namespace qil::os
