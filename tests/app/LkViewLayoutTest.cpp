// The views keep their layout between frames: after every kind of change of the columns or of
// what lays them out, the next frame draws, hovers and stores what views made afresh do; and
// on a long score the hover state and line indices are those a walk over every column finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LkRecordingCanvas.hpp"
#include "model/LkScoreFile.hpp"
#include "support/TestFiles.hpp"
#include "view/LkStaffView.hpp"
#include "view/LkTabView.hpp"

namespace qil {
namespace {

// A score's two views on their canvas, drawn as the application draws a frame.
struct Views {
  Views(LkSettings& settings, LkScore& score, const LkPitchTable& pitches)
      : staff(settings, score, pitches, canvas), tab(settings, score, pitches, canvas) {
    tab.init();
  }
  void drawFrame() {
    canvas.calls.clear();
    staff.draw();
    tab.draw();
  }

  LkRecordingCanvas canvas;
  LkStaffView staff;
  LkTabView tab;
};

// What a frame drew and wrote outside the views.
struct Frame {
  std::vector<LkDrawCall> calls;
  std::vector<int32_t> lineIndices;
  int32_t hoverColumn = 0, hoverTabColumn = 0, hoverTabString = 0;
  bool hoverAppendSlot = false;
  int32_t measuresPerLine = 0, scrollY = 0;
  bool followCursor = false;
};

Frame FrameOf(const Views& views, const LkScore& score, const LkSettings& settings) {
  Frame frame;
  frame.calls = views.canvas.calls;
  for (const LkScoreColumn& column : score.columns) frame.lineIndices.push_back(column.lineIndex);
  frame.hoverColumn = settings.hoverColumn;
  frame.hoverTabColumn = settings.hoverTabColumn;
  frame.hoverTabString = settings.hoverTabString;
  frame.hoverAppendSlot = settings.hoverAppendSlot;
  frame.measuresPerLine = score.measuresPerLine;
  frame.scrollY = score.scrollY;
  frame.followCursor = score.followCursor;
  return frame;
}

// The frame that views made for copies of `score` and `settings` draw first.
Frame FreshFrame(const LkScore& score, const LkSettings& settings,
                 const LkRecordingCanvas& canvas) {
  LkScore scoreCopy = score;
  LkSettings settingsCopy = settings;
  const LkPitchTable pitches;
  Views fresh(settingsCopy, scoreCopy, pitches);
  fresh.canvas.width = canvas.width;
  fresh.canvas.height = canvas.height;
  fresh.canvas.mouse = canvas.mouse;
  fresh.drawFrame();
  return FrameOf(fresh, scoreCopy, settingsCopy);
}

void ExpectSameFrame(const Frame& seen, const Frame& expected) {
  ASSERT_EQ(seen.calls.size(), expected.calls.size());
  for (size_t k = 0; k < seen.calls.size(); ++k) {
    ASSERT_TRUE(LkSameCall(seen.calls[k], expected.calls[k])) << "call " << k;
  }
  EXPECT_EQ(seen.lineIndices, expected.lineIndices);
  EXPECT_EQ(seen.hoverColumn, expected.hoverColumn);
  EXPECT_EQ(seen.hoverAppendSlot, expected.hoverAppendSlot);
  EXPECT_EQ(seen.hoverTabColumn, expected.hoverTabColumn);
  EXPECT_EQ(seen.hoverTabString, expected.hoverTabString);
  EXPECT_EQ(seen.measuresPerLine, expected.measuresPerLine);
  EXPECT_EQ(seen.scrollY, expected.scrollY);
  EXPECT_EQ(seen.followCursor, expected.followCursor);
}

// Columns of mixed lengths, some dotted, over several display lines: at 4/4 and 768 pixels
// wide the first line holds columns 0 to 8, column 8 closing it.
void MakeScore(LkScore& score, int32_t columns, int32_t firstPitch) {
  static const int32_t kLengths[] = {4, 8, 2, 16, 4, 8, 1};
  score.clear();
  for (int32_t i = 0; i < columns; ++i) {
    score.addColumn(static_cast<uint8_t>(firstPitch + i % 20), kLengths[i % 7], i % 3 == 2 ? 1 : 0,
                    i % 11 == 10 ? kNoteRest : kNoteSound);
    score.setStringMute(false, i, i % 6);
  }
  score.playStart = 5;
  score.playEnd = 15;
}

struct Change {
  const char* name;
  std::function<void(LkScore&, LkSettings&, LkRecordingCanvas&)> apply;
};

// Changes of the columns, through the score's operations and through the list itself.
std::vector<Change> ColumnChanges() {
  return {
      {"insert a column", [](LkScore& s, LkSettings&,
                             LkRecordingCanvas&) { s.insertColumnAt(3, 64, 1, 0, kNoteSound); }},
      {"delete a column", [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.deleteColumnAt(2); }},
      {"append a column", [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.appendColumn(); }},
      {"lengthen a note",
       [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.lengthenNote(5, 0); }},
      {"shorten a note", [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.shortenNote(1, 0); }},
      {"add a dot", [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.cycleDots(6, 0); }},
      {"a note's length changed in its column",
       [](LkScore& s, LkSettings&, LkRecordingCanvas&) {
         s.columns.edit()[1].notes[0].length = 1;
       }},
      {"a second note in a column",
       [](LkScore& s, LkSettings&, LkRecordingCanvas&) {
         s.columns.edit()[3].notes.push_back(LkNote{67, 1, kNoteSound, 0});
       }},
      {"insert the play range",
       [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.insertPlayRangeAt(10); }},
      {"paste the play range",
       [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.pastePlayRangeAt(30); }},
      {"clear", [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.clear(); }},
  };
}

// Changes of what lays the columns out, and of what moves the lines without it.
std::vector<Change> LayoutChanges() {
  return {
      {"time signature", [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.setMeasure(3, 4); }},
      {"whole-note width",
       [](LkScore& s, LkSettings&, LkRecordingCanvas&) { s.wholeNoteWidth = 120; }},
      {"window width", [](LkScore&, LkSettings&, LkRecordingCanvas& c) { c.width = 1000; }},
      {"hide the staff",
       [](LkScore&, LkSettings& t, LkRecordingCanvas&) { t.drawStaffNotation = false; }},
      {"equal TAB widths",
       [](LkScore&, LkSettings& t, LkRecordingCanvas&) { t.equivalentTabNote = true; }},
      {"equal TAB widths with the staff hidden",
       [](LkScore&, LkSettings& t, LkRecordingCanvas&) {
         t.equivalentTabNote = true;
         t.drawStaffNotation = false;
       }},
      {"more strings", [](LkScore&, LkSettings& t, LkRecordingCanvas&) { t.stringCount = 9; }},
      {"hide the TAB", [](LkScore&, LkSettings& t, LkRecordingCanvas&) { t.drawTabScore = false; }},
  };
}

// Views that have laid a score out see `change`; their next frames, on each sheet with the
// pointer on the second display line and on the first, the scroll following the cursor far
// down the score, are those of views made afresh.
void ExpectNextFramesAsFresh(const Change& change) {
  SCOPED_TRACE(change.name);
  LkSettings settings;
  LkScore score;
  const LkPitchTable pitches;
  MakeScore(score, 60, 55);
  Views views(settings, score, pitches);
  views.drawFrame();
  change.apply(score, settings, views.canvas);
  const struct {
    int32_t sheet;
    Point mouse;
  } frames[] = {{0, {300, 390}}, {1, {300, 515}}, {0, {460, 120}}};
  for (const auto& f : frames) {
    score.sheet = f.sheet;
    views.canvas.mouse = f.mouse;
    score.cursorColumn = score.columnCount() - 3;
    score.followCursor = true;
    const Frame expected = FreshFrame(score, settings, views.canvas);
    views.drawFrame();
    ExpectSameFrame(FrameOf(views, score, settings), expected);
  }
}

TEST(LkViewLayout, EveryKindOfChangeShowsAtTheNextFrameAsInViewsMadeAfresh) {
  // A score written to a file, for the change that loads it, and one to assign.
  const test::TempDirectory dir("views-layout");
  const String path = FromUTF8(dir.file("loaded.csv"));
  {
    LkScore written;
    MakeScore(written, 45, 50);
    written.setMeasure(3, 4);
    LkSettings settings;
    ASSERT_TRUE(LkScoreFile().writeScoreFile(path, written, settings, LkPitchTable()));
  }
  LkScore other;
  MakeScore(other, 30, 70);
  std::vector<Change> changes = ColumnChanges();
  for (Change& change : LayoutChanges()) changes.push_back(std::move(change));
  changes.push_back({"load a score", [&](LkScore& s, LkSettings& t, LkRecordingCanvas&) {
                       ASSERT_EQ(LkScoreFile().readScoreFile(path, s, t, LkPitchTable()),
                                 LkScoreReadResult::kScore);
                     }});
  changes.push_back(
      {"another score assigned", [&](LkScore& s, LkSettings&, LkRecordingCanvas&) { s = other; }});
  for (const Change& change : changes) ExpectNextFramesAsFresh(change);
}

// Where the columns of a score lie in one view, found by walking every column by the views'
// rules: each column's display line, its offset from the line's start and its width.
struct Walked {
  std::vector<int32_t> line, x, width;
};

Walked Walk(const LkScore& score, bool tabWidths, bool equalWidths, bool wholeColumns,
            int32_t lineWidth) {
  Walked walked;
  const int32_t measure = score.measureWidth();
  const int32_t base = tabWidths ? measure : score.wholeNoteWidth;
  int32_t line = 0, x = 0;
  for (const LkScoreColumn& column : score.columns) {
    int32_t w = 0;
    for (const LkNote& note : column.notes) {
      const bool quarter = tabWidths && equalWidths;
      w = std::max(w, quarter ? measure / 4 : LkNoteWidths::Compute(base, note.length, note.dots));
    }
    if (wholeColumns && x > 0 && x + w > lineWidth) {
      ++line;
      x = 0;
    }
    walked.line.push_back(line);
    walked.x.push_back(x);
    walked.width.push_back(w);
    x += w;
    if (x >= lineWidth) {
      ++line;
      x = 0;
    }
  }
  return walked;
}

struct Hover {
  int32_t column = -1;
  bool slot = false;
  int32_t tabColumn = -1, tabString = -1;
};

// With the default origin (120, 100), staff spacing 12, TAB spacing 20 and column inset 12: a
// staff column's target runs from 12 above its top staff line over 72 rows, a TAB cell 20 rows
// from 10 above its string.
constexpr int32_t kLeft = 120 - 12;

int32_t StaffTop(const LkScore& score, const LkSettings& settings, int32_t line) {
  return 100 + score.scrollY + line * settings.lineHeight() - 12;
}

int32_t TabTop(const LkScore& score, const LkSettings& settings, int32_t line) {
  return (settings.drawStaffNotation ? 200 : 100) + score.scrollY + line * settings.lineHeight() -
         10;
}

Hover HoverOf(const LkScore& score, const LkSettings& settings, const Walked& staff,
              const Walked& tab, const Point& mouse) {
  Hover hover;
  const bool editing = score.mode == LkScoreMode::Editing;
  const size_t count = score.columns.size();
  if (settings.drawStaffNotation && editing && score.sheet == 0 && count > 0) {
    for (size_t i = 0; i < count; ++i) {
      const Rect target{kLeft + staff.x[i], StaffTop(score, settings, staff.line[i]),
                        staff.width[i], 72};
      if (target.contains(mouse)) hover.column = static_cast<int32_t>(i);
    }
    const size_t last = count - 1;
    const Rect slot{kLeft + staff.x[last] + staff.width[last],
                    StaffTop(score, settings, staff.line[last]), score.measureWidth() / 4, 72};
    hover.slot = hover.column == -1 && slot.contains(mouse);
  }
  if (settings.drawTabScore && editing && score.sheet == 1) {
    for (size_t i = 0; i < count; ++i) {
      for (int32_t k = 0; k < settings.stringCount; ++k) {
        const Rect cell{kLeft + tab.x[i], TabTop(score, settings, tab.line[i]) + 20 * k,
                        tab.width[i], 20};
        if (!cell.contains(mouse)) continue;
        hover.tabColumn = static_cast<int32_t>(i);
        hover.tabString = k;
      }
    }
  }
  return hover;
}

// On views that have laid `score` out, whose columns the walk puts where `staff` and `tab`
// say: the pointer on a column's target (the middle
// of its staff rows, or its cell on string 2 of the TAB), after the last column, and between
// two lines; with that line at the top of the window and, the scroll at 0, far below it. The
// hover state is what the walk finds, and a frame that changed nothing leaves the columns
// alone and tests the targets of the pointer's line only.
void ExpectHoverAsWalked(Views& views, LkScore& score, const LkSettings& settings,
                         const Walked& staff, const Walked& tab) {
  const Walked& walked = score.sheet == 0 ? staff : tab;
  const int32_t last = static_cast<int32_t>(walked.line.size()) - 1;
  for (const int32_t target : {0, 777, 31234, last, last + 1, -1}) {
    const size_t i = static_cast<size_t>(std::clamp(target, 0, last));
    const int32_t line = target < 0 ? 40 : walked.line[i];
    const int32_t onLine =
        static_cast<int32_t>(std::count(walked.line.begin(), walked.line.end(), line));
    for (const int32_t scroll : {-line * settings.lineHeight(), 0}) {
      SCOPED_TRACE(::testing::Message() << "target " << target << ", scroll " << scroll);
      score.scrollY = scroll;
      const int32_t rows =
          score.sheet == 0 ? StaffTop(score, settings, line) : TabTop(score, settings, line);
      const int32_t x =
          kLeft + walked.x[i] + (target > last ? walked.width[i] + 5 : walked.width[i] / 2);
      views.canvas.mouse = Point{x, target < 0 ? rows - 15 : rows + (score.sheet == 0 ? 36 : 45)};
      const Hover expected = HoverOf(score, settings, staff, tab, views.canvas.mouse);
      // The pointer is where it was aimed.
      ASSERT_EQ(score.sheet == 0 ? expected.column : expected.tabColumn,
                target >= 0 && target <= last ? target : -1);
      ASSERT_EQ(expected.slot, score.sheet == 0 && target > last);
      const uint64_t revision = score.columns.revision();
      const int64_t tests = views.canvas.rectTests;
      views.drawFrame();
      EXPECT_EQ(settings.hoverColumn, expected.column);
      EXPECT_EQ(settings.hoverAppendSlot, expected.slot);
      EXPECT_EQ(settings.hoverTabColumn, expected.tabColumn);
      EXPECT_EQ(settings.hoverTabString, expected.tabString);
      EXPECT_EQ(score.columns.revision(), revision);
      // Each of the line's columns on each string, and the append slot.
      EXPECT_LE(views.canvas.rectTests - tests,
                onLine * (score.sheet == 0 ? 1 : settings.stringCount) + 1);
    }
  }
}

TEST(LkViewLayout, LongScoreHoverAndLineIndicesAreThoseOfAWalkOverEveryColumn) {
  struct Case {
    const char* name;
    bool staff, tab;
    int32_t sheet;
    bool equalWidths;
    int32_t numerator, denominator;
  } cases[] = {
      {"staff sheet", true, true, 0, false, 4, 4},
      {"TAB sheet", true, true, 1, false, 4, 4},
      {"TAB sheet, equal TAB widths", true, true, 1, true, 4, 4},
      {"TAB sheet at 3/4, where the views break apart", true, true, 1, false, 3, 4},
      {"staff hidden", false, true, 1, false, 3, 4},
      {"staff alone at 6/8", true, false, 0, false, 6, 8},
  };
  LkScore score;
  MakeScore(score, 50000, 48);
  const LkPitchTable pitches;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LkSettings settings;
    settings.drawStaffNotation = c.staff;
    settings.drawTabScore = c.tab;
    settings.equivalentTabNote = c.equalWidths;
    score.setMeasure(c.numerator, c.denominator);
    score.sheet = c.sheet;
    score.scrollY = 0;
    Views views(settings, score, pitches);
    views.canvas.height = 480;
    views.drawFrame();

    const int32_t measure = score.measureWidth();
    const int32_t lineWidth = measure * LkMeasuresPerLine(768, 120, score.rightMargin, measure);
    const Walked tab = Walk(score, true, c.equalWidths, !c.staff, lineWidth);
    const Walked staff = c.staff ? Walk(score, false, false, false, lineWidth) : tab;
    for (size_t i = 0; i < staff.line.size(); ++i) {
      ASSERT_EQ(score.columns[i].lineIndex, staff.line[i]) << i;
    }
    ExpectHoverAsWalked(views, score, settings, staff, tab);
  }
}

}  // namespace
}  // namespace qil
