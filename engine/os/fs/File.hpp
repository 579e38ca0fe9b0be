// Plain files and file-system queries for the readers, writers and the file system helpers.
// Paths are UTF-8 byte strings (the engine converts with NarrowPath). Any thread may call
// these; a File belongs to one thread at a time and closes its descriptor when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qil::os {

// An open file descriptor. Reads and writes loop over short counts and EINTR, so a count
// below the one asked for means end of file (read) or an error (write).
class File {
 public:
  enum class Mode { Read, WriteAppend, WriteTruncate };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Read opens only an existing regular file: a directory, FIFO, socket or device is
  // refused without waiting on it. WriteAppend creates the file (mode 0666 less the umask),
  // refuses a directory and starts at its end. WriteTruncate does the same on the file emptied:
  // a stream written in place (the log page), whose every write is in the file at once. A file
  // whose old content must survive a failed write goes through FileReplacement instead.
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
// leaves either the old file or the new one. This is the one way the engine writes a file that
// it replaces: the writers of files, text, INI, CSV, images, sound and video all go through it,
// writing through this object (never through the temporary file's name, which it keeps to
// itself). The temporary file is ".<name>.<8 hexadecimal digits>.tmp" beside the target, made
// with O_EXCL (so never through a link someone planted); one that a killed process left behind
// is never read as the target. When the path is a symbolic link, the link's final target is
// replaced and the link stays. The new file keeps the replaced file's permission bits and,
// where the caller may set them, its owner and group; a file that did not exist gets 0666 less
// the umask. A target the caller could not open for writing, or one that is not a regular file,
// is refused, as a plain write would be; nothing that stands at the path is ever removed but
// by the final rename and the clean-up after it (RemoveStaleTemporaries). The temporary file is
// removed on every failure and when an uncommitted replacement is destroyed. One thread at a
// time. When begin is asked to, a device or a FIFO with a reader, which have no content to
// keep, is written in place instead.
class FileReplacement {
 public:
  // What begin does with a target that exists and is neither a regular file nor a folder.
  enum class Special {
    Refuse,
    WriteInPlace,
  };

  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Resolves the target and creates the empty temporary file; false (nothing created) when
  // the target is refused or the temporary file cannot be made. A folder is always refused.
  bool begin(const std::string& path, Special special = Special::Refuse);
  // The file that is replaced: the path itself (made absolute) or the target of its links.
  const std::string& targetPath() const { return target_; }

  // Writes at the current position of the new content, looping over short counts and EINTR;
  // the count written before an error. A count short of `n` marks the replacement failed.
  int64_t write(const void* src, int64_t n);
  int64_t seek(int64_t pos);  // the new position, or -1 when refused
  int64_t tell() const;       // -1 when unknown
  int64_t size() const;       // of the new content so far; -1 when unknown
  // A write fell short since begin.
  bool failed() const { return failed_; }

  // Applies the kept permissions, flushes the temporary file to the disk, renames it over
  // the target and flushes the folder; then removes what killed replacements of the same
  // target left (RemoveStaleTemporaries). False, with the temporary file removed and the target
  // untouched, when a write fell short or the file could not be flushed or renamed.
  bool commit();
  // Removes the temporary file; the target stays as it was.
  void discard();

 private:
  enum class Kind { Temporary, Device };

  bool refuse();
  bool resolveTarget(const std::string& path);
  bool keepAttributes(unsigned mode, unsigned owner, unsigned group);
  bool openInPlace(Special special);
  bool makeTemporary();
  bool flushAndRename();

  std::string target_;
  std::string folder_;
  std::string temporary_;
  int fd_ = -1;
  Kind kind_ = Kind::Temporary;
  bool failed_ = false;
  bool keepMode_ = false;
  unsigned mode_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
};

// Removes what killed replacements of the file at `path` (its links followed) left beside it:
// the entries of its folder named exactly as a replacement of it names its temporary file
// (".<name>.", 8 upper-case hexadecimal digits, ".tmp") that are regular files of this user,
// last changed before this process started and held open by no process this one may look at.
// Nothing else is ever touched; nothing is removed when the process's start or the open files
// of the processes cannot be read. Called by every commit, and by a writer that writes the
// file in place (the log page), which was once replaced too.
void RemoveStaleTemporaries(const std::string& path);

// For tests: a function asked before every write to a replacement (any thread) with the file
// being replaced (targetPath()) and the count about to be written; it answers how many of
// those bytes the disk takes. Fewer make the write fall short with ENOSPC, as a full disk
// would. An empty function removes it.
using WriteFault = std::function<int64_t(const std::string& target, int64_t count)>;
void SetWriteFault(WriteFault fault);

// A private folder for work files: made by mkdtemp in $TMPDIR (else /tmp), mode 0700, so that
// no other user can name, plant or read a file in it, and removed with everything in it when
// destroyed. Its name tells its owner: "quillon-<process id>-<the process's start in clock
// ticks since boot>-" and six random characters, so that a folder a killed process left is
// known as such (RemoveDeadWorkFolders) even once its process id is taken again. One thread at
// a time.
class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // The folder, without a trailing "/"; "" when none could be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Removes, with everything in them, the work folders in $TMPDIR (else /tmp) whose process is
// gone: folders of this user named as WorkFolder names them whose process id no longer runs,
// or runs a process started at another time. A folder of a running process, of another user,
// of another name, a link, and everything when /proc cannot be read, stay. The engine calls it
// as it starts.
void RemoveDeadWorkFolders();

struct FileStatus {
  bool exists = false;
  bool isDirectory = false;
  bool isRegular = false;
  int64_t size = 0;
};

// stat(2) of the path, following symbolic links.
FileStatus Stat(const std::string& path);

// The absolute path with every symbolic link, "." and ".." resolved (realpath(3)); "" when
// some part of it does not exist or cannot be looked at.
std::string RealPath(const std::string& path);

// The process's current directory, "" when it cannot be had.
std::string CurrentDirectory();

// The executable's own path (/proc/self/exe), "" when it cannot be read.
std::string ModuleFilePath();

// The mount point holding the path (which need not exist: its nearest existing ancestor
// counts), ending with "/"; "" for a relative or empty path.
std::string VolumePath(const std::string& absolutePath);

// The process id, to tell this process's temporary files from another's.
int32_t ProcessId();

// Creates an empty file named "tmp" + 16 hexadecimal digits + ".tmp" in $TMPDIR (else /tmp)
// and returns its path; "" when none could be created. The digits are random bytes of the
// kernel (getrandom), and the file is created exclusively with mode 0600, never through a
// link or a file someone placed under that name beforehand. The caller removes the file.
std::string CreateUniqueTempFile();

}  // namespace qil::os
