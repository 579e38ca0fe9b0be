// The leak check at exit of a sanitized executable survives a thread whose dynamic TLS block
// sits where the runtime's guess of the C library's layout misreads it, sees what that block
// holds as reachable, and still reports a real leak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/ProbeRun.hpp"

namespace qil {
namespace {

std::string Display() {
  const char* display = std::getenv("DISPLAY");
  return display ? display : "";
}

struct LeakCheckCase {
  const char* name;
  const char* leak;
  bool reportsLeak;
};

class DynamicTlsLeakCheck : public ::testing::TestWithParam<LeakCheckCase> {};

TEST_P(DynamicTlsLeakCheck, ScansTheBlockAndReportsOnlyRealLeaks) {
  const LeakCheckCase& c = GetParam();
  // The leak check runs at exit and ends the process through abort, as in the test runs.
  test::ProbeRun probe(
      QIL_DYNAMIC_TLS_PROBE, Display(),
      {{"QIL_PROBE_LEAK", c.leak}, {"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1"}},
      "dynamic-tls");
  const int status = probe.wait(120);
  ASSERT_NE(status, -1) << "the probe did not end";
  ASSERT_NE(probe.out().find("placed"), std::string::npos) << probe.out() << probe.err();
  EXPECT_EQ(probe.err().find("Tracer caught signal"), std::string::npos) << probe.err();
  EXPECT_EQ(probe.err().find("fatal error"), std::string::npos) << probe.err();
  if (c.reportsLeak) {
    EXPECT_NE(status, 0);
    EXPECT_NE(probe.err().find("Direct leak of 777 byte(s)"), std::string::npos) << probe.err();
  } else {
    EXPECT_EQ(status, 0) << probe.err();
    EXPECT_EQ(probe.err().find("LeakSanitizer"), std::string::npos) << probe.err();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DynamicTlsLeakCheck,
                         ::testing::Values(LeakCheckCase{"HeldOnlyInTls", "0", false},
                                           LeakCheckCase{"RealLeak", "1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qil
