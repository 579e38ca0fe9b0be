// The editor end to end under X: the real executable is started in a scratch working
// directory on an X server of the test's own (Xvfb), driven with xdotool, and judged by its
// caption, its client size, "config.ini", the MIDI messages it sent and the pixels of its
// staff and TAB views (read with xwd and ImageMagick's convert).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/DefaultConfigLines.hpp"
#include "support/PrivateXServer.hpp"
#include "support/TestFiles.hpp"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

using qil::test::PrivateXServer;
using qil::test::ReadFile;
using qil::test::Shell;
using qil::test::WriteFile;

// A scratch directory of the editor's tests.
class TempDirectory : public qil::test::TempDirectory {
 public:
  TempDirectory() : qil::test::TempDirectory("/tmp/qil-editor") {}
};

std::string Stavelark() {
  return std::string(QIL_BINARY_DIR) + "/app/stavelark";
}

// The editor running in `cwd`, its stdout and stderr in files there.
class EditorRun {
 public:
  EditorRun(const std::string& cwd, const std::map<std::string, std::string>& env) : cwd_(cwd) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(121);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(122);
      const std::string program = Stavelark();
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(123);
    }
  }
  ~EditorRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string err() const { return ReadFile(cwd_ + "/err.txt"); }
  int wait(int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  std::string cwd_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
  int brightness() const { return (r + g + b) / 3; }
};

