// The score model's operations: structure, notes, cursor, play range, timing and file identity.
#include "model/LkScore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace qil {
namespace {

// A score of `count` columns with pitches 60, 61, 62 ... (all quarters) and the whole score
// as its play range, as building it column by column gives.
LkScore MakeScore(int32_t count) {
  LkScore score;
  score.clear();
  for (int32_t i = 0; i < count; ++i) score.addColumn(static_cast<uint8_t>(60 + i), 4, 0, 0);
  return score;
}

std::vector<int> Pitches(const LkScore& score) {
  std::vector<int> pitches;
  for (const LkScoreColumn& column : score.columns) pitches.push_back(column.notes[0].pitch);
  return pitches;
}

void ExpectAllMuted(const LkScoreColumn& column) {
  ASSERT_EQ(column.cells.size(), 12u);
  for (const LkTabCell& cell : column.cells) {
    EXPECT_TRUE(cell.muted);
    EXPECT_EQ(cell.refScoreNum, 0);
  }
}

// Columns of the usual twelve cells and of more or fewer, copied and moved: every copy owns its
// cells, and a moved column keeps them.
TEST(LkScore, CellsOfAnyCountAreCopiedAndMovedWithTheirColumn) {
  for (const int32_t count : {0, 1, 12, 13, 40}) {
    LkScore score;
    score.cellsPerColumn = count;
    score.clear();
    score.addColumn(60, 4, 0, kNoteSound);
    score.addColumn(62, 4, 0, kNoteSound);
    ASSERT_EQ(score.columns[1].cells.size(), static_cast<size_t>(count)) << count;
    if (count > 0) score.setStringMute(false, 1, count - 1);
    LkScoreColumn copy = score.columns[1];
    if (count > 0) copy.cells[static_cast<size_t>(count - 1)].muted = true;
    // Growing the list moves every column.
    for (int i = 0; i < 100; ++i) score.addColumn(64, 4, 0, kNoteSound);
    const LkScoreColumn& moved = score.columns[1];
    ASSERT_EQ(moved.cells.size(), static_cast<size_t>(count)) << count;
    for (int32_t z = 0; z < count; ++z) {
      EXPECT_EQ(moved.cells[static_cast<size_t>(z)].muted, z != count - 1) << count << " " << z;
      EXPECT_TRUE(copy.cells[static_cast<size_t>(z)].muted) << count << " " << z;
    }
    copy = moved;
    LkScoreColumn taken = std::move(copy);
    ASSERT_EQ(taken.cells.size(), static_cast<size_t>(count));
    if (count > 0) {
      EXPECT_FALSE(taken.cells[static_cast<size_t>(count - 1)].muted);
    }
    EXPECT_EQ(taken.notes[0].pitch, 62);
  }
}

// Cell lists assigned over lists of another count, kept in the list or in a block of their own
// on either side: the target holds the source's cells, each with its reference and mute.
TEST(LkScore, CellListsAssignedOverOthersTakeTheirCells) {
  const auto make = [](size_t count, int32_t base) {
    LkCellList cells;
    cells.assign(count, LkTabCell{});
    for (size_t z = 0; z < count; ++z) {
      cells[z].refScoreNum = base + static_cast<int32_t>(z);
      cells[z].muted = z % 2 == 0;
    }
    return cells;
  };
  const auto same = [](const LkCellList& cells, size_t count, int32_t base) {
    if (cells.size() != count) return false;
    for (size_t z = 0; z < count; ++z) {
      if (cells[z].refScoreNum != base + static_cast<int32_t>(z) ||
          cells[z].muted != (z % 2 == 0)) {
        return false;
      }
    }
    return true;
  };
  for (const size_t from : {0u, 3u, 12u, 13u, 30u}) {
    for (const size_t to : {0u, 3u, 12u, 13u, 30u}) {
      SCOPED_TRACE(::testing::Message() << from << " over " << to);
      const LkCellList source = make(from, 100);
      LkCellList copied = make(to, -50);
      copied = source;
      EXPECT_TRUE(same(copied, from, 100));
      LkCellList moved = make(to, -50);
      LkCellList taken = source;
      moved = std::move(taken);
      EXPECT_TRUE(same(moved, from, 100));
      LkCellList refilled = make(to, -50);
      refilled.assign(from, refilled.empty() ? LkTabCell{} : refilled[0]);
      EXPECT_EQ(refilled.size(), from);
      for (const LkTabCell& cell : refilled) {
        EXPECT_EQ(cell.refScoreNum, to == 0 ? 0 : -50);
        EXPECT_EQ(cell.muted, true);
      }
      EXPECT_TRUE(same(source, from, 100));
    }
  }
}

// The views keep their layout while the columns' revision stays: every operation that can
// change the columns, and every copy or move that gives a list other columns, changes it; an
// operation that only reads them leaves it.
struct RevisionCase {
  const char* name;
  void (*operation)(LkScore&);
  bool changes;
};
const RevisionCase kRevisionCases[] = {
    {"add", [](LkScore& s) { s.addColumn(64, 8, 0, 0); }, true},
    {"append", [](LkScore& s) { s.appendColumn(); }, true},
    {"insert", [](LkScore& s) { s.insertColumn(); }, true},
    {"delete", [](LkScore& s) { s.deleteColumnAt(1); }, true},
    {"insert the play range", [](LkScore& s) { s.insertPlayRangeAt(2); }, true},
    {"paste the play range", [](LkScore& s) { s.pastePlayRangeAt(2); }, true},
    {"clear", [](LkScore& s) { s.clear(); }, true},
    {"raise a pitch", [](LkScore& s) { s.raisePitch(2, 0); }, true},
    {"lower every pitch", [](LkScore& s) { s.lowerAllPitches(); }, true},
    {"set a pitch", [](LkScore& s) { s.setPitch(70, 1, 0); }, true},
    {"lengthen", [](LkScore& s) { s.lengthenNote(1, 0); }, true},
    {"shorten", [](LkScore& s) { s.shortenNote(1, 0); }, true},
    {"dots", [](LkScore& s) { s.cycleDots(1, 0); }, true},
    {"note state", [](LkScore& s) { s.cycleNoteState(1, 0); }, true},
    {"mute", [](LkScore& s) { s.toggleStringMute(1, 3); }, true},
    {"cursor right past the end",
     [](LkScore& s) {
       s.setCursorColumn(3);
       s.moveCursorRight();
     },
     true},
    {"an edit of the list", [](LkScore& s) { s.columns.edit(); }, true},
    {"another score assigned",
     [](LkScore& s) {
       const LkScore other = MakeScore(4);
       s = other;
     },
     true},
    {"another score moved in", [](LkScore& s) { s = MakeScore(4); }, true},
    {"cursor within the score",
     [](LkScore& s) {
       s.moveCursorRight();
       s.moveCursorLeft();
     },
     false},
    {"cursor to the line's end", [](LkScore& s) { s.moveCursorToLineEnd(); }, false},
    {"play position and durations",
     [](LkScore& s) {
       s.advancePlay();
       EXPECT_GT(s.playColumnDuration(), 0);
       EXPECT_EQ(s.playPitch(0), 61);
     },
     false},
    {"time signature", [](LkScore& s) { s.setMeasure(3, 4); }, false},
    {"a copy made", [](LkScore& s) { const LkScore copy = s; }, false},
};

TEST(LkScore, ColumnRevisionChangesWithEveryChangeOfTheColumns) {
  for (const RevisionCase& c : kRevisionCases) {
    LkScore score = MakeScore(4);
    const uint64_t before = score.columns.revision();
    c.operation(score);
    EXPECT_EQ(score.columns.revision() != before, c.changes) << c.name;
  }
  // A score moved from has no columns left: that counts as a change too.
  LkScore from = MakeScore(4);
  const uint64_t before = from.columns.revision();
  const LkScore to = std::move(from);
  EXPECT_NE(from.columns.revision(), before);
  EXPECT_EQ(to.columns.revision(), before);
}

TEST(LkScore, StartsWithOneQuarterC4AndTheDefaults) {
  const LkScore score;
  EXPECT_EQ(score.bpm, 120);
  EXPECT_EQ(score.beatsPerWholeNote, 4);
  EXPECT_EQ(score.wholeNoteWidth, 200);
  EXPECT_EQ(score.wholeNotesPerMinute, 30);
  EXPECT_FLOAT_EQ(score.secondsPerWholeNote, 2.0f);
  EXPECT_EQ(score.measureNumerator, 4);
  EXPECT_EQ(score.measureDenominator, 4);
  EXPECT_EQ(score.viewOrigin.x, 120);
  EXPECT_EQ(score.viewOrigin.y, 100);
  EXPECT_EQ(score.columnInset, 12);
  EXPECT_EQ(score.rightMargin, 10);
  EXPECT_EQ(score.maxDots, 3);
  EXPECT_EQ(score.cellsPerColumn, 12);
  EXPECT_EQ(score.playStart, 0);
  EXPECT_EQ(score.playEnd, 1);
  EXPECT_EQ(score.playColumn, 0);
  EXPECT_EQ(score.cursorColumn, 0);
  EXPECT_EQ(score.mode, LkScoreMode::Editing);
  EXPECT_EQ(score.sheet, 0);
  EXPECT_TRUE(score.title.empty());
  EXPECT_TRUE(score.fileName.empty());
  ASSERT_EQ(score.columns.size(), 1u);
  const LkScoreColumn& column = score.columns[0];
  ASSERT_EQ(column.notes.size(), 1u);
  EXPECT_EQ(column.notes[0].pitch, 60);
  EXPECT_EQ(column.notes[0].length, 4);
  EXPECT_EQ(column.notes[0].dots, 0);
  EXPECT_EQ(column.notes[0].state, kNoteSound);
  EXPECT_EQ(column.length, 4);
  EXPECT_EQ(column.dots, 0);
  EXPECT_EQ(column.lineIndex, 0);
  ExpectAllMuted(column);
}

TEST(LkScore, AddColumnGrowsOnlyARangeThatEndsAtTheScoreEnd) {
  const struct {
    int32_t playStart, playEnd, expectedEnd;
  } cases[] = {{0, 3, 4}, {2, 3, 4}, {0, 2, 2}, {1, 2, 2}, {0, 1, 1}};
  for (const auto& c : cases) {
    LkScore score = MakeScore(3);
    score.playStart = c.playStart;
    score.playEnd = c.playEnd;
    score.addColumn(70, 8, 2, kNoteRest);
    EXPECT_EQ(score.playStart, c.playStart);
    EXPECT_EQ(score.playEnd, c.expectedEnd) << c.playStart << ".." << c.playEnd;
    const LkScoreColumn& added = score.columns.back();
    EXPECT_EQ(added.notes[0].pitch, 70);
    EXPECT_EQ(added.notes[0].length, 8);
    EXPECT_EQ(added.notes[0].dots, 2);
    EXPECT_EQ(added.notes[0].state, kNoteRest);
    EXPECT_EQ(added.length, 8);
    EXPECT_EQ(added.dots, 2);
    ExpectAllMuted(added);
  }
}

TEST(LkScore, ColumnsBuiltAfterClearSpanThePlayRange) {
  const LkScore score = MakeScore(5);
  EXPECT_EQ(score.playStart, 0);
  EXPECT_EQ(score.playEnd, 5);
}

TEST(LkScore, AddColumnKeepsNoteLengthAtLeastOne) {
  for (int32_t length : {0, -4, -2147483647 - 1}) {
    LkScore score = MakeScore(1);
    score.addColumn(60, length, 0, 0);
    EXPECT_EQ(score.columns.back().notes[0].length, 1);
    EXPECT_EQ(score.columns.back().length, 1);
    EXPECT_TRUE(std::isfinite(score.columnDuration(1)));
  }
}

TEST(LkScore, AppendColumnCopiesLastPitchAndLengthWithoutDots) {
  LkScore score = MakeScore(2);
  score.columns.edit()[1].notes[0].pitch = 67;
  score.columns.edit()[1].notes[0].state = kNoteRest;
  score.columns.edit()[1].length = 16;
  score.columns.edit()[1].dots = 2;
  score.columns.edit()[1].cells[3].muted = false;
  score.appendColumn();
  ASSERT_EQ(score.columns.size(), 3u);
  const LkScoreColumn& added = score.columns[2];
  EXPECT_EQ(added.notes[0].pitch, 67);
  EXPECT_EQ(added.notes[0].length, 16);
  EXPECT_EQ(added.length, 16);
  EXPECT_EQ(added.dots, 0);
  EXPECT_EQ(added.notes[0].dots, 0);
  EXPECT_EQ(added.notes[0].state, kNoteSound);
  ExpectAllMuted(added);

  LkScore empty;
  empty.clear();
  empty.appendColumn();
  ASSERT_EQ(empty.columns.size(), 1u);
  EXPECT_EQ(empty.columns[0].notes[0].pitch, 60);
  EXPECT_EQ(empty.columns[0].length, 4);
}

TEST(LkScore, InsertColumnAtShiftsRangeEndsBeyondTheIndex) {
  const struct {
    int32_t index, playStart, playEnd, expectedStart, expectedEnd;
  } cases[] = {
      {0, 1, 3, 2, 4},  // before the range: both ends shift
      {1, 1, 3, 1, 4},  // at the start: the range widens
      {2, 1, 3, 1, 4},  // inside: the range widens
      {3, 1, 3, 1, 3},  // at the end: nothing moves
      {4, 1, 3, 1, 3},  // after the last column
  };
  for (const auto& c : cases) {
    LkScore score = MakeScore(4);
    score.playStart = c.playStart;
    score.playEnd = c.playEnd;
    score.playColumn = 2;
    score.insertColumnAt(c.index, 90, 2, 1, kNoteBlank);
    EXPECT_EQ(score.playStart, c.expectedStart) << c.index;
    EXPECT_EQ(score.playEnd, c.expectedEnd) << c.index;
    EXPECT_EQ(score.playColumn, 2);
    ASSERT_EQ(score.columns.size(), 5u);
    EXPECT_EQ(score.columns[static_cast<size_t>(c.index)].notes[0].pitch, 90);
    EXPECT_EQ(score.columns[static_cast<size_t>(c.index)].dots, 1);
    ExpectAllMuted(score.columns[static_cast<size_t>(c.index)]);
  }
}

TEST(LkScore, InsertColumnCopiesTheCursorNoteAndStaysOnTheNewColumn) {
  LkScore score = MakeScore(3);
  score.cursorColumn = 1;
  score.columns.edit()[1].length = 8;
  score.columns.edit()[1].dots = 3;
  score.insertColumn();
  EXPECT_EQ(Pitches(score), (std::vector<int>{60, 61, 61, 62}));
  EXPECT_EQ(score.cursorColumn, 1);
  EXPECT_EQ(score.columns[1].length, 8);
  EXPECT_EQ(score.columns[1].dots, 0);
  EXPECT_EQ(score.columns[2].dots, 3);
  EXPECT_EQ(score.playEnd, 4);
}

TEST(LkScore, DeleteColumnAtShiftsRangeAndCursor) {
  const struct {
    int32_t index, cursor, playStart, playEnd;
    std::vector<int> pitches;
    int32_t expectedCursor, expectedStart, expectedEnd;
  } cases[] = {
      {0, 0, 0, 4, {61, 62, 63}, 0, 0, 3},  // cursor on column 0 stays on the new column 0
      {2, 2, 0, 4, {60, 61, 63}, 1, 0, 3},
      {1, 3, 2, 4, {60, 62, 63}, 2, 1, 3},  // before the range: both ends shift
      {3, 3, 3, 4, {60, 61, 62}, 2, 3, 3},  // the last column was the play start
      {1, 1, 1, 2, {60, 62, 63}, 0, 1, 1},  // a one-column range inside the score empties
      {3, 0, 0, 2, {60, 61, 62}, 0, 0, 2},  // after the range
  };
  for (const auto& c : cases) {
    LkScore score = MakeScore(4);
    score.cursorColumn = c.cursor;
    score.playStart = c.playStart;
    score.playEnd = c.playEnd;
    score.deleteColumnAt(c.index);
    EXPECT_EQ(Pitches(score), c.pitches) << c.index;
    EXPECT_EQ(score.cursorColumn, c.expectedCursor) << c.index;
    EXPECT_EQ(score.playStart, c.expectedStart) << c.index;
    EXPECT_EQ(score.playEnd, c.expectedEnd) << c.index;
  }
}

TEST(LkScore, DeletingTheOnlyColumnDoesNothing) {
  LkScore score;
  score.deleteColumn();
  ASSERT_EQ(score.columns.size(), 1u);
  EXPECT_EQ(score.playEnd, 1);
  EXPECT_EQ(score.cursorColumn, 0);
}

TEST(LkScore, DeleteColumnRemovesTheCursorColumn) {
  LkScore score = MakeScore(3);
  score.cursorColumn = 1;
  score.deleteColumn();
  EXPECT_EQ(Pitches(score), (std::vector<int>{60, 62}));
  EXPECT_EQ(score.cursorColumn, 0);
}

TEST(LkScore, InsertPlayRangeAtCopiesTheRangeAsItWas) {
  const struct {
    int32_t index, playStart, playEnd;
    std::vector<int> pitches;
  } cases[] = {
      {0, 1, 3, {61, 62, 60, 61, 62, 63}},
      {2, 1, 3, {60, 61, 61, 62, 62, 63}},  // inside the range it copies
      {4, 0, 2, {60, 61, 62, 63, 60, 61}},
      {1, 3, 4, {60, 63, 61, 62, 63}},
  };
  for (const auto& c : cases) {
    LkScore score = MakeScore(4);
    score.playStart = c.playStart;
    score.playEnd = c.playEnd;
    score.cursorColumn = 3;
    score.insertPlayRangeAt(c.index);
    EXPECT_EQ(Pitches(score), c.pitches) << c.index;
    EXPECT_EQ(score.playStart, c.playStart);
    EXPECT_EQ(score.playEnd, c.playEnd);
    EXPECT_EQ(score.cursorColumn, 3);
  }
}

TEST(LkScore, InsertPlayRangeUsesTheCursorAndKeepsCells) {
  LkScore score = MakeScore(3);
  score.playStart = 0;
  score.playEnd = 1;
  score.columns.edit()[0].cells[5].muted = false;
  score.columns.edit()[0].lineIndex = 4;
  score.cursorColumn = 2;
  score.insertPlayRange();
  EXPECT_EQ(Pitches(score), (std::vector<int>{60, 61, 60, 62}));
  EXPECT_FALSE(score.columns[2].cells[5].muted);
  EXPECT_EQ(score.columns[2].lineIndex, 4);
}

TEST(LkScore, PastePlayRangeAtReplacesThenAppends) {
  const struct {
    int32_t index, playStart, playEnd;
    std::vector<int> pitches;
  } cases[] = {
      {0, 2, 4, {62, 63, 62, 63}},
      {1, 0, 2, {60, 60, 61, 63}},          // overlapping: the copies were taken first
      {3, 0, 3, {60, 61, 62, 60, 61, 62}},  // on the last column: all but the first appended
      {4, 1, 2, {60, 61, 62, 63, 61}},
  };
  for (const auto& c : cases) {
    LkScore score = MakeScore(4);
    score.playStart = c.playStart;
    score.playEnd = c.playEnd;
    score.pastePlayRangeAt(c.index);
    EXPECT_EQ(Pitches(score), c.pitches) << c.index;
    EXPECT_EQ(score.playStart, c.playStart);
    EXPECT_EQ(score.playEnd, c.playEnd);
  }
}

TEST(LkScore, PastePlayRangeTakesTheCopysCellsLengthDotsAndLine) {
  LkScore score = MakeScore(3);
  score.playStart = 0;
  score.playEnd = 1;
  LkScoreColumn& source = score.columns.edit()[0];
  source.notes[0].length = 16;
  source.length = 16;
  source.dots = 2;
  source.lineIndex = 7;
  source.cells[0].muted = false;
  score.cursorColumn = 2;
  score.pastePlayRange();
  const LkScoreColumn& pasted = score.columns[2];
  EXPECT_EQ(pasted.notes[0].pitch, 60);
  EXPECT_EQ(pasted.notes[0].length, 16);
  EXPECT_EQ(pasted.length, 16);
  EXPECT_EQ(pasted.dots, 2);
  EXPECT_EQ(pasted.lineIndex, 7);
  EXPECT_FALSE(pasted.cells[0].muted);
  EXPECT_EQ(score.columns.size(), 3u);
}

TEST(LkScore, ClearResetsPositionsAndKeepsTempoMeasureAndIdentity) {
  LkScore score = MakeScore(4);
  score.setBpm(90);
  score.setMeasure(3, 8);
  score.mode = LkScoreMode::Playing;
  score.setTitle(u"Stavelark ver1.02");
  score.setFilePath(u"/tmp/song.csv");
  score.cursorColumn = 3;
  score.cursorString = 5;
  score.playStart = 1;
  score.playEnd = 3;
  score.playColumn = 2;
  score.playElapsed = 0.25f;
  score.sheet = 1;
  score.scrollY = -300;
  score.clear();
  EXPECT_TRUE(score.columns.empty());
  EXPECT_EQ(score.cursorColumn, 0);
  EXPECT_EQ(score.cursorString, 0);
  EXPECT_EQ(score.playStart, 0);
  EXPECT_EQ(score.playEnd, 1);
  EXPECT_EQ(score.playColumn, 0);
  EXPECT_EQ(score.playElapsed, 0.0f);
  EXPECT_EQ(score.sheet, 0);
  EXPECT_EQ(score.scrollY, 0);
  EXPECT_EQ(score.bpm, 90);
  EXPECT_EQ(score.measureNumerator, 3);
  EXPECT_EQ(score.measureDenominator, 8);
  EXPECT_EQ(score.mode, LkScoreMode::Playing);
  EXPECT_EQ(score.title, u"Stavelark ver1.02");
  EXPECT_EQ(score.fileName, u"song.csv");
  EXPECT_EQ(score.filePath, u"/tmp/song.csv");
  score.addColumn(60, 4, 0, 0);
  EXPECT_EQ(score.playEnd, 1);
}

TEST(LkScore, SemitoneMovesClampTo0And127) {
  const struct {
    int pitch, raised, lowered;
  } cases[] = {{60, 61, 59}, {0, 1, 0}, {127, 127, 126}, {1, 2, 0}};
  for (const auto& c : cases) {
    LkScore score;
    score.setPitch(static_cast<uint8_t>(c.pitch));
    score.raisePitch();
    EXPECT_EQ(score.columns[0].notes[0].pitch, c.raised) << c.pitch;
    score.setPitch(static_cast<uint8_t>(c.pitch));
    score.lowerPitch();
    EXPECT_EQ(score.columns[0].notes[0].pitch, c.lowered) << c.pitch;
  }
}

TEST(LkScore, StepMovesLandOnNaturals) {
  const struct {
    int pitch, raised, lowered;
  } cases[] = {{60, 62, 59}, {61, 62, 59}, {64, 65, 62}, {65, 67, 64},    {66, 67, 64},
               {71, 72, 69}, {0, 2, 0},    {1, 2, 0},    {127, 127, 125}, {126, 127, 124}};
  for (const auto& c : cases) {
    LkScore score;
    score.setPitch(static_cast<uint8_t>(c.pitch));
    score.raisePitchStep();
    EXPECT_EQ(score.columns[0].notes[0].pitch, c.raised) << c.pitch;
    score.setPitch(static_cast<uint8_t>(c.pitch));
    score.lowerPitchStep();
    EXPECT_EQ(score.columns[0].notes[0].pitch, c.lowered) << c.pitch;
  }
}

TEST(LkScore, PitchMovesWorkOnTheGivenColumnAndNote) {
  LkScore score = MakeScore(3);
  score.cursorColumn = 0;
  score.raisePitch(2, 0);
  score.lowerPitchStep(1, 0);
  score.setPitch(99, 0, 0);
  EXPECT_EQ(Pitches(score), (std::vector<int>{99, 59, 63}));
  score.raisePitch(3, 0);  // no such column
  score.raisePitch(0, 1);  // no such note
  score.lowerPitch(-1, 0);
  EXPECT_EQ(Pitches(score), (std::vector<int>{99, 59, 63}));
}

TEST(LkScore, AllPitchMovesClampEveryNote) {
  LkScore score = MakeScore(3);
  score.setPitch(127, 0, 0);
  score.setPitch(0, 2, 0);
  score.raiseAllPitches();
  EXPECT_EQ(Pitches(score), (std::vector<int>{127, 62, 1}));
  score.lowerAllPitches();
  score.lowerAllPitches();
  EXPECT_EQ(Pitches(score), (std::vector<int>{125, 60, 0}));
}

TEST(LkScore, SetPitchStoresAnyNumber) {
  LkScore score;
  score.setPitch(200);
  EXPECT_EQ(score.columns[0].notes[0].pitch, 200);
  score.raisePitchStep();  // a pitch above the table reads as 127
  EXPECT_EQ(score.columns[0].notes[0].pitch, 127);
}

TEST(LkScore, LengthenHalvesTheNoteValueAndSetsTheColumnLength) {
  const struct {
    int32_t length, expected;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {16, 8}, {5, 2}};
  for (const auto& c : cases) {
    LkScore score;
    score.columns.edit()[0].notes[0].length = c.length;
    score.columns.edit()[0].length = 32;
    score.lengthenNote();
    EXPECT_EQ(score.columns[0].notes[0].length, c.expected) << c.length;
    EXPECT_EQ(score.columns[0].length, c.expected) << c.length;
  }
}

TEST(LkScore, ShortenDoublesTheNoteValueAndWidensTheColumnLength) {
  const struct {
    int32_t length, columnLength, expected, expectedColumn;
  } cases[] = {{4, 4, 8, 8},
               {4, 32, 8, 32},
               {1, 1, 2, 2},
               {1 << 29, 1 << 29, 1 << 30, 1 << 30},
               {1 << 30, 1 << 30, 1 << 30, 1 << 30},  // no signed overflow past the cap
               {2147483647, 4, 1 << 30, 1 << 30}};
  for (const auto& c : cases) {
    LkScore score;
    score.columns.edit()[0].notes[0].length = c.length;
    score.columns.edit()[0].length = c.columnLength;
    score.shortenNote();
    EXPECT_EQ(score.columns[0].notes[0].length, c.expected) << c.length;
    EXPECT_EQ(score.columns[0].length, c.expectedColumn) << c.length;
  }
}

TEST(LkScore, ShortenWithoutBoundDoublesUpToTheCap) {
  LkScore score;
  for (int i = 0; i < 40; ++i) score.shortenNote();
  EXPECT_EQ(score.columns[0].notes[0].length, LkScore::kMaxNoteLength);
  EXPECT_GT(score.columnDuration(0), 0.0f);
}

TEST(LkScore, DotsAndStatesCycle) {
  LkScore score;
  const int32_t dots[] = {1, 2, 3, 0, 1};
  for (int32_t expected : dots) {
    score.cycleDots();
    EXPECT_EQ(score.columns[0].notes[0].dots, expected);
    EXPECT_EQ(score.columns[0].dots, expected);
  }
  const int32_t states[] = {kNoteRest, kNoteBlank, kNoteSound, kNoteRest};
  for (int32_t expected : states) {
    score.cycleNoteState();
    EXPECT_EQ(score.columns[0].notes[0].state, expected);
  }
}

TEST(LkScore, StringMuteTogglesAndSetsOneCell) {
  LkScore score = MakeScore(2);
  score.cursorColumn = 1;
  score.cursorString = 4;
  score.toggleStringMute();
  EXPECT_FALSE(score.columns[1].cells[4].muted);
  EXPECT_TRUE(score.columns[0].cells[4].muted);
  EXPECT_TRUE(score.columns[1].cells[3].muted);
  score.toggleStringMute();
  EXPECT_TRUE(score.columns[1].cells[4].muted);
  score.setStringMute(false, 0, 11);
  EXPECT_FALSE(score.columns[0].cells[11].muted);
  score.setStringMute(false, 0, 12);  // no such string
  score.setStringMute(false, 2, 0);   // no such column
  score.setStringMute(true, 0, 11);
  ExpectAllMuted(score.columns[0]);
  ExpectAllMuted(score.columns[1]);
}

TEST(LkScore, MoveCursorRightAppendsPastTheLastColumn) {
  LkScore score = MakeScore(2);
  score.columns.edit()[1].notes[0].pitch = 72;
  score.columns.edit()[1].length = 8;
  score.columns.edit()[1].dots = 1;
  score.columns.edit()[1].notes[0].state = kNoteRest;
  score.moveCursorRight();
  EXPECT_EQ(score.cursorColumn, 1);
  EXPECT_TRUE(score.followCursor);
  EXPECT_EQ(score.columns.size(), 2u);
  score.moveCursorRight();
  EXPECT_EQ(score.cursorColumn, 2);
  ASSERT_EQ(score.columns.size(), 3u);
  EXPECT_EQ(score.columns[2].notes[0].pitch, 72);
  EXPECT_EQ(score.columns[2].length, 8);
  EXPECT_EQ(score.columns[2].dots, 0);
  EXPECT_EQ(score.columns[2].notes[0].state, kNoteSound);
  ExpectAllMuted(score.columns[2]);
  EXPECT_EQ(score.playEnd, 3);
}

TEST(LkScore, MoveCursorLeftStopsAtZero) {
  LkScore score = MakeScore(2);
  score.cursorColumn = 1;
  score.moveCursorLeft();
  EXPECT_EQ(score.cursorColumn, 0);
  score.followCursor = false;
  score.moveCursorLeft();
  EXPECT_EQ(score.cursorColumn, 0);
  EXPECT_TRUE(score.followCursor);
}

TEST(LkScore, LineMovesFollowTheDisplayLines) {
  const struct {
    std::vector<int32_t> lines;
    int32_t cursor, expectedEnd, expectedStart;
  } cases[] = {
      {{0, 0, 0, 1, 1, 1}, 0, 2, 0},
      {{0, 0, 0, 1, 1, 1}, 1, 2, 0},
      {{0, 0, 0, 1, 1, 1}, 2, 2, 0},  // already at the end of its line
      {{0, 0, 0, 1, 1, 1}, 3, 5, 3},  // last line: ends on the last column
      {{0, 0, 0, 1, 1, 1}, 4, 5, 3},
      {{0, 0, 0, 1, 1, 1}, 5, 5, 3},
      {{0, 0, 1}, 0, 2, 0},  // the loop stops before the last column
      {{0}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    LkScore score = MakeScore(static_cast<int32_t>(c.lines.size()));
    for (size_t i = 0; i < c.lines.size(); ++i) score.columns.edit()[i].lineIndex = c.lines[i];
    score.cursorColumn = c.cursor;
    score.moveCursorToLineEnd();
    EXPECT_EQ(score.cursorColumn, c.expectedEnd) << "end from " << c.cursor;
    score.cursorColumn = c.cursor;
    score.moveCursorToLineStart();
    EXPECT_EQ(score.cursorColumn, c.expectedStart) << "start from " << c.cursor;
    EXPECT_EQ(score.columns.size(), c.lines.size());
  }
}

TEST(LkScore, StringCursorStaysWithinTheTwelveSlots) {
  LkScore score;
  for (int i = 0; i < 20; ++i) score.moveStringCursorDown();
  EXPECT_EQ(score.cursorString, 11);
  for (int i = 0; i < 20; ++i) score.moveStringCursorUp();
  EXPECT_EQ(score.cursorString, 0);
  score.setCursorString(6);
  score.setCursorColumn(0);
  score.moveStringCursorDown();
  EXPECT_EQ(score.cursorString, 7);
}

TEST(LkScore, SheetTogglesAndScrollAccumulates) {
  LkScore score;
  score.toggleSheet();
  EXPECT_EQ(score.sheet, 1);
  score.toggleSheet();
  EXPECT_EQ(score.sheet, 0);
  score.scrollBy(-50);
  score.scrollBy(-50);
  EXPECT_EQ(score.scrollY, -100);
  score.scrollBy(50);
  EXPECT_EQ(score.scrollY, -50);
  score.setScrollY(-340);
  EXPECT_EQ(score.scrollY, -340);
}

TEST(LkScore, PlayStartAndEndFollowTheCursor) {
  const struct {
    bool start;
    int32_t cursor, playStart, playEnd, playColumn;
    int32_t expectedStart, expectedEnd, expectedColumn;
  } cases[] = {
      {true, 2, 0, 5, 4, 2, 5, 2},   // start inside the range rewinds
      {true, 4, 0, 3, 1, 4, 5, 4},   // start past the end moves the end
      {true, 3, 0, 3, 1, 3, 4, 3},   // start at the end moves the end
      {false, 3, 1, 5, 2, 1, 4, 2},  // end inside the range keeps the play column
      {false, 0, 2, 5, 3, 0, 1, 0},  // end before the start moves the start and rewinds
      {false, 2, 2, 5, 4, 2, 3, 4},
  };
  for (const auto& c : cases) {
    LkScore score = MakeScore(6);
    score.cursorColumn = c.cursor;
    score.playStart = c.playStart;
    score.playEnd = c.playEnd;
    score.playColumn = c.playColumn;
    if (c.start) {
      score.setPlayStart();
    } else {
      score.setPlayEnd();
    }
    EXPECT_EQ(score.playStart, c.expectedStart) << c.start << " " << c.cursor;
    EXPECT_EQ(score.playEnd, c.expectedEnd) << c.start << " " << c.cursor;
    EXPECT_EQ(score.playColumn, c.expectedColumn) << c.start << " " << c.cursor;
  }
}

TEST(LkScore, PlayPositionAdvancesUpToTheColumnCount) {
  LkScore score = MakeScore(3);
  score.playStart = 1;
  score.playColumn = 0;
  score.rewindPlay();
  EXPECT_EQ(score.playColumn, 1);
  score.advancePlay();
  score.advancePlay();
  EXPECT_EQ(score.playColumn, 3);
  score.advancePlay();
  EXPECT_EQ(score.playColumn, 3);
}

TEST(LkScore, PlayNoteAccessorsReadThePlayColumn) {
  LkScore score = MakeScore(3);
  score.columns.edit()[1].notes[0].state = kNoteRest;
  score.columns.edit()[2].notes[0].state = kNoteBlank;
  const struct {
    int32_t column;
    int pitch;
    int32_t state;
    bool silent;
  } cases[] = {{0, 60, kNoteSound, false},
               {1, 61, kNoteRest, true},
               {2, 62, kNoteBlank, true},
               {3, 0, kNoteBlank, true}};
  for (const auto& c : cases) {
    score.playColumn = c.column;
    EXPECT_EQ(score.playPitch(0), c.pitch) << c.column;
    EXPECT_EQ(score.playNoteState(0), c.state) << c.column;
    EXPECT_EQ(score.isPlayNoteSilent(0), c.silent) << c.column;
  }
}

TEST(LkScore, ColumnDurationScalesByOneAndAHalfPerDot) {
  const struct {
    int32_t bpm, length, dots;
    float seconds;
  } cases[] = {{120, 4, 0, 0.5f},    {120, 4, 1, 0.75f}, {120, 4, 2, 1.125f},
               {120, 4, 3, 1.6875f}, {120, 1, 0, 2.0f},  {120, 8, 0, 0.25f},
               {60, 4, 0, 1.0f},     {121, 4, 0, 0.5f},  {4, 1, 0, 60.0f}};
  for (const auto& c : cases) {
    LkScore score;
    score.setBpm(c.bpm);
    score.columns.edit()[0].length = c.length;
    score.columns.edit()[0].dots = c.dots;
    EXPECT_FLOAT_EQ(score.columnDuration(0), c.seconds) << c.bpm << " " << c.length;
    score.playColumn = 0;
    EXPECT_FLOAT_EQ(score.playColumnDuration(), c.seconds);
  }
  LkScore score;
  EXPECT_EQ(score.columnDuration(1), 0.0f);
  EXPECT_EQ(score.columnDuration(-1), 0.0f);
}

TEST(LkScore, TempoIsQuantisedToWholeNotesPerMinute) {
  const struct {
    int32_t bpm, wholeNotesPerMinute;
    float seconds;
  } cases[] = {{120, 30, 2.0f},
               {121, 30, 2.0f},
               {123, 30, 2.0f},
               {124, 31, 60.0f / 31},
               {60, 15, 4.0f},
               {4, 1, 60.0f},
               {10, 2, 30.0f},
               // Too slow or negative tempos still give a duration.
               {3, 1, 60.0f},
               {0, 1, 60.0f},
               {-3, 1, 60.0f},
               {-400, 1, 60.0f}};
  for (const auto& c : cases) {
    LkScore score;
    score.setBpm(c.bpm);
    EXPECT_EQ(score.bpm, c.bpm);
    EXPECT_EQ(score.wholeNotesPerMinute, c.wholeNotesPerMinute) << c.bpm;
    EXPECT_FLOAT_EQ(score.secondsPerWholeNote, c.seconds) << c.bpm;
  }
}

TEST(LkScore, MeasureIsKeptInRangeAndGivesItsWidth) {
  const struct {
    int32_t numerator, denominator, storedNumerator, storedDenominator, width;
  } cases[] = {
      {4, 4, 4, 4, 200}, {3, 4, 3, 4, 150},   {6, 8, 6, 8, 150},   {7, 16, 7, 16, 84},
      {2, 2, 2, 2, 200}, {5, 200, 5, 200, 5}, {0, 4, 1, 4, 50},    {-3, 4, 1, 4, 50},
      {4, 0, 4, 1, 800}, {4, -8, 4, 1, 800},  {4, 201, 4, 200, 4}, {2000000000, 1, 1000, 1, 200000},
  };
  for (const auto& c : cases) {
    LkScore score;
    score.setMeasure(c.numerator, c.denominator);
    EXPECT_EQ(score.measureNumerator, c.storedNumerator) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(score.measureDenominator, c.storedDenominator) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(score.measureWidth(), c.width) << c.numerator << "/" << c.denominator;
    EXPECT_GE(score.measureWidth(), 1);
  }
}

TEST(LkScore, FilePathNamesTheFileAndTheCaption) {
  const struct {
    const char16_t* path;
    const char16_t* name;
  } cases[] = {{u"/home/user/a.csv", u"a.csv"},
               {u"a.csv", u"a.csv"},
               {u"songs/", u""},
               {u"/", u""},
               {u"/tmp/歌/曲.csv", u"曲.csv"}};
  for (const auto& c : cases) {
    LkScore score;
    std::vector<String> captions;
    score.setCaptionHandler([&captions](const String& caption) { captions.push_back(caption); });
    score.setTitle(u"Stavelark ver1.02");
    EXPECT_TRUE(captions.empty());
    score.setFilePath(c.path);
    EXPECT_EQ(score.filePath, c.path);
    EXPECT_EQ(score.fileName, c.name);
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], String(u"Stavelark ver1.02 - ") + c.name);
    score.resetFileName();
    EXPECT_TRUE(score.filePath.empty());
    EXPECT_TRUE(score.fileName.empty());
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[1], u"Stavelark ver1.02 - ");
  }
}

