// Plain files and file-system queries for the readers, writers and the file system helpers.
// Paths are UTF-8 byte strings (the engine converts with NarrowPath). Any thread may call
// these; a File belongs to one thread at a time and closes its descriptor when destroyed.
#pragma once

#include <cstdint>
#include <string>

namespace qil::os {

// An open file descriptor. Reads and writes loop over short counts and EINTR, so a count
// below the one asked for means end of file (read) or an error (write).
class File {
 public:
  enum class Mode { Read, WriteTruncate, WriteAppend };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Read opens only an existing regular file: a directory, FIFO, socket or device is
  // refused without waiting on it. The write modes create the file (mode 0666 less the
  // umask) and refuse a directory; Append starts at its end.
  bool open(const std::string& path, Mode mode);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  int64_t size() const;                       // -1 when unknown
  int64_t seek(int64_t pos);                  // the new position, or -1 when refused
  int64_t tell() const;                       // -1 when unknown
  int64_t read(void* dst, int64_t n);         // bytes read, 0 at the end or on error
  int64_t write(const void* src, int64_t n);  // bytes written before an error

 private:
  int fd_ = -1;
};

// A new content for a file, written in full under a unique temporary name in the folder of
// the file it replaces and put in that file's place at once, so that a crash or a failure
// leaves either the old file or the new one. When the path is a symbolic link, the link's
// final target is replaced and the link stays. The new file keeps the replaced file's
// permission bits and, where the caller may set them, its owner and group; a file that did
// not exist gets 0666 less the umask. A target the caller could not open for writing, or one
// that is not a regular file, is refused, as a plain write would be. The temporary file is
// removed on every failure and when an uncommitted replacement is destroyed.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Resolves the target and creates the empty temporary file; false (nothing created) when
  // the target is refused or the temporary file cannot be made.
  bool begin(const std::string& path);
  // The file to write the new content to; "" when there is none.
  const std::string& temporaryPath() const { return temporary_; }
  // The file that is replaced: the path itself or the target of its links.
  const std::string& targetPath() const { return target_; }
  // Applies the kept permissions, flushes the temporary file to the disk, renames it over
  // the target and flushes the folder. False, with the temporary file removed and the
  // target untouched, when the file could not be flushed or renamed.
  bool commit();
  // Removes the temporary file; the target stays as it was.
  void discard();

 private:
  std::string target_;
  std::string folder_;
  std::string temporary_;
  int fd_ = -1;
  bool keepMode_ = false;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
};

struct FileStatus {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;
  int64_t size = 0;
};

// stat(2) of the path, following symbolic links.
FileStatus Stat(const std::string& path);

// The process's current directory, "" when it cannot be had.
std::string CurrentDirectory();

// The executable's own path (/proc/self/exe), "" when it cannot be read.
std::string ModuleFilePath();

// The mount point holding the path (which need not exist: its nearest existing ancestor
// counts), ending with "/"; "" for a relative or empty path.
std::string VolumePath(const std::string& absolutePath);

// The process id, to tell this process's temporary files from another's.
int32_t ProcessId();

// Creates an empty file named "tmp" + hexadecimal digits + ".tmp" in $TMPDIR (else /tmp)
// and returns its path; "" when none could be created. The caller removes the file.
std::string CreateUniqueTempFile();

}  // namespace qil::os
