// Pitch arithmetic and pitch text of the editor: MIDI note numbers to diatonic staff steps
// and back, which pitches carry a sharp, and the note names used in "config.ini", score
// files, panels and the TAB labels. Filled by construction and read-only afterwards, so one
// instance serves the whole process. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "text/String.hpp"

namespace qil {

// How the staff view marks a pitch. Only these two values exist.
enum AccidentalKind : int32_t {
  kAccidentalSharp = 0,
  kAccidentalNatural = 2,
};

class LkPitchTable {
 public:
  // Note names: a letter C D E F G A B (upper case), an optional "S" (sharp) or "F" (flat)
  // and an octave "_1" (-1) or 0..9; number = 12 x (octave + 1) + letter base + accidental.
  LkPitchTable();

  // `pitch` 0..127; a black key has the step of the natural below it. Result 0..74.
  int32_t stepOf(uint8_t pitch) const { return pitchToStep[pitch]; }
  // `step` 0..74; the natural of that step.
  uint8_t pitchOfStep(int32_t step) const { return stepToPitch[step]; }
  // `pitch` 0..127.
  int32_t accidental(uint8_t pitch) const { return accidentalOf[pitch]; }

  // The exact, whole, case-sensitive name's number; any other text, and a name whose number
  // lies outside 0..127, gives 127.
  int32_t noteNameToNumber(const String& name) const;
  // Sharps only ("C", "CS", "D" ...), then "_1" or the octave digit; 128..255 give "G9".
  String noteNumberToName(uint8_t number) const;
  // Typed pitch text: a natural or sharp name with a one-digit octave. Every other text gives
  // a fixed pitch that tells where it failed (59, 57, 55, 53, 52, 50).
  uint8_t parseNoteText(const String& text) const;
  // Every unit that is not a decimal digit becomes "0", then the digits are read as a
  // decimal number ("012" is 12, "-5" is 5, "" is 0); too large a number gives 2147483647.
  int32_t parseDigitsAsInt(const String& text) const;

  std::array<int32_t, 128> pitchToStep{};
  std::array<uint8_t, 75> stepToPitch{};
  std::array<int32_t, 128> accidentalOf{};
  String noteLetters = u"ABCDEFG";
  // Its first unit is the sharp sign of note texts.
  String sharpSign = u"SS";
  String noteDigits = u"0123456789";
};

}  // namespace qil