TEST(LkScore, NewScoreKeepsTempoMeasureAndTitle) {
  LkScore score = MakeScore(5);
  score.setBpm(200);
  score.setMeasure(6, 8);
  score.setTitle(u"Stavelark ver1.02");
  score.setFilePath(u"/tmp/x.csv");
  score.clear();
  score.addColumn(60, 4, 0, 0);
  score.resetFileName();
  ASSERT_EQ(score.columns.size(), 1u);
  EXPECT_EQ(score.playStart, 0);
  EXPECT_EQ(score.playEnd, 1);
  EXPECT_EQ(score.bpm, 200);
  EXPECT_EQ(score.measureNumerator, 6);
  EXPECT_EQ(score.title, u"Stavelark ver1.02");
  EXPECT_TRUE(score.fileName.empty());
}

// A column's note list holds its first note in itself and more in a block: every way a list
// is made, copied, moved or grown keeps exactly its notes, in order, and leaves its source
// as it should be.
std::vector<int> NotePitches(const LkNoteList& notes) {
  std::vector<int> pitches;
  for (const LkNote& note : notes) pitches.push_back(note.pitch);
  return pitches;
}

LkNoteList MakeNotes(int count, int first) {
  LkNoteList notes;
  for (int i = 0; i < count; ++i) {
    LkNote note;
    note.pitch = static_cast<uint8_t>(first + i);
    note.length = 1 << (i % 5);
    note.dots = i % 4;
    note.state = i % 3;
    notes.push_back(note);
  }
  return notes;
}

