// Saves that fail, end to end: the score's file lies on a full disk or on a file system
// mounted read-only (root writes into any folder whatever its mode, so the test mounts small
// file systems of its own, in a mount namespace of its own that goes with the test process).
// Where it cannot mount (no root, or a chroot or container that forbids it) the same failures
// come another way: a file size limit of the editor's below the score's size stands for the
// full disk, a folder without write permission for the read-only file system (root's editor
// is started without its power to pass over permissions). The old file stays byte for byte,
// the editor shows its "Error" window and takes no input until OK, the caption keeps the
// file's name, and the log says what failed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>  // CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>     // PR_CAPBSET_DROP
#include <sys/resource.h>  // rlim_t
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "support/FileSizeLimit.hpp"
#include "system/EditorHarness.hpp"

namespace {

using qil::test::CsvRow;
using qil::test::Editor;
using qil::test::kStateMs;
using qil::test::kStateSeconds;
using qil::test::Picture;
using qil::test::ReadFile;
using qil::test::TempDirectory;
using qil::test::WaitFor;
using qil::test::WriteFile;

const std::string kBaseTitle = qil::test::kEditorCaption;

// What the test mounts is seen by the editor it starts, and by nothing outside the test.
bool EnterOwnMountNamespace(std::string* why) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  return true;
}

