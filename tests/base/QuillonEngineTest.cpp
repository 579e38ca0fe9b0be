// The component table: creation and destruction order, the published instance, handles.
#include "base/QuillonEngine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/QuillonHandle.hpp"

namespace qil {
namespace {

// One creation or destruction of a Recorder, with what could be seen of the engine at that moment.
// The two counts are filled in only on destruction.
struct Event {
  bool created;
  size_t slot;
  bool instanceSet;
  // While slot k dies: how many lower slots still exist and how many higher ones are set.
  size_t lowerSet = 0;
  size_t higherSet = 0;
};

// Where every Recorder writes. It is used without a null check, so a test must set it before it
// builds an engine and may clear it only after that engine is gone.
std::vector<Event>* gEvents = nullptr;

class Recorder : public IQuillonComponent {
 public:
  explicit Recorder(size_t slot) : slot_(slot) {
    gEvents->push_back({true, slot, QuillonEngine::instance != nullptr});
  }
  ~Recorder() override {
    Event event{false, slot_, QuillonEngine::instance != nullptr};
    for (size_t i = 0; i < kComponentCount; ++i) {
      // Asks the engine while it is being torn down, so this relies on the instance staying
      // published until the slots are gone. The slot's own entry is counted neither as lower nor
      // as higher.
      bool set = QuillonEngine::instance &&
                 QuillonEngine::instance->component(static_cast<ComponentSlot>(i)) != nullptr;
      if (i < slot_ && set) ++event.lowerSet;
      if (i > slot_ && set) ++event.higherSet;
    }
    gEvents->push_back(event);
  }

 private:
  size_t slot_;
};

ComponentTable RecordingTable() {
  ComponentTable table;
  for (size_t i = 0; i < kComponentCount; ++i) {
    // The index is captured by value because the factories run later, when the loop variable no
    // longer exists.
    table[i] = [i] { return std::unique_ptr<IQuillonComponent>(new Recorder(i)); };
  }
  return table;
}

// The inner block ends the engine's life before the checks, so the events hold one full run: the
// first half creations in slot order, the second half destructions in reverse.
TEST(QuillonEngine, CreatesSlotsInOrderThenPublishesAndDestroysInReverse) {
  std::vector<Event> events;
  gEvents = &events;
  EXPECT_EQ(QuillonEngine::instance, nullptr);
  {
    QuillonEngine engine(RecordingTable());
    EXPECT_EQ(QuillonEngine::instance, &engine);
  }
  EXPECT_EQ(QuillonEngine::instance, nullptr);
  gEvents = nullptr;

  ASSERT_EQ(events.size(), 2 * kComponentCount);
  for (size_t i = 0; i < kComponentCount; ++i) {
    EXPECT_TRUE(events[i].created);
    EXPECT_EQ(events[i].slot, i);
    EXPECT_FALSE(events[i].instanceSet) << "constructors run before the engine is published";
  }
  for (size_t k = 0; k < kComponentCount; ++k) {
    const Event& event = events[kComponentCount + k];
    const size_t slot = kComponentCount - 1 - k;
    EXPECT_FALSE(event.created);
    EXPECT_EQ(event.slot, slot);
    EXPECT_TRUE(event.instanceSet);
    // The count must equal the slot's own number: while slot 5 dies, slots 0 to 4 are there. A
    // component's destructor may therefore still use the components in lower slots.
    EXPECT_EQ(event.lowerSet, slot)
        << "every lower slot still exists while slot " << slot << " dies";
    EXPECT_EQ(event.higherSet, 0u);
  }
}

TEST(QuillonEngine, PartialTableLeavesOtherSlotsEmpty) {
  std::vector<Event> events;
  gEvents = &events;
  {
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Logger)] = [] { return std::make_unique<Recorder>(2); };
    QuillonEngine engine(table);
    EXPECT_NE(engine.component(ComponentSlot::Logger), nullptr);
    EXPECT_EQ(engine.component(ComponentSlot::System), nullptr);
    EXPECT_EQ(engine.component(ComponentSlot::Addon), nullptr);
  }
  gEvents = nullptr;
  // One creation and one destruction, so nothing was made for the slots without a factory. The
  // number given to the Recorder is not checked here.
  EXPECT_EQ(events.size(), 2u);
}

// A fake owner with a release operation, as a resource component has.
class IFakeOwner : public IQuillonComponent {
 public:
  // Ties the interface to its slot, so that the engine can find the owner from the type alone.
  static constexpr ComponentSlot kSlot = ComponentSlot::Texture;
  virtual void release(uint32_t id) = 0;
};

// Every release any owner made, kept where it outlives the owners.
std::vector<uint32_t>* gReleased = nullptr;

class FakeOwner : public IFakeOwner {
 public:
  void release(uint32_t id) override {
    released.push_back(id);
    if (gReleased) gReleased->push_back(id);
  }
  std::vector<uint32_t> released;
};

// What QuillonHandle needs to know of a resource kind: the type of its owner and how to give an id
// back to it.
struct FakeTag {
  using Owner = IFakeOwner;
  static void Release(Owner& owner, uint32_t id) { owner.release(id); }
};

using FakeHandle = QuillonHandle<FakeTag>;

// The handle releases in its destructor, so with three shared copies the id goes back only when
// the third is reset, and once.
TEST(QuillonHandle, SharedCopiesReleaseTheIdOnceWhenTheLastGoes) {
  ComponentTable table;
  table[SlotIndex(ComponentSlot::Texture)] = [] { return MakeComponent<FakeOwner>(); };
  QuillonEngine engine(table);
  auto& owner = static_cast<FakeOwner&>(*engine.get<IFakeOwner>());

  auto first = std::make_shared<FakeHandle>(7);
  auto second = first;
  auto third = second;
  first.reset();
  second.reset();
  EXPECT_TRUE(owner.released.empty());
  third.reset();
  EXPECT_THAT(owner.released, ::testing::ElementsAre(7u));
}

TEST(QuillonHandle, HandleOutlivingTheEngineReleasesNothing) {
  std::vector<uint32_t> released;
  gReleased = &released;
  // Declared outside the block so that it outlives the engine. The other handle is declared after
  // the engine, dies before it and so still reaches its owner, which is why 4 is released and 3 is
  // not.
  std::shared_ptr<FakeHandle> handle;
  {
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Texture)] = [] { return MakeComponent<FakeOwner>(); };
    QuillonEngine engine(table);
    handle = std::make_shared<FakeHandle>(3);
    auto other = std::make_shared<FakeHandle>(4);
  }
  EXPECT_THAT(released, ::testing::ElementsAre(4u)) << "only the handle gone with the engine";
  // Runs while gReleased is still set, so that a late release would be recorded.
  handle.reset();  // the owner is gone with everything it held
  gReleased = nullptr;
  EXPECT_THAT(released, ::testing::ElementsAre(4u));
}

TEST(QuillonHandle, HandleWithoutItsOwnerSlotReleasesNothing) {
  std::vector<uint32_t> released;
  gReleased = &released;
  {
    // An owner of the same kind in another slot is not the handle's owner.
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Font)] = [] { return MakeComponent<FakeOwner>(); };
    QuillonEngine engine(table);
    auto handle = std::make_shared<FakeHandle>(3);
    // Reset while the engine lives, so the reason for releasing nothing is the empty Texture slot
    // and not a missing engine.
    handle.reset();
  }
  gReleased = nullptr;
  EXPECT_TRUE(released.empty()) << ::testing::PrintToString(released);
}

}  // namespace
}  // namespace qil
