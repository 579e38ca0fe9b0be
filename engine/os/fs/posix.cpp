// POSIX back end of the file layer: open/read/write/lseek/fstat and /proc/self/exe.
#include "os/fs/File.hpp"

#include <fcntl.h>     // open, O_* flags
#include <sys/stat.h>  // fstat, stat, S_IS*
#include <unistd.h>    // read, write, lseek, close, getcwd, readlink, getpid

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace qil::os {

File::~File() {
  close();
}

bool File::open(const std::string& path, Mode mode) {
  close();
  if (path.empty()) {
    return false;
  }
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::WriteTruncate:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::WriteAppend:
      flags |= O_WRONLY | O_CREAT;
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
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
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
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

int64_t File::seek(int64_t pos) {
  if (fd_ < 0 || pos < 0) {
    return -1;
  }
  const off_t at = ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t File::tell() const {
  if (fd_ < 0) {
    return -1;
  }
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<int64_t>(at);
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
  const auto* in = static_cast<const unsigned char*>(src);
  int64_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd_, in + done, static_cast<size_t>(n - done));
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
  std::string folder;
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] != '\0') {
    folder = tmp;
  } else {
    folder = "/tmp";
  }
  if (folder.back() != '/') {
    folder += '/';
  }
  std::random_device device;
  std::mt19937 engine(device());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof(name), "tmp%X.tmp", static_cast<unsigned>(engine() & 0xFFFFF));
    const std::string path = folder + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
