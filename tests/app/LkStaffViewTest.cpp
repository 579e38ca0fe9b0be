// The staff view's layout and drawing: measures per line, line breaks and line indices, staff
// geometry, note heads, ledger lines, accidentals, dots, rests, cursor, hover, scroll follow,
// play-position line and play-range brackets, checked on a recording canvas.
#include "view/LkStaffView.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "LkRecordingCanvas.hpp"

namespace qil {
namespace {

class LkStaffViewTest : public ::testing::Test {
 protected:
  LkStaffViewTest() : view(settings, score, pitches, canvas) {}

  // `count` quarter notes of `pitch`.
  void makeColumns(int32_t count, uint8_t pitch = 60) {
    score.clear();
    for (int32_t i = 0; i < count; ++i) score.addColumn(pitch, 4, 0, 0);
  }
  void drawFrame() {
    canvas.calls.clear();
    view.draw();
  }
  bool hasLine(double x0, double y0, double x1, double y1, double thickness) const {
    for (const LkDrawCall& c : canvas.of(LkDrawCall::kLine)) {
      if (c.a == Vec2{x0, y0} && c.b == Vec2{x1, y1} && c.thickness == thickness) return true;
    }
    return false;
  }

  LkSettings settings;
  LkScore score;
  LkPitchTable pitches;
  LkRecordingCanvas canvas;
  LkStaffView view;
};

TEST_F(LkStaffViewTest, DefaultLineHasThreeMeasuresAndTheStaffGeometry) {
  drawFrame();
  EXPECT_EQ(score.measuresPerLine, 3);
  const auto labels = canvas.texts(u"Line:1");
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].pos, (Point{48, 76}));
  EXPECT_EQ(labels[0].color, settings.paletteColor(0));
  for (double y : {100, 112, 124, 136, 148}) EXPECT_TRUE(hasLine(60, y, 720, y, 2)) << y;
  EXPECT_TRUE(hasLine(60, 100, 60, 148, 5));
  EXPECT_TRUE(hasLine(720, 100, 720, 148, 5));
  for (double x : {108, 308, 508}) EXPECT_TRUE(hasLine(x, 100, x, 148, 2)) << x;
}

TEST_F(LkStaffViewTest, TwelveQuartersFillALineAndTheThirteenthStartsTheNext) {
  makeColumns(13);
  drawFrame();
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(score.columns[i].lineIndex, 0) << i;
  EXPECT_EQ(score.columns[12].lineIndex, 1);
  // 6 strings, both views: 6 x 20 + 150 = 270 between lines.
  const auto labels = canvas.texts(u"Line:2");
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].pos, (Point{48, 346}));
  EXPECT_TRUE(hasLine(60, 370, 720, 370, 2));
  // Column 12's head sits at the second line's start.
  const auto heads = canvas.of(LkDrawCall::kEllipse);
  ASSERT_EQ(heads.size(), 13u);
  EXPECT_EQ(heads[11].a.x, 120 + 11 * 50);
  EXPECT_EQ(heads[12].a, (Vec2{120, 370 + 60}));
}

TEST_F(LkStaffViewTest, MeasuresPerLineFollowTheWindowAndTheTimeSignature) {
  struct Case {
    int32_t width, numerator, denominator, expected;
  } cases[] = {
      {768, 4, 4, 3}, {1000, 4, 4, 4}, {768, 3, 4, 4}, {768, 6, 8, 4},
      {329, 4, 4, 0}, {330, 4, 4, 1},  {0, 4, 4, 0},   {768, 1, 200, 638},
  };
  for (const Case& c : cases) {
    canvas.width = c.width;
    score.setMeasure(c.numerator, c.denominator);
    drawFrame();
    EXPECT_EQ(score.measuresPerLine, c.expected)
        << c.width << " " << c.numerator << "/" << c.denominator;
  }
  EXPECT_EQ(LkMeasuresPerLine(768, 120, 10, 0), 0);
  EXPECT_EQ(LkMeasuresPerLine(768, 120, 10, -5), 0);
}

