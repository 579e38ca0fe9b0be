// The editor's one document: tempo and time signature, the columns of the piece, the editing
// cursor, the play range and play position, the mode and sheet, the scroll, and the score's
// file name, path and title. One instance lives for the whole process; every editor part
// reads and changes its fields directly, and its columns through its operations or
// `columns.edit()`. Main thread only; nothing is locked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "model/LkScoreColumn.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// What the score is doing. The editing parts leave the score alone in any mode but Editing;
// the value 2 is not used.
enum class LkScoreMode : int32_t {
  Editing = 0,
  Playing = 1,
  PageScreenshots = 3,
};

// The score's columns, which the rest of the editor reads here and changes only through the
// score's operations or `edit`. Every way in to change them counts one change of `revision`,
// so a view that laid the columns out tells by comparing one number whether its layout still
// holds. Copies and moves keep that: a list given other columns, or taken from, counts a
// change too. Main thread only, like the score.
class LkColumnList {
 public:
  using const_iterator = Array<LkScoreColumn>::const_iterator;

  LkColumnList() = default;
  LkColumnList(const LkColumnList& other) = default;
  LkColumnList(LkColumnList&& other) noexcept
      : items_(std::move(other.items_)), revision_(other.revision_) {
    ++other.revision_;
  }
  LkColumnList& operator=(const LkColumnList& other) {
    if (this != &other) items_ = other.items_;
    revision_ = std::max(revision_, other.revision_) + 1;
    return *this;
  }
  LkColumnList& operator=(LkColumnList&& other) noexcept {
    if (this != &other) items_ = std::move(other.items_);
    revision_ = std::max(revision_, other.revision_) + 1;
    ++other.revision_;
    return *this;
  }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const LkScoreColumn& operator[](size_t index) const { return items_[index]; }
  const LkScoreColumn& back() const { return items_.back(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // The columns to change: a change counts at this call, so the reference serves the change
  // it is taken for and is not kept past it (nor across a frame's drawing).
  Array<LkScoreColumn>& edit() {
    ++revision_;
    return items_;
  }
  // Different after every call of edit, copy or move that gave the list other columns, and
  // never back at a value it had.
  uint64_t revision() const { return revision_; }

 private:
  Array<LkScoreColumn> items_;
  uint64_t revision_ = 0;
};

class LkScore {
 public:
  // Receives the window caption whenever the file identity changes. The application wires
  // it to the window; without one the caption is only computed.
  using CaptionHandler = std::function<void(const String& caption)>;

  // Largest values the time signature is kept within, so that `measureWidth` stays a
  // positive width that fits in 32 bits.
  static constexpr int32_t kMaxMeasureNumerator = 1000;
  static constexpr int32_t kMaxMeasureDenominator = 200;
  // `shortenNote` doubles the note value no further than this.
  static constexpr int32_t kMaxNoteLength = 1 << 30;

  // The defaults below and one column: C4, a quarter, sounding, all strings muted.
  LkScore();

  void setCaptionHandler(CaptionHandler handler) { captionHandler_ = std::move(handler); }

  // Structure. None of these reports failure; indexes outside the score are ignored.
  // Appends a column; a play range that ends at the score's end grows with it. `length` is
  // kept at 1 or more.
  void addColumn(uint8_t pitch, int32_t length, int32_t dots, int32_t state);
  // Copies the last column's pitch and length, without dots, as a sounding note.
  void appendColumn();
  void insertColumnAt(int32_t index, uint8_t pitch, int32_t length, int32_t dots, int32_t state);
  void insertColumn();
  // Nothing on a one-column score.
  void deleteColumnAt(int32_t index);
  void deleteColumn();
  void insertPlayRangeAt(int32_t index);
  void insertPlayRange();
  void pastePlayRangeAt(int32_t index);
  void pastePlayRange();
  // No columns; cursor, play range, play position, sheet and scroll back to the start.
  // Tempo, measure, mode, file identity and title stay.
  void clear();

  // Notes: the forms without arguments work on note 0 of the cursor column.
  void raisePitch() { raisePitch(cursorColumn, 0); }
  void raisePitch(int32_t column, int32_t note);
  void lowerPitch() { lowerPitch(cursorColumn, 0); }
  void lowerPitch(int32_t column, int32_t note);
  // To the next natural step up or down; a sharp counts as the natural below it.
  void raisePitchStep() { raisePitchStep(cursorColumn, 0); }
  void raisePitchStep(int32_t column, int32_t note);
  void lowerPitchStep() { lowerPitchStep(cursorColumn, 0); }
  void lowerPitchStep(int32_t column, int32_t note);
  void raiseAllPitches();
  void lowerAllPitches();
  void setPitch(uint8_t pitch) { setPitch(pitch, cursorColumn, 0); }
  void setPitch(uint8_t pitch, int32_t column, int32_t note);
  // Halves the note value (a longer note), at least 1 (a whole note).
  void lengthenNote() { lengthenNote(cursorColumn, 0); }
  void lengthenNote(int32_t column, int32_t note);
  // Doubles the note value (a shorter note), up to kMaxNoteLength.
  void shortenNote() { shortenNote(cursorColumn, 0); }
  void shortenNote(int32_t column, int32_t note);
  // 0, 1, ... maxDots, 0.
  void cycleDots() { cycleDots(cursorColumn, 0); }
  void cycleDots(int32_t column, int32_t note);
  // Sounding, rest, blank, sounding.
  void cycleNoteState() { cycleNoteState(cursorColumn, 0); }
  void cycleNoteState(int32_t column, int32_t note);
  void toggleStringMute() { toggleStringMute(cursorColumn, cursorString); }
  void toggleStringMute(int32_t column, int32_t string);
  void setStringMute(bool muted, int32_t column, int32_t string);

  // Cursor, sheet and scroll.
  // Past the last column a new column is appended and the cursor stands on it.
  void moveCursorRight();
  void moveCursorLeft();
  // To the last (first) column of the cursor's display line, by `lineIndex`.
  void moveCursorToLineEnd();
  void moveCursorToLineStart();
  void setCursorColumn(int32_t index) { cursorColumn = index; }
  void setCursorString(int32_t index) { cursorString = index; }
  void moveStringCursorDown();
  void moveStringCursorUp();
  void toggleSheet();
  void scrollBy(int32_t dy) { scrollY += dy; }
  void setScrollY(int32_t y) { scrollY = y; }

  // Play range and play position.
  void setPlayStart();
  void setPlayEnd();
  void rewindPlay() { playColumn = playStart; }
  void advancePlay();
  // Seconds the column sounds: secondsPerWholeNote / length x 1.5 per dot. 0 for an index
  // outside the score.
  float columnDuration(int32_t index) const;
  float playColumnDuration() const { return columnDuration(playColumn); }
  // A play column outside the score reads as a silent blank note of pitch 0.
  uint8_t playPitch(int32_t noteIndex) const;
  bool isPlayNoteSilent(int32_t noteIndex) const { return playNoteState(noteIndex) != 0; }
  int32_t playNoteState(int32_t noteIndex) const;

  // Timing and measure.
  // wholeNotesPerMinute = bpm / beatsPerWholeNote, at least 1 so a duration always exists.
  void setBpm(int32_t value);
  // Numerator kept in 1..kMaxMeasureNumerator, denominator in 1..kMaxMeasureDenominator.
  void setMeasure(int32_t numerator, int32_t denominator);
  // wholeNoteWidth / measureDenominator x measureNumerator, in integers, in that order.
  int32_t measureWidth() const;

  // File identity.
  // Empties name and path; the caption becomes title + " - ".
  void resetFileName();
  // `path` must not be empty. The name is the text after the last "/".
  void setFilePath(const String& path);
  void setTitle(const String& text) { title = text; }

  int32_t columnCount() const { return static_cast<int32_t>(columns.size()); }

  int32_t bpm = 120;
  int32_t beatsPerWholeNote = 4;
  int32_t wholeNoteWidth = 200;
  int32_t wholeNotesPerMinute = 30;
  float secondsPerWholeNote = 2.0f;
  // Written by the staff view every frame.
  int32_t measuresPerLine = 0;
  int32_t measureNumerator = 4;
  int32_t measureDenominator = 4;
  Point viewOrigin{120, 100};
  // Distance from a column's left edge to its note centre; also the staff line spacing.
  int32_t columnInset = 12;
  int32_t rightMargin = 10;
  int32_t playColumn = 0;
  LkScoreMode mode = LkScoreMode::Editing;
  // 0 staff sheet, 1 TAB sheet.
  int32_t sheet = 0;
  int32_t cursorColumn = 0;
  // 0..11.
  int32_t cursorString = 0;
  int32_t playStart = 0;
  // The column after the last one of the play range.
  int32_t playEnd = 1;
  // Pixels added to both views' origin; 0 or negative.
  int32_t scrollY = 0;
  String fileName;
  String filePath;
  // Set by the cursor moves; the staff view scrolls to the cursor's line and clears it.
  bool followCursor = false;
  int32_t maxDots = 3;
  int32_t cellsPerColumn = 12;
  String title;
  // Seconds the play column has sounded so far.
  float playElapsed = 0.0f;
  // Seconds between the last two application updates.
  float frameDelta = 0.0f;
  LkColumnList columns;

 private:
  LkScoreColumn makeColumn(uint8_t pitch, int32_t length, int32_t dots, int32_t state) const;
  void fillColumn(LkScoreColumn& column, uint8_t pitch, int32_t length, int32_t dots,
                  int32_t state) const;
  // For a change of the note or column: each counts a change of the columns.
  LkNote* editNoteAt(int32_t column, int32_t note);
  LkScoreColumn* editColumnAt(int32_t column);
  const LkScoreColumn* columnAt(int32_t column) const;
  Array<LkScoreColumn> copyPlayRange() const;
  void showCaption(const String& caption) const;

  CaptionHandler captionHandler_;
};

}  // namespace qil
