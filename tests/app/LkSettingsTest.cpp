// The settings' defaults, palettes and derived heights.
#include "model/LkSettings.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qil {
namespace {

// Everything is read from one untouched object, so a changed default fails here before it shifts
// the pixel positions the view tests expect.
TEST(LkSettings, StartsWithTheDefaults) {
  const LkSettings settings;
  EXPECT_EQ(settings.optionPanelRequest, 0);
  EXPECT_EQ(settings.saveRequest, 0);
  EXPECT_EQ(settings.openRequest, 0);
  EXPECT_EQ(settings.saveAsRequest, 0);
  EXPECT_EQ(settings.newRequest, 0);
  EXPECT_EQ(settings.screenshotRequest, 0);
  EXPECT_EQ(settings.playRequest, 0);
  EXPECT_EQ(settings.modalLock, 0);
  EXPECT_FALSE(settings.showSelectNoteMenu);
  EXPECT_FALSE(settings.hoverAppendSlot);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(settings.dragAnchor, (Point{0, 0}));
  EXPECT_EQ(settings.stringCount, 6);
  EXPECT_EQ(settings.colorMode, 0);
  EXPECT_TRUE(settings.drawTabScore);
  EXPECT_TRUE(settings.drawStaffNotation);
  EXPECT_FALSE(settings.equivalentTabNote);
  EXPECT_FALSE(settings.hideMuteTabNote);
  // The array has twelve slots although six strings are in use by default; slots 6 to 11 hold 60
  // until the string count is raised.
  const std::array<uint8_t, 12> tuning = {76, 71, 67, 62, 57, 52, 60, 60, 60, 60, 60, 60};
  EXPECT_EQ(settings.tuning, tuning);
  EXPECT_EQ(settings.paletteColor(5), Color(11, 22, 33, 255));
}

TEST(LkSettings, ColorModesSwapPaletteAndBackground) {
  LkSettings settings;
  std::vector<Color> backgrounds;
  // The handler records each color it is given, so the vector's size counts the calls and its
  // order shows which switch made them.
  settings.setBackgroundHandler([&backgrounds](const Color& c) { backgrounds.push_back(c); });
  const Color dark[] = {Color(255, 255, 255, 255), Color(255, 255, 255, 96),
                        Color(255, 255, 255, 255), Color(255, 255, 255, 64),
                        Color(255, 255, 255, 32),  Color(11, 22, 33, 255)};
  const Color white[] = {Color(0, 0, 0, 255), Color(0, 0, 0, 96), Color(0, 0, 0, 255),
                         Color(0, 0, 0, 64),  Color(0, 0, 0, 32), Color(255, 255, 255, 255)};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(settings.paletteColor(i), dark[i]) << i;
  EXPECT_TRUE(backgrounds.empty());  // construction does not touch the window

  settings.setColorMode(true);
  EXPECT_EQ(settings.colorMode, 1);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(settings.paletteColor(i), white[i]) << i;
  // ASSERT stops the test here if no call came, since the next line would index an empty vector.
  ASSERT_EQ(backgrounds.size(), 1u);
  EXPECT_EQ(backgrounds[0], Color(255, 255, 255, 255));

  settings.setColorMode(false);
  EXPECT_EQ(settings.colorMode, 0);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(settings.paletteColor(i), dark[i]) << i;
  ASSERT_EQ(backgrounds.size(), 2u);
  // The handler gets the same color as palette entry 5 of the mode just set.
  EXPECT_EQ(backgrounds[1], Color(11, 22, 33, 255));

  // Indices just outside 0 to 5 on either side give a default Color.
  EXPECT_EQ(settings.paletteColor(6), Color());
  EXPECT_EQ(settings.paletteColor(-1), Color());
}

// With n strings, both views give a line of 20n + 150 and an indicator of 20n + 110, so 6 strings
// make 270 and 230. The TAB alone gives 20n + 35 and 20n + 15. The staff alone ignores n, and with
// neither view the line is 0 but the indicator stays 20.
TEST(LkSettings, HeightsFollowTheViewsShownAndTheStringCount) {
  const struct {
    bool staff, tab;
    int32_t strings, line, indicator;
  } cases[] = {
      {true, true, 6, 270, 230}, {true, true, 12, 390, 350}, {true, true, 1, 170, 130},
      {true, false, 6, 120, 80}, {true, false, 12, 120, 80}, {false, true, 6, 155, 135},
      {false, true, 4, 115, 95}, {false, false, 6, 0, 20},
  };
  for (const auto& c : cases) {
    LkSettings settings;
    settings.drawStaffNotation = c.staff;
    settings.drawTabScore = c.tab;
    settings.stringCount = c.strings;
    // On failure the flags and count print run together: 1012 means staff shown, TAB hidden, 12
    // strings.
    EXPECT_EQ(settings.lineHeight(), c.line) << c.staff << c.tab << c.strings;
    EXPECT_EQ(settings.indicatorHeight(), c.indicator) << c.staff << c.tab << c.strings;
  }
}

}  // namespace
}  // namespace qil