TEST_F(LkStaffViewTest, NarrowWindowPutsEveryColumnOnALineOfItsOwn) {
  canvas.width = 300;
  makeColumns(3);
  drawFrame();
  EXPECT_EQ(score.measuresPerLine, 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(score.columns[i].lineIndex, i);
  // Staff lines stop at the line's start; no bar lines.
  EXPECT_TRUE(hasLine(60, 100, 120, 100, 2));
  EXPECT_FALSE(hasLine(108, 100, 108, 148, 2));
  EXPECT_EQ(canvas.texts(u"Line:4").size(), 1u);
}

TEST_F(LkStaffViewTest, NoteWidthsFollowLengthAndDots) {
  struct Case {
    int32_t length, dots, expected;
  } cases[] = {{4, 0, 50},  {4, 1, 75},  {4, 2, 112}, {4, 3, 168},  {8, 0, 25},
               {1, 0, 200}, {3, 1, 100}, {0, 0, 0},   {-4, 0, 0},   {1 << 30, 0, 0},
               {64, 0, 3},  {65, 0, 3},  {4, 4, 253}, {2, -1, 100}, {-2147483647 - 1, 0, 0}};
  for (const Case& c : cases) {
    LkNote note;
    note.length = c.length;
    note.dots = c.dots;
    EXPECT_EQ(view.noteWidth(note), c.expected) << c.length << " " << c.dots;
  }
}

TEST_F(LkStaffViewTest, LayoutFollowsAChangedWholeNoteWidthAtTheNextFrame) {
  // 200 per whole note: 3 measures of 200 and quarters 50 wide, 12 to a line. At 100: 6
  // measures of 100 and quarters 25 wide, 24 to a line.
  makeColumns(30);
  drawFrame();
  EXPECT_EQ(score.columns[12].lineIndex, 1);
  EXPECT_EQ(score.columns[24].lineIndex, 2);
  score.wholeNoteWidth = 100;
  drawFrame();
  EXPECT_EQ(score.measuresPerLine, 6);
  EXPECT_EQ(score.columns[23].lineIndex, 0);
  EXPECT_EQ(score.columns[24].lineIndex, 1);
  LkNote quarter;
  EXPECT_EQ(view.noteWidth(quarter), 25);
}

TEST_F(LkStaffViewTest, NoteHeadsSitOnTheirStepsWithLedgerLinesOnlyThroughOddOuterSteps) {
  struct Case {
    uint8_t pitch;
    int32_t y;
    bool ledger;
    bool sharp;
  } cases[] = {
      {60, 160, true, false},   // C4: one spacing below the bottom line
      {62, 154, false, false},  // D4: just below
      {64, 148, false, false},  // E4: bottom line
      {77, 100, false, false},  // F5: top line
      {79, 94, false, false},   // G5: just above
      {81, 88, true, false},    // A5: one spacing above
      {84, 76, true, false},    // C6
      {68, 136, false, true},   // G#4 in the G4 place
      {57, 172, true, false},   // A3: step 33
      {55, 178, false, false},  // G3: step 32, a space
  };
  for (const Case& c : cases) {
    makeColumns(1, c.pitch);
    drawFrame();
    const auto heads = canvas.of(LkDrawCall::kEllipse);
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].a, (Vec2{120, double(c.y)})) << int(c.pitch);
    EXPECT_EQ(heads[0].b, (Vec2{10, 6}));
    EXPECT_EQ(heads[0].color, settings.paletteColor(2));
    EXPECT_EQ(hasLine(102, c.y, 138, c.y, 2), c.ledger) << int(c.pitch);
    const auto sharps = canvas.texts(u"#");
    ASSERT_EQ(sharps.size(), c.sharp ? 1u : 0u) << int(c.pitch);
    if (c.sharp) {
      EXPECT_EQ(sharps[0].pos, (Point{112, c.y - 10}));
      EXPECT_EQ(sharps[0].color, settings.paletteColor(5));
    }
  }
}

TEST_F(LkStaffViewTest, DotsAreBackgroundCirclesInsideTheHead) {
  score.clear();
  score.addColumn(64, 4, 2, 0);
  drawFrame();
  const auto dots = canvas.of(LkDrawCall::kCircle);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0].a, (Vec2{122, 149}));
  EXPECT_EQ(dots[1].a, (Vec2{125, 149}));
  EXPECT_EQ(dots[0].b.x, 1);
  EXPECT_EQ(dots[0].color, settings.paletteColor(5));
}

TEST_F(LkStaffViewTest, RestIsABarAndBlankTheSameBarHollow) {
  score.clear();
  score.addColumn(60, 4, 0, kNoteRest);
  score.addColumn(60, 4, 0, kNoteBlank);
  score.cursorColumn = -1;
  score.playStart = score.playEnd = -5;
  drawFrame();
  EXPECT_TRUE(canvas.of(LkDrawCall::kEllipse).empty());
  const auto rects = canvas.of(LkDrawCall::kRect);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].rect, (Rect{108, 118, 24, 12}));
  EXPECT_EQ(rects[0].color, settings.paletteColor(0));
  EXPECT_EQ(rects[1].rect, (Rect{158, 118, 24, 12}));
  EXPECT_EQ(rects[2].rect, (Rect{159, 119, 22, 10}));
  EXPECT_EQ(rects[2].color, settings.paletteColor(5));
}

