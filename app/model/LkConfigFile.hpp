// "config.ini": the editor's display options, default tempo and time signature, and strings,
// read once at start-up into the settings and the score and written straight back from the
// values then held. Holds no data of its own. Main thread only.
#pragma once

#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "text/String.hpp"

namespace qil {

class LkConfigFile {
 public:
  // Relative to the working directory.
  static constexpr const char16_t* kDefaultPath = u"config.ini";

  // Reads the file when it opens and parses (a missing key or a value that does not parse
  // keeps the current value; a pitch that is no note name becomes 127), then always ends
  // with saveConfig. A missing or broken file changes nothing and is rewritten from the
  // defaults. The time signature and tempo pass through the score's setters; the string
  // count is kept in 1..12.
  void loadConfig(LkSettings& settings, LkScore& score, const LkPitchTable& pitches,
                  const String& path = kDefaultPath) const;
  // Sections Menu, Score and TabString in that order, only the first stringCount pitches;
  // earlier content of the file is replaced.
  void saveConfig(const LkSettings& settings, const LkScore& score, const LkPitchTable& pitches,
                  const String& path = kDefaultPath) const;
};

}  // namespace qil
