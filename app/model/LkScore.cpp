// The score's operations.
#include "model/LkScore.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/LkPitchTable.hpp"

namespace qil {

namespace {

// The diatonic moves need the step tables; they never change, so one copy serves every score.
const LkPitchTable& Pitches() {
  static const LkPitchTable table;
  return table;
}

// Takes a wider type than a pitch so that one below 0 arrives as -1 and becomes 0; reduced to a
// byte first, it would wrap round to 255.
uint8_t ClampPitch(int32_t pitch) {
  return static_cast<uint8_t>(std::clamp(pitch, 0, 127));
}

}  // namespace

LkScore::LkScore() {
  // Run on the default tempo to derive the whole-note duration from it.
  setBpm(bpm);
  // Must match the empty list, so that the column added next finds the range's end at the end of
  // the score and moves it to 1.
  playEnd = 0;
  appendColumn();
}

LkScoreColumn LkScore::makeColumn(uint8_t pitch, int32_t length, int32_t dots,
                                  int32_t state) const {
  LkScoreColumn column;
  fillColumn(column, pitch, length, dots, state);
  return column;
}

void LkScore::fillColumn(LkScoreColumn& column, uint8_t pitch, int32_t length, int32_t dots,
                         int32_t state) const {
  // A negative count turned into a size would become enormous, hence the lower limit of 0.
  column.cells.assign(static_cast<size_t>(std::max(0, cellsPerColumn)), LkTabCell{});
  LkNote note;
  note.pitch = pitch;
  // The length divides the whole note's duration, so it is kept at 1 or more; the column then
  // takes over the corrected value, not the argument.
  note.length = std::max(1, length);
  note.state = state;
  note.dots = dots;
  column.notes.clear();
  column.notes.push_back(note);
  column.length = note.length;
  column.dots = dots;
  column.lineIndex = 0;
}

// The pointer leads into the list, so it must not be kept across an insertion or removal of
// columns.
LkScoreColumn* LkScore::editColumnAt(int32_t column) {
  if (column < 0 || column >= columnCount()) return nullptr;
  return &columns.edit()[static_cast<size_t>(column)];
}

const LkScoreColumn* LkScore::columnAt(int32_t column) const {
  if (column < 0 || column >= columnCount()) return nullptr;
  return &columns[static_cast<size_t>(column)];
}

// Null when either index is out of range; the note edits below test for it and then do nothing.
LkNote* LkScore::editNoteAt(int32_t column, int32_t note) {
  LkScoreColumn* target = editColumnAt(column);
  if (target == nullptr || note < 0 || note >= static_cast<int32_t>(target->notes.size())) {
    return nullptr;
  }
  return &target->notes[static_cast<size_t>(note)];
}

void LkScore::addColumn(uint8_t pitch, int32_t length, int32_t dots, int32_t state) {
  // playEnd is exclusive. A range that reaches the end of the score grows with it: with 4 columns,
  // an end of 4 becomes 5, while an end of 2 stays. The test has to come before the list grows.
  if (columnCount() == playEnd) ++playEnd;
  // Made in its place at the end of the list: a long score read column by column copies none.
  fillColumn(columns.edit().emplace_back(), pitch, length, dots, state);
}

// Repeats the first pitch and the length of the last column, without its dots; an empty score
// starts with a quarter note at pitch 60.
void LkScore::appendColumn() {
  if (columns.empty()) {
    addColumn(60, 4, 0, kNoteSound);
    return;
  }
  const LkScoreColumn& last = columns.back();
  const uint8_t pitch = last.notes.empty() ? 60 : last.notes[0].pitch;
  addColumn(pitch, last.length, 0, kNoteSound);
}

void LkScore::insertColumnAt(int32_t index, uint8_t pitch, int32_t length, int32_t dots,
                             int32_t state) {
  if (index < 0 || index > columnCount()) return;
  // With a range of 2 to 5, a column inserted at 2 leaves the start and moves the end to 6, so it
  // joins the range; one inserted at 5 lies behind it and moves neither.
  if (playStart > index) ++playStart;
  if (playEnd > index) ++playEnd;
  Array<LkScoreColumn>& list = columns.edit();
  list.insert(list.begin() + index, makeColumn(pitch, length, dots, state));
}

// The new column takes the cursor's index and pushes the old one to the right, so the cursor ends
// up on the new one.
void LkScore::insertColumn() {
  const LkScoreColumn* cursor = columnAt(cursorColumn);
  if (cursor == nullptr) return;
  const uint8_t pitch = cursor->notes.empty() ? 60 : cursor->notes[0].pitch;
  insertColumnAt(cursorColumn, pitch, cursor->length, 0, kNoteSound);
}

void LkScore::deleteColumnAt(int32_t index) {
  // The last remaining column is not removed, so the cursor still has one to stand on.
  if (columnCount() <= 1 || index < 0 || index >= columnCount()) return;
  // Deleting column 1 turns a range of 2 to 5 into 1 to 4, the same columns as before; deleting
  // column 5, just behind the range, changes neither mark.
  if (playStart > index) --playStart;
  if (playEnd > index) --playEnd;
  Array<LkScoreColumn>& list = columns.edit();
  list.erase(list.begin() + index);
  // Keeps the cursor on a column when it stood on the last one: of five columns, cursor 4 becomes
  // 3.
  cursorColumn = std::max(0, cursorColumn - 1);
}

void LkScore::deleteColumn() {
  deleteColumnAt(cursorColumn);
}

Array<LkScoreColumn> LkScore::copyPlayRange() const {
  const int32_t first = std::clamp(playStart, 0, columnCount());
  // Limited from below by the start, so marks in the wrong order give an empty copy and not an
  // invalid iterator range.
  const int32_t last = std::clamp(playEnd, first, columnCount());
  return Array<LkScoreColumn>(columns.begin() + first, columns.begin() + last);
}

void LkScore::insertPlayRangeAt(int32_t index) {
  if (index < 0 || index > columnCount()) return;
  // Copied before the list changes, since the insertion shifts the very columns the range refers
  // to.
  Array<LkScoreColumn> copies = copyPlayRange();
  Array<LkScoreColumn>& list = columns.edit();
  list.insert(list.begin() + index, std::make_move_iterator(copies.begin()),
              std::make_move_iterator(copies.end()));
}

void LkScore::insertPlayRange() {
  insertPlayRangeAt(cursorColumn);
}

// Overwrites from the index on and appends what does not fit: a range of three pasted at 5 into
// six columns replaces column 5 and adds two, making eight. The range is copied first because the
// target may overlap it.
void LkScore::pastePlayRangeAt(int32_t index) {
  if (index < 0 || index > columnCount()) return;
  Array<LkScoreColumn> copies = copyPlayRange();
  Array<LkScoreColumn>& list = columns.edit();
  for (size_t j = 0; j < copies.size(); ++j) {
    const size_t target = static_cast<size_t>(index) + j;
    if (target < list.size()) {
      list[target] = std::move(copies[j]);
    } else {
      list.push_back(std::move(copies[j]));
    }
  }
}

void LkScore::pastePlayRange() {
  pastePlayRangeAt(cursorColumn);
}

void LkScore::clear() {
  columns.edit().clear();
  cursorColumn = 0;
  cursorString = 0;
  playStart = 0;
  // Counts on the caller to add the first column. addColumn then finds 0 columns against an end of
  // 1 and leaves the mark, so the range covers exactly that column.
  playEnd = 1;
  playColumn = 0;
  playElapsed = 0.0f;
  sheet = 0;
  scrollY = 0;
}

void LkScore::raisePitch(int32_t column, int32_t note) {
  if (LkNote* target = editNoteAt(column, note)) target->pitch = ClampPitch(target->pitch + 1);
}

void LkScore::lowerPitch(int32_t column, int32_t note) {
  if (LkNote* target = editNoteAt(column, note)) target->pitch = ClampPitch(target->pitch - 1);
}

// Moves along the staff, so the result is a natural whatever the note was: 60 and 61 both stand on
// step 35 and go to step 36, pitch 62. The pitch is cut to 127 first, because the step table ends
// there.
void LkScore::raisePitchStep(int32_t column, int32_t note) {
  if (LkNote* target = editNoteAt(column, note)) {
    const int32_t step =
        std::clamp(Pitches().stepOf(std::min<uint8_t>(target->pitch, 127)) + 1, 0, 74);
    target->pitch = Pitches().pitchOfStep(step);
  }
}

// The counterpart downwards: 60 and 61 both go from step 35 to 34, pitch 59.
void LkScore::lowerPitchStep(int32_t column, int32_t note) {
  if (LkNote* target = editNoteAt(column, note)) {
    const int32_t step =
        std::clamp(Pitches().stepOf(std::min<uint8_t>(target->pitch, 127)) - 1, 0, 74);
    target->pitch = Pitches().pitchOfStep(step);
  }
}

// Covers the whole score, not the play range. Notes at 127 stay while others move, so lowering
// afterwards need not restore the intervals: 126 and 127 both become 127, and then both 126.
void LkScore::raiseAllPitches() {
  for (LkScoreColumn& column : columns.edit()) {
    for (LkNote& note : column.notes) note.pitch = ClampPitch(note.pitch + 1);
  }
}

void LkScore::lowerAllPitches() {
  for (LkScoreColumn& column : columns.edit()) {
    for (LkNote& note : column.notes) note.pitch = ClampPitch(note.pitch - 1);
  }
}

// Stores the pitch as given, without limiting it to 127.
void LkScore::setPitch(uint8_t pitch, int32_t column, int32_t note) {
  if (LkNote* target = editNoteAt(column, note)) target->pitch = pitch;
}

void LkScore::lengthenNote(int32_t column, int32_t note) {
  if (LkNote* target = editNoteAt(column, note)) {
    // The length is the divisor of a whole note, so halving it doubles the time: 4, a quarter,
    // becomes 2, a half. It stops at 1.
    target->length = std::max(1, target->length / 2);
    columns.edit()[static_cast<size_t>(column)].length = target->length;
  }
}

void LkScore::shortenNote(int32_t column, int32_t note) {
  if (LkNote* target = editNoteAt(column, note)) {
    const int32_t current = std::max(1, target->length);
    // Compared with half the maximum before doubling, so the product can neither pass the maximum
    // nor overflow.
    target->length = current >= kMaxNoteLength / 2 ? kMaxNoteLength : current * 2;
    LkScoreColumn& owner = columns.edit()[static_cast<size_t>(column)];
    // The larger number is the shorter duration. A column at 8 stays at 8 when one of its notes
    // goes from 2 to 4.
    owner.length = std::max(owner.length, target->length);
  }
}

void LkScore::cycleDots(int32_t column, int32_t note) {
  if (LkNote* target = editNoteAt(column, note)) {
    target->dots = target->dots + 1 > maxDots ? 0 : target->dots + 1;
    // The column's copy must follow, because columnDuration reads the dots from the column and not
    // from the note.
    columns.edit()[static_cast<size_t>(column)].dots = target->dots;
  }
}

void LkScore::cycleNoteState(int32_t column, int32_t note) {
  // Steps through 0, 1, 2 and back to 0.
  if (LkNote* target = editNoteAt(column, note)) target->state = (target->state + 1) % 3;
}

void LkScore::toggleStringMute(int32_t column, int32_t string) {
  LkScoreColumn* target = editColumnAt(column);
  // Checked against the column's own cells, as a column keeps the number it was filled with.
  if (target == nullptr || string < 0 || string >= static_cast<int32_t>(target->cells.size())) {
    return;
  }
  LkTabCell& cell = target->cells[static_cast<size_t>(string)];
  cell.muted = !cell.muted;
}

void LkScore::setStringMute(bool muted, int32_t column, int32_t string) {
  LkScoreColumn* target = editColumnAt(column);
  if (target == nullptr || string < 0 || string >= static_cast<int32_t>(target->cells.size())) {
    return;
  }
  target->cells[static_cast<size_t>(string)].muted = muted;
}

void LkScore::moveCursorRight() {
  followCursor = true;
  ++cursorColumn;
  if (cursorColumn >= columnCount()) {
    // Set to the old count before the append, which is the index the new column gets: with three
    // columns the cursor goes from 2 to 3 and the fourth column is made there.
    cursorColumn = columnCount();
    appendColumn();
  }
}

void LkScore::moveCursorLeft() {
  followCursor = true;
  cursorColumn = std::max(0, cursorColumn - 1);
}

void LkScore::moveCursorToLineEnd() {
  const LkScoreColumn* cursor = columnAt(cursorColumn);
  if (cursor == nullptr) return;
  const int32_t line = cursor->lineIndex;
  // The index walks along with the cursor. With eight columns and a new line from column 4, a
  // cursor at 1 moves to 4, finds the higher line there and steps back to 3. The loop ends before
  // the last column so that no step to the right appends one.
  for (int32_t i = cursorColumn; i < columnCount() - 1; ++i) {
    if (columns[static_cast<size_t>(i)].lineIndex > line) {
      moveCursorLeft();
      return;
    }
    moveCursorRight();
  }
}

void LkScore::moveCursorToLineStart() {
  const LkScoreColumn* cursor = columnAt(cursorColumn);
  if (cursor == nullptr) return;
  const int32_t line = cursor->lineIndex;
  // The mirror image: from column 6 on a line that starts at 4, the cursor moves to 3, finds the
  // lower line and steps right again to 4.
  for (int32_t n = cursorColumn; n >= 1; --n) {
    if (columns[static_cast<size_t>(n)].lineIndex < line) {
      moveCursorRight();
      return;
    }
    moveCursorLeft();
  }
}

void LkScore::moveStringCursorDown() {
  // Stops at the last cell and does not wrap round.
  cursorString = std::min(cellsPerColumn - 1, cursorString + 1);
}

void LkScore::moveStringCursorUp() {
  cursorString = std::max(0, cursorString - 1);
}

void LkScore::toggleSheet() {
  sheet = sheet + 1 >= 2 ? 0 : sheet + 1;
}

void LkScore::setPlayStart() {
  playStart = cursorColumn;
  // The end is exclusive, so it has to lie at least one past the cursor for the range to hold the
  // cursor's column.
  if (cursorColumn >= playEnd) playEnd = cursorColumn + 1;
  rewindPlay();
}

void LkScore::setPlayEnd() {
  playEnd = cursorColumn + 1;
  // With a range of 4 to 8 and the cursor at 2, the end becomes 3 and the start 2, a range of one
  // column. Playback is rewound only in this case, since otherwise the start has not moved.
  if (cursorColumn < playStart) {
    playStart = cursorColumn;
    rewindPlay();
  }
}

void LkScore::advancePlay() {
  // May stop one past the last column; columnAt then gives null, and the play queries below answer
  // with duration 0, pitch 0 and a blank state.
  playColumn = std::min(playColumn + 1, columnCount());
}

float LkScore::columnDuration(int32_t index) const {
  const LkScoreColumn* column = columnAt(index);
  if (column == nullptr) return 0.0f;
  // With 2 seconds per whole note, a quarter lasts 2 / 4 = 0.5 seconds, and one dot makes it 0.75.
  const double plain =
      static_cast<double>(secondsPerWholeNote) / static_cast<double>(std::max(1, column->length));
  return static_cast<float>(plain * std::pow(1.5, column->dots));
}

// A missing note gives 0, which is also a valid pitch; playNoteState tells the two apart, as it
// answers blank for a missing note.
uint8_t LkScore::playPitch(int32_t noteIndex) const {
  const LkScoreColumn* column = columnAt(playColumn);
  if (column == nullptr || noteIndex < 0 ||
      noteIndex >= static_cast<int32_t>(column->notes.size())) {
    return 0;
  }
  return column->notes[static_cast<size_t>(noteIndex)].pitch;
}

int32_t LkScore::playNoteState(int32_t noteIndex) const {
  const LkScoreColumn* column = columnAt(playColumn);
  if (column == nullptr || noteIndex < 0 ||
      noteIndex >= static_cast<int32_t>(column->notes.size())) {
    return kNoteBlank;
  }
  return column->notes[static_cast<size_t>(noteIndex)].state;
}

void LkScore::setBpm(int32_t value) {
  bpm = value;
  // A tempo below one whole note per minute (or a negative one) would give no duration.
  wholeNotesPerMinute = std::max(1, bpm / std::max(1, beatsPerWholeNote));
  secondsPerWholeNote = 60.0f / static_cast<float>(wholeNotesPerMinute);
}

void LkScore::setMeasure(int32_t numerator, int32_t denominator) {
  measureNumerator = std::clamp(numerator, 1, kMaxMeasureNumerator);
  // The lower limit of 1 matters beyond this setter: measureWidth divides by the denominator.
  measureDenominator = std::clamp(denominator, 1, kMaxMeasureDenominator);
}

int32_t LkScore::measureWidth() const {
  // Whole-number division comes first, so every beat gets the same whole width and the remainder
  // is dropped: a whole note 100 wide in 3/8 gives 12 x 3 = 36.
  return wholeNoteWidth / measureDenominator * measureNumerator;
}

void LkScore::showCaption(const String& caption) const {
  // A score without a handler works as well; the caption is then simply not shown.
  if (captionHandler_) captionHandler_(caption);
}

void LkScore::resetFileName() {
  fileName.clear();
  filePath.clear();
  showCaption(title + u" - ");
}

// Keeps the whole path and takes as name what follows the last "/": "a/b.csv" gives "b.csv", a
// path without a slash is the name itself, and one that ends in a slash gives an empty name.
void LkScore::setFilePath(const String& path) {
  filePath = path;
  size_t start = 0;
  for (size_t i = 0; i < path.length(); ++i) {
    if (path[i] == u'/') start = i + 1;
  }
  fileName = path.substr(start);
  showCaption(title + u" - " + fileName);
}

}  // namespace qil
