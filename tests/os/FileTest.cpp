// The file layer: opening what is not a regular file never waits, a stream is written in place,
// a replacement keeps the links, permissions and earlier content of what it replaces, leaves no
// file behind and removes what killed replacements of its target left (and nothing else), and a
// work folder is private, goes with everything in it and, left by a killed process, goes at the
// next start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/fs/File.hpp"
#include "support/ReplacementAttacks.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TempDirectory.hpp"

namespace qil::os {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

  std::string at(const std::string& name) const { return (root_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(root_ / name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string content(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Every name in the folder, to show that no temporary file is left.
  std::set<std::string> names(const std::string& folder = ".") const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_ / folder)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }
  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  }
  // Writes `bytes` through a replacement and commits it.
  static bool Replace(const std::string& path, const std::string& bytes) {
    FileReplacement replacement;
    if (!replacement.begin(path)) return false;
    const auto size = static_cast<int64_t>(bytes.size());
    return replacement.write(bytes.data(), size) == size && replacement.commit();
  }

  const test::TempDirectory folder_{"qil-fs"};
  const fs::path root_ = folder_.path();
};

// Runs `open` on a thread and waits for it with a generous bound, so that a regression
// fails the test instead of hanging it; a FIFO still waiting is released by opening it.
bool OpensWithinBound(const std::string& path, File::Mode mode, bool& opened) {
  auto result = std::async(std::launch::async, [path, mode] {
    File file;
    return file.open(path, mode);
  });
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    const int other = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    result.wait();
    if (other >= 0) ::close(other);
    return false;
  }
  opened = result.get();
  return true;
}

TEST_F(FileTest, ReadingRefusesWhatIsNotARegularFileWithoutWaiting) {
  ASSERT_EQ(::mkfifo(at("pipe.csv").c_str(), 0600), 0);
  fs::create_directories(root_ / "folder.csv");
  put("plain.csv", "a,b\n");
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {
      {at("pipe.csv"), false},
      {at("folder.csv"), false},
      {"/dev/zero", false},
      {at("plain.csv"), true},
  };
  for (const Case& c : cases) {
    bool opened = !c.opens;
    ASSERT_TRUE(OpensWithinBound(c.path, File::Mode::Read, opened)) << c.path << " blocked";
    EXPECT_EQ(opened, c.opens) << c.path;
  }
  // A FIFO without a reader is refused for writing too, instead of waiting for one.
  bool opened = true;
  ASSERT_TRUE(OpensWithinBound(at("pipe.csv"), File::Mode::WriteAppend, opened));
  EXPECT_FALSE(opened);
}

