// The editor's long-score rows: scores of 100,000 and 1,000,000 columns opened through File >
// Open and saved with Ctrl+S in the real editor under Xvfb, each timed from the click or key to
// the first frame drawn after it, beside its goal. One thread (the benchmark's own).
#pragma once

#include <filesystem>
#include <string>

namespace qil::test {

// Prints the rows; scores are written to `dir`. A quick run (CTest's) opens and saves a
// 5,000-column score only. False when a run could not be measured.
bool MeasureLongScores(const std::string& editor, const std::filesystem::path& dir, bool quick);

}  // namespace qil::test
