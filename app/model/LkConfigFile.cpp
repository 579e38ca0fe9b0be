// Reading and writing "config.ini".
#include "model/LkConfigFile.hpp"

#include <algorithm>
#include <cstddef>

#include "io/INIReader.hpp"
#include "io/INIWriter.hpp"
#include "text/Format.hpp"

namespace qil {

namespace {

// Moves options between an ini file and the settings and score. Loading uses the value currently
// held as the fallback of each key and then saves, so the file ends up with a full set of keys and
// with the values as the setters and limits left them. Pitches are stored as note names and pass
// through the pitch table in both directions. Reading and writing build their pitch keys with the
// same function, which counts from 1 while the tuning array counts from 0.
String PitchKey(int32_t index) {
  return Format(u"Pitch", index + 1);
}

}  // namespace

void LkConfigFile::loadConfig(LkSettings& settings, LkScore& score, const LkPitchTable& pitches,
                              const String& path) const {
  const INIReader reader(path, false);
  if (reader.isOpened()) {
    settings.showSelectNoteMenu =
        reader.getOr(u"Menu.ShowSelectNoteMenu", settings.showSelectNoteMenu);
    // Stored as a yes or no, not as the mode's number: true stands for color mode 1.
    settings.setColorMode(reader.getOr(u"Menu.ColorModeIsWhite", settings.colorMode == 1));
    settings.drawStaffNotation =
        reader.getOr(u"Menu.DrawStaffNotation", settings.drawStaffNotation);
    settings.drawTabScore = reader.getOr(u"Menu.DrawTabScore", settings.drawTabScore);
    settings.equivalentTabNote =
        reader.getOr(u"Menu.EquivalentTabNote", settings.equivalentTabNote);
    settings.hideMuteTabNote = reader.getOr(u"Menu.HideMuteTabNote", settings.hideMuteTabNote);

    // Goes through the setter because the seconds per whole note are derived there; assigning bpm
    // alone would leave the old playing speed.
    score.setBpm(reader.getOr(u"Score.BPM", score.bpm));
    // Both halves are read before either is set, since setMeasure takes the pair and limits each:
    // 0/4 in the file becomes 1/4.
    const int32_t denominator = reader.getOr(u"Score.MeasureDenominator", score.measureDenominator);
    const int32_t numerator = reader.getOr(u"Score.MeasureNumerator", score.measureNumerator);
    score.setMeasure(numerator, denominator);

    // The tuning and the tab cells have twelve slots; the views need at least one string.
    settings.stringCount = std::clamp(reader.getOr(u"TabString.Num", settings.stringCount), 1,
                                      LkSettings::kMaxStrings);
    // Runs over the count just read, so that key must be handled first. Slots past the count keep
    // the tuning they had.
    for (int32_t i = 0; i < settings.stringCount; ++i) {
      uint8_t& slot = settings.tuning[static_cast<size_t>(i)];
      // The fallback is the name of the current pitch, so a missing key survives the round trip
      // unchanged: 64 becomes "E4", which reads back as 12 x 5 + 4 = 64.
      const String name =
          reader.getOr(String(u"TabString.") + PitchKey(i), pitches.noteNumberToName(slot));
      slot = static_cast<uint8_t>(pitches.noteNameToNumber(name));
    }
  }
  // Outside the test for an opened file, so a first start without a file creates one.
  saveConfig(settings, score, pitches, path);
}

void LkConfigFile::saveConfig(const LkSettings& settings, const LkScore& score,
                              const LkPitchTable& pitches, const String& path) const {
  // Written beside the file and put in its place once complete, so that a crash or a full
  // disk leaves the earlier settings; the writer logs a failure.
  INIWriter writer(path, false);
  writer.write(u"Menu", u"ShowSelectNoteMenu", settings.showSelectNoteMenu);
  writer.write(u"Menu", u"ColorModeIsWhite", settings.colorMode == 1);
  writer.write(u"Menu", u"DrawStaffNotation", settings.drawStaffNotation);
  writer.write(u"Menu", u"DrawTabScore", settings.drawTabScore);
  writer.write(u"Menu", u"EquivalentTabNote", settings.equivalentTabNote);
  writer.write(u"Menu", u"HideMuteTabNote", settings.hideMuteTabNote);
  writer.write(u"Score", u"BPM", score.bpm);
  writer.write(u"Score", u"MeasureNumerator", score.measureNumerator);
  writer.write(u"Score", u"MeasureDenominator", score.measureDenominator);
  writer.write(u"TabString", u"Num", settings.stringCount);
  // Limited again because the settings may come from a caller that has not been through
  // loadConfig; the bound keeps the index inside the tuning array, and a count of 0 writes no
  // pitches.
  const int32_t strings = std::clamp(settings.stringCount, 0, LkSettings::kMaxStrings);
  for (int32_t i = 0; i < strings; ++i) {
    writer.write(u"TabString", PitchKey(i),
                 pitches.noteNumberToName(settings.tuning[static_cast<size_t>(i)]));
  }
  writer.close();
}

}  // namespace qil
