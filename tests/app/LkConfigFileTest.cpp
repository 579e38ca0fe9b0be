// Reading and rewriting "config.ini": defaults, section and key order, malformed values, and a
// save that fails.
#include "model/LkConfigFile.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "app/DefaultConfigLines.hpp"
#include "os/fs/File.hpp"
#include "support/CapturingLogger.hpp"
#include "support/TempDirectory.hpp"

namespace qil {
namespace {

// BOM, then every line ended by CR LF.
std::string FileText(const std::vector<std::string>& lines) {
  // The byte-order mark is three bytes, and the last line gets its CR LF too, so an empty last
  // entry shows up as a blank line at the end.
  std::string text = "\xEF\xBB\xBF";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> DefaultLines() {
  return std::vector<std::string>(std::begin(test::kDefaultConfigLines),
                                  std::end(test::kDefaultConfigLines));
}

// The default file with some lines replaced (by their 0-based index in the default lines).
std::vector<std::string> DefaultLinesWith(
    std::initializer_list<std::pair<size_t, std::string>> changes) {
  std::vector<std::string> lines = DefaultLines();
  // The index is not checked and must be below 22. The ones used most are 1 to 6 for the menu
  // keys, 9 to 11 for the score, 14 for the string count and 15 to 20 for the pitches.
  for (const auto& [index, line] : changes) lines[index] = line;
  return lines;
}

class LkConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    // Records each background colour the settings hand out, which lets the tests tell whether the
    // colour mode was applied at all.
    settings_.setBackgroundHandler([this](const Color& c) { backgrounds_.push_back(c); });
  }

  String path() const { return FromUTF8(path_.string()); }

  // Binary mode on both sides, so the comparisons cover the mark and the exact line ends.
  void writeFile(const std::string& bytes) {
    std::ofstream out(path_, std::ios::binary);
    out << bytes;
  }
  std::string readFile() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Reads the file and writes it back, so the tests check both the values in memory and the text
  // on disk. Values stay in settings_ and score_ between calls, which is why tests that loop over
  // cases reset them.
  void load() { LkConfigFile().loadConfig(settings_, score_, pitches_, path()); }

