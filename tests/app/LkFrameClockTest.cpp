// The frame delta from the millisecond clock: exact after long uptimes and across the wrap.
#include "LkFrameClock.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace qil {
namespace {

TEST(LkFrameDelta, KeepsEveryMillisecondAndSurvivesTheWrap) {
  struct Case {
    uint32_t reading, last;
    float seconds;
  } cases[] = {
      {16, 0, 0.016f},
      // Ten days of uptime: a float clock would only see steps of 64 ms here.
      {864000017u, 864000000u, 0.017f},
      {4294967295u, 4294967279u, 0.016f},
      // Across the wrap after 2^32 ms.
      {5u, 4294967285u, 0.016f},
      {1000, 1000, 0.0f},
      // The first update measures from 0: the time since the system started.
      {123456, 0, 123.456f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(LkFrameDelta(c.reading, c.last), c.seconds) << c.reading << " " << c.last;
  }
}

}  // namespace
}  // namespace qil
