// Pitch arithmetic and note-name conversions of the editor's pitch table.
#include "model/LkPitchTable.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace qil {
namespace {

// Checks the pitch table's conversions between MIDI numbers, staff steps and text, with lists of
// expected pairs for each direction. Each test builds its own LkPitchTable, so no state passes
// between them. Steps count naturals, seven to an octave. Names write octave -1 as `_1` and start
// it at number 0, so C4 is (4 + 1) * 12 = 60. Two readers take note text and differ on text they
// cannot use: noteNameToNumber answers 127, while parseNoteText has several fallback numbers.
struct TextCase {
  const char16_t* text;
  int32_t expected;
};

// A step is seven per whole octave plus the natural's place within it: 61 is five octaves and 1,
// giving 5 * 7 + 0 = 35, the same as 60.
TEST(LkPitchTable, StepsFollowTheNaturalBelowABlackKey) {
  const LkPitchTable table;
  const struct {
    uint8_t pitch;
    int32_t step;
  } cases[] = {{0, 0},   {1, 0},   {2, 1},   {11, 6},  {12, 7},  {60, 35}, {61, 35},
               {62, 36}, {64, 37}, {65, 38}, {66, 38}, {71, 41}, {127, 74}};
  for (const auto& c : cases) EXPECT_EQ(table.stepOf(c.pitch), c.step) << int(c.pitch);
}

TEST(LkPitchTable, StepsGiveNaturals) {
  const LkPitchTable table;
  const struct {
    int32_t step;
    uint8_t pitch;
  } cases[] = {{0, 0}, {1, 2}, {6, 11}, {7, 12}, {35, 60}, {36, 62}, {41, 71}, {74, 127}};
  for (const auto& c : cases) EXPECT_EQ(table.pitchOfStep(c.step), c.pitch) << c.step;
  // Steps 0 to 74 are those whose naturals fit in 0 to 127. The opposite trip is lossy: 61 goes to
  // step 35, which gives 60.
  for (int32_t step = 0; step < 75; ++step) {
    EXPECT_EQ(table.stepOf(table.pitchOfStep(step)), step);
    EXPECT_EQ(table.accidental(table.pitchOfStep(step)), kAccidentalNatural);
  }
}

TEST(LkPitchTable, SharpOnlyOnBlackKeys) {
  const LkPitchTable table;
  for (int32_t pitch = 0; pitch < 128; ++pitch) {
    const int32_t inOctave = pitch % 12;
    const bool black =
        inOctave == 1 || inOctave == 3 || inOctave == 6 || inOctave == 8 || inOctave == 10;
    EXPECT_EQ(table.accidental(static_cast<uint8_t>(pitch)),
              black ? kAccidentalSharp : kAccidentalNatural)
        << pitch;
  }
  // Literals pin the numeric values, which the comparison with the named constants alone would let
  // drift.
  EXPECT_EQ(table.accidental(61), 0);
  EXPECT_EQ(table.accidental(60), 2);
  EXPECT_EQ(table.accidental(64), 2);
}

// S and F shift by one after the octave is placed, so they can cross its edge: BS3 is 4 * 12 + 11
// + 1 = 60.
TEST(LkPitchTable, NoteNamesReadAsMidiNumbers) {
  const LkPitchTable table;
  const TextCase cases[] = {
      {u"C_1", 0},   {u"C4", 60},  {u"A4", 69},   {u"G9", 127},  {u"E5", 76},  {u"E3", 52},
      {u"CS4", 61},  {u"ES4", 65}, {u"FF4", 64},  {u"BS3", 60},  {u"CF4", 59}, {u"CF0", 11},
      {u"BS_1", 12}, {u"CS_1", 1}, {u"FS9", 126}, {u"GF9", 126}, {u"B8", 119},
  };
  for (const TextCase& c : cases) EXPECT_EQ(table.noteNameToNumber(c.text), c.expected);
}

// 127 is also G9, so the result alone does not tell bad text from that note. Well-formed names out
// of range end here too: CF_1 would be -1, GS9 128.
TEST(LkPitchTable, TextThatIsNoNameReadsAs127) {
  const LkPitchTable table;
  const char16_t* cases[] = {
      u"",    u"c4",  u" C4",  u"C4 ", u"H4",  u"C",    u"CS",    u"C10", u"C-1",
      u"C_2", u"CX4", u"CSS4", u"Db4", u"C_",  u"CF_1", u"GS9",   u"AF9", u"A9",
      u"AS9", u"BF9", u"B9",   u"BS9", u"C４", u"4C",   u"CS_10",
  };
  for (const char16_t* text : cases) {
    EXPECT_EQ(table.noteNameToNumber(text), 127) << String(text).narrow();
  }
}

TEST(LkPitchTable, NumbersAreWrittenWithSharpsOnly) {
  const LkPitchTable table;
  const struct {
    uint8_t number;
    const char16_t* name;
  } cases[] = {{0, u"C_1"},  {1, u"CS_1"}, {11, u"B_1"}, {12, u"C0"},  {59, u"B3"},
               {60, u"C4"},  {61, u"CS4"}, {63, u"DS4"}, {66, u"FS4"}, {68, u"GS4"},
               {70, u"AS4"}, {76, u"E5"},  {127, u"G9"}, {128, u"G9"}, {255, u"G9"}};
  for (const auto& c : cases) EXPECT_EQ(table.noteNumberToName(c.number), c.name);
}

TEST(LkPitchTable, EveryMidiNumberSurvivesARoundTrip) {
  const LkPitchTable table;
  for (int32_t number = 0; number < 128; ++number) {
    const String name = table.noteNumberToName(static_cast<uint8_t>(number));
    EXPECT_EQ(table.noteNameToNumber(name), number) << name.narrow();
    EXPECT_NE(name[1], u'F') << name.narrow();  // never a flat
  }
}

// The two readers are not interchangeable: CF4 is 53 here but 59 in noteNameToNumber, and C_1 is
// 53 rather than 0.
TEST(LkPitchTable, TypedNoteTextFallsBackByWhereItFails) {
  const LkPitchTable table;
  const TextCase cases[] = {
      {u"C4", 60},   {u"CS4", 61},  {u"A9", 127}, {u"B9", 127}, {u"GS9", 127}, {u"AS9", 127},
      {u"BS9", 127}, {u"BS3", 60},  {u"H4", 59},  {u"c4", 59},  {u"CS", 57},   {u"C_", 57},
      {u"H_1", 55},  {u"CX4", 53},  {u"CF4", 53}, {u"C_1", 53}, {u"CSX", 52},  {u"C", 50},
      {u"", 50},     {u"CS_1", 50}, {u"C4 ", 53},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(table.parseNoteText(c.text), c.expected) << String(c.text).narrow();
  }
}

// A non-digit still takes up a decimal place, so "12a" is 120, and values too large stop at
// 2147483647.
TEST(LkPitchTable, DigitTextReadsAsDecimalWithNonDigitsAsZeros) {
  const LkPitchTable table;
  const TextCase cases[] = {
      {u"", 0},
      {u"12", 12},
      {u"12a", 120},
      {u"-5", 5},
      {u"012", 12},
      {u"010", 10},
      {u"08", 8},
      {u"x12", 12},
      {u"abc", 0},
      {u"2147483647", 2147483647},
      {u"99999999999", 2147483647},
      {u" 7", 7},
      {u"１２", 0},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(table.parseDigitsAsInt(c.text), c.expected) << String(c.text).narrow();
  }
}

}  // namespace
}  // namespace qil