// A small tmpfs on `folder` for the object's life.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& folder) : folder_(folder) {
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  bool makeReadOnly() {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Writes a file until no byte more fits.
  bool fill() {
    const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// How the failure comes: from a file system of the test's own, or where it cannot mount, from a
// limit or a permission of the editor's.
enum class Disk { kFull, kReadOnly };

// A score of `extra` more columns than its two.
std::string OldScore(int extra = 0) {
  std::string score = "\xEF\xBB\xBF\r\n" + CsvRow({"DataVer", "2", "BPM", "90"}) +
                      CsvRow({"Type", "ScorePitch0", "ScorePhoneticValue0"}) +
                      CsvRow({"", "E4", "8"}) + CsvRow({"", "G4", "4"});
  for (int i = 0; i < extra; ++i) score += CsvRow({"", "A4", "4"});
  return score;
}

// Without a file system of its own: the editor (and its display server) started while this
// holds may write files of `limit` bytes at most (a longer write fails as on a full disk; the log
// page and the settings stay far below it), or may not pass over the permissions of a folder. The
// test process's own limit, signal and powers come back as they were once the editor is started,
// except the dropped powers, which only programs started from now on lack.
class EditorLimits {
 public:
  EditorLimits(Disk disk, rlim_t limit) {
    if (disk == Disk::kFull) {
      limit_.emplace(limit);
    } else if (::geteuid() == 0) {
      dropped_ = ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
                 ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
    } else {
      dropped_ = true;
    }
  }
  // Once the editor's process is made.
  void restore() { limit_.reset(); }
  EditorLimits(const EditorLimits&) = delete;
  EditorLimits& operator=(const EditorLimits&) = delete;

  bool held() const { return (limit_ && limit_->held()) || dropped_; }

 private:
  std::optional<qil::test::FileSizeLimit> limit_;
  bool dropped_ = false;
};

// The log's line for a score file that could not be written, as it reaches standard error.
std::string FailLine(const std::string& path) {
  return "[fail]楽譜ファイル \"" + path + "\" を保存できませんでした。";
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The error window stands centred on the 768 x 480 window, its OK at the left of its lower
// row; beside OK its body is the light grey of the editor's windows, where the score's
// background between two strings is dark.
constexpr int kWindowX = 450, kWindowY = 266;
constexpr int kOkX = 280, kOkY = 265;
bool ErrorShown(const Editor& editor) {
  return editor.pixel(kWindowX, kWindowY).brightness() > 200;
}

// Whether the test has a mount namespace of its own to mount its file systems in; says why not
// when it has none.
bool OwnDisks() {
  std::string why;
  const bool own = EnterOwnMountNamespace(&why);
  if (!own) std::printf("no file system of the test's own (%s): limits instead\n", why.c_str());
  return own;
}

// Writes into `folder` made to fail as `kind` says: its own small disk filled or made
// read-only, or, without one, the folder's write permission taken for the read-only file system
// (the editor's limit then stands for the full disk).
void MakeWritesFail(std::optional<SmallDisk>& disk, Disk kind, const std::string& folder) {
  if (disk && kind == Disk::kFull) {
    ASSERT_TRUE(disk->fill());
  } else if (disk) {
    ASSERT_TRUE(disk->makeReadOnly()) << std::strerror(errno);
  } else if (kind == Disk::kReadOnly) {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
}

// The names in `folder`, each followed by a space.
std::string Names(const std::string& folder) {
  std::string listed;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    listed += entry.path().filename().string() + " ";
  }
  return listed;
}

// The editor started and `score` dropped on it, opened once the caption names its file; then
// the window is focused for keys.
void OpenByDrop(Editor& editor, const std::string& score) {
  const std::string title = kBaseTitle + " - " + std::filesystem::path(score).filename().string();
  ASSERT_TRUE(editor.start());
  ASSERT_TRUE(editor.drop(score, 400, 300)) << "no XdndFinished";
  ASSERT_TRUE(WaitFor([&] { return editor.title() == title; }, kStateMs)) << editor.title();
  editor.focus();
}

// The error window waited for and its picture kept, or the window as it is when it never came.
void AwaitErrorWindow(Editor& editor) {
  Picture shown;
  if (!WaitFor([&] { return ErrorShown(editor); }, kStateMs)) {
    editor.capture(shown, std::string(QIL_BINARY_DIR) + "/tests/system/save_failure_missing.png");
    FAIL() << "no error window\n" << editor.err();
  }
  editor.capture(shown, std::string(QIL_BINARY_DIR) + "/tests/system/save_failure.png");
}

// Clicks OK until the error window closes. OK's place follows the width of the message in the
// font, so the points around where it lies with this system's fonts go first. Clicks beside the
// modal window do nothing.
bool DismissError(Editor& editor) {
  return editor.clickNear(kOkX, kOkY, 240, 330, 10, 253, 277, 6,
                          [&] { return !ErrorShown(editor); });
}

// The log page has a failure line for each of `paths`.
void ExpectFailuresLogged(const std::string& page, std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) {
    EXPECT_NE(page.find("<p class=\"fail\">楽譜ファイル &quot;" + path +
                        "&quot; を保存できませんでした。</p>"),
              std::string::npos)
        << path << "\n"
        << page;
  }
}

class EditorSaveFailure : public ::testing::TestWithParam<Disk> {};

TEST_P(EditorSaveFailure, KeepsTheOldFileAndSaysSoUntilOK) {
  const bool ownDisks = OwnDisks();
  TempDirectory place("qil-save-disk");
  std::optional<SmallDisk> disk;
  if (ownDisks) disk.emplace(place.path());
  ASSERT_TRUE(!disk || disk->mounted()) << std::strerror(errno);
  const std::string old = place.file("old.csv");
  const std::string fresh = place.file("new.csv");
  // A limit stands for the full disk only for a score longer than it: some 100 kB.
  constexpr rlim_t kLimit = 64 * 1024;
  const std::string oldScore = OldScore(ownDisks ? 0 : 12000);
  ASSERT_TRUE(ownDisks || oldScore.size() > kLimit + kLimit / 4);
  WriteFile(old, oldScore);
  ASSERT_NO_FATAL_FAILURE(MakeWritesFail(disk, GetParam(), place.path()));
  // Gives the folder back to the scratch folder's removal.
  struct Writable {
    std::string folder;
    ~Writable() { ::chmod(folder.c_str(), 0755); }
  } writable{place.path()};
  const std::string namesBefore = Names(place.path());

  // The editor (and its display) start as the harness is made.
  std::unique_ptr<EditorLimits> limits;
  if (!ownDisks) {
    limits = std::make_unique<EditorLimits>(GetParam(), kLimit);
    ASSERT_TRUE(limits->held()) << std::strerror(errno);
  }
  Editor editor({.answers = "save " + fresh + "\n"});
  if (limits) limits->restore();
  ASSERT_NO_FATAL_FAILURE(OpenByDrop(editor, old));
  // Work the user believes saved: the first note up to A4.
  editor.key("5 ctrl+s");
  ASSERT_NO_FATAL_FAILURE(AwaitErrorWindow(editor));
  EXPECT_EQ(ReadFile(old), oldScore);
  EXPECT_EQ(Names(place.path()), namesBefore) << "nothing may stay of the failed save";
  EXPECT_EQ(editor.title(), kBaseTitle + " - old.csv");
  EXPECT_EQ(Count(editor.err(), FailLine(old)), 1u) << editor.err();

  // While it is shown the editor takes no request: neither Save nor Save As.
  editor.key("ctrl+s ctrl+a");
  EXPECT_EQ(editor.asked(), "");
  EXPECT_TRUE(ErrorShown(editor));
  EXPECT_EQ(Count(editor.err(), FailLine(old)), 1u);
  ASSERT_TRUE(DismissError(editor)) << "OK never closed the window";

  // The editor takes requests again: Save As into the same folder fails the same way.
  editor.key("ctrl+a");
  EXPECT_EQ(editor.asked().substr(0, 5), "save ") << editor.asked();
  ASSERT_TRUE(WaitFor([&] { return ErrorShown(editor); }, kStateMs)) << "no error window";
  EXPECT_EQ(Count(editor.err(), FailLine(fresh)), 1u) << editor.err();
  EXPECT_EQ(Names(place.path()), namesBefore);
  EXPECT_EQ(editor.title(), kBaseTitle + " - old.csv");
  ASSERT_TRUE(DismissError(editor)) << "OK never closed the window";

  editor.key("Escape");
  ASSERT_EQ(editor.wait(kStateSeconds), 0) << editor.err();
  EXPECT_EQ(ReadFile(old), oldScore);
  ExpectFailuresLogged(ReadFile(editor.file("stavelark_log.html")), {old, fresh});
}

INSTANTIATE_TEST_SUITE_P(Disks, EditorSaveFailure, ::testing::Values(Disk::kFull, Disk::kReadOnly),
                         [](const ::testing::TestParamInfo<Disk>& info) {
                           return std::string(info.param == Disk::kFull ? "FullDisk"
                                                                        : "ReadOnlyFileSystem");
                         });

}  // namespace
