// What the editor's parts share besides the score: display options, the colour palette, the
// strings and their tuning, the views' hover targets, and the request flags and modal lock
// through which one part asks another to act. One instance lives for the whole process;
// every part reads and writes its fields directly. Main thread only; nothing is locked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "text/ValueTypes.hpp"

namespace qil {

class LkSettings {
 public:
  // Receives the window background whenever the colour mode is applied. The application
  // wires it to the graphics; without one only the palette changes.
  using BackgroundHandler = std::function<void(const Color& background)>;

  static constexpr int32_t kMaxStrings = 12;
  static constexpr size_t kPaletteSize = 6;
  // Palette indices by the role the views give them.
  static constexpr int32_t kPaletteText = 0;
  static constexpr int32_t kPaletteMutedText = 1;    // translucent: muted TAB numbers
  static constexpr int32_t kPaletteLines = 2;        // staff and TAB lines, note heads
  static constexpr int32_t kPaletteStaffCursor = 3;  // more translucent
  static constexpr int32_t kPaletteTabCursor = 4;    // faintest
  static constexpr int32_t kPaletteBackground = 5;

  // The defaults: dark palette (the background is not set), six strings E5 B4 G4 D4 A3 E3.
  LkSettings();

  void setBackgroundHandler(BackgroundHandler handler) { backgroundHandler_ = std::move(handler); }

  void setColorMode(bool white);
  // colorMode 0, light foreground on (11, 22, 33).
  void applyDarkPalette();
  // colorMode 1, black foreground on white.
  void applyWhitePalette();
  // Index 0..5; any other index gives a transparent black.
  Color paletteColor(int32_t index) const;

  // Pixels between display lines: 20 x strings + 150 with both views, 120 staff only,
  // 20 x strings + 35 TAB only, 0 with neither.
  int32_t lineHeight() const;
  // Height of the play-position line and play-range brackets: 20 x strings + 110, 80,
  // 20 x strings + 15, 20.
  int32_t indicatorHeight() const;

  // Request flags: the requester sets 1; the consumer takes exactly 1, resets it to 0 and acts.
  int32_t optionPanelRequest = 0;
  int32_t saveRequest = 0;
  int32_t openRequest = 0;
  int32_t saveAsRequest = 0;
  int32_t newRequest = 0;
  int32_t screenshotRequest = 0;
  int32_t playRequest = 0;
  // Open modal GUI windows; never below 0. While not 0 the editing, file, menu and playing
  // parts ignore input and requests.
  int32_t modalLock = 0;
  bool showSelectNoteMenu = false;
  // Written by the views every draw; -1 for none.
  int32_t hoverColumn = 0;
  int32_t hoverTabColumn = 0;
  int32_t hoverTabString = 0;
  bool hoverAppendSlot = false;
  // Mouse position where the current drag step started.
  Point dragAnchor{0, 0};
  // Strings in use, 1..kMaxStrings.
  int32_t stringCount = 6;
  std::array<Color, kPaletteSize> palette{};
  // 0 dark, 1 white.
  int32_t colorMode = 0;
  bool drawTabScore = true;
  bool drawStaffNotation = true;
  // The TAB view gives every column the same width.
  bool equivalentTabNote = false;
  bool hideMuteTabNote = false;
  // MIDI number of each string, string 1 (the highest) first; slots beyond stringCount stay
  // in memory unused.
  std::array<uint8_t, kMaxStrings> tuning{76, 71, 67, 62, 57, 52, 60, 60, 60, 60, 60, 60};

 private:
  void showBackground(const Color& background) const;

  BackgroundHandler backgroundHandler_;
};

}  // namespace qil
