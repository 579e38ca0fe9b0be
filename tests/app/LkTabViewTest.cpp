// The TAB view's layout and drawing: string lines and labels, frets per string with their
// mask, muted and hidden cells, column widths, line breaks, cursor and hover, checked on a
// recording canvas after the staff view has stored the measures per line.
#include "view/LkTabView.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LkRecordingCanvas.hpp"
#include "view/LkStaffView.hpp"

namespace qil {
namespace {

class LkTabViewTest : public ::testing::Test {
 protected:
  LkTabViewTest()
      : staff(settings, score, pitches, staffCanvas), tab(settings, score, pitches, canvas) {
    tab.init();
  }

  void makeColumns(int32_t count, uint8_t pitch = 60) {
    score.clear();
    for (int32_t i = 0; i < count; ++i) score.addColumn(pitch, 4, 0, 0);
  }
  // One frame as the application draws it: the staff first.
  void drawFrame() {
    staffCanvas.width = canvas.width;
    staffCanvas.calls.clear();
    canvas.calls.clear();
    staff.draw();
    tab.draw();
  }
  std::vector<std::u16string> frets() const {
    std::vector<std::u16string> found;
    for (const LkDrawCall& c : canvas.of(LkDrawCall::kText)) {
      if (!c.text.empty() && c.text[0] == u'(') found.push_back(c.text);
    }
    return found;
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
  LkRecordingCanvas staffCanvas;
  LkRecordingCanvas canvas;
  LkStaffView staff;
  LkTabView tab;
};

TEST_F(LkTabViewTest, StringsAndOpenStringLabelsBelowTheStaff) {
  drawFrame();
  const char16_t* names[] = {u"E5", u"B4", u"G4", u"D4", u"A3", u"E3"};
  for (int32_t k = 0; k < 6; ++k) {
    const double y = 200 + 20 * k;
    EXPECT_TRUE(hasLine(80, y, 720, y, 2)) << k;
    const auto labels = canvas.texts(names[k]);
    ASSERT_EQ(labels.size(), 1u) << k;
    EXPECT_EQ(labels[0].pos, (Point{50, 190 + 20 * k}));
  }
  EXPECT_TRUE(hasLine(80, 200, 80, 300, 5));
  EXPECT_TRUE(hasLine(720, 200, 720, 300, 5));
  for (double x : {108, 308, 508}) EXPECT_TRUE(hasLine(x, 200, x, 300, 2)) << x;
  // The names come after all of the frame's lines.
  std::string order;
  for (const LkDrawCall& c : canvas.calls) {
    if (c.kind == LkDrawCall::kLine) order += 'l';
    if (c.kind == LkDrawCall::kText && c.text[0] != u'(') order += 'n';
  }
  EXPECT_EQ(order, std::string(11, 'l') + std::string(6, 'n'));
}

TEST_F(LkTabViewTest, WithoutTheStaffTheTabStartsAtTheViewOrigin) {
  settings.drawStaffNotation = false;
  drawFrame();
  EXPECT_EQ(tab.origin, (Point{120, 100}));
  EXPECT_TRUE(hasLine(80, 100, 720, 100, 2));
}

TEST_F(LkTabViewTest, FretsShowOnEveryStringThatCanPlayTheNote) {
  struct Case {
    uint8_t pitch;
    std::vector<std::u16string> frets;
    int32_t firstString;
  } cases[] = {
      {76, {u"(0)", u"(5)", u"(9)", u"(14)", u"(19)", u"(24)"}, 0},
      {64, {u"(2)", u"(7)", u"(12)"}, 3},
      {40, {}, 0},
  };
  for (const Case& c : cases) {
    makeColumns(1, c.pitch);
    score.cursorColumn = -1;
    drawFrame();
    EXPECT_EQ(frets(), c.frets) << int(c.pitch);
    // Each fret sits on its string, masked by a background rectangle of the text's size.
    const auto texts = canvas.of(LkDrawCall::kText);
    size_t n = 0;
    for (const LkDrawCall& t : texts) {
      if (t.text[0] != u'(') continue;
      const int32_t y = 200 + 20 * (c.firstString + static_cast<int32_t>(n)) - 6;
      EXPECT_EQ(t.pos, (Point{110, y})) << int(c.pitch) << " " << n;
      EXPECT_EQ(t.color, settings.paletteColor(1));  // every new cell is muted
      ++n;
    }
    const auto masks = canvas.of(LkDrawCall::kRect);
    ASSERT_EQ(masks.size(), c.frets.size());
    if (!masks.empty()) {
      EXPECT_EQ(masks[0].rect, (Rect{110, 200 + 20 * c.firstString - 6,
                                     static_cast<int32_t>(c.frets[0].size()) * 7, 12}));
      EXPECT_EQ(masks[0].color, settings.paletteColor(5));
    }
  }
}

TEST_F(LkTabViewTest, FretsReachFromZeroToTheHighestPitchOverTheLowestString) {
  // A pitch and a string's tuning are note numbers: a fret is 0 to 127.
  settings.tuning = {127, 126, 118, 27, 0, 60, 60, 60, 60, 60, 60, 60};
  makeColumns(1, 127);
  score.cursorColumn = -1;
  drawFrame();
  EXPECT_EQ(frets(),
            (std::vector<std::u16string>{u"(0)", u"(1)", u"(9)", u"(100)", u"(127)", u"(67)"}));
  makeColumns(1, 0);
  drawFrame();
  EXPECT_EQ(frets(), std::vector<std::u16string>{u"(0)"});
}

TEST_F(LkTabViewTest, ANoteMasksItsCellsBeforeItsLabelsAndALaterNoteMasksThem) {
  // Two notes in one column: the second note's masks cover the first one's labels on the
  // strings both play, and each note's labels come after all of its masks.
  makeColumns(1, 76);
  score.cursorColumn = -1;
  LkNote second = score.columns[0].notes[0];
  second.pitch = 64;
  score.columns.edit()[0].notes.push_back(second);
  drawFrame();
  std::string order;
  for (const LkDrawCall& c : canvas.calls) {
    if (c.kind == LkDrawCall::kRect) order += 'm';
    if (c.kind == LkDrawCall::kText && c.text[0] == u'(') order += 'l';
  }
  EXPECT_EQ(order, "mmmmmmllllllmmmlll");
  // Each label lies on its own mask, in the same order.
  const auto masks = canvas.of(LkDrawCall::kRect);
  const auto labels = frets();
  ASSERT_EQ(masks.size(), 9u);
  size_t n = 0;
  for (const LkDrawCall& t : canvas.of(LkDrawCall::kText)) {
    if (t.text[0] != u'(') continue;
    EXPECT_EQ((Point{masks[n].rect.x, masks[n].rect.y}), t.pos) << n;
    ++n;
  }
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"(0)", u"(5)", u"(9)", u"(14)", u"(19)", u"(24)",
                                                 u"(2)", u"(7)", u"(12)"}));
}