// A binary PPM (P6) as ImageMagick writes it.
class Picture {
 public:
  bool load(const std::string& path) {
    std::istringstream in(ReadFile(path));
    // Header fields, each possibly after comment lines ("# ...", the window's name).
    auto field = [&in]() {
      std::string token;
      while (in >> token && token[0] == '#') {
        std::string rest;
        std::getline(in, rest);
      }
      return token;
    };
    const std::string magic = field();
    width_ = std::atoi(field().c_str());
    height_ = std::atoi(field().c_str());
    const int maxValue = std::atoi(field().c_str());
    in.get();
    if (magic != "P6" || maxValue != 255 || width_ <= 0 || height_ <= 0) return false;
    pixels_.resize(static_cast<size_t>(width_) * height_ * 3);
    in.read(reinterpret_cast<char*>(pixels_.data()), static_cast<std::streamsize>(pixels_.size()));
    return in.gcount() == static_cast<std::streamsize>(pixels_.size());
  }
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{-1, -1, -1};
    const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
    return Rgb{pixels_[i], pixels_[i + 1], pixels_[i + 2]};
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

// A pixel that must be bright (drawn foreground) or dark (background) on the dark palette.
struct Probe {
  const char* what;
  int x, y;
  bool bright;
};

template <size_t N>
void ExpectProbes(const Picture& picture, const Probe (&probes)[N]) {
  for (const Probe& p : probes) {
    const Rgb c = picture.at(p.x, p.y);
    if (p.bright) {
      EXPECT_GT(c.brightness(), 200) << p.what << " at " << p.x << "," << p.y;
    } else {
      EXPECT_LT(c.brightness(), 60) << p.what << " at " << p.x << "," << p.y;
    }
  }
}

std::string DefaultConfig() {
  std::string text = "\xEF\xBB\xBF";
  for (const char* line : qil::test::kDefaultConfigLines) text += std::string(line) + "\r\n";
  return text;
}

class EditorSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (server_.display().empty()) GTEST_SKIP() << "Xvfb could not be started";
  }
  std::map<std::string, std::string> env() const {
    return {{"DISPLAY", server_.display()},
            {"SDL_AUDIODRIVER", "dummy"},
            {"QIL_MIDI_CAPTURE", directory_.path() + "/midi.txt"},
            {"QIL_MIDI_AUDIO", "none"},
            {"QIL_DIALOG_ANSWERS", directory_.path() + "/answers.txt"},
            {"QIL_DIALOG_RECORD", directory_.path() + "/dialogs.txt"}};
  }
  std::string xdotool(const std::string& arguments) const {
    return Shell("DISPLAY=" + server_.display() + " timeout 20 xdotool " + arguments + " 2>&1");
  }
  // The editor's window once it shows its caption; empty when it never does.
  std::string waitForWindow() const {
    for (int i = 0; i < 150; ++i) {
      const std::string id = xdotool("search --onlyvisible --name '^Stavelark ver1\\.02$'");
      if (!id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos) {
        return id.substr(0, id.find('\n'));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
  // Presses each key as its own frame-long stroke.
  void keys(const std::string& window, const std::vector<std::string>& strokes) const {
    xdotool("windowfocus --sync " + window);
    // A few frames for the focus to reach the editor's input.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const std::string& stroke : strokes) {
      xdotool("key --delay 200 " + stroke);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
  }
  // Moves the pointer to (x, y) of the window, frames apart.
  void pointTo(const std::string& window, int x, int y) const {
    xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // A press held for a few frames, so that the editor sees it go down and up.
  void button(const std::string& action, int which) const {
    xdotool(action + " " + std::to_string(which));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  bool capture(const std::string& window, Picture& picture) const {
    const std::string xwd = directory_.path() + "/shot.xwd";
    const std::string ppm = directory_.path() + "/shot.ppm";
    Shell("DISPLAY=" + server_.display() + " xwd -silent -id " + window + " -out " + xwd);
    Shell("convert " + xwd + " " + ppm);
    // Kept beside the test for a look when a check fails.
    Shell("convert " + xwd + " " + std::string(QIL_BINARY_DIR) + "/tests/system/editor_shot.png");
    return picture.load(ppm);
  }

  PrivateXServer server_;
  TempDirectory directory_;
};

TEST_F(EditorSystem, StartsAt768By480WithItsCaptionAndWritesTheDefaultConfig) {
  EditorRun run(directory_.path(), env());
  const std::string window = waitForWindow();
  ASSERT_FALSE(window.empty()) << run.err();
  EXPECT_EQ(xdotool("getwindowname " + window), "Stavelark ver1.02");
  EXPECT_THAT(xdotool("getwindowgeometry " + window), HasSubstr("Geometry: 768x480"));
  EXPECT_EQ(ReadFile(directory_.path() + "/config.ini"), DefaultConfig());
  // The program change goes out once, before anything else.
  const std::string midi = ReadFile(directory_.path() + "/midi.txt");
  EXPECT_THAT(midi.substr(0, midi.find('\n') + 1), EndsWith(" C0 1A\n")) << midi;

  // Written at start only: a change made now survives the exit.
  WriteFile(directory_.path() + "/config.ini", "edited");
  keys(window, {"Escape"});
  ASSERT_EQ(run.wait(30), 0) << run.err();
  EXPECT_EQ(ReadFile(directory_.path() + "/config.ini"), "edited");
}

TEST_F(EditorSystem, ConfigIsReadAndWrittenBackWithValuesKeptInRange) {
  WriteFile(directory_.path() + "/config.ini",
            "\xEF\xBB\xBF[Menu]\r\nDrawTabScore = TRUE\r\nUnknown = 1\r\n[Score]\r\n"
            "BPM = 0x78\r\nMeasureNumerator = 3\r\nMeasureDenominator = 0\r\n"
            "[TabString]\r\nNum = 40\r\nPitch1 = nonsense\r\n");
  EditorRun run(directory_.path(), env());
  const std::string window = waitForWindow();
  ASSERT_FALSE(window.empty()) << run.err();
  const std::string config = ReadFile(directory_.path() + "/config.ini");
  EXPECT_THAT(config, HasSubstr("BPM = 120\r\n"));
  EXPECT_THAT(config, HasSubstr("MeasureNumerator = 3\r\n"));
  EXPECT_THAT(config, HasSubstr("MeasureDenominator = 1\r\n"));
  EXPECT_THAT(config, HasSubstr("Num = 12\r\nPitch1 = G9\r\n"));
  EXPECT_THAT(config, HasSubstr("Pitch12 = C4\r\n"));
  EXPECT_THAT(config, Not(HasSubstr("Unknown")));
  keys(window, {"Escape"});
  EXPECT_EQ(run.wait(30), 0) << run.err();
}

// Column x positions and staff y positions of the typed phrase (see the views' layout):
// columns 50 pixels apart from x = 120; the staff's top line at y = 100, half a spacing (6)
// per diatonic step; the TAB's strings at y = 200 + 20k.
TEST_F(EditorSystem, TypedPhraseShowsOnTheStaffAndTheTab) {
  EditorRun run(directory_.path(), env());
  const std::string window = waitForWindow();
  ASSERT_FALSE(window.empty()) << run.err();
  // Column 0 E4, column 1 E5, column 2 C5, then the cursor moves on to a copy of C5.
  keys(window, {"3", "Right", "0", "Right", "8", "Right"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  Picture picture;
  ASSERT_TRUE(capture(window, picture));
  ASSERT_EQ(picture.width(), 768);
  ASSERT_EQ(picture.height(), 480);
  const Rgb background = picture.at(740, 460);
  EXPECT_LT(background.brightness(), 40) << "dark background";

  const Probe probes[] = {
      // Note heads (20 by 12, filled) and the empty places above or below them.
      {"E4 head", 126, 146, true},
      {"no head at C5 in column 0", 126, 116, false},
      {"E5 head", 176, 104, true},
      {"no head at C5 in column 1", 176, 116, false},
      {"C5 head", 226, 116, true},
      {"no head at E5 in column 2", 226, 104, false},
      {"no ledger at C4 in column 0", 132, 160, false},
      // Staff lines and the bar line left of the first column.
      {"top staff line", 90, 100, true},
      {"bar line", 108, 106, true},
      // TAB string lines away from any fret text.
      {"string 0", 90, 200, true},
      {"string 5", 90, 300, true},
  };
  ExpectProbes(picture, probes);

  // A fret number blanks the string line behind it and draws its digits there: the string's
  // row under the text is mostly not line-white, and the text's box holds inked pixels.
  // Without a fret the line runs through.
  struct Fret {
    const char* what;
    int column, string;
    bool shown;
  } frets[] = {
      {"E4 on string 0", 0, 0, false},    {"E4 on string 3 (2)", 0, 3, true},
      {"E5 on string 0 (0)", 1, 0, true}, {"E5 on string 5 (24)", 1, 5, true},
      {"C5 on string 0", 2, 0, false},    {"C5 on string 1 (1)", 2, 1, true},
  };
  for (const Fret& f : frets) {
    const int left = 110 + 50 * f.column;
    const int row = 200 + 20 * f.string;
    int lineWhite = 0;
    int inked = 0;
    for (int x = left + 1; x < left + 16; ++x) {
      if (picture.at(x, row).brightness() > 200) ++lineWhite;
      for (int y = row - 5; y <= row + 5; ++y) {
        const int b = picture.at(x, y).brightness();
        if (b > background.brightness() + 30) ++inked;
      }
    }
    if (f.shown) {
      EXPECT_LT(lineWhite, 8) << f.what;
      EXPECT_GT(inked, 8) << f.what;
    } else {
      EXPECT_EQ(lineWhite, 15) << f.what;
    }
  }

  keys(window, {"Escape"});
  EXPECT_EQ(run.wait(30), 0) << run.err();
}

// The append slot after the last column takes a click; a right-drag up on a column raises
// its note a semitone per 5 pixels and one to the right lengthens it.
TEST_F(EditorSystem, MouseAppendsAColumnAndARightDragEditsIt) {
  EditorRun run(directory_.path(), env());
  const std::string window = waitForWindow();
  ASSERT_FALSE(window.empty()) << run.err();
  keys(window, {});
  // The slot after column 0 (C4) spans x 158..207 over the staff.
  pointTo(window, 180, 120);
  button("mousedown", 1);
  button("mouseup", 1);
  // Column 1 (a copy of C4): 12 pixels up is two semitones (D4), 15 to the right a half note.
  pointTo(window, 180, 120);
  button("mousedown", 3);
  pointTo(window, 180, 114);
  pointTo(window, 180, 108);
  pointTo(window, 195, 108);
  button("mouseup", 3);
  pointTo(window, 700, 440);

  Picture picture;
  ASSERT_TRUE(capture(window, picture));
  const Probe probes[] = {
      {"C4 head in column 0", 126, 158, true},
      {"D4 head in column 1", 176, 152, true},
      {"no C4 ledger line in column 1", 184, 160, false},
      // The half note is 100 wide: the play-range end bracket stands at x = 158 + 100.
      {"end bracket after the half note", 258, 190, true},
      {"nothing after column 1", 290, 158, false},
  };
  ExpectProbes(picture, probes);
  keys(window, {"Escape"});
  EXPECT_EQ(run.wait(30), 0) << run.err();
}

}  // namespace
