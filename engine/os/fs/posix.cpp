// POSIX back end of the file layer: open/read/write/lseek/fstat, replacements, work folders
// (their names and the removal of what a killed process left are in leftovers.cpp).
#include "os/fs/File.hpp"

#include <fcntl.h>       // open, O_* flags
#include <sys/random.h>  // getrandom
#include <sys/stat.h>    // fstat, stat, S_IS*
#include <unistd.h>      // read, write, lseek, close, getcwd, readlink, getpid

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "os/fs/Internal.hpp"

namespace qil::os {

namespace {

// The descriptor operations File and FileReplacement share.
int64_t SizeOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int64_t SeekTo(int fd, int64_t pos) {
  if (fd < 0 || pos < 0) {
    return -1;
  }
  const off_t at = ::lseek(fd, static_cast<off_t>(pos), SEEK_SET);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t PositionOf(int fd) {
  if (fd < 0) {
    return -1;
  }
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

// Loops over short counts and EINTR; the count written before an error.
int64_t WriteAll(int fd, const void* src, int64_t n) {
  const auto* in = static_cast<const unsigned char*>(src);
  int64_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd, in + done, static_cast<size_t>(n - done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      break;
    }
    done += put;
  }
  return done;
}

}  // namespace

File::~File() {
  close();
}

bool File::open(const std::string& path, Mode mode) {
  close();
  if (path.empty()) {
    return false;
  }
  // Non-blocking, so that a FIFO without a writer or a device that waits for its peer can
  // be looked at and refused instead of holding the caller in open(); blocking mode comes
  // back once the type is known.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::WriteAppend:
      flags |= O_WRONLY | O_CREAT;
      break;
    case Mode::WriteTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  const bool refused =
      ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (mode == Mode::Read && !S_ISREG(st.st_mode));
  const int status = refused ? -1 : ::fcntl(fd, F_GETFL);
  if (refused || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  if (mode == Mode::WriteAppend && ::lseek(fd_, 0, SEEK_END) < 0 && S_ISREG(st.st_mode)) {
    close();
    return false;
  }
  return true;
}

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int64_t File::size() const {
  return SizeOf(fd_);
}

int64_t File::seek(int64_t pos) {
  return SeekTo(fd_, pos);
}

int64_t File::tell() const {
  return PositionOf(fd_);
}

int64_t File::read(void* dst, int64_t n) {
  if (fd_ < 0 || dst == nullptr || n <= 0) {
    return 0;
  }
  auto* out = static_cast<unsigned char*>(dst);
  int64_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd_, out + done, static_cast<size_t>(n - done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    done += got;
  }
  return done;
}

int64_t File::write(const void* src, int64_t n) {
  if (fd_ < 0 || src == nullptr || n <= 0) {
    return 0;
  }
  return WriteAll(fd_, src, n);
}

namespace detail {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return current;
    }
    std::vector<char> buffer(4096);
    ssize_t n;
    while ((n = ::readlink(current.c_str(), buffer.data(), buffer.size())) >= 0 &&
           static_cast<size_t>(n) >= buffer.size() && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
    }
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) {
      return {};
    }
    const std::string link(buffer.data(), static_cast<size_t>(n));
    if (link[0] == '/' || current.find('/') == std::string::npos) {
      current = link;
    } else {
      const std::string folder = FolderOf(current);
      current = (folder == "/" ? std::string() : folder) + "/" + link;
    }
  }
  return {};
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace detail

namespace {

using detail::FolderOf;
using detail::FollowLinks;

// Absolute, so that a rename later finds the same folder whatever the current one is by then;
// "" when the current folder cannot be had.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  const std::string here = CurrentDirectory();
  if (here.empty()) return {};
  return (here == "/" ? std::string() : here) + "/" + path;
}

std::mutex gFaultMutex;
WriteFault gFault;

// Opened without waiting on a FIFO that has no reader, then back to blocking writes.
int OpenInPlace(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void SetWriteFault(WriteFault fault) {
  std::lock_guard<std::mutex> lock(gFaultMutex);
  gFault = std::move(fault);
}

void RemoveStaleTemporaries(const std::string& path) {
  const std::string target = FollowLinks(Absolute(path));
  if (!target.empty()) detail::RemoveStaleTemporariesOf(target);
}

FileReplacement::~FileReplacement() {
  discard();
}

bool FileReplacement::begin(const std::string& path, Special special) {
  discard();
  failed_ = false;
  keepMode_ = false;
  if (!resolveTarget(path)) return refuse();
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  // A target that cannot be looked at (but for being absent) is refused, and so is a folder.
  if ((!exists && errno != ENOENT) || (exists && S_ISDIR(st.st_mode))) return refuse();
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO holds no content of its own to keep.
    return openInPlace(special) || refuse();
  }
  if (exists &&
      !keepAttributes(static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid),
                      static_cast<unsigned>(st.st_gid))) {
    return refuse();
  }
  return makeTemporary() || refuse();
}

// Leaves the replacement as a fresh one; false, for begin to return.
bool FileReplacement::refuse() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  target_.clear();
  folder_.clear();
  temporary_.clear();
  kind_ = Kind::Temporary;
  keepMode_ = false;
  return false;
}

// The absolute path, its links followed to the file that is replaced, and that file's folder.
bool FileReplacement::resolveTarget(const std::string& path) {
  target_ = FollowLinks(Absolute(path));
  if (target_.empty()) return false;
  folder_ = FolderOf(target_);
  return true;
}

// A regular file that is replaced: refused unless the caller could open it for writing, as a
// plain write would be; otherwise its permission bits and owner are kept for the new file.
bool FileReplacement::keepAttributes(unsigned mode, unsigned owner, unsigned group) {
  const int probe = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) return false;
  ::close(probe);
  keepMode_ = true;
  mode_ = mode;
  owner_ = owner;
  group_ = group;
  return true;
}

