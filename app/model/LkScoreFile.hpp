// The score file: a CSV document holding the columns of a score and the display options,
// tempo, time signature, strings and tuning it was written with. Writing goes to a file
// beside the target that replaces it only once complete. Main thread only; the caller
// owns the score, settings and pitch table passed in.
#pragma once

#include <cstdint>

#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "text/String.hpp"

namespace qil {

// The key texts of the settings and header rows.
struct LkScoreFileKeys {
  // The highest data version written and accepted.
  int32_t dataVersion = 2;
  String dataVer = u"DataVer";
  String showSelectNoteMenu = u"ShowSelectNoteMenu";
  String colorModeIsWhite = u"ColorModeIsWhite";
  String drawStaffNotation = u"DrawStaffNotation";
  String drawTabScore = u"DrawTabScore";
  String equivalentTabNote = u"EquivalentTabNote";
  String hideMuteTabNote = u"HideMuteTabNote";
  String bpm = u"BPM";
  String measure = u"Measure";
  String stringNum = u"StringNum";
  String stringPitch = u"StringPitch";
  String type = u"Type";
  // Followed by the note index.
  String scorePitch = u"ScorePitch";
  String scorePhoneticValue = u"ScorePhoneticValue";
  String scoreDot = u"ScoreDot";
  String scoreMute = u"ScoreMute";
  // Followed by the string index.
  String stringPlay = u"StringPlay";
  String refScoreNum = u"RefScoreNum";
  // Field values.
  String dot = u"dot";
  String rest = u"Rest";
  String blank = u"Blank";
  String play = u"Play";
};

enum class LkScoreReadResult {
  // The file was read as a score; the score took its path.
  kScore,
  // A newer data version: the score holds one column (C5, a quarter) and no path; the
  // caller tells the user.
  kRejected,
  // Nothing in the file was a score: the score holds the default column and no path, so a
  // later save cannot write over the file.
  kNoScore,
  // The file could not be opened: the score holds the default column and, as after any
  // open, the file's path.
  kUnreadable,
};

class LkScoreFile {
 public:
  // Writes the score and the settings to `path` and, once the file is complete, makes it
  // the score's file path. A failure leaves any earlier file and the score's path as they
  // were, logs one line and returns false.
  bool writeScoreFile(const String& path, LkScore& score, const LkSettings& settings,
                      const LkPitchTable& pitches) const;
  // Replaces the score by the file's columns and applies the file's settings. Values that
  // would break the views are kept in range: 1..12 strings, note lengths of at least 1, and
  // tempo and time signature through the score's setters.
  LkScoreReadResult readScoreFile(const String& path, LkScore& score, LkSettings& settings,
                                  const LkPitchTable& pitches) const;

  LkScoreFileKeys keys;
};

}  // namespace qil
