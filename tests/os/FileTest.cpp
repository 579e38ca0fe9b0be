// The file layer: opening what is not a regular file never waits, a replacement keeps the
// links, permissions and earlier content of what it replaces and leaves no file behind, and a
// work folder is private and goes with everything in it.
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
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "os/fs/File.hpp"
#include "support/ReplacementAttacks.hpp"

namespace qil::os {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qil-fs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(root_, error);
  }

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
  // Writes `bytes` to the replacement's temporary file and commits it.
  static bool Replace(const std::string& path, const std::string& bytes) {
    FileReplacement replacement;
    if (!replacement.begin(path)) return false;
    File out;
    if (!out.open(replacement.temporaryPath(), File::Mode::WriteAppend)) return false;
    const auto size = static_cast<int64_t>(bytes.size());
    if (out.write(bytes.data(), size) != size) return false;
    out.close();
    return replacement.commit();
  }

  fs::path root_;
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

TEST_F(FileTest, ReplacementThatFailsLeavesTheTargetAndNoTemporaryFile) {
  put("song.csv", "previous");
  {
    // Destroyed without a commit.
    FileReplacement replacement;
    ASSERT_TRUE(replacement.begin(at("song.csv")));
    EXPECT_EQ(fs::path(replacement.temporaryPath()).parent_path(), root_);
    EXPECT_TRUE(fs::exists(replacement.temporaryPath()));
  }
  EXPECT_EQ(names(), (std::set<std::string>{"song.csv"}));
  {
    // Two replacements at once use different names.
    FileReplacement a;
    FileReplacement b;
    ASSERT_TRUE(a.begin(at("song.csv")));
    ASSERT_TRUE(b.begin(at("song.csv")));
    EXPECT_NE(a.temporaryPath(), b.temporaryPath());
    const std::string discarded = b.temporaryPath();  // discard forgets the name
    b.discard();
    EXPECT_FALSE(fs::exists(discarded));
    EXPECT_FALSE(b.commit());
  }
  // A target that is a folder, and a path through a plain file, are refused at once.
  fs::create_directories(root_ / "folder");
  FileReplacement refused;
  EXPECT_FALSE(refused.begin(at("folder")));
  EXPECT_FALSE(refused.begin(at("song.csv/inner")));
  EXPECT_TRUE(refused.temporaryPath().empty());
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

TEST_F(FileTest, WorkFolderIsPrivateAndGoesWithEverythingInIt) {
  const char* before = std::getenv("TMPDIR");
  const std::string previous = before != nullptr ? before : "";
  ASSERT_EQ(::setenv("TMPDIR", root_.c_str(), 1), 0);
  put("outside.txt", "kept");
  std::string folder;
  {
    WorkFolder work;
    folder = work.path();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), root_);
    EXPECT_EQ(fs::path(folder).filename().string().rfind("quillon-", 0), 0u);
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
  if (previous.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", previous.c_str(), 1);
  }
}

TEST_F(FileTest, UniqueTempFilesHaveUnguessableNamesAndArePrivate) {
  const char* before = std::getenv("TMPDIR");
  const std::string previous = before != nullptr ? before : "";
  ASSERT_EQ(::setenv("TMPDIR", root_.c_str(), 1), 0);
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
  ASSERT_EQ(::setenv("TMPDIR", at("missing").c_str(), 1), 0);
  EXPECT_EQ(CreateUniqueTempFile(), "");
  if (previous.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", previous.c_str(), 1);
  }
}

}  // namespace
}  // namespace qil::os
