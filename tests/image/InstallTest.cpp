// The install tree: `cmake --install` (plain and stripped) puts the editor in bin/ and the
// OpenCV module in lib/stavelark/, no installed file carries a run path or names the build
// tree's module folder (nor, in what it loads, the build tree or the checkout), and a program of
// the tree run from a folder away from the build tree, also from a stripped tree moved elsewhere,
// scales pictures and finds a face through the module of its own tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <elf.h>  // Elf64_Ehdr, Elf64_Shdr: the sections an installed file loads

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os/loader/RuntimeLibrary.hpp"
#include "support/TestFiles.hpp"

namespace qil::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr const char* kProbe = "image_install_probe";

// `text` in single quotes for the shell.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the command line `argv` (each word quoted); its output with stderr, and its exit status.
struct Ran {
  std::string output;
  int status = -1;
};
Ran RunCommand(const std::vector<std::string>& argv, const std::string& prefix = "") {
  std::string command = prefix;
  for (const std::string& word : argv) command += Quoted(word) + " ";
  command += "2>&1; echo \"exit $?\"";
  Ran ran;
  ran.output = Shell(command);
  const size_t last = ran.output.rfind("exit ");
  if (last != std::string::npos) {
    ran.status = std::stoi(ran.output.substr(last + 5));
    ran.output.resize(last);
  }
  return ran;
}

// Installs the build tree into `prefix`: the default set, then the probe.
void Install(const std::string& prefix, bool strip) {
  for (const char* component : {"", "qil_install_probe"}) {
    std::vector<std::string> argv = {QIL_CMAKE_COMMAND, "--install", QIL_BINARY_DIR, "--prefix",
                                     prefix};
    if (strip) argv.push_back("--strip");
    if (*component) argv.insert(argv.end(), {"--component", component});
    const Ran ran = RunCommand(argv);
    ASSERT_EQ(ran.status, 0) << ran.output;
  }
}

// Every regular file under `root`, relative to it.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// What the probe must print for its 2 x 2 picture scaled to 4 x 4 with the nearest neighbour.
std::string ExpectedScaled() {
  const char* source[2][2] = {{"ff0000ff", "00ff00ff"}, {"0000ffff", "10203040"}};
  std::string line = "scaled";
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) line += std::string(" ") + source[y / 2][x / 2];
  }
  return line;
}

// Runs the tree's probe from a folder of its own, with a cache folder of its own.
void ProbeFindsEverythingInItsTree(const std::string& tree, const std::string& scratch) {
  SCOPED_TRACE(tree);
  const std::string away = scratch + "/away";
  fs::create_directories(away + "/cache");
  const Ran ran =
      RunCommand({tree + "/bin/" + kProbe, kPhoto},
                 "cd " + Quoted(away) + " && XDG_CACHE_HOME=" + Quoted(away + "/cache") + " ");
  ASSERT_EQ(ran.status, 0) << ran.output;
  const std::vector<std::string> lines = Lines(ran.output);
  ASSERT_EQ(lines.size(), 3u) << ran.output;  // no log line
  EXPECT_EQ(lines[0], ExpectedScaled());
  // One face in the upper middle of the 548 x 342 photograph.
  std::istringstream faces(lines[1]);
  std::string word;
  size_t count = 0;
  int x = 0, y = 0, w = 0, h = 0;
  faces >> word >> count >> x >> y >> w >> h;
  EXPECT_EQ(word, "faces");
  ASSERT_EQ(count, 1u) << lines[1];
  EXPECT_GT(w, 40);
  EXPECT_LT(w, 150);
  EXPECT_GT(x + w / 2, 150);
  EXPECT_LT(x + w / 2, 350);
  EXPECT_LT(y + h / 2, 200);
  EXPECT_EQ(lines[2],
            "module " + fs::canonical(tree + "/lib/stavelark/qil_image_opencv.so").string());
}

