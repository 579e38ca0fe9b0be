// The editor end to end under X: the real executable is started in a scratch working
// directory on an X server of the test's own (Xvfb), driven with xdotool, and judged by its
// caption, its client size, "config.ini", the MIDI messages it sent and the pixels of its
// staff and TAB views (read with xwd and ImageMagick's convert).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DefaultConfigLines.hpp"
#include "system/EditorHarness.hpp"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

using qil::test::Editor;
using qil::test::kStateSeconds;
using qil::test::Picture;
using qil::test::ReadFile;
using qil::test::Rgb;
using qil::test::WriteFile;

// A pixel that must be bright (drawn foreground) or dark (background) on the dark palette.
struct Probe {
  const char* what;
  int x, y;
  bool bright;
};

template <size_t N>
void ExpectProbes(const Picture& picture, const Probe (&probes)[N]) {
  for (const Probe& p : probes) {
    const Rgb c = picture.at(p.x, p.y);
    if (p.bright) {
      EXPECT_GT(c.brightness(), 200) << p.what << " at " << p.x << "," << p.y;
    } else {
      EXPECT_LT(c.brightness(), 60) << p.what << " at " << p.x << "," << p.y;
    }
  }
}

std::string DefaultConfig() {
  std::string text = "\xEF\xBB\xBF";
  for (const char* line : qil::test::kDefaultConfigLines) text += std::string(line) + "\r\n";
  return text;
}

// Keeps the picture beside the test for a look when a check fails, under the test's name so
// that the next test does not write over it.
bool Capture(const Editor& editor, Picture& picture) {
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return editor.capture(picture, std::string(QIL_BINARY_DIR) + "/tests/system/" + test + ".png");
}

TEST(EditorSystem, StartsAt768By480WithItsCaptionAndWritesTheDefaultConfig) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  EXPECT_EQ(editor.title(), qil::test::kEditorCaption);
  EXPECT_THAT(editor.xdotool("getwindowgeometry " + editor.window()),
              HasSubstr("Geometry: 768x480"));
  EXPECT_EQ(ReadFile(editor.file("config.ini")), DefaultConfig());
  // The program change goes out once, before anything else.
  const std::string midi = ReadFile(editor.file("midi.txt"));
  EXPECT_THAT(midi.substr(0, midi.find('\n') + 1), EndsWith(" C0 1A\n")) << midi;

  // Written at start only: a change made now survives the exit.
  WriteFile(editor.file("config.ini"), "edited");
  editor.key("Escape");
  ASSERT_EQ(editor.wait(kStateSeconds), 0) << editor.err();
  EXPECT_EQ(ReadFile(editor.file("config.ini")), "edited");
}

TEST(EditorSystem, ConfigIsReadAndWrittenBackWithValuesKeptInRange) {
  Editor editor({.files = {{"config.ini",
                            "\xEF\xBB\xBF[Menu]\r\nDrawTabScore = TRUE\r\nUnknown = 1\r\n"
                            "[Score]\r\nBPM = 0x78\r\nMeasureNumerator = 3\r\n"
                            "MeasureDenominator = 0\r\n[TabString]\r\nNum = 40\r\n"
                            "Pitch1 = nonsense\r\n"}}});
  ASSERT_TRUE(editor.start());
  const std::string config = ReadFile(editor.file("config.ini"));
  EXPECT_THAT(config, HasSubstr("BPM = 120\r\n"));
  EXPECT_THAT(config, HasSubstr("MeasureNumerator = 3\r\n"));
  EXPECT_THAT(config, HasSubstr("MeasureDenominator = 1\r\n"));
  EXPECT_THAT(config, HasSubstr("Num = 12\r\nPitch1 = G9\r\n"));
  EXPECT_THAT(config, HasSubstr("Pitch12 = C4\r\n"));
  EXPECT_THAT(config, Not(HasSubstr("Unknown")));
  editor.key("Escape");
  EXPECT_EQ(editor.wait(kStateSeconds), 0) << editor.err();
}

