// The version-7 back end's browser launch: only web pages are opened, the address reaches the
// opener as one argument, and the opener is reaped once it ends (no zombie child is left).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/CXAudio.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

TEST(LaunchBrowser, OpensOnlyWebPagesAndLeavesNoZombie) {
  test::TempDirectory dir{"launch-browser"};
  // An xdg-open of the test's own, first on PATH, that writes down its argument and ends.
  const std::string opened = dir.file("opened");
  test::WriteFile(dir.file("xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened + "\"\n");
  std::filesystem::permissions(dir.file("xdg-open"), std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  std::optional<test::ScopedEnv> searchPath(std::in_place, "PATH", dir.path() + ":" + saved);
  EXPECT_FALSE(LaunchBrowser("file:///etc/passwd"));
  EXPECT_FALSE(LaunchBrowser("ftp://example.invalid/"));
  const std::string page = "https://example.invalid/a b;c $(false)";
  EXPECT_TRUE(LaunchBrowser(page));
  searchPath.reset();
  EXPECT_TRUE(test::WaitFor([&] { return test::ReadFile(opened) == page; }, 10000))
      << test::ReadFile(opened);
  // The opener has ended (it wrote its argument); once reaped it is no child of ours any more.
  EXPECT_TRUE(test::WaitFor([] { return test::ChildrenOfThisProcess() == 0; }, 10000));
}

}  // namespace
}  // namespace qil
