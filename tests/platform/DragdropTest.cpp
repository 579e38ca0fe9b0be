// The drag-and-drop component: drops from the window thread, taken by the main thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/CDragdrop.hpp"
#include "platform/Dragdrop.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;

// Runs the drag-and-drop component in an engine whose table has no other entry. Each test drops
// files through the component's interface, as the window thread does, and takes them back through
// the static Dragdrop calls. Paths collect in drop order until a take, or turning accept off,
// empties them; the last drop position outlives that switch. The fixture builds a new engine for
// each test, so no paths carry over.
ComponentTable DragdropTable() {
  ComponentTable t;
  t[SlotIndex(ComponentSlot::Dragdrop)] = [] { return MakeComponent<CDragdrop>(); };
  return t;
}

class DragdropTest : public ::testing::Test {
 protected:
  IQuillonDragdrop& dragdrop() { return *engine_.engine().get<IQuillonDragdrop>(); }
  test::LoggerEngine engine_{DragdropTable()};
};

TEST_F(DragdropTest, TwoDropsAreTakenTogetherInDropOrder) {
  dragdrop().onDropFiles({{"/tmp/a.csv", "/tmp/b.csv"}, 10, 20});
  dragdrop().onDropFiles({{"/tmp/c.csv"}, 30, 40});
  EXPECT_TRUE(Dragdrop::HasItems());
  // The later drop's position replaces the earlier one, while its paths are added behind those
  // already waiting.
  EXPECT_EQ(dragdrop().getDropPos(), (Point{30, 40}));
  EXPECT_THAT(Dragdrop::TakeFilePaths(),
              ElementsAre(String(u"/tmp/a.csv"), String(u"/tmp/b.csv"), String(u"/tmp/c.csv")));
  EXPECT_FALSE(Dragdrop::HasItems());
  EXPECT_TRUE(Dragdrop::TakeFilePaths().empty()) << "the component keeps nothing";
}

TEST_F(DragdropTest, DroppedPathsBecomeFullPaths) {
  const std::string cwd = std::filesystem::current_path().string();
  // The relative path is joined to the working directory and the ".." step is folded away, so
  // "/tmp/x/../y.csv" comes back as "/tmp/y.csv". The non-ASCII name also checks the conversion
  // from UTF-8.
  dragdrop().onDropFiles({{"rel/曲.csv", "/tmp/x/../y.csv"}, 0, 0});
  EXPECT_THAT(Dragdrop::TakeFilePaths(),
              ElementsAre(FromUTF8(cwd + "/rel/曲.csv"), String(u"/tmp/y.csv")));
}

TEST_F(DragdropTest, TurningAcceptOffEmptiesAndOnAgainChangesNothingElse) {
  EXPECT_TRUE(dragdrop().isAccepting());
  dragdrop().onDropFiles({{"/tmp/a.csv"}, 1, 2});
  dragdrop().setAccept(true);
  EXPECT_TRUE(dragdrop().hasItems()) << "no change when the flag stays";
  dragdrop().setAccept(false);
  EXPECT_FALSE(dragdrop().isAccepting());
  EXPECT_FALSE(dragdrop().hasItems());
  dragdrop().setAccept(true);
  EXPECT_TRUE(dragdrop().isAccepting());
  EXPECT_FALSE(dragdrop().hasItems());
  EXPECT_EQ(dragdrop().getDropPos(), (Point{1, 2}));
}

TEST_F(DragdropTest, DropsFromAnotherThreadAreNeitherLostNorDoubled) {
  std::thread window([&] {
    for (int i = 0; i < 200; ++i) dragdrop().onDropFiles({{"/tmp/f" + std::to_string(i)}, i, i});
  });
  std::vector<String> all;
  while (all.size() < 200) {
    // The count reaches 200 only when no drop is lost; the comparison by index below then catches
    // a doubled or reordered one.
    for (String& path : Dragdrop::TakeFilePaths()) all.push_back(std::move(path));
  }
  window.join();
  ASSERT_EQ(all.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(all[i], FromUTF8("/tmp/f" + std::to_string(i)));
}

}  // namespace
}  // namespace qil
