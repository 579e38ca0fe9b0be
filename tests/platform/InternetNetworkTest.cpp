// The internet and network components: the browser throttle on a fake clock, the URL handed to
// the opener as one argument with no shell in between, refused schemes and failing openers,
// and the local address resolved once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/CInternet.hpp"
#include "platform/CNetwork.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

TEST(Internet, ThrottleGivesAtMostOneTruePerSecond) {
  uint32_t now = 5000;
  CInternet internet([&now] { return now; }, "true");
  EXPECT_TRUE(internet.throttleBrowserLaunch());
  now += 999;
  EXPECT_FALSE(internet.throttleBrowserLaunch());
  now += 1;
  EXPECT_TRUE(internet.throttleBrowserLaunch());  // 1000 ms after the first true
  now += 500;
  EXPECT_FALSE(internet.throttleBrowserLaunch());
  now = 0xFFFFFF00u;  // across the clock's wrap
  EXPECT_TRUE(internet.throttleBrowserLaunch());
  now += 0x200;
  EXPECT_FALSE(internet.throttleBrowserLaunch());
  now += 0x300;
  EXPECT_TRUE(internet.throttleBrowserLaunch());
}

class LaunchTest : public ::testing::Test {
 protected:
  // An opener script that writes each of its arguments on a line of its own, then exits with
  // `status`.
  std::string opener(int status) {
    const std::string path = dir_.file("opener" + std::to_string(status));
    test::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log() +
                              "'; done\nexit " + std::to_string(status) + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string log() const { return dir_.file("args"); }

  test::TempDirectory dir_{"qil-launch"};
};

TEST_F(LaunchTest, TheUrlReachesTheOpenerAsOneArgumentWithNoShell) {
  CInternet internet([] { return 0u; }, opener(0));
  const std::string url =
      "https://example.invalid/a b?x=1;touch " + dir_.file("pwned") + "&y=$(id)`id`";
  EXPECT_TRUE(internet.launchBrowserIE(FromUTF8(url)));
  EXPECT_EQ(test::ReadFile(log()), url + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("pwned")));  // "touch" makes an empty file
}

TEST_F(LaunchTest, RefusedUrlsAndFailingOpenersGiveFalse) {
  CInternet internet([] { return 0u; }, opener(0));
  for (const char16_t* url : {u"", u"file:///etc/passwd", u"--help", u"javascript:alert(1)",
                              u"http://", u"http://a\nb", u"/bin/sh"}) {
    EXPECT_FALSE(internet.launchBrowserIE(url)) << ToUTF8(String(url));
  }
  EXPECT_EQ(test::ReadFile(log()), "");  // the opener never ran
  EXPECT_TRUE(internet.launchBrowserIE(u"HTTP://example.invalid/"));
  CInternet failing([] { return 0u; }, opener(3));
  EXPECT_FALSE(failing.launchBrowserIE(u"http://example.invalid/"));
  CInternet missing([] { return 0u; }, dir_.file("no-such-opener"));
  EXPECT_FALSE(missing.launchBrowserIE(u"http://example.invalid/"));
}

TEST(Network, TheAddressIsResolvedOnceEvenWhenNoneIsFound) {
  struct Row {
    Optional<uint32_t> answer;
  };
  for (const Row& row : {Row{}, Row{Optional<uint32_t>(0x0100007Fu)}}) {
    int calls = 0;
    CNetwork network([&] {
      ++calls;
      return row.answer;
    });
    EXPECT_EQ(network.getLocalIPv4().hasValue(), row.answer.hasValue());
    EXPECT_EQ(network.getLocalIPv4().hasValue(), row.answer.hasValue());
    if (row.answer.hasValue()) {
      EXPECT_EQ(network.getLocalIPv4().value(), row.answer.value());
    }
    EXPECT_EQ(calls, 1);
  }
  // The real resolver gives an address in network order (first byte first) or nothing.
  const Optional<uint32_t> real = ResolveHostIPv4();
  if (real.hasValue()) {
    EXPECT_NE(real.value(), 0u);
  }
}

}  // namespace
}  // namespace qil
