// The build tree's editor started in a folder holding libraries of the names it loads: a copy
// of one it links (libzbar.so.0, loaded as it starts) and of one it opens by name during
// start-up (libfreenect.so.0.5, the depth camera's), each saying so from its constructor.
// Neither is loaded: no entry of the editor's run path leads to its working folder. With the
// folder on the library path both are, which shows the planted files would be taken. (A
// sanitized build opens libraries by name through the sanitizer's runtime, whose own run path
// counts then; the editor's counts for the libraries it links.)
#include <gtest/gtest.h>

#include <string>

#include "system/EditorHarness.hpp"

namespace {

using qil::test::Editor;
using qil::test::EditorSetup;
using qil::test::kStateMs;
using qil::test::ReadFile;
using qil::test::WaitFor;

EditorSetup Planted() {
  EditorSetup setup;
  for (const char* name : {"libzbar.so.0", "libfreenect.so.0.5"}) {
    const std::string bytes = ReadFile(std::string(QIL_PLANTED_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    setup.files[name] = bytes;
  }
  return setup;
}

TEST(EditorRunPath, LibrariesInTheWorkingFolderAreNotLoaded) {
  Editor editor(Planted());
  // By its first frame the editor has run every start-up step, the sensors' among them.
  ASSERT_TRUE(editor.start());
  EXPECT_EQ(editor.err().find("planted"), std::string::npos) << editor.err();
  EXPECT_EQ(editor.out().find("planted"), std::string::npos) << editor.out();
}

TEST(EditorRunPath, PlantedLibrariesLoadFromAFolderOnTheLibraryPath) {
  EditorSetup setup = Planted();
  setup.env["LD_LIBRARY_PATH"] = ".";
  Editor editor(setup);
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string err = editor.err();
        return err.find("planted zbar loaded") != std::string::npos &&
               err.find("planted freenect loaded") != std::string::npos;
      },
      kStateMs))
      << editor.err();
}

}  // namespace
