// The names of the engine's temporary files and work folders, and the removal of those a killed
// process left: only what bears the engine's own name, belongs to this user, is of the kind the
// engine makes and is known to have no live owner is ever removed.
#include <dirent.h>    // opendir, readdir, dirfd
#include <fcntl.h>     // open, AT_SYMLINK_NOFOLLOW
#include <sys/stat.h>  // fstatat, S_IS*
#include <time.h>      // clock_gettime
#include <unistd.h>    // getpid, geteuid, unlinkat, sysconf

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "os/fs/File.hpp"
#include "os/fs/Internal.hpp"

namespace qil::os {

namespace {

constexpr char kWorkFolderStart[] = "quillon-";
constexpr size_t kTemporaryDigits = 8;
constexpr char kTemporaryEnd[] = ".tmp";

using Listing = std::unique_ptr<DIR, int (*)(DIR*)>;

Listing OpenListing(const std::string& folder) {
  return Listing(::opendir(folder.c_str()), &::closedir);
}

// A file by device and inode.
using FileId = std::pair<uint64_t, uint64_t>;

FileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int64_t NanosecondsOf(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The start of process `pid` in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when
// no such process runs or /proc cannot be read.
uint64_t StartTicksOf(uint64_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[2048];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  // The command name (field 2) may hold spaces and parentheses; after its last ')' come plain
  // fields, field 3 first.
  const char* after = std::strrchr(text, ')');
  if (after == nullptr) return 0;
  std::istringstream fields(after + 1);
  std::string skipped;
  for (int field = 3; field < 22 && fields >> skipped; ++field) {
  }
  uint64_t ticks = 0;
  return fields >> ticks ? ticks : 0;
}

// When this process started, in ns since the epoch (the clock of file times); 0 when unknown.
// The kernel gives the start in whole clock ticks, so it reads up to one tick early, which
// only makes fewer files count as older.
int64_t ProcessStartNs() {
  const uint64_t ticks = StartTicksOf(static_cast<uint64_t>(::getpid()));
  const long hz = ::sysconf(_SC_CLK_TCK);
  timespec real{};
  timespec sinceBoot{};
  if (ticks == 0 || hz <= 0 || ::clock_gettime(CLOCK_REALTIME, &real) != 0 ||
      ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0) {
    return 0;
  }
  const auto perSecond = static_cast<uint64_t>(hz);
  const auto sinceBootAtStart = static_cast<int64_t>(ticks / perSecond * 1'000'000'000 +
                                                     ticks % perSecond * 1'000'000'000 / perSecond);
  return NanosecondsOf(real) - NanosecondsOf(sinceBoot) + sinceBootAtStart;
}

// How far a file's time can lag the moment it was made: the kernel stamps files from its coarse
// clock, up to one of that clock's steps behind the real time, so a file made just after this
// process started can carry a time before the start.
int64_t FileTimeLagNs() {
  timespec step{};
  return ::clock_getres(CLOCK_REALTIME_COARSE, &step) == 0 ? NanosecondsOf(step) : 10'000'000;
}

// Takes out of `files` every file that a process this one may look at (one of this user, or
// any for root) holds open. False when /proc cannot be listed, so that nothing can be said.
bool DropHeldOpen(std::set<FileId>& files) {
  const Listing processes = OpenListing("/proc");
  if (!processes) return false;
  while (!files.empty()) {
    const dirent* process = ::readdir(processes.get());
    if (process == nullptr) break;
    if (!IsDigit(process->d_name[0])) continue;
    const Listing descriptors = OpenListing(std::string("/proc/") + process->d_name + "/fd");
    if (!descriptors) continue;  // another user's, or ended meanwhile
    while (const dirent* descriptor = ::readdir(descriptors.get())) {
      struct stat st {};
      // Each entry is a link to what is open; stat follows it to the file itself.
      if (descriptor->d_name[0] != '.' &&
          ::fstatat(::dirfd(descriptors.get()), descriptor->d_name, &st, 0) == 0) {
        files.erase(IdOf(st));
      }
    }
  }
  return true;
}

// Whether `name` is `start` followed by exactly 8 upper-case hexadecimal digits and ".tmp".
bool IsTemporaryName(const char* name, const std::string& start) {
  const size_t length = std::strlen(name);
  const size_t end = start.size() + kTemporaryDigits;
  if (length != end + std::strlen(kTemporaryEnd) ||
      std::strncmp(name, start.c_str(), start.size()) != 0 ||
      std::strcmp(name + end, kTemporaryEnd) != 0) {
    return false;
  }
  for (size_t i = start.size(); i < end; ++i) {
    if (!IsDigit(name[i]) && !(name[i] >= 'A' && name[i] <= 'F')) return false;
  }
  return true;
}

// The decimal number at `at` (1 to 18 digits, then something else), moving past it.
bool ReadNumber(const char*& at, uint64_t& value) {
  const char* begin = at;
  value = 0;
  while (IsDigit(*at) && at - begin < 18) value = value * 10 + static_cast<uint64_t>(*at++ - '0');
  return at != begin && !IsDigit(*at);
}

struct Owner {
  uint64_t pid = 0;
  uint64_t startTicks = 0;
};

// The owner a work folder's name gives ("quillon-<pid>-<ticks>-" and six letters or digits);
// none for any other name.
std::optional<Owner> OwnerOf(const char* name) {
  const size_t start = std::strlen(kWorkFolderStart);
  if (std::strncmp(name, kWorkFolderStart, start) != 0) return std::nullopt;
  const char* at = name + start;
  Owner owner;
  if (!ReadNumber(at, owner.pid) || *at++ != '-' || !ReadNumber(at, owner.startTicks) ||
      *at++ != '-') {
    return std::nullopt;
  }
  for (int i = 0; i < 6; ++i, ++at) {
    const char c = *at;
    if (!IsDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) return std::nullopt;
  }
  if (*at != '\0') return std::nullopt;
  return owner;
}

}  // namespace

namespace detail {

std::string TemporaryPrefix(const std::string& target) {
  const std::string folder = FolderOf(target);
  std::string base = target.substr(target.find_last_of('/') + 1);
  if (base.size() > 200) base.resize(200);
  return (folder == "/" ? std::string() : folder) + "/." + base + ".";
}

std::string TemporaryName(const std::string& prefix, uint32_t bits) {
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), "%08X", static_cast<unsigned>(bits));
  return prefix + suffix + kTemporaryEnd;
}

void RemoveStaleTemporariesOf(const std::string& target) {
  const std::string prefix = TemporaryPrefix(target);
  const size_t slash = prefix.find_last_of('/');
  const Listing folder = OpenListing(slash == 0 ? "/" : prefix.substr(0, slash));
  if (!folder) return;
  const std::string start = prefix.substr(slash + 1);
  const int dir = ::dirfd(folder.get());
  // Files stamped before this are surely older than this process; read once a name matches.
  int64_t olderThan = -1;
  std::vector<std::pair<std::string, FileId>> stale;
  while (const dirent* entry = ::readdir(folder.get())) {
    struct stat st {};
    if (!IsTemporaryName(entry->d_name, start) ||
        ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    if (olderThan < 0) {
      const int64_t processStart = ProcessStartNs();
      if (processStart == 0) return;
      olderThan = processStart - FileTimeLagNs();
    }
    if (std::max(NanosecondsOf(st.st_mtim), NanosecondsOf(st.st_ctim)) >= olderThan) continue;
    stale.emplace_back(entry->d_name, IdOf(st));
  }
  std::set<FileId> unheld;
  for (const auto& leftover : stale) unheld.insert(leftover.second);
  if (stale.empty() || !DropHeldOpen(unheld)) return;
  for (const auto& [name, id] : stale) {
    struct stat st {};
    // Still the file looked at: a name that was taken again meanwhile is another file.
    if (unheld.count(id) != 0 && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && IdOf(st) == id) {
      ::unlinkat(dir, name.c_str(), 0);
    }
  }
}

std::string WorkFolderTemplate() {
  const std::string folder = TemporaryFolder();
  const auto pid = static_cast<uint64_t>(::getpid());
  return (folder == "/" ? std::string() : folder) + "/" + kWorkFolderStart + std::to_string(pid) +
         "-" + std::to_string(StartTicksOf(pid)) + "-XXXXXX";
}

}  // namespace detail

void RemoveDeadWorkFolders() {
  // Without /proc no owner can be told alive or gone.
  if (StartTicksOf(static_cast<uint64_t>(::getpid())) == 0) return;
  const std::string folder = detail::TemporaryFolder();
  const Listing listing = OpenListing(folder);
  if (!listing) return;
  std::vector<std::string> dead;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::optional<Owner> owner = OwnerOf(entry->d_name);
    struct stat st {};
    if (!owner || owner->startTicks == 0 ||
        ::fstatat(::dirfd(listing.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    // The same process id started at another time is another process: the owner is gone.
    if (StartTicksOf(owner->pid) != owner->startTicks) dead.emplace_back(entry->d_name);
  }
  for (const std::string& name : dead) {
    // Links inside are removed, never followed.
    std::error_code error;
    std::filesystem::remove_all((folder == "/" ? std::string() : folder) + "/" + name, error);
  }
}

}  // namespace qil::os
