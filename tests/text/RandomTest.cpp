// The per-thread random engine.
#include "text/Random.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qil {
namespace {

// Checks the random engine's number sequence, its separation by thread and the limits of
// RandomInt. Draw takes the engine by reference, so its draws advance the caller's engine. The
// thread test compares two threads with a default-seeded engine, to show that they start from
// seeds of their own.
std::vector<uint32_t> Draw(RandomEngine& engine, size_t n) {
  std::vector<uint32_t> values(n);
  for (uint32_t& v : values) v = engine();
  return values;
}

TEST(RandomEngine, MatchesTheMT11213BValidationValue) {
  RandomEngine engine;  // default seed 5489
  // Skipping 9999 numbers makes the next draw the 10000th from the default seed.
  engine.discard(9999);
  EXPECT_EQ(engine(), 3809585648u);
}

TEST(ThreadRandomEngine, EachThreadHasItsOwnSeededEngine) {
  RandomEngine defaultSeeded;
  const std::vector<uint32_t> reference = Draw(defaultSeeded, 16);
  std::vector<uint32_t> first, second;
  const RandomEngine* firstEngine = nullptr;
  const RandomEngine* secondEngine = nullptr;
  std::thread a([&] {
    firstEngine = &ThreadRandomEngine();
    first = Draw(ThreadRandomEngine(), 16);
  });
  std::thread b([&] {
    secondEngine = &ThreadRandomEngine();
    second = Draw(ThreadRandomEngine(), 16);
  });
  // Both threads write to locals of this test, so they must finish before the comparisons.
  a.join();
  b.join();
  EXPECT_NE(first, second);
  EXPECT_NE(first, reference);
  EXPECT_NE(second, reference);
  EXPECT_NE(firstEngine, secondEngine);
  EXPECT_EQ(&ThreadRandomEngine(), &ThreadRandomEngine());
}

TEST(RandomInt, StaysInItsClosedRange) {
  bool seen[2] = {false, false};
  for (int i = 0; i < 200; ++i) {
    const int32_t v = RandomInt(0, 1);
    // Stops on a bad value before it is used as an index.
    ASSERT_TRUE(v == 0 || v == 1);
    seen[v] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  EXPECT_EQ(RandomInt(5, 5), 5);
  for (int i = 0; i < 50; ++i) {
    const int32_t v = RandomInt(-3, 3);
    EXPECT_TRUE(v >= -3 && v <= 3);
  }
}

}  // namespace
}  // namespace qil