bool FileReplacement::openInPlace(Special special) {
  if (special != Special::WriteInPlace) return false;
  fd_ = OpenInPlace(target_);
  if (fd_ < 0) return false;
  temporary_ = target_;
  kind_ = Kind::Device;
  return true;
}

// The empty temporary file beside the target, under a name no file had.
bool FileReplacement::makeTemporary() {
  const std::string prefix = detail::TemporaryPrefix(target_);
  std::random_device device;
  std::mt19937 engine(device());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = detail::TemporaryName(prefix, static_cast<uint32_t>(engine()));
    // A new file gets the usual 0666 less the umask; a kept mode is applied at commit, so
    // that the writer can still open a file that ends up read-only.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          keepMode_ ? 0600 : 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = candidate;
      kind_ = Kind::Temporary;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

int64_t FileReplacement::write(const void* src, int64_t n) {
  if (fd_ < 0 || n <= 0) {
    return 0;
  }
  if (src == nullptr) {
    failed_ = true;
    return 0;
  }
  int64_t allowed = n;
  {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    if (gFault) allowed = std::clamp<int64_t>(gFault(target_, n), 0, n);
  }
  const int64_t done = WriteAll(fd_, src, allowed);
  if (done < n) {
    if (done == allowed) errno = ENOSPC;
    failed_ = true;
  }
  return done;
}

int64_t FileReplacement::seek(int64_t pos) {
  return SeekTo(fd_, pos);
}

int64_t FileReplacement::tell() const {
  return PositionOf(fd_);
}

int64_t FileReplacement::size() const {
  return SizeOf(fd_);
}

bool FileReplacement::commit() {
  if (fd_ < 0 || temporary_.empty()) {
    return false;
  }
  if (failed_) {
    discard();
    return false;
  }
  if (kind_ == Kind::Device) {
    // A device has no content on a disk to flush, nor anything to rename.
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    temporary_.clear();
    kind_ = Kind::Temporary;
    return ok;
  }
  if (!flushAndRename()) {
    discard();
    return false;
  }
  temporary_.clear();
  // The rename itself reaches the disk with the folder. The new file is in place and its
  // data flushed already, so a folder that cannot be flushed does not undo the save.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  detail::RemoveStaleTemporariesOf(target_);
  return true;
}

// The kept owner and mode applied, the data flushed, the descriptor closed and the temporary
// file renamed over the target.
bool FileReplacement::flushAndRename() {
  if (keepMode_) {
    // Only a privileged caller may give the file to another owner; the group is kept where
    // the caller belongs to it. Either may fail without harm: the mode bits are what count.
    if (::fchown(fd_, owner_, group_) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), group_);
    }
  }
  bool ok = !keepMode_ || ::fchmod(fd_, static_cast<mode_t>(mode_)) == 0;
  ok = ok && ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  return ok && ::rename(temporary_.c_str(), target_.c_str()) == 0;
}

void FileReplacement::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty() && kind_ == Kind::Temporary) {
    ::unlink(temporary_.c_str());
  }
  temporary_.clear();
  kind_ = Kind::Temporary;
}

WorkFolder::WorkFolder() {
  std::string pattern = detail::WorkFolderTemplate();
  if (::mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
  }
}

WorkFolder::~WorkFolder() {
  if (!path_.empty()) {
    // Links inside are removed, never followed.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
}

FileStatus Stat(const std::string& path) {
  FileStatus result;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    return result;
  }
  result.exists = S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) ||
                  S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  result.isDirectory = S_ISDIR(st.st_mode);
  result.isRegular = S_ISREG(st.st_mode);
  result.size = static_cast<int64_t>(st.st_size);
  return result;
}

std::string RealPath(const std::string& path) {
  if (path.empty()) {
    return {};
  }
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    return {};
  }
  std::string result(real);
  std::free(real);
  return result;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string ModuleFilePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      return {};
    }
    if (static_cast<size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(n));
    }
    if (buffer.size() > (1u << 20)) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string VolumePath(const std::string& absolutePath) {
  if (absolutePath.empty() || absolutePath[0] != '/') {
    return {};
  }
  // The nearest existing ancestor stands for a path that does not exist yet.
  std::string current = absolutePath;
  while (current.size() > 1 && current.back() == '/') {
    current.pop_back();
  }
  struct stat st {};
  while (::stat(current.c_str(), &st) != 0) {
    const size_t slash = current.find_last_of('/');
    current = slash == 0 || slash == std::string::npos ? "/" : current.substr(0, slash);
  }
  // Walk up while the parent lies on the same device.
  while (current != "/") {
    const size_t slash = current.find_last_of('/');
    const std::string parent = slash == 0 ? "/" : current.substr(0, slash);
    struct stat up {};
    if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) {
      break;
    }
    current = parent;
    st = up;
  }
  if (current.back() != '/') {
    current += '/';
  }
  return current;
}

int32_t ProcessId() {
  return static_cast<int32_t>(::getpid());
}

std::string CreateUniqueTempFile() {
  std::string folder = detail::TemporaryFolder();
  if (folder.back() != '/') {
    folder += '/';
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // 64 bits from the kernel, so that nobody can tell the name in advance.
    uint64_t bits = 0;
    ssize_t got;
    do {
      got = ::getrandom(&bits, sizeof bits, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof bits)) {
      return {};
    }
    char name[32];
    std::snprintf(name, sizeof(name), "tmp%016llX.tmp", static_cast<unsigned long long>(bits));
    const std::string path = folder + name;
    // O_EXCL fails on anything already there, a link included.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      return {};
    }
  }
  return {};
}

}  // namespace qil::os