TEST_F(LkStaffViewTest, CursorCoversTheColumnFromAboveToBelowTheStaff) {
  makeColumns(3);
  score.cursorColumn = 1;
  drawFrame();
  const auto rects = canvas.of(LkDrawCall::kRect);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].rect, (Rect{158, 88, 50, 72}));
  EXPECT_EQ(rects[0].color, settings.paletteColor(3));

  score.sheet = 1;
  drawFrame();
  EXPECT_TRUE(canvas.of(LkDrawCall::kRect).empty());
}

TEST_F(LkStaffViewTest, HoverFindsTheColumnOrTheAppendSlotAfterTheLast) {
  makeColumns(3);
  score.cursorColumn = -1;
  struct Case {
    Point mouse;
    int32_t column;
    bool slot;
  } cases[] = {
      {{108, 88}, 0, false},   {{157, 159}, 0, false}, {{158, 120}, 1, false},
      {{107, 120}, -1, false}, {{150, 87}, -1, false}, {{150, 160}, -1, false},
      {{208, 120}, 2, false},  {{258, 120}, -1, true}, {{307, 159}, -1, true},
      {{308, 120}, -1, false},
  };
  for (const Case& c : cases) {
    canvas.mouse = c.mouse;
    drawFrame();
    EXPECT_EQ(settings.hoverColumn, c.column) << c.mouse.x << "," << c.mouse.y;
    EXPECT_EQ(settings.hoverAppendSlot, c.slot) << c.mouse.x << "," << c.mouse.y;
    EXPECT_EQ(canvas.of(LkDrawCall::kRect).size(), c.slot ? 1u : 0u);
  }
  EXPECT_EQ(view.appendSlotRect, (Rect{258, 88, 50, 72}));
}

// A canvas that cannot tell rows apart, so that the view tests every column's rectangle.
class EveryColumnTestedCanvas : public LkRecordingCanvas {
 public:
  bool mouseOverRows(int32_t, int32_t) const override { return true; }
};

TEST_F(LkStaffViewTest, OnlyThePointersLineTestsItsColumnsAndTheHoverStaysTheSame) {
  // Three display lines (12, 12 and 6 columns, the append slot after the last) at 270-pixel
  // steps; hover rows 88..159, 358..429 and 628..699.
  makeColumns(30);
  score.cursorColumn = -1;
  EveryColumnTestedCanvas everyCanvas;
  LkStaffView every(settings, score, pitches, everyCanvas);
  // Each side of every line's top and bottom edge and of the column edges at 108 + 50 k, the
  // last column (358..407) and the append slot (408..457) included, and a row between lines.
  const int32_t rows[] = {87,  88,  120, 159, 160, 200, 357, 358,
                          400, 429, 430, 627, 628, 650, 699, 700};
  const int32_t across[] = {107, 108, 157, 158, 357, 358, 407, 408, 457, 458, 707, 708, 757, 758};
  int hovered = 0, slots = 0;
  for (int32_t y : rows) {
    for (int32_t x : across) {
      everyCanvas.mouse = canvas.mouse = {x, y};
      every.draw();
      const int32_t column = settings.hoverColumn;
      const bool slot = settings.hoverAppendSlot;
      const int64_t before = canvas.rectTests;
      drawFrame();
      ASSERT_EQ(settings.hoverColumn, column) << x << "," << y;
      ASSERT_EQ(settings.hoverAppendSlot, slot) << x << "," << y;
      // At most the pointer's line: its columns and the append slot.
      ASSERT_LE(canvas.rectTests - before, 13) << x << "," << y;
      hovered += column >= 0;
      slots += slot;
    }
  }
  EXPECT_GT(hovered, 0);
  EXPECT_GT(slots, 0);
}

TEST_F(LkStaffViewTest, NoHoverWhilePlayingOnTheTabSheetOrWithTheStaffHidden) {
  makeColumns(3);
  canvas.mouse = {158, 120};
  score.mode = LkScoreMode::Playing;
  drawFrame();
  EXPECT_EQ(settings.hoverColumn, -1);
  score.mode = LkScoreMode::Editing;
  score.sheet = 1;
  drawFrame();
  EXPECT_EQ(settings.hoverColumn, -1);
  score.sheet = 0;
  settings.drawStaffNotation = false;
  drawFrame();
  EXPECT_EQ(settings.hoverColumn, -1);
  settings.drawStaffNotation = true;
  drawFrame();
  EXPECT_EQ(settings.hoverColumn, 1);
}

