// Score files: the exact bytes written, reading back, older layouts, refused versions,
// values kept in range, and saves that fail (or are killed) without touching the previous file.
#include "model/LkScoreFile.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/CapturingLogger.hpp"
#include "support/FileSizeLimit.hpp"
#include "support/ReplacementAttacks.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

// One CSV line: every field quoted, CR LF at the end.
std::string Row(const std::vector<std::string>& fields) {
  // Fields go in between the quotes as they are, with no escaping, so callers pass text that holds
  // no double quote.
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line += ",";
    line += "\"" + fields[i] + "\"";
  }
  return line + "\r\n";
}

// Keys and values follow each other in one flat row. Most keys take one value, Measure takes two
// and StringPitch twelve, so all twelve tunings are listed although StringNum is 6. The version is
// a parameter so that tests can vary DataVer and leave the rest of the row alone.
std::vector<std::string> DefaultSettingsFields(const std::string& version = "2") {
  return {"DataVer",
          version,
          "ShowSelectNoteMenu",
          "false",
          "ColorModeIsWhite",
          "false",
          "DrawStaffNotation",
          "true",
          "DrawTabScore",
          "true",
          "EquivalentTabNote",
          "false",
          "HideMuteTabNote",
          "false",
          "BPM",
          "120",
          "Measure",
          "4",
          "4",
          "StringNum",
          "6",
          "StringPitch",
          "E5",
          "B4",
          "G4",
          "D4",
          "A3",
          "E3",
          "C4",
          "C4",
          "C4",
          "C4",
          "C4",
          "C4"};
}

// Five leading names and two for each of twelve strings make 29 fields. The order has to match
// DataFields, because the exact-bytes tests set the two rows under each other.
std::vector<std::string> HeaderFields() {
  std::vector<std::string> fields = {"Type", "ScorePitch0", "ScorePhoneticValue0", "ScoreDot0",
                                     "ScoreMute0"};
  for (int z = 0; z < 12; ++z) {
    fields.push_back("StringPlay" + std::to_string(z));
    fields.push_back("RefScoreNum" + std::to_string(z));
  }
  return fields;
}

// A data row; `played` lists the strings that sound.
std::vector<std::string> DataFields(const std::string& pitch, const std::string& length,
                                    const std::string& dot, const std::string& mute,
                                    std::vector<int> played = {}) {
  // String z has its play mark at index 5 + 2 * z and its reference number right after it, which
  // is how tests patch single fields later. The reference number starts as "0" for a silent string
  // too.
  std::vector<std::string> fields = {"", pitch, length, dot, mute};
  for (int z = 0; z < 12; ++z) {
    bool play = false;
    for (int p : played) play = play || p == z;
    fields.push_back(play ? "Play" : "");
    fields.push_back("0");
  }
  return fields;
}

// The byte order mark stands on a line of its own, so the settings row is the second line of the
// file. This is the whole text expected for an untouched score and untouched settings: one quarter
// C4 with no string sounding.
std::string DefaultDocument() {
  return "\xEF\xBB\xBF\r\n" + Row(DefaultSettingsFields()) + Row(HeaderFields()) +
         Row(DataFields("C4", "4", "", ""));
}

