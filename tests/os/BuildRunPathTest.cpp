// Every executable and shared object the build makes names only absolute folders (or folders
// of its own "$ORIGIN") in its run path: the dynamic loader searches an empty or relative entry
// from the working folder, where anyone may have placed a library of a name it looks for.
// Read from the ELF files of the whole build tree (the fuzzers' clang tree, a build of its own,
// aside).
#include <gtest/gtest.h>

#include <elf.h>  // Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qil::test {
namespace {

namespace fs = std::filesystem;

struct RunPaths {
  std::optional<std::string> runpath;  // DT_RUNPATH
  std::optional<std::string> rpath;    // DT_RPATH
};

class File {
 public:
  explicit File(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool read(uint64_t offset, void* into, size_t size) const {
    return fd_ >= 0 && ::pread(fd_, into, size, off_t(offset)) == ssize_t(size);
  }

 private:
  int fd_;
};

// The run paths of a 64-bit executable or shared object; nothing for any other file.
std::optional<RunPaths> ReadRunPaths(const fs::path& path) {
  const File file(path);
  Elf64_Ehdr header{};
  if (!file.read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 ||
      (header.e_type != ET_EXEC && header.e_type != ET_DYN) ||
      header.e_phentsize != sizeof(Elf64_Phdr)) {
    return std::nullopt;
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!file.read(header.e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr))) {
    return std::nullopt;
  }
  RunPaths paths;
  for (const Elf64_Phdr& dynamic : segments) {
    if (dynamic.p_type != PT_DYNAMIC) continue;
    std::vector<Elf64_Dyn> entries(dynamic.p_filesz / sizeof(Elf64_Dyn));
    if (!file.read(dynamic.p_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn))) {
      return std::nullopt;
    }
    uint64_t strtab = 0;
    std::optional<uint64_t> runpath, rpath;
    for (const Elf64_Dyn& entry : entries) {
      if (entry.d_tag == DT_STRTAB) strtab = entry.d_un.d_ptr;
      if (entry.d_tag == DT_RUNPATH) runpath = entry.d_un.d_val;
      if (entry.d_tag == DT_RPATH) rpath = entry.d_un.d_val;
    }
    // The string table's address as an offset in the file, through the segment that loads it.
    auto text = [&](uint64_t at) -> std::optional<std::string> {
      for (const Elf64_Phdr& load : segments) {
        if (load.p_type != PT_LOAD || strtab < load.p_vaddr ||
            strtab - load.p_vaddr >= load.p_filesz) {
          continue;
        }
        std::string value;
        for (uint64_t offset = load.p_offset + (strtab - load.p_vaddr) + at;; ++offset) {
          char c = 0;
          if (!file.read(offset, &c, 1)) return std::nullopt;
          if (c == '\0') return value;
          value.push_back(c);
        }
      }
      return std::nullopt;
    };
    if (runpath) paths.runpath = text(*runpath);
    if (rpath) paths.rpath = text(*rpath);
  }
  return paths;
}

// The entries the loader would search from the working folder.
std::vector<std::string> UnsafeEntries(const std::string& text) {
  std::vector<std::string> unsafe;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(text.find(':', start), text.size());
    const std::string entry = text.substr(start, end - start);
    const bool origin = entry.starts_with("$ORIGIN") || entry.starts_with("${ORIGIN}");
    if (!entry.starts_with("/") && !origin) unsafe.push_back("\"" + entry + "\"");
    if (end == text.size()) return unsafe;
    start = end + 1;
  }
}

// Every regular file under `root` but `skip`, folder by folder: a folder that other tests make
// and remove meanwhile is passed over, not the end of the walk.
std::vector<fs::path> FilesUnder(const fs::path& root, const fs::path& skip) {
  std::vector<fs::path> files, folders{root};
  while (!folders.empty()) {
    const fs::path folder = folders.back();
    folders.pop_back();
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code kind;
      if (it->is_symlink(kind)) continue;
      if (it->is_directory(kind)) {
        if (it->path() != skip) folders.push_back(it->path());
      } else if (it->is_regular_file(kind)) {
        files.push_back(it->path());
      }
    }
  }
  return files;
}

TEST(BuildRunPaths, NameNoEmptyOrRelativeFolder) {
  const fs::path tree = QIL_BINARY_DIR;
  size_t objects = 0, withRunPath = 0;
  for (const fs::path& file : FilesUnder(tree, tree / "fuzz")) {
    const std::optional<RunPaths> paths = ReadRunPaths(file);
    if (!paths) continue;
    ++objects;
    for (const auto& [name, text] :
         {std::pair{"RUNPATH", paths->runpath}, std::pair{"RPATH", paths->rpath}}) {
      if (!text) continue;
      ++withRunPath;
      const std::vector<std::string> unsafe = UnsafeEntries(*text);
      EXPECT_TRUE(unsafe.empty()) << file << ": " << name << " [" << *text << "] has "
                                  << ::testing::PrintToString(unsafe);
    }
  }
  std::printf("%zu executables and shared objects, %zu run paths\n", objects, withRunPath);
  // The files this guards are there: the editor names the module folder alone, and the module
  // it opens names nothing.
  const std::optional<RunPaths> editor = ReadRunPaths(tree / "app/stavelark");
  const std::optional<RunPaths> module = ReadRunPaths(tree / "lib/stavelark/qil_image_opencv.so");
  ASSERT_TRUE(editor && module);
  EXPECT_EQ(editor->runpath, std::optional<std::string>(QIL_MODULE_BUILD_DIR));
  EXPECT_FALSE(module->runpath || module->rpath);
  EXPECT_GT(objects, 20u);
  EXPECT_GT(withRunPath, 20u);
}

TEST(BuildRunPaths, UnsafeEntriesAreFound) {
  EXPECT_TRUE(UnsafeEntries("/a/b:$ORIGIN/c:${ORIGIN}").empty());
  for (const char* text : {"/a/b:", ":/a/b", "/a::/b", "", ".", "lib", "/a:./lib", "../x"}) {
    EXPECT_EQ(UnsafeEntries(text).size(), 1u) << text;
  }
}

}  // namespace
}  // namespace qil::test