  // The next two members are built from this one, so the order of declaration matters.
  const test::TempDirectory folder_{"lkconfig"};
  const std::filesystem::path directory_ = folder_.path();
  const std::filesystem::path path_ = directory_ / "config.ini";
  LkSettings settings_;
  LkScore score_;
  LkPitchTable pitches_;
  std::vector<Color> backgrounds_;
};

TEST_F(LkConfigFileTest, MissingFileIsCreatedWithTheDefaults) {
  load();
  const std::string expected = FileText(DefaultLines());
  // 3 bytes of mark, 289 characters and 22 line ends of 2 bytes. The expected text comes from the
  // shared table, so the fixed size catches an accidental change to the table itself.
  EXPECT_EQ(expected.size(), 336u);
  EXPECT_EQ(readFile(), expected);
  EXPECT_TRUE(backgrounds_.empty());  // nothing read, so the colour mode is not applied
  EXPECT_EQ(settings_.stringCount, 6);
  EXPECT_EQ(score_.bpm, 120);
}

TEST_F(LkConfigFileTest, DefaultFileReadsBackUnchanged) {
  writeFile(FileText(DefaultLines()));
  load();
  EXPECT_EQ(readFile(), FileText(DefaultLines()));
  ASSERT_EQ(backgrounds_.size(), 1u);
  EXPECT_EQ(backgrounds_[0], Color(11, 22, 33));
}

TEST_F(LkConfigFileTest, EveryKeyIsReadIntoTheSettingsAndTheScore) {
  // Sections and keys stand in reverse order and each value differs from its default, so neither
  // the position in the file nor a default can make the test pass.
  writeFile(FileText({"[TabString]", "Pitch2 = CS3", "Num = 3", "Pitch1 = D4", "Pitch3 = BF2", "",
                      "[Score]", "MeasureDenominator = 8", "MeasureNumerator = 6", "BPM = 90", "",
                      "[Menu]", "HideMuteTabNote = true", "EquivalentTabNote = true",
                      "DrawTabScore = false", "DrawStaffNotation = false",
                      "ColorModeIsWhite = true", "ShowSelectNoteMenu = true"}));
  load();
  EXPECT_TRUE(settings_.showSelectNoteMenu);
  EXPECT_EQ(settings_.colorMode, 1);
  EXPECT_EQ(settings_.paletteColor(5), Color(255, 255, 255, 255));
  ASSERT_EQ(backgrounds_.size(), 1u);
  EXPECT_EQ(backgrounds_[0], Color(255, 255, 255));
  EXPECT_FALSE(settings_.drawStaffNotation);
  EXPECT_FALSE(settings_.drawTabScore);
  EXPECT_TRUE(settings_.equivalentTabNote);
  EXPECT_TRUE(settings_.hideMuteTabNote);
  EXPECT_EQ(score_.bpm, 90);
  // 90 / 4 is 22.5, cut to a whole number.
  EXPECT_EQ(score_.wholeNotesPerMinute, 22);
  EXPECT_EQ(score_.measureNumerator, 6);
  EXPECT_EQ(score_.measureDenominator, 8);
  EXPECT_EQ(settings_.stringCount, 3);
  // Note numbers count semitones with C4 at 60: D4 is 60 + 2, CS3 is 48 + 1, and BF2 is 36 + 11 -
  // 1 = 46, the same number as AS2.
  EXPECT_EQ(settings_.tuning[0], 62);
  EXPECT_EQ(settings_.tuning[1], 49);
  EXPECT_EQ(settings_.tuning[2], 46);
  EXPECT_EQ(settings_.tuning[3], 62);  // beyond the string count: kept
  // Written back in the fixed order, the flat spelt as a sharp.
  EXPECT_EQ(readFile(), FileText({"[Menu]", "ShowSelectNoteMenu = true", "ColorModeIsWhite = true",
                                  "DrawStaffNotation = false", "DrawTabScore = false",
                                  "EquivalentTabNote = true", "HideMuteTabNote = true", "",
                                  "[Score]", "BPM = 90", "MeasureNumerator = 6",
                                  "MeasureDenominator = 8", "", "[TabString]", "Num = 3",
                                  "Pitch1 = D4", "Pitch2 = CS3", "Pitch3 = AS2", ""}));
}

// Numbers are read with C prefixes, so 010 is octal 8, and text after the digits is ignored. 0x78
// is 120, which is also the default. Booleans ignore case and surrounding spaces; other words
// leave the default, true for DrawStaffNotation but false for ShowSelectNoteMenu. A pitch that
// cannot be read becomes G9, not the default E5, while FF4, one semitone below F4, is written as
// E4.
TEST_F(LkConfigFileTest, MalformedValuesFallBackAsTheyParse) {
  const struct {
    size_t line;
    const char* text;
    size_t writtenLine;
    const char* written;
  } cases[] = {
      {9, "BPM = 0x78", 9, "BPM = 120"},
      {9, "BPM = 010", 9, "BPM = 8"},
      {9, "BPM = fast", 9, "BPM = 120"},
      {9, "BPM = 95 bpm", 9, "BPM = 95"},
      {9, "BPM =", 9, "BPM = 120"},
      {9, "BPM = -3", 9, "BPM = -3"},
      {4, "DrawTabScore = TRUE", 4, "DrawTabScore = true"},
      {3, "DrawStaffNotation = yes", 3, "DrawStaffNotation = true"},
      {3, "DrawStaffNotation =  False  ", 3, "DrawStaffNotation = false"},
      {1, "ShowSelectNoteMenu = 1", 1, "ShowSelectNoteMenu = false"},
      {15, "Pitch1 = Db4", 15, "Pitch1 = G9"},
      {15, "Pitch1 = e5", 15, "Pitch1 = G9"},
      {15, "Pitch1 = FF4", 15, "Pitch1 = E4"},
      {15, "Pitch1 =", 15, "Pitch1 = G9"},
      {16, "Pitch2 = C_1", 16, "Pitch2 = C_1"},
  };
  for (const auto& c : cases) {
    writeFile(FileText(DefaultLinesWith({{c.line, c.text}})));
    // A value that cannot be parsed leaves what is in memory, so without the reset one case would
    // show up in the next.
    settings_ = LkSettings();
    score_ = LkScore();
    load();
    // Comparing the whole file also shows that the other lines are untouched by the malformed one.
    EXPECT_EQ(readFile(), FileText(DefaultLinesWith({{c.writtenLine, c.written}}))) << c.text;
  }
}

TEST_F(LkConfigFileTest, TempoThatWouldNotDivideStillGivesADuration) {
  writeFile(FileText(DefaultLinesWith({{9, "BPM = 2"}})));
  load();
  EXPECT_EQ(score_.bpm, 2);
  // 2 / 4 is 0 in whole numbers, which would leave nothing to divide by; it is raised to 1, and 60
  // / 1 gives the 60 seconds below.
  EXPECT_EQ(score_.wholeNotesPerMinute, 1);
  EXPECT_FLOAT_EQ(score_.secondsPerWholeNote, 60.0f);
}

TEST_F(LkConfigFileTest, TimeSignatureIsKeptInRange) {
  const struct {
    const char* numerator;
    const char* denominator;
    int32_t storedNumerator, storedDenominator;
  } cases[] = {{"0", "0", 1, 1}, {"-2", "4", 1, 4}, {"3", "300", 3, 200}, {"7", "8", 7, 8}};
  for (const auto& c : cases) {
    writeFile(
        FileText(DefaultLinesWith({{10, std::string("MeasureNumerator = ") + c.numerator},
                                   {11, std::string("MeasureDenominator = ") + c.denominator}})));
    score_ = LkScore();
    load();
    EXPECT_EQ(score_.measureNumerator, c.storedNumerator) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(score_.measureDenominator, c.storedDenominator)
        << c.numerator << "/" << c.denominator;
    // Must hold even for the shortest measure here, 1/1 or 3/200, where a plain division might
    // come out as 0.
    EXPECT_GE(score_.measureWidth(), 1);
    EXPECT_EQ(readFile(),
              FileText(DefaultLinesWith(
                  {{10, "MeasureNumerator = " + std::to_string(c.storedNumerator)},
                   {11, "MeasureDenominator = " + std::to_string(c.storedDenominator)}})));
  }
}

TEST_F(LkConfigFileTest, FewerStringsWriteOnlyTheirPitchesAndKeepTheRestInMemory) {
  writeFile(
      FileText(DefaultLinesWith({{14, "Num = 4"}, {19, "Pitch5 = C2"}, {20, "Pitch6 = C3"}})));
  load();
  EXPECT_EQ(settings_.stringCount, 4);
  // 57 is A3 and 52 is E3, the defaults: the C2 and C3 in the file lie beyond the count of 4 and
  // are not read.
  EXPECT_EQ(settings_.tuning[4], 57);
  EXPECT_EQ(settings_.tuning[5], 52);
  std::vector<std::string> expected = DefaultLinesWith({{14, "Num = 4"}});
  // Removes entries 19 and 20, Pitch5 and Pitch6; the end of the range is exclusive.
  expected.erase(expected.begin() + 19, expected.begin() + 21);
  EXPECT_EQ(readFile(), FileText(expected));
}

TEST_F(LkConfigFileTest, StringCountIsKeptWithinOneToTwelve) {
  const struct {
    const char* num;
    int32_t count;
  } cases[] = {{"20", 12}, {"12", 12}, {"0", 1}, {"-3", 1}, {"1", 1}};
  for (const auto& c : cases) {
    writeFile(FileText(DefaultLinesWith({{14, std::string("Num = ") + c.num}})));
    settings_ = LkSettings();
    load();
    EXPECT_EQ(settings_.stringCount, c.count) << c.num;
    const std::vector<std::string> defaults = DefaultLines();
    // The first 14 lines, up to and including "[TabString]", do not depend on the count.
    std::vector<std::string> expected(defaults.begin(), defaults.begin() + 14);
    expected.push_back("Num = " + std::to_string(c.count));
    // The default tuning of all twelve strings: the six of a default file, then C4 for those that
    // only a larger count brings in.
    const char* names[] = {"E5", "B4", "G4", "D4", "A3", "E3", "C4", "C4", "C4", "C4", "C4", "C4"};
    for (int32_t i = 0; i < c.count; ++i) {
      expected.push_back("Pitch" + std::to_string(i + 1) + " = " + names[i]);
    }
    expected.push_back("");
    EXPECT_EQ(readFile(), FileText(expected)) << c.num;
  }
}

TEST_F(LkConfigFileTest, UnknownKeysCommentsAndExtraPitchesAreDropped) {
  std::vector<std::string> lines = DefaultLines();
  lines.insert(lines.begin(), "; written by hand");
  lines.push_back("[Extra]");
  lines.push_back("Key = value");
  // Positions 3 and 4 already allow for the comment put in front, so both lines land inside
  // "[Menu]", after its first key.
  lines.insert(lines.begin() + 3, "# a comment");
  lines.insert(lines.begin() + 4, "Unknown = 1");
  lines.push_back("[Empty]");
  writeFile(FileText(lines));
  load();
  EXPECT_EQ(readFile(), FileText(DefaultLines()));
}

TEST_F(LkConfigFileTest, BrokenFileIsRewrittenWithTheValuesInMemory) {
  // In turn: no equals sign, no key, an unclosed section name, and the same key twice in one
  // section.
  const char* broken[] = {"BPM 90", "= 90", "[Score", "BPM = 90\r\nBPM = 91"};
  for (const char* line : broken) {
    writeFile(FileText(DefaultLinesWith({{9, line}, {1, "ShowSelectNoteMenu = true"}})));
    settings_ = LkSettings();
    score_ = LkScore();
    backgrounds_.clear();
    load();
    // This line is well formed and comes before the broken one, yet it is not applied: a file that
    // fails to parse changes nothing in memory, not even the background.
    EXPECT_FALSE(settings_.showSelectNoteMenu) << line;
    EXPECT_TRUE(backgrounds_.empty()) << line;
    EXPECT_EQ(readFile(), FileText(DefaultLines())) << line;
  }
}

TEST_F(LkConfigFileTest, FileWithoutBomOrWithLfLinesIsRead) {
  writeFile("[Score]\nBPM = 150\n[TabString]\nNum = 2\nPitch1 = A4\n");
  load();
  EXPECT_EQ(score_.bpm, 150);
  EXPECT_EQ(settings_.stringCount, 2);
  EXPECT_EQ(settings_.tuning[0], 69);
  // 71 is B4, the default of the second string, since the file counts two strings but names only
  // the first pitch.
  EXPECT_EQ(settings_.tuning[1], 71);
}

TEST_F(LkConfigFileTest, SavingThroughALinkWritesItsTargetAndKeepsItsPermissions) {
  const std::filesystem::path real = directory_ / "settings" / "stavelark.ini";
  std::filesystem::create_directories(real.parent_path());
  {
    std::ofstream out(real, std::ios::binary);
    out << "[Score]\r\nBPM = 90\r\n";
  }
  // A mode that differs from the usual default, so a save that put a new file in place without
  // carrying the permissions over would be noticed.
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  std::filesystem::create_symlink(real, path_);
  load();
  EXPECT_EQ(score_.bpm, 90);
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  // Read through the link. The keys missing from the short file are filled in with their defaults.
  EXPECT_EQ(readFile(), FileText(DefaultLinesWith({{9, "BPM = 90"}})));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask strips the file type and keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Nothing but the file itself is left in either folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
  // The two entries are the link and the "settings" folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                          std::filesystem::directory_iterator()),
            2);
}

TEST_F(LkConfigFileTest, SaveOntoAFullDiskKeepsTheEarlierFileAndLogsOneLine) {
  test::LoggerEngine engine;
  const std::string earlier = FileText(DefaultLinesWith({{9, "BPM = 90"}}));
  writeFile(earlier);
  // Differs from the 90 on disk, so a save that got through would change the file.
  score_.setBpm(150);
  // Each write reports one byte fewer than asked for, which is how a disk that has just filled up
  // looks to the writer.
  os::SetWriteFault([](const std::string&, int64_t count) { return count - 1; });
  LkConfigFile().saveConfig(settings_, score_, pitches_, path());
  // Taken out before anything else, so that later tests write normally.
  os::SetWriteFault(nullptr);
  EXPECT_EQ(readFile(), earlier);
  EXPECT_EQ(engine.logger().utf8Texts(),
            std::vector<std::string>{"BinaryWriter \"" + path_.string() +
                                     "\" の内容をファイルに書き込めませんでした。"
                                     "元のファイルは変更されていません。"});
  // Only config.ini remains; the failed save leaves no partial file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace qil