// The file's bytes, read at once (the editor is some hundred megabytes).
std::string Bytes(const std::string& file) {
  std::string bytes(fs::file_size(file), '\0');
  std::ifstream(file, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
  return bytes;
}

// What of a file is loaded into a process: the contents of an ELF file's allocated sections
// (code, data, the dynamic tables), without its debugging and other unloaded sections; any
// other file whole.
std::string LoadedBytes(const std::string& bytes) {
  if (bytes.size() < sizeof(Elf64_Ehdr) || bytes.compare(0, SELFMAG, ELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64) {
    return bytes;
  }
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  std::string loaded;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    const size_t at = header.e_shoff + i * header.e_shentsize;
    if (at + sizeof section > bytes.size()) break;
    std::memcpy(&section, bytes.data() + at, sizeof section);
    if (!(section.sh_flags & SHF_ALLOC) || section.sh_type == SHT_NOBITS) continue;
    if (section.sh_offset + section.sh_size > bytes.size()) continue;
    loaded.append(bytes, section.sh_offset, section.sh_size);
  }
  return loaded;
}

TEST(Install, TheTreeHoldsTheEditorAndItsModuleAndWorksAwayFromTheBuildTree) {
  ASSERT_TRUE(fs::exists(kPhoto)) << kPhoto << " (package opencv-doc)";
  // Under the temporary folder, away from the build tree.
  const TempDirectory scratch("qil-install");
  ASSERT_FALSE(scratch.path().empty());
  const std::string plain = scratch.file("plain");
  const std::string stripped = scratch.file("stripped");

  // The default set: the editor and what it opens at run time, in the usual layout.
  ASSERT_EQ(RunCommand({QIL_CMAKE_COMMAND, "--install", QIL_BINARY_DIR, "--prefix", plain}).status,
            0);
  const std::set<std::string> editor = FilesUnder(plain);
  EXPECT_TRUE(editor.count("bin/stavelark"));
  EXPECT_TRUE(editor.count("lib/stavelark/qil_image_opencv.so"));
  for (const std::string& file : editor) {
    EXPECT_TRUE(file.starts_with("bin/") || file.starts_with("lib/stavelark/") ||
                file.starts_with("share/"))
        << file;
  }
  ASSERT_NO_FATAL_FAILURE(Install(plain, false));
  ASSERT_NO_FATAL_FAILURE(Install(stripped, true));

  // No run path at all, and no installed file names the build tree's module folder. What a
  // build without assertions loads of its files, plain and stripped, names neither the build
  // tree nor the checkout; the plain files' debugging sections name both, as they should.
  for (const std::string& tree : {plain, stripped}) {
    for (const std::string& file : FilesUnder(tree)) {
      const std::string path = tree + "/" + file;
      EXPECT_THAT(os::RunPathOf(path), ::testing::IsEmpty()) << path;
      const std::string bytes = Bytes(path);
      EXPECT_EQ(bytes.find(QIL_MODULE_BUILD_DIR), std::string::npos) << path;
      if (QIL_INSTALL_NAMES_NO_TREE) {
        const std::string loaded = LoadedBytes(bytes);
        EXPECT_GT(loaded.size(), 0u) << path;
        EXPECT_EQ(loaded.find(QIL_BINARY_DIR), std::string::npos) << path;
        EXPECT_EQ(loaded.find(QIL_SOURCE_DIR), std::string::npos) << path;
      }
    }
  }

  ProbeFindsEverythingInItsTree(plain, scratch.path());
  // The stripped tree, moved elsewhere, finds its module in its new place.
  const std::string moved = scratch.file("moved");
  fs::create_directories(moved + "/bin");
  fs::create_directories(moved + "/lib/stavelark");
  fs::copy_file(stripped + "/bin/" + kProbe, moved + "/bin/" + kProbe);
  fs::copy_file(stripped + "/lib/stavelark/qil_image_opencv.so",
                moved + "/lib/stavelark/qil_image_opencv.so");
  fs::remove_all(stripped);
  ProbeFindsEverythingInItsTree(moved, scratch.path());
}

}  // namespace
}  // namespace qil::test