// Gives each test a folder, a score, settings and a pitch table of its own, and records the
// captions and background colours they report. Tests either write the score and compare bytes, or
// plant bytes with writeFile and read them into the same score and settings. Because read changes
// those members in place, a test that compares before and after has to copy them first.
class LkScoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test if no folder could be made; otherwise the relative names below would resolve
    // outside the test's own folder.
    ASSERT_FALSE(folder_.path().empty());
    score_.setTitle(u"Stavelark ver1.02");
    score_.setCaptionHandler([this](const String& caption) { captions_.push_back(caption); });
    // The number of entries matters as well as the colours: it shows how many times a read applied
    // a colour mode.
    settings_.setBackgroundHandler([this](const Color& c) { backgrounds_.push_back(c); });
  }

  String path(const std::string& name) const { return FromUTF8((directory_ / name).string()); }
  // Binary mode keeps CR LF and the byte order mark as given. The stream closes when the function
  // returns, so the bytes are in the file before a following read opens it.
  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream out(directory_ / name, std::ios::binary);
    out << bytes;
  }
  // A file that cannot be opened comes back as an empty string, so a test that cares whether it
  // exists compares content or looks at names().
  std::string readFile(const std::string& name) const {
    std::ifstream in(directory_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  LkScoreReadResult read(const std::string& name) {
    return file_.readScoreFile(path(name), score_, settings_, pitches_);
  }
  // Every name in the test's folder.
  std::set<std::string> names() const {
    // Comparing the complete set of names shows a temporary file left beside the target, which a
    // check of the target alone would miss. Folders are listed but not entered.
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
  bool write(const std::string& name) {
    return file_.writeScoreFile(path(name), score_, settings_, pitches_);
  }

  const test::TempDirectory folder_{"lkscorefile"};
  // Initialised from folder_, so it has to stay declared after it: members are built in
  // declaration order.
  const std::filesystem::path directory_ = folder_.path();
  LkScoreFile file_;
  LkScore score_;
  LkSettings settings_;
  LkPitchTable pitches_;
  std::vector<String> captions_;
  std::vector<Color> backgrounds_;
};

TEST_F(LkScoreFileTest, FreshDocumentIsWrittenExactly) {
  ASSERT_TRUE(write("song.csv"));
  EXPECT_EQ(readFile("song.csv"), DefaultDocument());
  EXPECT_EQ(score_.fileName, u"song.csv");
  EXPECT_EQ(score_.filePath, path("song.csv"));
  ASSERT_FALSE(captions_.empty());
  EXPECT_EQ(captions_.back(), u"Stavelark ver1.02 - song.csv");
  // No helper file may remain next to the saved one.
  EXPECT_EQ(names(), (std::set<std::string>{"song.csv"}));
}

// Every kind of field a column row holds, written exactly: marks, rests and blanks, numbers of
// every size and sign, the names of the lowest, highest and out-of-range pitches, a column of
// two notes (the header then names a second note), fewer cells than the twelve written.
TEST_F(LkScoreFileTest, ColumnRowsOfEveryKindAreWrittenExactly) {
  // Clearing removes the column a fresh score starts with, so exactly the three columns added here
  // become data rows.
  score_.clear();
  score_.addColumn(0, 1, 1, kNoteRest);
  score_.addColumn(127, 1 << 30, 0, kNoteBlank);
  score_.addColumn(60, 16, 2, kNoteSound);
  // Set directly on the note to get a pitch above 127 into the score; it is expected in the file
  // as G9, the same name as 127.
  score_.columns.edit()[1].notes[0].pitch = 200;
  score_.setStringMute(false, 0, 0);
  score_.setStringMute(false, 0, 11);
  score_.columns.edit()[0].cells[3].refScoreNum = 7;
  // Written as a subtraction because 2147483648 does not fit an int, so negating it would not give
  // an int constant.
  score_.columns.edit()[0].cells[5].refScoreNum = -2147483647 - 1;
  // One column with two notes makes the header name four more fields, for 33 in all. Among the
  // data rows, just the third gains the second note's four fields; the one-note rows keep their
  // 29.
  score_.columns.edit()[2].notes.push_back(LkNote{64, 8, kNoteRest, 0});
  // The row still has twelve string pairs: the nine cells that do not exist are written like
  // silent ones, with an empty mark and "0".
  score_.columns.edit()[2].cells.assign(3, LkTabCell{});
  score_.columns.edit()[2].cells[2].muted = false;
  ASSERT_TRUE(write("kinds.csv"));

  std::vector<std::string> header = {"Type"};
  for (int n = 0; n < 2; ++n) {
    for (const char* key : {"ScorePitch", "ScorePhoneticValue", "ScoreDot", "ScoreMute"}) {
      header.push_back(key + std::to_string(n));
    }
  }
  for (int z = 0; z < 12; ++z) {
    header.push_back("StringPlay" + std::to_string(z));
    header.push_back("RefScoreNum" + std::to_string(z));
  }
  std::vector<std::string> first = DataFields("C_1", "1", "dot", "Rest", {0, 11});
  // Five leading fields, two per string, and one more to reach the reference number: string 3 is
  // at index 12 and string 5, on the next line, at 16.
  first[5 + 2 * 3 + 1] = "7";
  first[5 + 2 * 5 + 1] = "-2147483648";
  std::vector<std::string> second = DataFields("G9", "1073741824", "", "Blank");
  std::vector<std::string> third = DataFields("C4", "16", "dot", "", {2});
  // The second note's fields go right after the first note's and before the strings, at indexes 5
  // to 8. The two dots of the first note appear as a plain "dot", since the file does not hold
  // their number.
  third.insert(third.begin() + 5, {"E4", "8", "", "Rest"});
  EXPECT_EQ(readFile("kinds.csv"), "\xEF\xBB\xBF\r\n" + Row(DefaultSettingsFields()) + Row(header) +
                                       Row(first) + Row(second) + Row(third));
}

// The values differ from the defaults, so a field that was not written or not read shows up. The
// three added columns follow the fresh score's own one, which is why the string marks go on column
// 3 and playEnd is expected to be 4.
TEST_F(LkScoreFileTest, WrittenScoreReadsBackTheSame) {
  score_.setBpm(150);
  score_.setMeasure(3, 8);
  settings_.stringCount = 7;
  settings_.tuning[6] = 47;
  settings_.showSelectNoteMenu = true;
  settings_.hideMuteTabNote = true;
  score_.addColumn(61, 8, 1, kNoteRest);
  score_.addColumn(0, 16, 0, kNoteBlank);
  score_.addColumn(127, 1, 0, kNoteSound);
  score_.setStringMute(false, 3, 0);
  score_.setStringMute(false, 3, 11);
  // Cursor, sheet and scroll position are moved so that the read has something to reset; they are
  // expected back at zero.
  score_.cursorColumn = 2;
  score_.sheet = 1;
  score_.scrollY = -200;
  ASSERT_TRUE(write("song.csv"));
  const std::string written = readFile("song.csv");

  // Copied before the score and settings are replaced by fresh ones, so what is found afterwards
  // can only have come from the file.
  LkScore original = score_;
  score_ = LkScore();
  score_.setTitle(u"Stavelark ver1.02");
  settings_ = LkSettings();
  EXPECT_EQ(read("song.csv"), LkScoreReadResult::kScore);
  ASSERT_EQ(score_.columns.size(), original.columns.size());
  for (size_t i = 0; i < original.columns.size(); ++i) {
    const LkScoreColumn& a = original.columns[i];
    const LkScoreColumn& b = score_.columns[i];
    EXPECT_EQ(b.notes[0].pitch, a.notes[0].pitch) << i;
    EXPECT_EQ(b.notes[0].length, a.notes[0].length) << i;
    EXPECT_EQ(b.notes[0].dots, a.notes[0].dots) << i;
    EXPECT_EQ(b.notes[0].state, a.notes[0].state) << i;
    for (size_t z = 0; z < 12; ++z) EXPECT_EQ(b.cells[z].muted, a.cells[z].muted) << i << z;
  }
  EXPECT_EQ(score_.bpm, 150);
  EXPECT_EQ(score_.measureNumerator, 3);
  EXPECT_EQ(score_.measureDenominator, 8);
  EXPECT_EQ(settings_.stringCount, 7);
  EXPECT_EQ(settings_.tuning[6], 47);
  EXPECT_TRUE(settings_.showSelectNoteMenu);
  EXPECT_TRUE(settings_.hideMuteTabNote);
  EXPECT_EQ(score_.playStart, 0);
  EXPECT_EQ(score_.playEnd, 4);
  EXPECT_EQ(score_.cursorColumn, 0);
  EXPECT_EQ(score_.sheet, 0);
  EXPECT_EQ(score_.scrollY, 0);
  EXPECT_EQ(score_.fileName, u"song.csv");

  // Writing the score that was read must give the same bytes again, which also covers the fields
  // not compared one by one above.
  ASSERT_TRUE(write("again.csv"));
  EXPECT_EQ(readFile("again.csv"), written);
}

TEST_F(LkScoreFileTest, FreshDocumentReadsBackAsOneQuarterC4) {
  writeFile("song.csv", DefaultDocument());
  // An extra column shows that reading replaces the old columns instead of adding to them.
  score_.addColumn(70, 2, 0, 0);
  EXPECT_EQ(read("song.csv"), LkScoreReadResult::kScore);
  ASSERT_EQ(score_.columns.size(), 1u);
  EXPECT_EQ(score_.columns[0].notes[0].pitch, 60);
  EXPECT_EQ(score_.columns[0].length, 4);
  EXPECT_EQ(score_.playStart, 0);
  EXPECT_EQ(score_.playEnd, 1);
  EXPECT_EQ(captions_.back(), u"Stavelark ver1.02 - song.csv");
  ASSERT_EQ(backgrounds_.size(), 1u);  // the file's colour mode is applied
  EXPECT_EQ(backgrounds_[0], Color(11, 22, 33));
}

// The file holds a dot as present or absent, so 3 dots are written as "dot" and come back as 1.
// Note and column each carry a dot count, and both must agree after the read.
TEST_F(LkScoreFileTest, DotsAndPlayedStringsAreWrittenAsMarks) {
  score_.columns.edit()[0].notes[0].dots = 3;
  score_.columns.edit()[0].dots = 3;
  score_.setStringMute(false, 0, 2);
  ASSERT_TRUE(write("song.csv"));
  const std::string expected = "\xEF\xBB\xBF\r\n" + Row(DefaultSettingsFields()) +
                               Row(HeaderFields()) + Row(DataFields("C4", "4", "dot", "", {2}));
  EXPECT_EQ(readFile("song.csv"), expected);
  EXPECT_EQ(read("song.csv"), LkScoreReadResult::kScore);
  EXPECT_EQ(score_.columns[0].notes[0].dots, 1);
  EXPECT_EQ(score_.columns[0].dots, 1);
  for (size_t z = 0; z < 12; ++z) EXPECT_EQ(score_.columns[0].cells[z].muted, z != 2) << z;
}

TEST_F(LkScoreFileTest, ColumnsAreFoundByTheirHeaderNames) {
  // ScorePitch0 stands twice, at indexes 5 and 6, and the later one counts: the rows hold "x" at 5
  // and the pitch at 6. With no StringPlay0 in the header, string 0 stays muted, while StringPlay1
  // at index 2 sets string 1. The first data row comes before the header and is still read by it.
  std::vector<std::string> header = {"Type",       "ScoreMute0",          "StringPlay1",
                                     "ScoreDot0",  "ScorePhoneticValue0", "ScorePitch0",
                                     "ScorePitch0"};
  std::string text = "\xEF\xBB\xBF\r\n" + Row(DefaultSettingsFields()) +
                     Row({"", "Rest", "Play", "dot", "8", "x", "D4"}) + Row(header) +
                     Row({"", "Blank", "", "", "2", "x", "FS3"}) +
                     Row({"", "", "", "", "", "x", "E4"}) +  // no length: skipped
                     Row({"", "", "", "", "4", "x", ""});    // no pitch: skipped
  writeFile("song.csv", text);
  EXPECT_EQ(read("song.csv"), LkScoreReadResult::kScore);
  ASSERT_EQ(score_.columns.size(), 2u);
  EXPECT_EQ(score_.columns[0].notes[0].pitch, 62);
  EXPECT_EQ(score_.columns[0].notes[0].length, 8);
  EXPECT_EQ(score_.columns[0].notes[0].dots, 1);
  EXPECT_EQ(score_.columns[0].notes[0].state, kNoteRest);
  EXPECT_FALSE(score_.columns[0].cells[1].muted);
  EXPECT_TRUE(score_.columns[0].cells[0].muted);
  // FS3 is (3 + 1) * 12 + 6 = 54.
  EXPECT_EQ(score_.columns[1].notes[0].pitch, 54);
  EXPECT_EQ(score_.columns[1].notes[0].state, kNoteBlank);
  EXPECT_TRUE(score_.columns[1].cells[1].muted);
}

// The refused file gives one quarter of pitch 72, unlike the 60 left by files that are no score or
// cannot be opened. Neither the old path nor the new one remains, so a later save has no file to
// write to by itself.
TEST_F(LkScoreFileTest, NewerDataVersionIsRefusedAndTakesNoPath) {
  score_.setFilePath(path("old.csv"));
  writeFile("new.csv", "\xEF\xBB\xBF\r\n" + Row(DefaultSettingsFields("3")) + Row(HeaderFields()) +
                           Row(DataFields("E4", "8", "", "")));
  EXPECT_EQ(read("new.csv"), LkScoreReadResult::kRejected);
  ASSERT_EQ(score_.columns.size(), 1u);
  EXPECT_EQ(score_.columns[0].notes[0].pitch, 72);
  EXPECT_EQ(score_.columns[0].length, 4);
  EXPECT_TRUE(score_.filePath.empty());
  EXPECT_TRUE(score_.fileName.empty());
  EXPECT_EQ(captions_.back(), u"Stavelark ver1.02 - ");
  EXPECT_EQ(settings_.modalLock, 0);  // the loader shows the message and takes the lock
}

TEST_F(LkScoreFileTest, SettingsAndHeaderRowsAfterTheColumnsHoldForTheWholeFile) {
  // The settings and header rows apply to every column row wherever they stand: a column
  // row before them is read by the layout they give, and their settings apply once.
  const std::string settings = Row(DefaultSettingsFields());
  const std::string header = Row(HeaderFields());
  // The fourth field decides which layout was used: under the header it is ScoreDot0 and gives a
  // dot, without a header its fixed position marks a rest.
  const std::string column = Row({"", "E4", "8", "x"});  // dotted; a rest in the older layout
  // A lone column row has no settings to apply, so no background is reported. In the last case the
  // first settings row is applied, giving one background, before the second one, with version 3,
  // refuses the file; the columns already read are then dropped for the single pitch 72.
  const struct {
    std::string text;
    LkScoreReadResult result;
    size_t columns;
    int32_t pitch, dots, state;
    size_t backgrounds;
  } cases[] = {
      {settings + header + column, LkScoreReadResult::kScore, 1, 64, 1, kNoteSound, 1},
      {column + settings + header, LkScoreReadResult::kScore, 1, 64, 1, kNoteSound, 1},
      {settings + column + header, LkScoreReadResult::kScore, 1, 64, 1, kNoteSound, 1},
      {header + column + settings + column, LkScoreReadResult::kScore, 2, 64, 1, kNoteSound, 1},
      {column, LkScoreReadResult::kScore, 1, 64, 0, kNoteRest, 0},
      {settings + header + column + Row(DefaultSettingsFields("3")) + column,
       LkScoreReadResult::kRejected, 1, 72, 0, kNoteSound, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile("song.csv", c.text);
    // A path is in place beforehand so that a refusal is seen to clear it; an accepted file
    // replaces it with its own.
    score_.setFilePath(path("previous.csv"));
    backgrounds_.clear();
    EXPECT_EQ(read("song.csv"), c.result);
    ASSERT_EQ(score_.columns.size(), c.columns);
    for (const LkScoreColumn& made : score_.columns) {
      EXPECT_EQ(made.notes[0].pitch, c.pitch);
      EXPECT_EQ(made.notes[0].dots, c.dots);
      EXPECT_EQ(made.notes[0].state, c.state);
    }
    // The play range has to end at the number of columns kept, including the single one left after
    // a refusal.
    EXPECT_EQ(score_.playEnd, static_cast<int32_t>(c.columns));
    EXPECT_EQ(backgrounds_.size(), c.backgrounds);
    EXPECT_EQ(score_.filePath.empty(), c.result == LkScoreReadResult::kRejected);
  }
}

TEST_F(LkScoreFileTest, LongScoresReadBackTheSame) {
  // Some 300 KB, rows on and across the reader's block edges; and some 5 MB, whose columns'
  // room is made present ahead of the reader while it fills it.
  for (const int32_t count : {3000, 48000}) {
    SCOPED_TRACE(count);
    score_.clear();
    // Neighbouring rows differ, so a row that is lost, doubled or misplaced shows. Column 10 gets
    // pitch 370 % 128 = 114, length 1 << 4 = 16, no dot and state 1. As 37 is odd, 128 columns in
    // a row cover all the pitches.
    for (int32_t i = 0; i < count; ++i) {
      score_.addColumn(static_cast<uint8_t>((i * 37) % 128), 1 << (i % 6), i % 7 == 0 ? 1 : 0,
                       i % 3);
      score_.setStringMute(false, i, i % 12);
      // Every fifth column sounds a second string; 7 places on, modulo 12, cannot be the same
      // string.
      if (i % 5 == 0) score_.setStringMute(false, i, (i + 7) % 12);
    }
    ASSERT_TRUE(write("long.csv"));
    const LkScore original = score_;
    score_ = LkScore();
    ASSERT_EQ(read("long.csv"), LkScoreReadResult::kScore);
    ASSERT_EQ(score_.columns.size(), original.columns.size());
    for (size_t i = 0; i < original.columns.size(); ++i) {
      const LkNote& a = original.columns[i].notes[0];
      const LkNote& b = score_.columns[i].notes[0];
      // Assertions that end the test at the first difference, since one shifted row would
      // otherwise report thousands of failures.
      ASSERT_EQ(b.pitch, a.pitch) << i;
      ASSERT_EQ(b.length, a.length) << i;
      ASSERT_EQ(b.dots, a.dots) << i;
      ASSERT_EQ(b.state, a.state) << i;
      for (size_t z = 0; z < 12; ++z) {
        ASSERT_EQ(score_.columns[i].cells[z].muted, original.columns[i].cells[z].muted) << i << z;
      }
    }
    EXPECT_EQ(score_.playEnd, count);
  }
}

// Refusal needs a version above 2. Text that is no number, an empty field and a negative number
// all pass, and the columns are read in the usual way.
TEST_F(LkScoreFileTest, DataVersionsUpToTwoAreAccepted) {
  for (const char* version : {"2", "1", "0", "x", "", "-5"}) {
    writeFile("song.csv", "\xEF\xBB\xBF\r\n" + Row(DefaultSettingsFields(version)) +
                              Row(HeaderFields()) + Row(DataFields("E4", "8", "", "")));
    EXPECT_EQ(read("song.csv"), LkScoreReadResult::kScore) << version;
    ASSERT_EQ(score_.columns.size(), 1u) << version;
    EXPECT_EQ(score_.columns[0].notes[0].pitch, 64) << version;
  }
}

TEST_F(LkScoreFileTest, OlderLayoutReadsFixedPositionsAndKeepsTheSettings) {
  settings_.stringCount = 5;
  score_.setBpm(77);
  // With neither a settings nor a header row, pitch, length and rest mark are taken from the
  // second, third and fourth fields. Skipped are the blank line, the A4 row without a length and
  // the row whose first field is "note". The StringNum row does not start with DataVer, so it
  // changes no setting and the string count stays 5.
  writeFile("old.csv", Row({"", "E4", "8", ""}) + "\r\n" + Row({"", "G4", "8", "x"}) +
                           Row({"", "A4", "", ""}) + Row({"note", "B4", "4", ""}) +
                           Row({"StringNum", "9"}));
  EXPECT_EQ(read("old.csv"), LkScoreReadResult::kScore);
  ASSERT_EQ(score_.columns.size(), 2u);
  EXPECT_EQ(score_.columns[0].notes[0].pitch, 64);
  EXPECT_EQ(score_.columns[0].length, 8);
  EXPECT_EQ(score_.columns[0].notes[0].state, kNoteSound);
  EXPECT_EQ(score_.columns[1].notes[0].pitch, 67);
  EXPECT_EQ(score_.columns[1].notes[0].state, kNoteRest);
  EXPECT_EQ(score_.playEnd, 2);
  EXPECT_EQ(settings_.stringCount, 5);
  EXPECT_EQ(score_.bpm, 77);
  // No colour mode was read, so the background must not be set again.
  EXPECT_TRUE(backgrounds_.empty());
  EXPECT_EQ(score_.fileName, u"old.csv");
}

// StringNum is held to 1 to 12 and the two Measure values to 1 to 200; one that is missing or no
// number becomes 1. BPM keeps zero and negatives and accepts hexadecimal, so "0x50" is 80. The
// derived tempo is a quarter of it and at least 1: 80 gives 20, while -50 gives 1.
TEST_F(LkScoreFileTest, SettingsRowIsAppliedWithValuesKeptInRange) {
  const struct {
    std::vector<std::string> fields;
    int32_t strings, numerator, denominator, bpm, wholeNotesPerMinute;
  } cases[] = {
      {{"DataVer", "2", "StringNum", "20", "Measure", "0", "0", "BPM", "0"}, 12, 1, 1, 0, 1},
      {{"DataVer", "2", "StringNum", "0", "Measure", "5", "400", "BPM", "-50"}, 1, 5, 200, -50, 1},
      {{"DataVer", "2", "StringNum", "-7", "Measure", "x", "8", "BPM", "0x50"}, 1, 1, 8, 80, 20},
      {{"DataVer", "2", "BPM", "200", "StringNum", "4", "Measure", "6"}, 4, 6, 1, 200, 50},
  };
  for (const auto& c : cases) {
    // A length of zero or below is raised to 1 and the column kept, whereas an empty length makes
    // the reader skip the row.
    writeFile("song.csv", Row(c.fields) + Row(HeaderFields()) + Row(DataFields("C4", "0", "", "")) +
                              Row(DataFields("D4", "-8", "", "")));
    // Fresh settings for each case, so a value from the previous one cannot pass for one read from
    // this file.
    settings_ = LkSettings();
    ASSERT_EQ(read("song.csv"), LkScoreReadResult::kScore);
    EXPECT_EQ(settings_.stringCount, c.strings);
    EXPECT_EQ(score_.measureNumerator, c.numerator);
    EXPECT_EQ(score_.measureDenominator, c.denominator);
    EXPECT_EQ(score_.bpm, c.bpm);
    EXPECT_EQ(score_.wholeNotesPerMinute, c.wholeNotesPerMinute);
    ASSERT_EQ(score_.columns.size(), 2u);
    EXPECT_EQ(score_.columns[0].length, 1);
    EXPECT_EQ(score_.columns[1].notes[0].length, 1);
  }
}

// A flag is true for "true" in any of the letter cases tried here, with spaces around it allowed;
// "no" counts as false. The tuning takes note names: BF2 is 3 * 12 + 10 = 46. The unreadable "x"
// and the six strings the row does not list become 127, so the earlier tuning does not show
// through.
TEST_F(LkScoreFileTest, DisplayFlagsColourAndTuningComeFromTheFile) {
  writeFile("song.csv", Row({"DataVer",
                             "2",
                             "ShowSelectNoteMenu",
                             " TRUE ",
                             "ColorModeIsWhite",
                             "true",
                             "DrawStaffNotation",
                             "false",
                             "DrawTabScore",
                             "no",
                             "EquivalentTabNote",
                             "true",
                             "HideMuteTabNote",
                             "True",
                             "StringPitch",
                             "D4",
                             "CS3",
                             "BF2",
                             "x",
                             "C_1",
                             "G9"}) +
                            Row(DataFields("C4", "4", "", "")));
  ASSERT_EQ(read("song.csv"), LkScoreReadResult::kScore);
  EXPECT_TRUE(settings_.showSelectNoteMenu);
  EXPECT_EQ(settings_.colorMode, 1);
  ASSERT_EQ(backgrounds_.size(), 1u);
  EXPECT_EQ(backgrounds_[0], Color(255, 255, 255));
  EXPECT_FALSE(settings_.drawStaffNotation);
  EXPECT_FALSE(settings_.drawTabScore);
  EXPECT_TRUE(settings_.equivalentTabNote);
  EXPECT_TRUE(settings_.hideMuteTabNote);
  const std::array<uint8_t, 12> tuning = {62, 49, 46, 127, 0, 127, 127, 127, 127, 127, 127, 127};
  EXPECT_EQ(settings_.tuning, tuning);
}

TEST_F(LkScoreFileTest, FileThatIsNoScoreGivesTheDefaultColumnAndNoPath) {
  // These pass through const char*, so the picture's bytes end at the first zero byte and eight
  // are written. The last entry is a header without columns, which is still no score.
  const char* files[] = {"", "just some text\nwith lines\n", "\x89PNG\r\n\x1a\n\x00\x00",
                         "\"\",\"\",\"\"\r\n", "\"Type\",\"ScorePitch0\"\r\n"};
  for (const char* bytes : files) {
    // Both the path and the extra column must be gone after the read, or a later save could write
    // over the file of the earlier score.
    score_.setFilePath(path("previous.csv"));
    score_.addColumn(70, 2, 0, 0);
    writeFile("picture.png", bytes);
    EXPECT_EQ(read("picture.png"), LkScoreReadResult::kNoScore) << bytes;
    ASSERT_EQ(score_.columns.size(), 1u);
    EXPECT_EQ(score_.columns[0].notes[0].pitch, 60);
    EXPECT_EQ(score_.columns[0].length, 4);
    EXPECT_TRUE(score_.filePath.empty()) << bytes;
    EXPECT_EQ(captions_.back(), u"Stavelark ver1.02 - ");
  }
}

// As after every open, the score takes the path, and the caption names the file.
TEST_F(LkScoreFileTest, FileThatCannotBeOpenedGivesTheDefaultColumnAndTakesItsPath) {
  // A folder under the name stands for something that exists but cannot be read as a file; the
  // other name does not exist at all.
  std::filesystem::create_directories(directory_ / "folder.csv");
  for (const char* name : {"missing.csv", "folder.csv"}) {
    SCOPED_TRACE(name);
    score_.resetFileName();
    score_.addColumn(70, 2, 0, 0);
    EXPECT_EQ(read(name), LkScoreReadResult::kUnreadable);
    ASSERT_EQ(score_.columns.size(), 1u);
    EXPECT_EQ(score_.columns[0].notes[0].pitch, 60);
    EXPECT_EQ(score_.columns[0].length, 4);
    EXPECT_EQ(score_.playEnd, 1);
    EXPECT_EQ(score_.filePath, path(name));
    EXPECT_EQ(captions_.back(), String(u"Stavelark ver1.02 - ") + FromUTF8(name));
  }
}

TEST_F(LkScoreFileTest, SaveOverAnExistingFileReplacesIt) {
  // Longer than the document that replaces it, so old bytes left at the end would make the
  // comparison fail.
  writeFile("song.csv", std::string(5000, 'x'));
  ASSERT_TRUE(write("song.csv"));
  EXPECT_EQ(readFile("song.csv"), DefaultDocument());
  EXPECT_EQ(names(), (std::set<std::string>{"song.csv"}));
}

TEST_F(LkScoreFileTest, FailedSaveKeepsThePreviousFileAndPath) {
  score_.setFilePath(path("earlier.csv"));
  writeFile("song.csv", "previous content");
  // The new file cannot be written whole (a file size limit stands for a full disk), so
  // nothing may reach the target and no partial file may stay beside it.
  {
    // 64 bytes is less than the settings row alone, so the write breaks off partway. The limit
    // ends with this block, which leaves the second failure below to the path alone.
    const test::FileSizeLimit limit(64);
    ASSERT_TRUE(limit.held());
    EXPECT_FALSE(write("song.csv"));
  }
  EXPECT_EQ(readFile("song.csv"), "previous content");
  EXPECT_EQ(names(), (std::set<std::string>{"song.csv"}));
  EXPECT_EQ(score_.filePath, path("earlier.csv"));
  EXPECT_EQ(score_.fileName, u"earlier.csv");
  EXPECT_EQ(captions_.back(), u"Stavelark ver1.02 - earlier.csv");

  // A path that leads through a plain file cannot be created, so this save fails without any
  // target to replace.
  writeFile("plain", "a file, not a folder");
  EXPECT_FALSE(write("plain/song.csv"));
  EXPECT_EQ(score_.fileName, u"earlier.csv");
}

TEST_F(LkScoreFileTest, SaveThroughALinkWritesItsTargetAndKeepsItsPermissions) {
  std::filesystem::create_directories(directory_ / "songs");
  writeFile("songs/real.csv", "previous content");
  ASSERT_EQ(::chmod((directory_ / "songs/real.csv").c_str(), 0640), 0);
  // The relative target is resolved from the link's own folder. The save has to replace the file
  // behind the link: replacing the link itself would leave songs/real.csv with its old content.
  std::filesystem::create_symlink("songs/real.csv", directory_ / "link.csv");
  ASSERT_TRUE(write("link.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(directory_ / "link.csv"));
  EXPECT_EQ(readFile("songs/real.csv"), DefaultDocument());
  // The score remembers the path it was given, not the one the link leads to.
  EXPECT_EQ(score_.filePath, path("link.csv"));
  struct stat st {};
  ASSERT_EQ(::stat((directory_ / "songs/real.csv").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions, which a newly created replacement
  // would not have by itself.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), (std::set<std::string>{"songs", "link.csv"}));

  // A file its user may not write is refused as a plain write would be, and left alone.
  writeFile("locked.csv", "previous content");
  ASSERT_EQ(::chmod((directory_ / "locked.csv").c_str(), 0440), 0);
  // Permissions do not bind every user: root can open a 0440 file for writing. The probe finds out
  // what this user may do, and the expected result and content follow from it.
  const int probe = ::open((directory_ / "locked.csv").c_str(), O_WRONLY);
  const bool writable = probe >= 0;
  if (probe >= 0) ::close(probe);
  EXPECT_EQ(write("locked.csv"), writable);
  EXPECT_EQ(readFile("locked.csv"), writable ? DefaultDocument() : "previous content");
  ASSERT_EQ(::stat((directory_ / "locked.csv").c_str(), &st), 0);
  // The mode must be unchanged in both outcomes, whether the file was replaced or refused.
  EXPECT_EQ(st.st_mode & 07777, 0440u);
}

TEST_F(LkScoreFileTest, SaveKeepsTheOldFileUnderEveryAttackAndAKilledSaveLeavesNothing) {
  // Created before any save so that its logger receives the messages, which the last callback
  // hands to the shared checks.
  test::LoggerEngine engine;
  // Over a megabyte, so that the document reaches the file in more than one write.
  score_.clear();
  // A row like this takes about 103 bytes: 73 for the quoted fields, 28 commas and the line end.
  // 11000 of them make some 1.13 million.
  for (int32_t i = 0; i < 11000; ++i) score_.addColumn(60, 4, 0, 0);
  test::RunReplacementAttacks({"score file",
                               "song.csv",
                               [this](const std::string& target) {
                                 // The shared checks choose the target path, so it is converted
                                 // here instead of going through the fixture's write, which would
                                 // join it to the test's own folder.
                                 return file_.writeScoreFile(FromUTF8(target), score_, settings_,
                                                             pitches_);
                               },
                               {},
                               [&engine] { return engine.logger().utf8Texts(); }});
}

}  // namespace
}  // namespace qil
