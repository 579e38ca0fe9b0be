// Key translation into virtual keys and the key state the window messages leave behind.
// Scancodes are written as USB HID usage numbers, independent of any toolkit's headers.
#include <gtest/gtest.h>

#include "os/window/KeyMap.hpp"
#include "os/window/KeyState.hpp"

namespace qil::os {
namespace {

// A keycode for a key without a character: the scancode with bit 30, as the toolkit does.
constexpr int32_t NoChar(int32_t scancode) {
  // NoChar(88) is 0x40000058, far above 0x10FFFF, the last Unicode character, so such a keycode
  // can't be mistaken for one that types something.
  return scancode | (1 << 30);
}

// One key press and the virtual key expected for it. The name only labels a failure.
struct KeyCase {
  const char* name;
  int32_t scancode;
  // What the layout gives for the key: a lower-case letter or other character, or NoChar when it
  // types nothing. Letters come back as upper-case codes, so 'a' (0x61) is expected as 0x41.
  int32_t keycode;
  // False in every row of kEditorKeys. The keys whose answer depends on it are tested in
  // NumberPadFollowsNumLock.
  bool numLock;
  uint8_t vk;
};

// The keys the editor reads, each with the virtual key it reads it as.
constexpr KeyCase kEditorKeys[] = {
    {"A", 4, 'a', false, 0x41},
    {"Z", 29, 'z', false, 0x5A},
    {"S", 22, 's', false, 0x53},
    {"1", 30, '1', false, 0x31},
    {"9", 38, '9', false, 0x39},
    {"0", 39, '0', false, 0x30},
    {"Return", 40, '\r', false, 0x0D},
    {"KP Enter", 88, NoChar(88), false, 0x0D},
    {"Escape", 41, 27, false, 0x1B},
    {"Backspace", 42, 8, false, 0x08},
    {"Tab", 43, 9, false, 0x09},
    {"Space", 44, ' ', false, 0x20},
    {"Delete", 76, 127, false, 0x2E},
    {"Insert", 73, NoChar(73), false, 0x2D},
    {"Home", 74, NoChar(74), false, 0x24},
    {"End", 77, NoChar(77), false, 0x23},
    {"PageUp", 75, NoChar(75), false, 0x21},
    {"PageDown", 78, NoChar(78), false, 0x22},
    {"Left", 80, NoChar(80), false, 0x25},
    {"Up", 82, NoChar(82), false, 0x26},
    {"Right", 79, NoChar(79), false, 0x27},
    {"Down", 81, NoChar(81), false, 0x28},
    {"PrintScreen", 70, NoChar(70), false, 0x2C},
    {"Pause", 72, NoChar(72), false, 0x13},
    {"CapsLock", 57, NoChar(57), false, 0x14},
    {"ScrollLock", 71, NoChar(71), false, 0x91},
    {"NumLock", 83, NoChar(83), false, 0x90},
    {"F1", 58, NoChar(58), false, 0x70},
    {"F10", 67, NoChar(67), false, 0x79},
    {"F12", 69, NoChar(69), false, 0x7B},
    {"LShift", 225, NoChar(225), false, 0xA0},
    {"RShift", 229, NoChar(229), false, 0xA1},
    {"LCtrl", 224, NoChar(224), false, 0xA2},
    {"RCtrl", 228, NoChar(228), false, 0xA3},
    {"LAlt", 226, NoChar(226), false, 0xA4},
    {"RAlt", 230, NoChar(230), false, 0xA5},
    {"LGUI", 227, NoChar(227), false, 0x5B},
    {"RGUI", 231, NoChar(231), false, 0x5C},
    {"Application", 101, NoChar(101), false, 0x5D},
    {"Semicolon", 51, ';', false, 0xBA},
    {"Equals", 46, '=', false, 0xBB},
    {"Comma", 54, ',', false, 0xBC},
    {"Minus", 45, '-', false, 0xBD},
    {"Period", 55, '.', false, 0xBE},
    {"Slash", 56, '/', false, 0xBF},
    {"Grave", 53, '`', false, 0xC0},
    {"LeftBracket", 47, '[', false, 0xDB},
    {"Backslash", 49, '\\', false, 0xDC},
    {"RightBracket", 48, ']', false, 0xDD},
    {"Apostrophe", 52, '\'', false, 0xDE},
    {"NonUSBackslash", 100, '<', false, 0xE2},
    {"KP Multiply", 85, NoChar(85), false, 0x6A},
    {"KP Plus", 87, NoChar(87), false, 0x6B},
    {"KP Minus", 86, NoChar(86), false, 0x6D},
    {"KP Divide", 84, NoChar(84), false, 0x6F},
    {"AudioNext", 258, NoChar(258), false, 0xB0},
    {"AudioPrev", 259, NoChar(259), false, 0xB1},
    {"AudioStop", 260, NoChar(260), false, 0xB2},
    {"AudioPlay", 261, NoChar(261), false, 0xB3},
    {"Cancel", 155, NoChar(155), false, 0x03},
    {"Clear", 156, NoChar(156), false, 0x0C},
};

// The mapping is not one to one: Return and KP Enter both give 0x0D, so a virtual key can't be
// turned back into a scancode.
TEST(VirtualKeyFromScancode, MapsTheKeysTheEditorReads) {
  for (const KeyCase& c : kEditorKeys) {
    EXPECT_EQ(VirtualKeyFromScancode(c.scancode, c.keycode, c.numLock), c.vk) << c.name;
  }
}

TEST(VirtualKeyFromScancode, LettersFollowTheLayoutDigitsThePosition) {
  // AZERTY: the key in the Q position types 'a', the one in the A position 'q', the one in
  // the semicolon position 'm'; the digit row types symbols but keeps its digit codes.
  EXPECT_EQ(VirtualKeyFromScancode(20, 'a', false), 0x41);
  // Scancode 4 gives 0x41 in kEditorKeys with keycode 'a'; with 'q' it must give 0x51, so a letter
  // keycode outranks the position.
  EXPECT_EQ(VirtualKeyFromScancode(4, 'q', false), 0x51);
  // The same position with ';' gives 0xBA, so the letter check has to win over punctuation
  // positions too.
  EXPECT_EQ(VirtualKeyFromScancode(51, 'm', false), 0x4D);
  // '&' is 0x26, the virtual key of Up in kEditorKeys. Passing the character through would turn a
  // digit key into an arrow.
  EXPECT_EQ(VirtualKeyFromScancode(30, '&', false), 0x31);
  // A layout without Latin letters still reaches the letter codes by position.
  EXPECT_EQ(VirtualKeyFromScancode(7, 0x0432, false), 0x44);
}

// The keycode carries no character here, so the answer rests on scancode and lock state alone.
// With the lock on, 89 to 97 run from 0x61 to 0x69, but 98 is the zero key and falls back to 0x60;
// continuing the run would give 0x6A, which is KP Multiply. With it off, the codes are those of
// the navigation keys, and 93 shares 0x0C with Clear.
TEST(VirtualKeyFromScancode, NumberPadFollowsNumLock) {
  const struct {
    int32_t scancode;
    uint8_t on;
    uint8_t off;
  } cases[] = {
      {89, 0x61, 0x23}, {90, 0x62, 0x28}, {91, 0x63, 0x22}, {92, 0x64, 0x25},
      {93, 0x65, 0x0C}, {94, 0x66, 0x27}, {95, 0x67, 0x24}, {96, 0x68, 0x26},
      {97, 0x69, 0x21}, {98, 0x60, 0x2D}, {99, 0x6E, 0x2E},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VirtualKeyFromScancode(c.scancode, NoChar(c.scancode), true), c.on) << c.scancode;
    EXPECT_EQ(VirtualKeyFromScancode(c.scancode, NoChar(c.scancode), false), c.off) << c.scancode;
  }
}

// Zero means that no virtual key exists. The last case, 511, lies well past 261, the largest
// scancode in kEditorKeys, and must still be answered with zero.
TEST(VirtualKeyFromScancode, UnknownKeysGiveZero) {
  EXPECT_EQ(VirtualKeyFromScancode(0, 0, false), 0);
  EXPECT_EQ(VirtualKeyFromScancode(50, NoChar(50), false), 0);    // non-US hash
  EXPECT_EQ(VirtualKeyFromScancode(104, NoChar(104), false), 0);  // F13
  EXPECT_EQ(VirtualKeyFromScancode(511, NoChar(511), false), 0);
}

// Buttons 4 and 5 move up by one because 0x03 is not a button: kEditorKeys has it as Cancel.
// Numbers outside 1 to 5 give 0.
TEST(VirtualKeyFromButton, RightAndMiddleSwapTheirNumbers) {
  EXPECT_EQ(VirtualKeyFromButton(1), 0x01);
  EXPECT_EQ(VirtualKeyFromButton(2), 0x04);
  EXPECT_EQ(VirtualKeyFromButton(3), 0x02);
  EXPECT_EQ(VirtualKeyFromButton(4), 0x05);
  EXPECT_EQ(VirtualKeyFromButton(5), 0x06);
  EXPECT_EQ(VirtualKeyFromButton(0), 0);
  EXPECT_EQ(VirtualKeyFromButton(6), 0);
}

// The arguments after the virtual key are Alt held, then Ctrl held. Ctrl takes an Alt chord out of
// the system keys.
TEST(IsSystemKey, AltAndF10AndAltChordsAreSystemKeys) {
  // Either Alt key counts by its own code, even while the Alt flag is still false.
  EXPECT_TRUE(IsSystemKey(0xA4, false, false));
  EXPECT_TRUE(IsSystemKey(0xA5, false, false));
  EXPECT_TRUE(IsSystemKey(0x79, false, false));
  EXPECT_TRUE(IsSystemKey(0x41, true, false));
  EXPECT_FALSE(IsSystemKey(0x41, true, true));  // Ctrl+Alt+A is an ordinary key
  EXPECT_FALSE(IsSystemKey(0x41, false, true));
  EXPECT_FALSE(IsSystemKey(0x1B, false, false));
  EXPECT_FALSE(IsSystemKey(0x78, false, false));  // F9
}

// Only keys that type a control character answer with one. Delete gives 0 although its keycode is
// 127, and letters give 0 as well.
TEST(ControlCharacterForKey, TypesWhatWindowsTypes) {
  EXPECT_EQ(ControlCharacterForKey(0x08), 8);
  EXPECT_EQ(ControlCharacterForKey(0x09), 9);
  EXPECT_EQ(ControlCharacterForKey(0x0D), 13);
  EXPECT_EQ(ControlCharacterForKey(0x1B), 27);
  EXPECT_EQ(ControlCharacterForKey(0x2E), 0);
  EXPECT_EQ(ControlCharacterForKey(0x41), 0);
}

// Only the sign of the movement counts, so 3 still gives 120. The second argument reverses the
// direction, and no movement gives 0.
TEST(WheelDelta, OneNotchPerEventWithTheWindowsSign) {
  EXPECT_EQ(WheelDelta(1, false), 120);
  EXPECT_EQ(WheelDelta(3, false), 120);
  EXPECT_EQ(WheelDelta(-1, false), -120);
  EXPECT_EQ(WheelDelta(0, false), 0);
  EXPECT_EQ(WheelDelta(1, true), -120);
  EXPECT_EQ(WheelDelta(-1, true), 120);
}

TEST(Utf8ToUtf16Units, KeepsCharactersBeyondThePlaneAsPairs) {
  EXPECT_EQ(Utf8ToUtf16Units("ab"), (std::vector<char16_t>{u'a', u'b'}));
  EXPECT_EQ(Utf8ToUtf16Units("\xE3\x81\x82"), (std::vector<char16_t>{u'\u3042'}));
  // These four bytes are U+1F3B8. Less 0x10000 that leaves 0xF3B8: the upper bits, 0x3C, make
  // 0xD83C and the lower ten, 0x3B8, make 0xDFB8.
  EXPECT_EQ(Utf8ToUtf16Units("\xF0\x9F\x8E\xB8"), (std::vector<char16_t>{0xD83C, 0xDFB8}));
  EXPECT_TRUE(Utf8ToUtf16Units("").empty());
}

// A broken sequence gives one 0xFFFD however many bytes it has, and decoding resumes at the next
// byte that can start a character.
TEST(Utf8ToUtf16Units, BrokenSequencesBecomeReplacementCharacters) {
  // The literal is split because 'a' is a hex digit and would otherwise be read as part of the
  // \xFF escape.
  EXPECT_EQ(Utf8ToUtf16Units("\xFF"
                             "a"),
            (std::vector<char16_t>{0xFFFD, u'a'}));
  EXPECT_EQ(Utf8ToUtf16Units("\xE3\x81"), (std::vector<char16_t>{0xFFFD}));
  EXPECT_EQ(Utf8ToUtf16Units("\xE3"
                             "a"),
            (std::vector<char16_t>{0xFFFD, u'a'}));
  // Decoded without a check, these two bytes would give 0x2F, a plain slash.
  EXPECT_EQ(Utf8ToUtf16Units("\xC0\xAF"), (std::vector<char16_t>{0xFFFD}));      // overlong
  EXPECT_EQ(Utf8ToUtf16Units("\xED\xA0\x80"), (std::vector<char16_t>{0xFFFD}));  // surrogate
}

// Looks at bit 0x80 only, so a latched press (0x01) does not count as down. Each call makes a copy
// and so uses up the latches: a test that checks latches must call copy itself.
bool Down(const VirtualKeyState& state, uint8_t vk) {
  uint8_t keys[256];
  state.copy(keys);
  return (keys[vk] & 0x80) != 0;
}

// The left key is released first, so the generic code has to be worked out from both sides;
// clearing it on any release would fail while the right key is held.
TEST(VirtualKeyState, GenericModifiersFollowEitherSide) {
  const struct {
    uint8_t left, right, generic;
  } modifiers[] = {{0xA0, 0xA1, 0x10}, {0xA2, 0xA3, 0x11}, {0xA4, 0xA5, 0x12}};
  for (const auto& m : modifiers) {
    VirtualKeyState state;
    state.setDown(m.left, true);
    state.setDown(m.right, true);
    EXPECT_TRUE(Down(state, m.generic));
    state.setDown(m.left, false);
    EXPECT_TRUE(Down(state, m.generic)) << "the right key is still down";
    EXPECT_TRUE(state.isDown(m.generic));
    state.setDown(m.right, false);
    EXPECT_FALSE(Down(state, m.generic));
    // The generic code is derived, never stored from an event.
    state.setDown(m.generic, true);
    EXPECT_FALSE(Down(state, m.generic));
  }
}

TEST(VirtualKeyState, FocusLossReleasesKeysButNotButtons) {
  VirtualKeyState state;
  state.setDown(0x41, true);
  state.setDown(0xA2, true);
  state.setDown(0x01, true);
  state.releaseKeys();
  EXPECT_FALSE(Down(state, 0x41));
  // 0x11 was never set directly: it followed left Ctrl, 0xA2, and has to go with it.
  EXPECT_FALSE(Down(state, 0x11));
  EXPECT_TRUE(Down(state, 0x01));
  uint8_t keys[256];
  state.copy(keys);
  int down = 0;
  // Counting over the whole array also catches keys not checked by name, such as 0xA2 itself. Only
  // the button may remain.
  for (uint8_t k : keys) down += k != 0;
  EXPECT_EQ(down, 1);
}

// In a copied entry, 0x80 means down now and 0x01 means pressed since the last copy. The held key
// therefore reads 0x81 first and 0x80 after, while a tapped one reads 0x01 and then 0.
TEST(VirtualKeyState, APressIsLatchedUntilTheNextCopyOnly) {
  VirtualKeyState state;
  state.setDown(0x41, true);  // a tap between two copies
  state.setDown(0x41, false);
  state.setDown(0xA0, true);  // left Shift, tapped: the generic Shift is latched with it
  state.setDown(0xA0, false);
  state.setDown(0x42, true);  // held
  state.setDown(0x01, true);  // a click
  state.setDown(0x01, false);
  state.setDown(0x43, false);  // a release alone latches nothing
  const struct {
    uint8_t vk, first, second;
  } expected[] = {{0x41, 0x01, 0},    {0xA0, 0x01, 0}, {0x10, 0x01, 0},
                  {0x42, 0x81, 0x80}, {0x01, 0x01, 0}, {0x43, 0, 0}};
  uint8_t first[256];
  uint8_t second[256];
  // Both copies are taken before anything is compared, with no event between them, so any
  // difference comes from the first copy clearing the latches.
  state.copy(first);
  state.copy(second);
  for (const auto& e : expected) {
    EXPECT_EQ(first[e.vk], e.first) << int(e.vk);
    EXPECT_EQ(second[e.vk], e.second) << int(e.vk);
  }
}

// Everything is already up when releaseKeys runs, so only the latches are left for it to act on.
TEST(VirtualKeyState, FocusLossDropsLatchedKeysButNotButtons) {
  VirtualKeyState state;
  state.setDown(0x41, true);
  state.setDown(0x41, false);
  state.setDown(0x01, true);
  state.setDown(0x01, false);
  state.releaseKeys();
  uint8_t keys[256];
  // Down would mask off the 0x01 bit, so the raw bytes are compared, from a single copy.
  state.copy(keys);
  EXPECT_EQ(keys[0x41], 0);
  EXPECT_EQ(keys[0x01], 0x01);
}

}  // namespace
}  // namespace qil::os
