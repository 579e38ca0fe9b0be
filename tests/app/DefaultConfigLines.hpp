// The lines of the default "config.ini" as the editor writes it (after the byte-order mark,
// each followed by CR LF). Shared by the unit tests of the file and the editor's system test.
#pragma once

namespace qil::test {

inline constexpr const char* kDefaultConfigLines[] = {
    "[Menu]",
    "ShowSelectNoteMenu = false",
    "ColorModeIsWhite = false",
    "DrawStaffNotation = true",
    "DrawTabScore = true",
    "EquivalentTabNote = false",
    "HideMuteTabNote = false",
    "",
    "[Score]",
    "BPM = 120",
    "MeasureNumerator = 4",
    "MeasureDenominator = 4",
    "",
    "[TabString]",
    "Num = 6",
    "Pitch1 = E5",
    "Pitch2 = B4",
    "Pitch3 = G4",
    "Pitch4 = D4",
    "Pitch5 = A3",
    "Pitch6 = E3",
    "",
};

}  // namespace qil::test
