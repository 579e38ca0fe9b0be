// Id allocation of HandleManager: fresh ids, no reuse before wrap-around, the wrapped search,
// the full table, and the release count for the profiler.
#include "base/HandleManager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;

// Stands in for the profiler so that a test can read how many asset releases were reported; the
// other calls do nothing or return fixed values.
class CountingProfiler : public IQuillonProfiler {
 public:
  bool init() override { return true; }
  void updateFPS() override {}
  void commitStatistics() override {}
  int32_t getFPS() const override { return 0; }
  void reportAssetCreation() override {}
  void reportAssetRelease() override { ++releases; }
  bool checkAssetChurn() override { return true; }
  const ProfilerStatistics& getStatistics() const override { return stats_; }
  void addDeferredDrawCalls(int32_t) override {}
  void addForwardDrawCalls(int32_t) override {}
  void addDrawCalls2D(int32_t) override {}
  void addFullScreenDraws(int32_t) override {}
  int releases = 0;

 private:
  ProfilerStatistics stats_;
};

std::shared_ptr<int> Data(int value) {
  return std::make_shared<int>(value);
}

// Ids come from a counter, not from the gaps: after 2 is erased the next add gives 4, so an old id
// cannot soon come to mean other data.
TEST(HandleManager, FreshTableCountsUpAndNeverReusesBeforeWrap) {
  HandleManager<int> manager(u"Texture");
  EXPECT_EQ(manager.add(Data(10)), 1u);
  EXPECT_EQ(manager.add(Data(20)), 2u);
  EXPECT_EQ(manager.add(Data(30)), 3u);
  manager.erase(2);
  EXPECT_EQ(manager.add(Data(40)), 4u);
  EXPECT_EQ(*manager.get(1), 10);
  EXPECT_EQ(manager.get(2), nullptr);
  EXPECT_FALSE(manager.contains(2)) << "get of a missing id inserts nothing";
}

TEST(HandleManager, AfterWrapTakesTheFirstFreeIdSkippingZeroAndHeldIds) {
  HandleManager<int> manager(u"Texture");
  manager.setNull(Data(0));
  EXPECT_EQ(manager.add(Data(1)), 1u);
  // With the counter at 2 the next add takes 3, which leaves 2 as a gap for the search after the
  // wrap to find.
  manager.setCounterForTest(2);
  EXPECT_EQ(manager.add(Data(3)), 3u);
  manager.setCounterForTest(0xFFFFFFFEu);
  EXPECT_EQ(manager.add(Data(-1)), 0xFFFFFFFFu);
  manager.erase(0xFFFFFFFFu);
  // The counter wraps to 0: with 1 and 3 held, the next free id is 2, then 4, 5.
  EXPECT_EQ(manager.add(Data(2)), 2u);
  EXPECT_EQ(manager.add(Data(4)), 4u);
  // Id 1 is free again, but the counter stands at 4, so the search goes up to 5 and does not start
  // over.
  manager.erase(1);
  EXPECT_EQ(manager.add(Data(5)), 5u) << "after wrap the search goes on from the counter";
  EXPECT_EQ(*manager.get(0), 0) << "the Null object stays under id 0";
}

// The capacity of 2 does not count the Null object, so the table is full with three entries. The
// failed add returns 0, the id under which the Null object lies, and leaves the table as it was.
TEST(HandleManager, FullTableAfterWrapLogsMessage81AndReturnsZero) {
  // Made before the manager is used, because log lines are dropped while no engine exists.
  test::LoggerEngine engine;
  HandleManager<int> manager(u"Texture");
  manager.setCapacityForTest(2);
  manager.setNull(Data(0));
  EXPECT_EQ(manager.add(Data(1)), 1u);
  EXPECT_EQ(manager.add(Data(2)), 2u);
  manager.setCounterForTest(0xFFFFFFFFu);
  EXPECT_EQ(manager.add(Data(3)), 0u);
  EXPECT_EQ(manager.size(), 3u) << "nothing stored";
  ASSERT_EQ(engine.logger().lines().size(), 1u);
  EXPECT_EQ(engine.logger().lines()[0].level, LogLevel::Fail);
  EXPECT_EQ(ToUTF8(engine.logger().lines()[0].text), "Texture これ以上のデータを確保できません。");
}

TEST(HandleManager, EraseCountsReleasesButIgnoresIdZero) {
  ComponentTable table;
  // Only the profiler's slot is filled, which also makes the static_cast below valid: the object
  // there is the CountingProfiler made here.
  table[SlotIndex(ComponentSlot::Profiler)] = [] { return MakeComponent<CountingProfiler>(); };
  QuillonEngine engine(table);
  auto& profiler = static_cast<CountingProfiler&>(*engine.get<IQuillonProfiler>());
  HandleManager<int> manager(u"Font");
  manager.setNull(Data(0));
  uint32_t id = manager.add(Data(1));
  // Id 0 belongs to the Null object: erasing it must neither remove it nor count as a release.
  manager.erase(0);
  EXPECT_EQ(profiler.releases, 0);
  EXPECT_TRUE(manager.contains(0));
  manager.erase(id);
  EXPECT_EQ(profiler.releases, 1);
}

TEST(HandleManager, EraseWithoutProfilerDuringTeardownIsSafe) {
  // The empty table leaves the profiler slot null, so erase has nobody to report to and must still
  // remove the entry.
  QuillonEngine engine(ComponentTable{});
  HandleManager<int> manager(u"FileMonitor");
  manager.erase(manager.add(Data(1)));
  EXPECT_EQ(manager.size(), 0u);
}

// Erasing drops only the table's share of the data; the pointer got beforehand keeps the int
// alive.
TEST(HandleManager, ErasedDataLivesWhileSharedElsewhere) {
  HandleManager<int> manager(u"GUI");
  uint32_t id = manager.add(Data(5));
  std::shared_ptr<int> kept = manager.get(id);
  manager.erase(id);
  EXPECT_EQ(*kept, 5);
}

}  // namespace
}  // namespace qil