TEST_F(LkTabViewTest, MutedCellsAreDimmedOrHidden) {
  makeColumns(1, 76);
  score.cursorColumn = -1;
  score.columns.edit()[0].cells[2].muted = false;
  drawFrame();
  const auto texts = canvas.texts(u"(9)");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].color, settings.paletteColor(0));
  EXPECT_EQ(canvas.texts(u"(5)")[0].color, settings.paletteColor(1));

  settings.hideMuteTabNote = true;
  drawFrame();
  EXPECT_EQ(frets(), std::vector<std::u16string>{u"(9)"});
  score.columns.edit()[0].cells[2].muted = true;
  drawFrame();
  EXPECT_TRUE(frets().empty());
}

TEST_F(LkTabViewTest, RestsAndBlanksShowNoFretsButKeepTheirWidth) {
  score.clear();
  score.addColumn(76, 4, 0, kNoteRest);
  score.addColumn(76, 4, 0, kNoteBlank);
  score.addColumn(76, 4, 0, kNoteSound);
  score.cursorColumn = -1;
  drawFrame();
  ASSERT_EQ(frets().size(), 6u);
  EXPECT_EQ(canvas.texts(u"(0)")[0].pos.x, 210);
}

TEST_F(LkTabViewTest, ColumnWidthsUseTheMeasureWidth) {
  struct Case {
    int32_t numerator, denominator;
    bool equivalent;
    int32_t length, dots;
    int32_t expected;
  } cases[] = {
      {4, 4, false, 4, 0, 50},  {3, 4, false, 4, 0, 37}, {3, 4, false, 8, 1, 28},
      {4, 4, false, 4, 2, 112}, {4, 4, true, 1, 0, 50},  {3, 4, true, 16, 3, 37},
      {4, 4, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    score.setMeasure(c.numerator, c.denominator);
    settings.equivalentTabNote = c.equivalent;
    LkNote note;
    note.length = c.length;
    note.dots = c.dots;
    EXPECT_EQ(tab.tabNoteWidth(note), c.expected)
        << c.numerator << "/" << c.denominator << " " << c.length << "." << c.dots;
  }
}

TEST_F(LkTabViewTest, EquivalentWidthsBreakLinesApartFromTheStaff) {
  score.clear();
  for (int32_t i = 0; i < 13; ++i) score.addColumn(76, 8, 0, 0);
  settings.equivalentTabNote = true;
  score.cursorColumn = -1;
  drawFrame();
  // The staff fits thirteen eighths (25 each) on its first line; the TAB gives each a quarter
  // of the measure (50), so its column 12 starts the second TAB line one line height lower.
  EXPECT_EQ(score.columns[12].lineIndex, 0);
  const auto opens = canvas.texts(u"(0)");
  ASSERT_EQ(opens.size(), 13u);
  EXPECT_EQ(opens[11].pos, (Point{110 + 11 * 50, 194}));
  EXPECT_EQ(opens[12].pos, (Point{110, 194 + 270}));
  EXPECT_TRUE(hasLine(80, 470, 720, 470, 2));
}

// One TAB layout: with the staff shown or not, the columns of quarter notes, the first column
// of each TAB line, the line height and the scroll that follows the cursor on the last column.
struct TabLinesCase {
  bool staff;
  int32_t columns;
  std::vector<int32_t> lineStarts;
  int32_t lineHeight;
  int32_t scrollY;
};

// The staff view labels the lines the window shows: without the staff, one label per TAB line,
// each 24 pixels above its top string, and none after them.
void ExpectTabLineLabels(const LkRecordingCanvas& staffCanvas, const TabLinesCase& c, int32_t top) {
  const auto labelOf = [](size_t line) {
    const std::string number = std::to_string(line + 1);
    return u"Line:" + std::u16string(number.begin(), number.end());
  };
  for (size_t k = 0; k < c.lineStarts.size(); ++k) {
    const auto labels = staffCanvas.texts(labelOf(k));
    ASSERT_EQ(labels.size(), 1u) << k;
    EXPECT_EQ(labels[0].pos, (Point{48, top + int32_t(k) * c.lineHeight - 24})) << k;
  }
  EXPECT_TRUE(staffCanvas.texts(labelOf(c.lineStarts.size())).empty());
}

// Each column's open-string fret `opens` marks where the column is: 2 pixels into its cell, on
// the top string, whose first line's top is at `top`. Without the staff the columns' line
// indices are the TAB lines' and no column crosses a closing bar.
void ExpectTabColumnsPlaced(const std::vector<LkDrawCall>& opens, const LkScore& score,
                            const TabLinesCase& c, int32_t top) {
  int32_t line = 0;
  for (int32_t i = 0; i < c.columns; ++i) {
    SCOPED_TRACE(i);
    if (size_t(line) + 1 < c.lineStarts.size() && i == c.lineStarts[size_t(line) + 1]) ++line;
    const int32_t first = c.lineStarts[size_t(line)];
    EXPECT_EQ(opens[size_t(i)].pos, (Point{110 + 37 * (i - first), top + line * c.lineHeight - 6}));
    if (c.staff) {
      EXPECT_EQ(score.columns[size_t(i)].lineIndex, i / 12);
    } else {
      EXPECT_EQ(score.columns[size_t(i)].lineIndex, line);
      EXPECT_LE(opens[size_t(i)].pos.x - 2 + 37, 720);
    }
  }
  if (c.staff) {
    EXPECT_GT(opens[16].pos.x - 2 + 37, 720);
  }
}

TEST_F(LkTabViewTest, WithoutTheStaffTheLinesAreTheTabsAndKeepWholeColumns) {
  // At 3/4 a line holds four measures, 600 pixels, and closes at x = 720; a quarter note is 37
  // wide on the TAB and 50 on the staff. The cursor is on the last column, which the view
  // scrolls to.
  const TabLinesCase cases[] = {
      {false, 16, {0}, 155, 0},
      {false, 18, {0, 16}, 155, -155},
      // With the staff shown its lines lead (twelve quarters each) and the TAB keeps its own
      // breaks, its seventeenth column running past the closing bar.
      {true, 18, {0, 17}, 270, -270},
  };
  for (const TabLinesCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.staff ? "staff shown, " : "TAB only, ") << c.columns);
    settings.drawStaffNotation = c.staff;
    score.setMeasure(3, 4);
    makeColumns(c.columns, 76);
    score.sheet = 1;
    score.cursorColumn = c.columns - 1;
    score.followCursor = true;
    score.scrollY = 0;
    drawFrame();
    drawFrame();  // at the scroll the first frame set
    EXPECT_EQ(score.scrollY, c.scrollY);

    const auto opens = canvas.texts(u"(0)");
    ASSERT_EQ(opens.size(), size_t(c.columns));
    const int32_t top = (c.staff ? 200 : 100) + c.scrollY;
    ExpectTabColumnsPlaced(opens, score, c, top);

    // The cursor's column shows below the tab bar.
    std::vector<Rect> cursor;
    for (const LkDrawCall& call : canvas.of(LkDrawCall::kRect)) {
      if (call.color == settings.paletteColor(4)) cursor.push_back(call.rect);
    }
    ASSERT_EQ(cursor.size(), 2u);
    EXPECT_EQ(cursor[0].x, opens.back().pos.x - 2);
    EXPECT_GE(cursor[0].y, 28);
    EXPECT_LE(cursor[0].y + cursor[0].h, 480);
    if (!c.staff) ExpectTabLineLabels(staffCanvas, c, top);
  }
}

