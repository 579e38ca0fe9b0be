/*
 * Puts one file writer through a series of disturbed writes and checks the target and its folder
 * after each. An undisturbed write comes first, because its list of write sizes tells the later
 * cases where to fill the disk or kill the process. Faults go in through os::SetWriteFault, which
 * stays in force until it is lifted, so the cases that use it in the test's own process lift it
 * again; the writer to be killed runs in a forked child. The public helpers deal with temporary
 * names, child processes and file times.
 */
#include "support/ReplacementAttacks.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "os/fs/File.hpp"
#include "support/TestFiles.hpp"

namespace qil::test {

namespace {

namespace fs = std::filesystem;

const std::string kOldBytes = "the old content, which every failure must leave as it was\n";

std::string FolderOfPath(const std::string& path) {
  return fs::path(path).parent_path().string();
}

// The mode is set once the stream has closed, so a read-only mode such as 0440 does not get in the
// way of the writing, and chmod, unlike a mode given at creation, is not narrowed by the umask.
void Put(const std::string& path, const std::string& bytes, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  ::chmod(path.c_str(), mode);
}

// A folder that cannot be opened gives an empty set. Names that begin with a dot are listed too,
// so a temporary file left beside the target breaks the callers' comparisons.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Follows links, so a link gives its target's mode. A failed stat gives 0, which no caller expects
// of a file that is there.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

unsigned Umask() {
  // The mask can be read only by setting another, so it is 0 for a moment and then put back; this
  // relies on no other thread making files meanwhile.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

// Hands every write to a replacement of a file in `folder` to `decide`, and the rest through.
void FaultIn(const std::string& folder, std::function<int64_t(int64_t count)> decide) {
  // The slash at the end keeps a sibling out: for the folder /tmp/a, a target in /tmp/ab does not
  // match. The number returned is how many bytes the write may take, so giving back `count` leaves
  // it undisturbed.
  const std::string prefix = folder + "/";
  os::SetWriteFault([prefix, decide](const std::string& target, int64_t count) {
    return target.rfind(prefix, 0) == 0 ? decide(count) : count;
  });
}

// The fault functions hold references to locals of the test case. An object of this type is
// declared after those locals and so ends before them, which lifts the fault even when the writer
// throws.
struct FaultLifted {
  ~FaultLifted() { os::SetWriteFault(nullptr); }
};

// The counts of the writes of a first, undisturbed write of a new file (a container that
// goes back to fill in its header writes more than the file holds).
std::vector<int64_t> NewFile(const FileWriterUnderAttack& writer) {
  SCOPED_TRACE("a new file");
  const TempDirectory folder("qil-attack");
  const std::string path = folder.file(writer.fileName);
  std::vector<int64_t> writes;
  FaultIn(folder.path(), [&writes](int64_t count) {
    writes.push_back(count);
    return count;
  });
  const FaultLifted lifted;
  EXPECT_TRUE(writer.write(path));
  os::SetWriteFault(nullptr);
  EXPECT_GT(ReadFile(path).size(), 0u);
  // A new file must get the mode of any ordinary creation: with a umask of 022 that is 0644.
  EXPECT_EQ(ModeOf(path), 0666u & ~Umask());
  EXPECT_EQ(Listing(folder.path()), std::set<std::string>{writer.fileName});
  EXPECT_FALSE(writes.empty()) << "the writer does not write through the file layer's replacement";
  return writes;
}

void ReplacesKeepingModeAndOwner(const FileWriterUnderAttack& writer) {
  for (const unsigned mode : {0600u, 0440u}) {
    // Spells the mode in octal digits: 0440 is 288, and 288 / 64 = 4, 288 / 8 % 8 = 4 and 288 % 8
    // = 0 give "0440".
    SCOPED_TRACE("a target of mode 0" + std::to_string(mode / 64) + std::to_string(mode / 8 % 8) +
                 std::to_string(mode % 8));
    const TempDirectory folder("qil-attack");
    const std::string path = folder.file(writer.fileName);
    Put(path, kOldBytes, mode);
    const bool root = ::geteuid() == 0;
    if (root) {
      // Giving a file to another owner takes root's rights, so the owner is changed and checked
      // only then; a replacement that kept root as the owner would fail below.
      EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // A read-only file is replaced only by a caller that may write it anyway.
    const bool writable = mode == 0600u || root;
    EXPECT_EQ(writer.write(path), writable);
    // One check for both outcomes: the content must change exactly when the write was allowed.
    EXPECT_EQ(ReadFile(path) == kOldBytes, !writable);
    EXPECT_FALSE(ReadFile(path).empty());
    EXPECT_EQ(ModeOf(path), mode);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
    }
    EXPECT_EQ(Listing(folder.path()), std::set<std::string>{writer.fileName});
  }
}

void WritesThroughALink(const FileWriterUnderAttack& writer) {
  SCOPED_TRACE("a symbolic link at the path");
  const TempDirectory folder("qil-attack");
  const std::string path = folder.file(writer.fileName);
  // The link's text is relative and resolves from the folder that holds the link. The write has to
  // land in the file under real/, keep that file's mode, and leave the link's text and both
  // listings as they were.
  const std::string link = "real/" + writer.fileName;
  fs::create_directory(folder.file("real"));
  Put(folder.file(link), kOldBytes, 0640);
  fs::create_symlink(link, path);
  EXPECT_TRUE(writer.write(path));
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(fs::read_symlink(path).string(), link);
  EXPECT_NE(ReadFile(folder.file(link)), kOldBytes);
  EXPECT_EQ(ModeOf(folder.file(link)), 0640u);
  EXPECT_EQ(Listing(folder.path()), (std::set<std::string>{writer.fileName, "real"}));
  EXPECT_EQ(Listing(folder.file("real")), std::set<std::string>{writer.fileName});
}

// The lines a writer that logs has logged so far (0 for one that does not), and whether it
// logged more since.
size_t LogLines(const FileWriterUnderAttack& writer) {
  return writer.logged ? writer.logged().size() : 0;
}
// A writer without a log passes; one with a log must have added at least one line since `before`
// was taken.
bool LoggedSince(const FileWriterUnderAttack& writer, size_t before) {
  return !writer.logged || writer.logged().size() > before;
}

void RefusesWhatItCannotReplace(const FileWriterUnderAttack& writer) {
  {
    SCOPED_TRACE("a folder at the path");
    const TempDirectory folder("qil-attack");
    const std::string path = folder.file(writer.fileName);
    fs::create_directory(path);
    // The file inside shows whether the writer emptied or replaced the folder on its way to
    // failing.
    Put(path + "/inside.txt", kOldBytes, 0644);
    const size_t before = LogLines(writer);
    EXPECT_FALSE(writer.write(path));
    EXPECT_TRUE(LoggedSince(writer, before)) << "the refusal is not logged";
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(ReadFile(path + "/inside.txt"), kOldBytes);
    EXPECT_EQ(Listing(path), std::set<std::string>{"inside.txt"});
    EXPECT_EQ(Listing(folder.path()), std::set<std::string>{writer.fileName});
  }
  {
    SCOPED_TRACE("a path through a plain file (a refused open)");
    const TempDirectory folder("qil-attack");
    Put(folder.file("plain"), kOldBytes, 0644);
    const size_t before = LogLines(writer);
    // Using a plain file as a folder makes the open fail for root too, which a permission bit
    // would not.
    EXPECT_FALSE(writer.write(folder.file("plain/" + writer.fileName)));
    EXPECT_TRUE(LoggedSince(writer, before)) << "the refusal is not logged";
    EXPECT_EQ(ReadFile(folder.file("plain")), kOldBytes);
    EXPECT_EQ(Listing(folder.path()), std::set<std::string>{"plain"});
  }
}

// Where the first write, the one holding the middle byte and the last start, and how much they
// write; a write that is two of them counts once.
struct WriteCall {
  int64_t before;
  int64_t count;
};
// The middle call is the one whose range holds the byte at offset written / 2. For writes of 10,
// 100, 20 and 4 bytes, 134 in all, that offset is 67, and the result is {0, 10}, {10, 100} and
// {130, 4}. The single condition keeps a call that is both first and middle from being added
// twice.
std::vector<WriteCall> FirstMiddleLast(const std::vector<int64_t>& writes) {
  const int64_t written = std::accumulate(writes.begin(), writes.end(), int64_t{0});
  std::vector<WriteCall> calls;
  int64_t before = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    const bool middle = before <= written / 2 && before + writes[i] > written / 2;
    if (i == 0 || middle || i + 1 == writes.size()) calls.push_back({before, writes[i]});
    before += writes[i];
  }
  return calls;
}

void KeepsTheOldFileOnFailure(const FileWriterUnderAttack& writer,
                              const std::vector<int64_t>& writes) {
  const int64_t written = std::accumulate(writes.begin(), writes.end(), int64_t{0});
  // The disk fills up halfway through the first write, the middle one and the last.
  for (const WriteCall& call : FirstMiddleLast(writes)) {
    const int64_t room = call.before + call.count / 2;
    SCOPED_TRACE("a full disk after " + std::to_string(room) + " of " + std::to_string(written) +
                 " bytes");
    const TempDirectory folder("qil-attack");
    const std::string path = folder.file(writer.fileName);
    Put(path, kOldBytes, 0600);
    int64_t taken = 0;
    FaultIn(folder.path(), [&taken, room](int64_t count) {
      // Acts like a disk with `room` bytes left. For the call {10, 100} room is 60: the first
      // write of 10 passes whole, the next gets 50 of its 100, and each later one gets 0. The
      // inner max keeps the allowance from going below zero.
      const int64_t allowed = std::min(count, std::max<int64_t>(room - taken, 0));
      taken += allowed;
      return allowed;
    });
    const FaultLifted lifted;
    EXPECT_FALSE(writer.write(path));
    os::SetWriteFault(nullptr);
    EXPECT_EQ(ReadFile(path), kOldBytes);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Listing(folder.path()), std::set<std::string>{writer.fileName});
  }
  // No write fault is set here: the failure comes from the writer itself, so this covers giving up
  // a replacement for a reason other than the disk.
  if (writer.writeFailing) {
    SCOPED_TRACE("the encoder fails");
    const TempDirectory folder("qil-attack");
    const std::string path = folder.file(writer.fileName);
    Put(path, kOldBytes, 0600);
    EXPECT_FALSE(writer.writeFailing(path));
    EXPECT_EQ(ReadFile(path), kOldBytes);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Listing(folder.path()), std::set<std::string>{writer.fileName});
  }
}