std::vector<int> PitchRun(int count, int first) {
  std::vector<int> pitches;
  for (int i = 0; i < count; ++i) pitches.push_back(first + i);
  return pitches;
}

TEST(LkNoteList, CopiesMovesAndGrowthKeepTheNotes) {
  for (const int count : {0, 1, 2, 3, 9}) {
    SCOPED_TRACE(count);
    const LkNoteList source = MakeNotes(count, 40);
    ASSERT_EQ(source.size(), static_cast<size_t>(count));
    EXPECT_EQ(source.empty(), count == 0);
    EXPECT_EQ(NotePitches(source), PitchRun(count, 40));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(source[i].length, 1 << (i % 5));
      EXPECT_EQ(source[i].dots, i % 4);
      EXPECT_EQ(source[i].state, i % 3);
    }

    LkNoteList copy(source);
    EXPECT_EQ(NotePitches(copy), PitchRun(count, 40));
    // The copy is apart from its source.
    if (count > 0) {
      copy[0].pitch = 1;
      EXPECT_EQ(source[0].pitch, 40);
    }

    LkNoteList moving = MakeNotes(count, 40);
    LkNoteList moved(std::move(moving));
    EXPECT_EQ(NotePitches(moved), PitchRun(count, 40));
    EXPECT_TRUE(moving.empty());
    // A list moved from takes notes again.
    moving.push_back(LkNote{});
    EXPECT_EQ(NotePitches(moving), std::vector<int>{60});

    // Onto lists of each kind: empty, one note inside, several in a block.
    for (const int before : {0, 1, 4}) {
      SCOPED_TRACE(before);
      LkNoteList assigned = MakeNotes(before, 90);
      assigned = source;
      EXPECT_EQ(NotePitches(assigned), PitchRun(count, 40));
      LkNoteList taken = MakeNotes(before, 90);
      LkNoteList from = MakeNotes(count, 40);
      taken = std::move(from);
      EXPECT_EQ(NotePitches(taken), PitchRun(count, 40));
      EXPECT_TRUE(from.empty());
      taken.push_back(LkNote{});
      EXPECT_EQ(taken.size(), static_cast<size_t>(count) + 1);
    }

    // Appending a note of the list itself while it grows.
    LkNoteList own = MakeNotes(count, 40);
    if (count > 0) {
      own.push_back(own[count - 1]);
      std::vector<int> expected = PitchRun(count, 40);
      expected.push_back(40 + count - 1);
      EXPECT_EQ(NotePitches(own), expected);
    }
    own.clear();
    EXPECT_TRUE(own.empty());
    own.push_back(LkNote{});
    EXPECT_EQ(NotePitches(own), std::vector<int>{60});
  }
}

TEST(LkNoteList, ColumnsWithSeveralNotesSurviveTheColumnListGrowing) {
  // Inserting and pasting ranges moves the columns in the list; notes beyond the first go
  // with their column.
  LkScore score = MakeScore(3);
  LkNote extra;
  extra.pitch = 100;
  score.columns.edit()[1].notes.push_back(extra);
  extra.pitch = 101;
  score.columns.edit()[1].notes.push_back(extra);
  score.playStart = 1;
  score.playEnd = 2;
  for (int i = 0; i < 40; ++i) score.insertPlayRangeAt(score.columnCount());
  score.pastePlayRangeAt(0);
  ASSERT_EQ(score.columnCount(), 43);
  for (int32_t i = 0; i < score.columnCount(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<int> expected =
        i == 2 ? std::vector<int>{62} : std::vector<int>{61, 100, 101};
    EXPECT_EQ(NotePitches(score.columns[i].notes), expected);
  }
}

}  // namespace
}  // namespace qil