TEST_F(LkStaffViewTest, ScrollFollowsTheCursorOnceAndThePlayColumnEveryFrame) {
  makeColumns(30);
  score.cursorColumn = 25;  // third line
  score.followCursor = true;
  drawFrame();
  EXPECT_EQ(score.scrollY, -540);
  EXPECT_FALSE(score.followCursor);
  score.scrollY = -10;
  drawFrame();
  EXPECT_EQ(score.scrollY, -10);

  score.mode = LkScoreMode::Playing;
  score.playColumn = 13;
  drawFrame();
  EXPECT_EQ(score.scrollY, -270);
  score.scrollY = 0;
  drawFrame();
  EXPECT_EQ(score.scrollY, -270);
}

TEST_F(LkStaffViewTest, PlayLineSweepsTheColumnAsItSounds) {
  makeColumns(2, 64);
  score.mode = LkScoreMode::Playing;
  score.playColumn = 1;
  score.playElapsed = score.playColumnDuration() / 2;
  drawFrame();
  // x = 170 - 12 + 50 / 2; from one spacing above the staff over the indicator height (230).
  EXPECT_TRUE(hasLine(183, 88, 183, 318, 2));
  // No brackets while playing.
  EXPECT_EQ(canvas.of(LkDrawCall::kLine).size(), 5u + 2u + 3u + 1u);
}

TEST_F(LkStaffViewTest, PlayRangeBracketsStandAtTheFirstAndAfterTheLastColumn) {
  makeColumns(5);
  score.playStart = 1;
  score.playEnd = 3;
  drawFrame();
  // Start at column 1 (x = 170): p = (158, 76).
  EXPECT_TRUE(hasLine(158, 76, 158, 306, 2));
  EXPECT_TRUE(hasLine(158, 76, 164, 82, 2));
  EXPECT_TRUE(hasLine(158, 88, 164, 82, 2));
  // End after column 2 (x = 220, width 50): p = (258, 76).
  EXPECT_TRUE(hasLine(258, 76, 258, 306, 2));
  EXPECT_TRUE(hasLine(258, 76, 252, 82, 2));
  EXPECT_TRUE(hasLine(258, 88, 252, 82, 2));

  score.mode = LkScoreMode::PageScreenshots;
  drawFrame();
  EXPECT_FALSE(hasLine(158, 76, 158, 306, 2));
}

TEST_F(LkStaffViewTest, HiddenStaffKeepsTheLayoutAndTheLabels) {
  settings.drawStaffNotation = false;
  makeColumns(13);
  drawFrame();
  EXPECT_EQ(score.columns[12].lineIndex, 1);
  EXPECT_EQ(canvas.of(LkDrawCall::kEllipse).size(), 0u);
  // Only the bracket lines remain; the labels are one TAB line height apart (6 x 20 + 35).
  EXPECT_EQ(canvas.of(LkDrawCall::kLine).size(), 6u);
  ASSERT_EQ(canvas.texts(u"Line:2").size(), 1u);
  EXPECT_EQ(canvas.texts(u"Line:2")[0].pos, (Point{48, 76 + 155}));
}

TEST_F(LkStaffViewTest, HiddenStaffLaysOutTheTabLinesAndPutsThePlayMarksOnTheirColumns) {
  // At 3/4 a TAB quarter is 37 wide and a line 600: sixteen fit, the seventeenth would run past
  // the closing bar and starts the second line (one TAB line height, 155, lower).
  settings.drawStaffNotation = false;
  score.setMeasure(3, 4);
  makeColumns(18);
  score.playStart = 16;
  score.playEnd = 18;
  drawFrame();
  for (int32_t i = 0; i < 18; ++i) EXPECT_EQ(score.columns[i].lineIndex, i < 16 ? 0 : 1) << i;
  ASSERT_EQ(canvas.texts(u"Line:2").size(), 1u);
  EXPECT_EQ(canvas.texts(u"Line:2")[0].pos, (Point{48, 76 + 155}));
  EXPECT_TRUE(canvas.texts(u"Line:3").empty());
  // Start at column 16 (x = 120 on the second line): p = (108, 231); the end after column 17
  // (x = 157, width 37): p = (182, 231); both as tall as the TAB (6 x 20 + 15).
  EXPECT_TRUE(hasLine(108, 231, 108, 366, 2));
  EXPECT_TRUE(hasLine(182, 231, 182, 366, 2));

  score.mode = LkScoreMode::Playing;
  score.playColumn = 17;
  score.playElapsed = score.playColumnDuration() / 2;
  drawFrame();
  EXPECT_EQ(score.scrollY, -155);
  // The line sweeps the TAB column: x = 157 - 12 + 37 / 2, from one spacing above the line.
  EXPECT_TRUE(hasLine(163.5, 243, 163.5, 378, 2));
}

}  // namespace
}  // namespace qil