// Waits for the child with a generous bound, so that a hang fails the test instead of
// holding it; -1 when it had to be killed.
int WaitForChild(pid_t child) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  // waitpid has no time limit of its own, so it is polled without blocking. Callers get the raw
  // wait status; on Linux -1 reads as neither a normal exit nor a death by signal, so a child that
  // hung counts as a failure.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

// Killed as it starts the write that holds the middle of the file, its work folders in
// `work` (as $TMPDIR); the exit status.
int KilledInTheMiddle(const FileWriterUnderAttack& writer, const std::string& path,
                      const std::string& work, const std::vector<int64_t>& writes) {
  const int64_t written = std::accumulate(writes.begin(), writes.end(), int64_t{0});
  int64_t point = 1;
  for (const WriteCall& call : FirstMiddleLast(writes)) {
    if (call.before <= written / 2 && call.before + call.count > written / 2) {
      // Offsets start at 0 and points at 1. For the call {10, 100} the point is 11: the write
      // before it ends at byte 10 and does not reach it, so the kill comes as the middle write
      // starts.
      point = call.before + 1;
    }
  }
  SCOPED_TRACE("kill -9 at byte " + std::to_string(point) + " of " + std::to_string(written));
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setenv("TMPDIR", work.c_str(), 1);
    int64_t total = 0;
    // Set after the fork, so the fault and the changed TMPDIR exist only in the child and need no
    // lifting. The signal is raised before the count is returned, so none of this write's bytes
    // are let through.
    FaultIn(FolderOfPath(path), [&total, point](int64_t count) {
      if (total + count >= point) ::raise(SIGKILL);
      total += count;
      return count;
    });
    writer.write(path);
    ::_exit(3);  // the writer ended before it reached the point
  }
  const int status = WaitForChild(child);
  // SIGKILL runs no destructors, so a work folder in use stays behind. Its name must carry the
  // child's process id, and a writer that uses no work folder must leave nothing here.
  std::set<std::string> left = Listing(work);
  for (const std::string& name : left) {
    EXPECT_EQ(name.rfind("quillon-" + std::to_string(child) + "-", 0), 0u)
        << name << " is no work folder of the killed process";
  }
  EXPECT_EQ(!left.empty(), writer.usesWorkFolder) << "the work folders left: " << left.size();
  return status;
}

