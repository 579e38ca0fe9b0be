// The version-7 back end's browser launch: only web pages are opened, the address reaches the
// opener as one argument, and the opener is reaped once it ends (no zombie child is left).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "audio/CXAudio.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

// The children of this process, running or ended and not yet reaped (zombies).
int Children() {
  int children = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (parent == getpid()) ++children;
  }
  return children;
}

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
  EXPECT_TRUE(test::WaitFor([] { return Children() == 0; }, 10000));
}

}  // namespace
}  // namespace qil