// A fret number blanks the string line behind it and draws its digits there: the string's row
// under the text is mostly not line-white, and the text's box holds inked pixels. Without a fret
// the line runs through. The frets of the phrase typed below, on `background`.
void ExpectFretsOfThePhrase(const Picture& picture, const Rgb& background) {
  struct Fret {
    const char* what;
    int column, string;
    bool shown;
  } frets[] = {
      {"E4 on string 0", 0, 0, false},    {"E4 on string 3 (2)", 0, 3, true},
      {"E5 on string 0 (0)", 1, 0, true}, {"E5 on string 5 (24)", 1, 5, true},
      {"C5 on string 0", 2, 0, false},    {"C5 on string 1 (1)", 2, 1, true},
  };
  for (const Fret& f : frets) {
    const int left = 110 + 50 * f.column;
    const int row = 200 + 20 * f.string;
    int lineWhite = 0;
    int inked = 0;
    for (int x = left + 1; x < left + 16; ++x) {
      if (picture.at(x, row).brightness() > 200) ++lineWhite;
      for (int y = row - 5; y <= row + 5; ++y) {
        const int b = picture.at(x, y).brightness();
        if (b > background.brightness() + 30) ++inked;
      }
    }
    if (f.shown) {
      EXPECT_LT(lineWhite, 8) << f.what;
      EXPECT_GT(inked, 8) << f.what;
    } else {
      EXPECT_EQ(lineWhite, 15) << f.what;
    }
  }
}

// Column x positions and staff y positions of the typed phrase (see the views' layout):
// columns 50 pixels apart from x = 120; the staff's top line at y = 100, half a spacing (6)
// per diatonic step; the TAB's strings at y = 200 + 20k.
TEST(EditorSystem, TypedPhraseShowsOnTheStaffAndTheTab) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  // Column 0 E4, column 1 E5, column 2 C5, then the cursor moves on to a copy of C5.
  editor.key("3 Right 0 Right 8 Right");

  Picture picture;
  ASSERT_TRUE(Capture(editor, picture));
  ASSERT_EQ(picture.width(), 768);
  ASSERT_EQ(picture.height(), 480);
  const Rgb background = picture.at(740, 460);
  EXPECT_LT(background.brightness(), 40) << "dark background";

  const Probe probes[] = {
      // Note heads (20 by 12, filled) and the empty places above or below them.
      {"E4 head", 126, 146, true},
      {"no head at C5 in column 0", 126, 116, false},
      {"E5 head", 176, 104, true},
      {"no head at C5 in column 1", 176, 116, false},
      {"C5 head", 226, 116, true},
      {"no head at E5 in column 2", 226, 104, false},
      {"no ledger at C4 in column 0", 132, 160, false},
      // Staff lines and the bar line left of the first column.
      {"top staff line", 90, 100, true},
      {"bar line", 108, 106, true},
      // TAB string lines away from any fret text.
      {"string 0", 90, 200, true},
      {"string 5", 90, 300, true},
  };
  ExpectProbes(picture, probes);

  ExpectFretsOfThePhrase(picture, background);

  editor.key("Escape");
  EXPECT_EQ(editor.wait(kStateSeconds), 0) << editor.err();
}

// The append slot after the last column takes a click; a right-drag up on a column raises
// its note a semitone per 5 pixels and one to the right lengthens it.
TEST(EditorSystem, MouseAppendsAColumnAndARightDragEditsIt) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  // The slot after column 0 (C4) spans x 158..207 over the staff.
  editor.pointTo(180, 120);
  editor.button("mousedown", 1);
  editor.button("mouseup", 1);
  // Column 1 (a copy of C4): 12 pixels up is two semitones (D4), 15 to the right a half note.
  editor.pointTo(180, 120);
  editor.button("mousedown", 3);
  editor.pointTo(180, 114);
  editor.pointTo(180, 108);
  editor.pointTo(195, 108);
  editor.button("mouseup", 3);
  editor.pointTo(700, 440);

  Picture picture;
  ASSERT_TRUE(Capture(editor, picture));
  const Probe probes[] = {
      {"C4 head in column 0", 126, 158, true},
      {"D4 head in column 1", 176, 152, true},
      {"no C4 ledger line in column 1", 184, 160, false},
      // The half note is 100 wide: the play-range end bracket stands at x = 158 + 100.
      {"end bracket after the half note", 258, 190, true},
      {"nothing after column 1", 290, 158, false},
  };
  ExpectProbes(picture, probes);
  editor.key("Escape");
  EXPECT_EQ(editor.wait(kStateSeconds), 0) << editor.err();
}

}  // namespace