void SurvivesAKill(const FileWriterUnderAttack& writer, const std::vector<int64_t>& writes) {
  const TempDirectory folder("qil-attack");
  const TempDirectory work("qil-attack-work");
  const std::string path = folder.file(writer.fileName);
  Put(path, kOldBytes, 0600);
  const int status = KilledInTheMiddle(writer, path, work.path(), writes);
  // A child that finished early exits with 3 instead; the checks that follow would then say
  // nothing about a kill, so the case stops.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  EXPECT_EQ(ReadFile(path), kOldBytes);
  EXPECT_EQ(ModeOf(path), 0600u);
  // What a kill leaves is at most the temporary file, under a name of its own.
  std::set<std::string> names = Listing(folder.path());
  EXPECT_EQ(names.erase(writer.fileName), 1u);
  EXPECT_LE(names.size(), 1u);
  std::vector<std::string> leftovers;
  for (const std::string& name : names) {
    EXPECT_TRUE(IsReplacementTemporary(name, writer.fileName)) << name;
    // Read now, because the next write of the target is expected to remove the file.
    leftovers.push_back(ReadFile(folder.file(name)));
  }
  // An engine started later removes the killed process's work folders, and its next write of
  // the target replaces it as usual, neither taking the leftover for the target nor leaving it.
  SCOPED_TRACE("an engine start and a write after the kill");
  // Has to come before the fresh process starts: a leftover as new as that process would not count
  // as older, and could be taken for one still in use.
  WaitUntilOlderThanANewProcess(folder.path());
  EXPECT_TRUE(RunInAFreshProcess([&] {
    ::setenv("TMPDIR", work.path().c_str(), 1);
    os::RemoveDeadWorkFolders();
    return writer.write(path);
  }));
  const std::string replaced = ReadFile(path);
  EXPECT_NE(replaced, kOldBytes);
  EXPECT_FALSE(replaced.empty());
  EXPECT_EQ(ModeOf(path), 0600u);
  for (const std::string& leftover : leftovers) {
    EXPECT_NE(replaced, leftover) << "the target reads as the leftover";
  }
  EXPECT_EQ(Listing(folder.path()), std::set<std::string>{writer.fileName});
  EXPECT_EQ(Listing(work.path()), std::set<std::string>{});
}

}  // namespace

