// Where modules of ours are looked for: beside the running executable, then its run path.
#include <elf.h>  // Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn
#include <fcntl.h>
#include <unistd.h>  // readlink, pread

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "os/fs/File.hpp"  // ModuleFilePath
#include "os/loader/RuntimeLibrary.hpp"

#ifndef QIL_MODULE_INSTALL_DIR
#error "QIL_MODULE_INSTALL_DIR names the modules' folder under the install prefix"
#endif

namespace qil::os {
namespace {

// Reads exactly `size` bytes at `offset`.
bool ReadAt(int fd, uint64_t offset, void* into, size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

class Descriptor {
 public:
  explicit Descriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The run path's text of a 64-bit little-endian ELF file (x86-64's), "" when it has none. Every
// offset is checked against the file's own sizes; a table larger than any real one is refused.
std::string RunPathText(const std::string& path) {
  const Descriptor fd(path);
  if (fd.get() < 0) return {};
  Elf64_Ehdr header{};
  if (!ReadAt(fd.get(), 0, &header, sizeof header)) return {};
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr) ||
      header.e_phnum == 0 || header.e_phnum > 4096) {
    return {};
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!ReadAt(fd.get(), header.e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr))) {
    return {};
  }
  const Elf64_Phdr* dynamic = nullptr;
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type == PT_DYNAMIC) dynamic = &segment;
  }
  if (dynamic == nullptr || dynamic->p_filesz > 65536 * sizeof(Elf64_Dyn)) return {};
  std::vector<Elf64_Dyn> entries(dynamic->p_filesz / sizeof(Elf64_Dyn));
  if (!ReadAt(fd.get(), dynamic->p_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn))) {
    return {};
  }
  uint64_t strtab = 0;
  uint64_t strsz = 0;
  std::optional<uint64_t> runpath;
  std::optional<uint64_t> rpath;
  for (const Elf64_Dyn& entry : entries) {
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_STRTAB) strtab = entry.d_un.d_ptr;
    if (entry.d_tag == DT_STRSZ) strsz = entry.d_un.d_val;
    if (entry.d_tag == DT_RUNPATH) runpath = entry.d_un.d_val;
    if (entry.d_tag == DT_RPATH) rpath = entry.d_un.d_val;
  }
  const std::optional<uint64_t> text = runpath ? runpath : rpath;
  if (!text || *text >= strsz || strsz > (uint64_t(1) << 24)) return {};
  // The string table's address becomes a file offset through the loaded segment that holds it.
  std::optional<uint64_t> tableOffset;
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type == PT_LOAD && strtab >= segment.p_vaddr &&
        strtab - segment.p_vaddr < segment.p_filesz &&
        segment.p_filesz - (strtab - segment.p_vaddr) >= strsz) {
      tableOffset = segment.p_offset + (strtab - segment.p_vaddr);
    }
  }
  if (!tableOffset) return {};
  std::string bytes(static_cast<size_t>(strsz - *text), '\0');
  if (!ReadAt(fd.get(), *tableOffset + *text, bytes.data(), bytes.size())) return {};
  const size_t end = bytes.find('\0');
  if (end == std::string::npos) return {};
  bytes.resize(end);
  return bytes;
}

// "$ORIGIN" and "${ORIGIN}" replaced by `origin`.
std::string WithOrigin(std::string folder, const std::string& origin) {
  for (const std::string_view token :
       {std::string_view("${ORIGIN}"), std::string_view("$ORIGIN")}) {
    for (size_t at = folder.find(token); at != std::string::npos;
         at = folder.find(token, at + origin.size())) {
      folder.replace(at, token.size(), origin);
    }
  }
  return folder;
}

// The run path of the ELF file read at `file`, "$ORIGIN" standing for `origin`.
std::vector<std::string> RunPathFolders(const std::string& file, const std::string& origin) {
  const std::string text = RunPathText(file);
  std::vector<std::string> folders;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find(':', start), text.size());
    if (end > start) folders.push_back(WithOrigin(text.substr(start, end - start), origin));
    start = end + 1;
  }
  return folders;
}

}  // namespace

std::string ExecutableFolder() {
  const std::filesystem::path executable = ModuleFilePath();
  if (!executable.is_absolute()) return {};
  return executable.parent_path().string();
}

std::vector<std::string> RunPathOf(const std::string& path) {
  return RunPathFolders(path, std::filesystem::path(path).parent_path().string());
}

LibraryFile ModuleFile(const std::string& fileName) {
  // Read once: neither the executable nor its run path changes while it runs. The run path is
  // read from the running file itself, which a rebuild may have replaced at its path.
  static const std::string folder = ExecutableFolder();
  static const std::vector<std::string> runPath =
      folder.empty() ? std::vector<std::string>{} : RunPathFolders("/proc/self/exe", folder);
  std::vector<std::string> places;
  if (!folder.empty()) {
    places.push_back(folder + "/" + fileName);
    const std::filesystem::path installed =
        std::filesystem::path(folder).parent_path() / QIL_MODULE_INSTALL_DIR / fileName;
    places.push_back(installed.lexically_normal().string());
  }
  for (const std::string& runFolder : runPath) places.push_back(runFolder + "/" + fileName);
  if (places.empty()) places.push_back(fileName);
  return LibraryFile(std::move(places));
}

}  // namespace qil::os