TEST_F(FileTest, OpenedFileReadsAndWritesInBlockingMode) {
  File out;
  ASSERT_TRUE(out.open(at("f"), File::Mode::WriteAppend));
  EXPECT_EQ(out.write("abc", 3), 3);
  out.close();
  File in;
  ASSERT_TRUE(in.open(at("f"), File::Mode::Read));
  char bytes[4] = {};
  EXPECT_EQ(in.read(bytes, 4), 3);
  EXPECT_STREQ(bytes, "abc");
  // Writing again goes on at the end.
  ASSERT_TRUE(out.open(at("f"), File::Mode::WriteAppend));
  EXPECT_EQ(out.write("de", 2), 2);
  out.close();
  EXPECT_EQ(content("f"), "abcde");
  // Writing to a device is still allowed (a sink such as /dev/null).
  File sink;
  EXPECT_TRUE(sink.open("/dev/null", File::Mode::WriteAppend));
  // A stream empties the same file and writes it in place, each write in it at once.
  struct stat before {};
  ASSERT_EQ(::stat(at("f").c_str(), &before), 0);
  File stream;
  ASSERT_TRUE(stream.open(at("f"), File::Mode::WriteTruncate));
  EXPECT_EQ(content("f"), "");
  EXPECT_EQ(stream.write("xy", 2), 2);
  EXPECT_EQ(content("f"), "xy");
  EXPECT_EQ(stream.write("z", 1), 1);
  EXPECT_EQ(content("f"), "xyz");
  struct stat after {};
  ASSERT_EQ(::stat(at("f").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(names(), std::set<std::string>{"f"});
  bool opened = true;
  fs::create_directories(root_ / "folder");
  ASSERT_TRUE(OpensWithinBound(at("folder"), File::Mode::WriteTruncate, opened));
  EXPECT_FALSE(opened);
}

TEST_F(FileTest, ReplacementWritesTheTargetOfItsLinks) {
  fs::create_directories(root_ / "real");
  put("real/song.csv", "old");
  fs::create_symlink("real/song.csv", root_ / "relative.csv");
  fs::create_symlink(root_ / "real" / "song.csv", root_ / "absolute.csv");
  fs::create_symlink("relative.csv", root_ / "chain.csv");
  fs::create_symlink("real/new.csv", root_ / "dangling.csv");
  struct Case {
    std::string link;
    std::string target;
  } cases[] = {
      {"relative.csv", "real/song.csv"},
      {"absolute.csv", "real/song.csv"},
      {"chain.csv", "real/song.csv"},
      {"dangling.csv", "real/new.csv"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Replace(at(c.link), "via " + c.link)) << c.link;
    EXPECT_TRUE(fs::is_symlink(root_ / c.link)) << c.link;
    EXPECT_EQ(content(c.target), "via " + c.link);
  }
  EXPECT_EQ(names("real"), (std::set<std::string>{"song.csv", "new.csv"}));
  EXPECT_EQ(names().size(), 5u);

  fs::create_symlink("loop.csv", root_ / "loop.csv");
  EXPECT_FALSE(Replace(at("loop.csv"), "x"));
}

TEST_F(FileTest, ReplacementKeepsThePermissionsOfTheReplacedFile) {
  for (const unsigned mode : {0640u, 0600u, 0604u, 0755u, 0440u}) {
    const std::string name = "kept" + std::to_string(mode);
    put(name, "old");
    ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
    // As a plain write: where the caller can open the file for writing, it is replaced.
    const int probe = ::open(at(name).c_str(), O_WRONLY);
    const bool writable = probe >= 0;
    if (probe >= 0) ::close(probe);
    EXPECT_EQ(Replace(at(name), "new"), writable) << std::oct << mode;
    EXPECT_EQ(content(name), writable ? "new" : "old") << std::oct << mode;
    EXPECT_EQ(ModeOf(at(name)), mode) << std::oct << mode;
  }
  // A file that did not exist gets 0666 less the umask.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(Replace(at("fresh"), "new"));
  ::umask(mask);
  EXPECT_EQ(ModeOf(at("fresh")), 0644u);
  EXPECT_EQ(names().size(), 6u);
}

TEST_F(FileTest, ReplacementOfAFileTheCallerMayNotWriteIsRefused) {
  // The folder is open to everyone, so only the file's own permissions stop the save.
  ASSERT_EQ(::chmod(root_.c_str(), 0777), 0);
  put("theirs.csv", "theirs");
  ASSERT_EQ(::chmod(at("theirs.csv").c_str(), 0444), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A privileged run gives up passing over permissions, and so is refused the file as its
    // owner would be, while it still reaches the folder as before (another user may not reach
    // a folder under a private TMPDIR at all, and would be refused for that alone).
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, caps) != 0) ::_exit(2);
    caps[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    caps[0].permitted &= ~(1u << CAP_DAC_OVERRIDE);
    if (::syscall(SYS_capset, &header, caps) != 0) ::_exit(2);
    ::_exit(Replace(at("theirs.csv"), "mine") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the file was replaced";
  EXPECT_EQ(content("theirs.csv"), "theirs");
  EXPECT_EQ(names(), (std::set<std::string>{"theirs.csv"}));
}

TEST_F(FileTest, ReplacementMakesANewFileInTheTargetsFolder) {
  // A file of two names: the one saved through becomes a new file, the other keeps the old one.
  put("song.csv", "old");
  fs::create_hard_link(root_ / "song.csv", root_ / "other.csv");
  ASSERT_TRUE(Replace(at("song.csv"), "new"));
  EXPECT_EQ(content("song.csv"), "new");
  EXPECT_EQ(content("other.csv"), "old");
  EXPECT_EQ(fs::hard_link_count(root_ / "song.csv"), 1u);
  EXPECT_EQ(fs::hard_link_count(root_ / "other.csv"), 1u);
  // A writable file in a folder its user may not write cannot be saved: the new file cannot be
  // made beside it. (The test's folder is opened to everyone to get there.)
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  fs::create_directories(root_ / "locked");
  put("locked/song.csv", "old");
  ASSERT_EQ(::chmod(at("locked/song.csv").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(at("locked").c_str(), 0555), 0);
  const bool root = ::geteuid() == 0;
  EXPECT_TRUE(test::RunInAFreshProcess([&] {
    // A privileged run looks at it as an unprivileged user would.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
    return !Replace(at("locked/song.csv"), "new");
  }));
  ASSERT_EQ(::chmod(at("locked").c_str(), 0755), 0);
  EXPECT_EQ(content("locked/song.csv"), "old");
  EXPECT_EQ(names("locked"), std::set<std::string>{"song.csv"});
}

TEST_F(FileTest, ReplacementThatFailsLeavesTheTargetAndNoTemporaryFile) {
  put("song.csv", "previous");
  // The temporary files beside the target, each under a name of its own.
  const auto temporaries = [this] {
    std::set<std::string> found = names();
    found.erase("song.csv");
    for (const std::string& name : found) {
      EXPECT_TRUE(test::IsReplacementTemporary(name, "song.csv")) << name;
    }
    return found.size();
  };
  {
    // Destroyed without a commit.
    FileReplacement replacement;
    ASSERT_TRUE(replacement.begin(at("song.csv")));
    EXPECT_EQ(replacement.targetPath(), at("song.csv"));
    EXPECT_EQ(temporaries(), 1u);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"song.csv"}));
  {
    // Two replacements at once use different names.
    FileReplacement a;
    FileReplacement b;
    ASSERT_TRUE(a.begin(at("song.csv")));
    ASSERT_TRUE(b.begin(at("song.csv")));
    EXPECT_EQ(temporaries(), 2u);
    b.discard();
    EXPECT_EQ(temporaries(), 1u);
    EXPECT_FALSE(b.commit());
  }
  // A target that is a folder, and a path through a plain file, are refused at once.
  fs::create_directories(root_ / "folder");
  FileReplacement refused;
  EXPECT_FALSE(refused.begin(at("folder")));
  EXPECT_FALSE(refused.begin(at("song.csv/inner")));
  EXPECT_TRUE(refused.targetPath().empty());
  // The rename fails when the target became a folder in the meantime.
  FileReplacement late;
  ASSERT_TRUE(late.begin(at("later")));
  fs::create_directories(root_ / "later" / "inside");
  EXPECT_FALSE(late.commit());
  EXPECT_EQ(names(), (std::set<std::string>{"song.csv", "folder", "later"}));
  EXPECT_EQ(content("song.csv"), "previous");
}

TEST_F(FileTest, ReplacementWrittenThroughItselfWithstandsEveryAttack) {
  const std::string bytes = std::string(100000, 'r') + "end";
  test::RunReplacementAttacks({"FileReplacement",
                               "song.csv",
                               [&bytes](const std::string& path) {
                                 FileReplacement replacement;
                                 if (!replacement.begin(path)) return false;
                                 const auto half = static_cast<int64_t>(bytes.size() / 2);
                                 replacement.write(bytes.data(), half);
                                 replacement.write(bytes.data() + half,
                                                   static_cast<int64_t>(bytes.size()) - half);
                                 return replacement.commit();
                               },
                               {}});
}

TEST_F(FileTest, ShortWriteMakesTheCommitFailAndKeepsTheTarget) {
  put("song.csv", "previous");
  FileReplacement replacement;
  ASSERT_TRUE(replacement.begin(at("song.csv")));
  SetWriteFault([](const std::string&, int64_t count) { return count / 2; });
  errno = 0;
  EXPECT_EQ(replacement.write("abcd", 4), 2);
  EXPECT_EQ(errno, ENOSPC);
  SetWriteFault(nullptr);
  EXPECT_TRUE(replacement.failed());
  EXPECT_EQ(replacement.write("ef", 2), 2);  // later writes still land, but do not count
  EXPECT_FALSE(replacement.commit());
  EXPECT_EQ(content("song.csv"), "previous");
  EXPECT_EQ(names(), (std::set<std::string>{"song.csv"}));
}

TEST_F(FileTest, NextReplacementRemovesOnlyTheStaleTemporariesOfItsTarget) {
  put("song.csv", "old");
  put("outside.txt", "kept");
  // What a killed replacement of the target leaves: removed.
  const std::string stale = ".song.csv.0123ABCD.tmp";
  put(stale, "half");
  // Alike but of another pattern, or another target's: kept.
  const std::vector<std::string> otherNames = {
      ".song.csv.0123abcd.tmp",  ".song.csv.0123ABC.tmp",  ".song.csv.0123ABCDE.tmp",
      ".song.csv.0123ABCD.tmp~", "song.csv.0123ABCD.tmp",  ".song.csv.0123ABCD.tmp.tmp",
      ".other.csv.0123ABCD.tmp", "..song.csv.0123ABCD.tmp"};
  for (const std::string& name : otherNames) put(name, "other");
  // Of the right name but no regular file of this user that nobody holds: kept.
  put(".song.csv.11111111.tmp", "held open by a live process");
  const int held = ::open(at(".song.csv.11111111.tmp").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  fs::create_directories(root_ / ".song.csv.22222222.tmp" / "inside");
  fs::create_symlink(at("outside.txt"), root_ / ".song.csv.33333333.tmp");
  ASSERT_EQ(::mkfifo(at(".song.csv.44444444.tmp").c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    put(".song.csv.55555555.tmp", "another user's");
    ASSERT_EQ(::chown(at(".song.csv.55555555.tmp").c_str(), 65534, 65534), 0);
  }
  std::set<std::string> expected = names();
  expected.erase(stale);
  // Made after the process that replaces the target started: kept.
  const std::string young = ".song.csv.66666666.tmp";
  expected.insert(young);
  test::WaitUntilOlderThanANewProcess(root_.string());
  ASSERT_TRUE(test::RunInAFreshProcess([&] {
    put(young, "young");
    return Replace(at("song.csv"), "new");
  }));
  ::close(held);
  EXPECT_EQ(content("song.csv"), "new");
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(content("outside.txt"), "kept");
  EXPECT_TRUE(fs::is_directory(root_ / ".song.csv.22222222.tmp" / "inside"));
  // A replacement that fails removes nothing.
  put(stale, "half");
  test::WaitUntilOlderThanANewProcess(root_.string());
  ASSERT_TRUE(test::RunInAFreshProcess([&] {
    FileReplacement replacement;
    return replacement.begin(at("song.csv")) && (replacement.discard(), !replacement.commit());
  }));
  EXPECT_TRUE(fs::exists(root_ / stale));
}

TEST_F(FileTest, WorkFoldersOfGoneProcessesGoAndNothingElse) {
  const test::ScopedEnv tmp("TMPDIR", root_.string());
  const std::string dead = test::LeaveTheWorkFolderOfAKilledProcess();
  ASSERT_EQ(names(), std::set<std::string>{dead});
  const std::string deadStart = dead.substr(0, dead.find('-', std::strlen("quillon-")) + 1);
  const std::string startTicks = dead.substr(deadStart.size(), dead.size() - deadStart.size() - 7);
  // This process's id with another start: a process that had the id before this one.
  const std::string reused = "quillon-" + std::to_string(::getpid()) + "-1-aB3dE6";
  fs::create_directories(root_ / reused / "inner");
  // Kept: a live process's folder, names of other patterns, what is no folder, a folder with no
  // start to compare, and (where one can be made) another user's.
  const WorkFolder live;
  ASSERT_FALSE(live.path().empty());
  const std::string deadName = deadStart + startTicks + "-";
  for (const std::string& name :
       {std::string("quillon-aB3dE6"), std::string("qil-other-aB3dE6"), deadName + "aB3dE",
        deadName + "aB3dE6.d", "quillon-" + std::to_string(::getpid()) + "-0-aB3dE6",
        "quillon--" + startTicks + "-aB3dE6"}) {
    fs::create_directories(root_ / name);
  }
  put(deadName + "file00", "a file");
  put("outside.txt", "kept");
  fs::create_symlink(root_ / "outside.txt", root_ / (deadName + "link00"));
  if (::geteuid() == 0) {
    fs::create_directories(root_ / (deadName + "theirs"));
    ASSERT_EQ(::chown((root_ / (deadName + "theirs")).c_str(), 65534, 65534), 0);
  }
  std::set<std::string> expected = names();
  expected.erase(dead);
  expected.erase(reused);
  RemoveDeadWorkFolders();
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(content("outside.txt"), "kept");
}

TEST_F(FileTest, WorkFolderIsPrivateAndGoesWithEverythingInIt) {
  const test::ScopedEnv tmp("TMPDIR", root_.string());
  put("outside.txt", "kept");
  std::string folder;
  {
    WorkFolder work;
    folder = work.path();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), root_);
    // Named after its process, whose start follows.
    EXPECT_EQ(fs::path(folder).filename().string().rfind(
                  "quillon-" + std::to_string(::getpid()) + "-", 0),
              0u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    WorkFolder other;
    EXPECT_NE(other.path(), folder);
    std::ofstream(folder + "/clip.wav") << "work";
    fs::create_directories(folder + "/inner");
    // A link inside is removed, never followed.
    fs::create_symlink(at("outside.txt"), folder + "/link");
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(content("outside.txt"), "kept");
  EXPECT_EQ(names(), (std::set<std::string>{"outside.txt"}));
}

TEST_F(FileTest, UniqueTempFilesHaveUnguessableNamesAndArePrivate) {
  const test::ScopedEnv tmp("TMPDIR", root_.string());
  std::set<std::string> made;
  for (int i = 0; i < 8; ++i) {
    const std::string path = CreateUniqueTempFile();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), root_);
    const std::string name = fs::path(path).filename().string();
    // "tmp", 64 random bits in hexadecimal, ".tmp".
    ASSERT_EQ(name.size(), 3u + 16u + 4u) << name;
    EXPECT_EQ(name.substr(0, 3), "tmp");
    EXPECT_EQ(name.substr(19), ".tmp");
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 3), 19u) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(ModeOf(path), 0600u);
    made.insert(name);
  }
  EXPECT_EQ(made.size(), 8u);
  EXPECT_EQ(names(), made);
  // A folder that cannot be written gives no name.
  tmp.set(at("missing"));
  EXPECT_EQ(CreateUniqueTempFile(), "");
}

}  // namespace
}  // namespace qil::os