TEST_F(LkTabViewTest, CursorAndHoverOnTheTabSheet) {
  makeColumns(3, 76);
  score.sheet = 1;
  score.cursorColumn = 1;
  score.cursorString = 2;
  canvas.mouse = {208, 231};  // column 2, string 2 (y 230..249)
  drawFrame();
  EXPECT_EQ(settings.hoverTabColumn, 2);
  EXPECT_EQ(settings.hoverTabString, 2);
  std::vector<Rect> cursor;
  for (const LkDrawCall& c : canvas.of(LkDrawCall::kRect)) {
    if (c.color == settings.paletteColor(4)) cursor.push_back(c.rect);
  }
  ASSERT_EQ(cursor.size(), 2u);
  EXPECT_EQ(cursor[0], (Rect{158, 190, 50, 120}));
  EXPECT_EQ(cursor[1], (Rect{158, 230, 50, 20}));

  canvas.mouse = {208, 310};
  drawFrame();
  EXPECT_EQ(settings.hoverTabColumn, -1);
  EXPECT_EQ(settings.hoverTabString, -1);

  score.sheet = 0;
  canvas.mouse = {208, 231};
  drawFrame();
  EXPECT_EQ(settings.hoverTabColumn, -1);
}

TEST_F(LkTabViewTest, StringCountIsKeptWithinTheTwelveSlots) {
  makeColumns(1, 90);
  for (int32_t count : {13, 100, 0, -3}) {
    settings.stringCount = count;
    drawFrame();
    EXPECT_GE(tab.stringCount, 1);
    EXPECT_LE(tab.stringCount, 12);
    EXPECT_LE(frets().size(), 12u);
  }
  settings.stringCount = 12;
  drawFrame();
  EXPECT_EQ(frets().size(), 12u);
}

}  // namespace
}  // namespace qil
