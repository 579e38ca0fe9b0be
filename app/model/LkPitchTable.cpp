// The pitch tables and the note-name conversions.
#include "model/LkPitchTable.hpp"

#include <cstddef>

namespace qil {

namespace {

// Converts between MIDI numbers, diatonic steps and note names. The constructor fills the arrays
// by splitting a value into an octave (12 semitones or 7 steps) and a place within it, so later
// lookups are plain indexing without a range check. Name parsing reports failure through an
// ordinary pitch: 127 is also the number of "G9", so a caller cannot tell the two apart by the
// result. parseNoteText makes its own checks first and leaves the arithmetic to noteNameToNumber.
constexpr int32_t kStepInOctave[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
constexpr int32_t kPitchInOctave[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr const char16_t* kNamesInOctave[12] = {u"C",  u"CS", u"D",  u"DS", u"E",  u"F",
                                                u"FS", u"G",  u"GS", u"A",  u"AS", u"B"};
constexpr int32_t kNoName = 127;

// Semitones above C of a note letter, or -1 for a unit that is not one.
int32_t LetterBase(char16_t unit) {
  switch (unit) {
    case u'C':
      return 0;
    case u'D':
      return 2;
    case u'E':
      return 4;
    case u'F':
      return 5;
    case u'G':
      return 7;
    case u'A':
      return 9;
    case u'B':
      return 11;
    default:
      return -1;
  }
}

bool Contains(const String& set, char16_t unit) {
  for (char16_t member : set) {
    if (member == unit) return true;
  }
  return false;
}

}  // namespace

LkPitchTable::LkPitchTable() {
  for (int32_t pitch = 0; pitch < 128; ++pitch) {
    // Pitch 60 gives 7 x 5 + 0 = 35 and so does 61, its sharp; the highest pitch, 127, gives 7 x
    // 10 + 4 = 74.
    pitchToStep[pitch] = 7 * (pitch / 12) + kStepInOctave[pitch % 12];
    const int32_t inOctave = pitch % 12;
    const bool black =
        inOctave == 1 || inOctave == 3 || inOctave == 6 || inOctave == 8 || inOctave == 10;
    accidentalOf[pitch] = black ? kAccidentalSharp : kAccidentalNatural;
  }
  for (int32_t step = 0; step < 75; ++step) {
    // The natural of the step: 35 gives 12 x 5 + 0 = 60. The last one, 74, gives 12 x 10 + 7 =
    // 127, so 75 steps cover the whole pitch range.
    stepToPitch[step] = static_cast<uint8_t>(12 * (step / 7) + kPitchInOctave[step % 7]);
  }
}

int32_t LkPitchTable::noteNameToNumber(const String& name) const {
  const size_t length = name.length();
  // From "C4" to "CS_1". The lower bound also makes it valid to read the second unit below.
  if (length < 2 || length > 4) return kNoName;
  const int32_t base = LetterBase(name[0]);
  if (base < 0) return kNoName;
  size_t next = 1;
  int32_t accidental = 0;
  // Only the second unit is taken as an accidental, so an F in first place is the note and one in
  // second place a flat.
  if (name[next] == u'S') {
    accidental = 1;
    ++next;
  } else if (name[next] == u'F') {
    accidental = -1;
    ++next;
  }
  int32_t octave = 0;
  const size_t rest = length - next;
  if (rest == 2 && name[next] == u'_' && name[next + 1] == u'1') {
    octave = -1;
  } else if (rest == 1 && name[next] >= u'0' && name[next] <= u'9') {
    octave = name[next] - u'0';
  } else {
    return kNoName;
  }
  // "CF4" gives 12 x 5 + 0 - 1 = 59. "CF_1" comes to -1 and "GS9" to 128; both lie outside the
  // range and give 127.
  const int32_t number = 12 * (octave + 1) + base + accidental;
  return number >= 0 && number <= 127 ? number : kNoName;
}

String LkPitchTable::noteNumberToName(uint8_t number) const {
  if (number > 127) return String(u"G9");
  String name(kNamesInOctave[number % 12]);
  // Pitch 60 gives 60 / 12 - 1 = 4, hence "C4". Pitches 0 to 11 give -1, and 127 gives 9, so one
  // digit is enough.
  const int32_t octave = number / 12 - 1;
  if (octave < 0) return name + u"_1";
  return name + static_cast<char16_t>(u'0' + octave);
}

// The length decides the form: two units for a natural, three for a sharp. Flats and the "_1"
// octave end at 53, because their second unit is not the sharp sign. "GS9" passes every check here
// and comes back as 127.
uint8_t LkPitchTable::parseNoteText(const String& text) const {
  if (text.length() == 2) {
    if (!Contains(noteLetters, text[0])) return 59;
    if (!Contains(noteDigits, text[1])) return 57;
    return static_cast<uint8_t>(noteNameToNumber(text));
  }
  if (text.length() == 3) {
    if (!Contains(noteLetters, text[0])) return 55;
    if (text[1] != sharpSign[0]) return 53;
    if (!Contains(noteDigits, text[2])) return 52;
    return static_cast<uint8_t>(noteNameToNumber(text));
  }
  return 50;
}

int32_t LkPitchTable::parseDigitsAsInt(const String& text) const {
  String digits;
  digits.reserve(text.length());
  // Replacing a unit, not dropping it, keeps the other digits in their places: "1x2" reads as 102,
  // not 12.
  for (char16_t unit : text) digits += Contains(noteDigits, unit) ? unit : u'0';
  return digits.toInt(10);
}

}  // namespace qil
