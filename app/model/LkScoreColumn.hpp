// One time step of a score: its note (the operations always build exactly one), one TAB cell
// per string slot, and the note value and dots used for timing and layout. Plain data owned
// by the score's column list. Main thread only.
#pragma once

#include <cstdint>

#include "text/Array.hpp"

namespace qil {

enum NoteState : int32_t {
  kNoteSound = 0,
  kNoteRest = 1,
  // Takes no time in playback.
  kNoteBlank = 2,
};

struct LkNote {
  // MIDI note number, kept in 0..127 by the operations.
  uint8_t pitch = 60;
  // Denominator of a whole note: 1 whole, 2 half, 4 quarter ...; at least 1.
  int32_t length = 4;
  // A NoteState.
  int32_t state = kNoteSound;
  int32_t dots = 0;
};

struct LkTabCell {
  // Index of the column's note that this string plays; no operation changes it.
  int32_t refScoreNum = 0;
  bool muted = true;
};

struct LkScoreColumn {
  Array<LkNote> notes;
  // cellsPerColumn (12) cells, string 1 first, whatever the number of strings in use.
  Array<LkTabCell> cells;
  // Follow note 0's length and dots.
  int32_t length = 4;
  int32_t dots = 0;
  // The display line the column was last drawn on; written by the staff view.
  int32_t lineIndex = 0;
};

}  // namespace qil