// For the target "clip.wav" the prefix ".clip.wav." has 10 characters, and a match such as
// ".clip.wav.0A1B2C3D.tmp" has 22: eight hexadecimal digits and ".tmp" make up the other 12.
// Lowercase digits do not match. The length is checked first, which keeps the later positions
// within the name.
bool IsReplacementTemporary(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + ".";
  if (name.size() != prefix.size() + 12 || name.rfind(prefix, 0) != 0) return false;
  if (name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
  for (size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::set<std::string> TemporariesOf(const std::string& folder, const std::string& target) {
  std::set<std::string> found;
  for (const std::string& name : Listing(folder)) {
    if (IsReplacementTemporary(name, target)) found.insert(name);
  }
  return found;
}

bool RunInAFreshProcess(const std::function<bool()>& run) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  // _exit skips the exit handlers and static destructors inherited from the parent. Only the
  // result of `run` comes back, through the exit code: an expectation that fails inside the child
  // is not recorded in the parent. A crash or a hang gives false as well.
  if (child == 0) ::_exit(run() ? 0 : 1);
  const int status = WaitForChild(child);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void WaitUntilOlderThanANewProcess(const std::string& folder) {
  const auto nanoseconds = [](const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  int64_t newest = 0;
  for (const std::string& name : Listing(folder)) {
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) == 0) {
      // The change time counts beside the modification time because a chmod moves only the former.
      // An empty folder leaves `newest` at 0, and the wait ends at once.
      newest = std::max({newest, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)});
    }
  }
  // A new process's start reads up to a clock tick early, and the engine counts as older only
  // files stamped a step of the kernel's coarse file clock before it: wait out both, twice.
  const int64_t tick = 1'000'000'000 / ::sysconf(_SC_CLK_TCK);
  timespec step{};
  ::clock_getres(CLOCK_REALTIME_COARSE, &step);
  // With 100 clock ticks a second and a coarse step of 4 ms, this is 2 * (10 + 4) = 28 ms past the
  // newest entry.
  const int64_t margin = 2 * (tick + nanoseconds(step));
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (nanoseconds(now) > newest + margin) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string LeaveTheWorkFolderOfAKilledProcess() {
  // Taken before the fork, so that a folder left by an earlier process that had the same id is not
  // mistaken for this child's.
  const std::set<std::string> before = Listing(TemporaryFolder());
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    const os::WorkFolder work;
    // The stream is a temporary that closes at the end of this statement, so the file is written
    // out before the signal. The kill then keeps the destructor of `work` from running.
    std::ofstream(work.path() + "/clip.wav") << "work";
    ::raise(SIGKILL);
  }
  const int status = WaitForChild(child);
  if (!WIFSIGNALED(status)) return {};
  for (const std::string& name : Listing(TemporaryFolder())) {
    if (before.count(name) == 0 && name.rfind("quillon-" + std::to_string(child) + "-", 0) == 0) {
      return name;
    }
  }
  return {};
}

void RunReplacementAttacks(const FileWriterUnderAttack& writer) {
  SCOPED_TRACE(writer.name);
  // Must run first: the full disk and the kill are placed by the write sizes it returns.
  const std::vector<int64_t> writes = NewFile(writer);
  const int64_t written = std::accumulate(writes.begin(), writes.end(), int64_t{0});
  if (written < 2) return;  // failed above
  ReplacesKeepingModeAndOwner(writer);
  WritesThroughALink(writer);
  RefusesWhatItCannotReplace(writer);
  KeepsTheOldFileOnFailure(writer, writes);
  SurvivesAKill(writer, writes);
}

}  // namespace qil::test
