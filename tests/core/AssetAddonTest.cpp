// The asset and add-on registries with counting fakes: lifetimes, the by-name/by-tag/by-group
// operations, the registry's log lines, and the add-on update that stops at the first failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "core/CAddon.hpp"
#include "core/CAsset.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Counts kept outside the fake, so a test can still read them, and see destroyed set, after the
// registry has deleted the asset.
struct AssetCalls {
  int preload = 0;
  int update = 0;
  int release = 0;
  bool destroyed = false;
};

class FakeAsset : public IAsset {
 public:
  // Keeps a reference to calls and writes to it until the destructor has run, so the record must
  // outlive the fake.
  FakeAsset(AssetCalls& calls, Array<String> tags, bool preloadResult = true,
            bool releaseResult = true)
      : calls_(calls),
        tags_(std::move(tags)),
        preloadResult_(preloadResult),
        releaseResult_(releaseResult) {}
  ~FakeAsset() override { calls_.destroyed = true; }
  bool preload() override {
    ++calls_.preload;
    return preloadResult_;
  }
  void update() override {
    // Counted before the callback, which may unregister this very asset.
    ++calls_.update;
    if (onUpdate) onUpdate();
  }
  bool release() override {
    ++calls_.release;
    return releaseResult_;
  }
  const Array<String>& tags() const override { return tags_; }

  // Empty unless a test sets it; it lets a test change the registry from inside the registry's own
  // update.
  std::function<void()> onUpdate;

 private:
  AssetCalls& calls_;
  Array<String> tags_;
  bool preloadResult_;
  bool releaseResult_;
};

class AssetTest : public ::testing::Test {
 protected:
  // ok drives both results: a fake made with false fails its preload and its release alike.
  std::unique_ptr<FakeAsset> make(AssetCalls& calls, Array<String> tags = {}, bool ok = true) {
    return std::make_unique<FakeAsset>(calls, std::move(tags), ok, ok);
  }
  // A fresh record of one fake's calls. The records outlive assets_ (members go in reverse
  // order), since the registry destroys the fakes it still holds, and a fake's destructor writes
  // to its record.
  AssetCalls& calls() { return calls_.emplace_back(); }

  // A deque because emplace_back leaves references to earlier elements valid. The fakes and the
  // tests hold such references while more records are added, and a growing vector would move the
  // records away from them.
  std::deque<AssetCalls> calls_;
  // Declared before assets_, so the logger is there before the registry is built and until after
  // it is destroyed.
  test::LoggerEngine engine_;
  CAsset assets_;
};

TEST_F(AssetTest, RegisterPreloadsOnRequestAndRefusesADuplicateName) {
  AssetCalls &a = calls(), &b = calls(), &c = calls();
  EXPECT_TRUE(assets_.registerAsset(u"tex", u"a", make(a), false));
  EXPECT_EQ(a.preload, 0);
  // With preload requested, the result is the preload's own: false here means that b failed to
  // load, not that it was refused.
  EXPECT_FALSE(assets_.registerAsset(u"tex", u"b", make(b, {}, false), true));
  EXPECT_EQ(b.preload, 1);
  EXPECT_TRUE(assets_.isRegistered(u"tex", u"b"));  // kept although its preload failed
  // The name is checked before any preload: c is destroyed with its count still 0, and the a
  // registered first stays.
  EXPECT_FALSE(assets_.registerAsset(u"tex", u"a", make(c), true));
  EXPECT_TRUE(c.destroyed);  // not taken
  EXPECT_EQ(c.preload, 0);
  EXPECT_FALSE(a.destroyed);
  // Only the duplicate name logs a line; b's failed preload is reported through the return value
  // alone.
  EXPECT_THAT(engine_.logger().texts(),
              ElementsAre(String(u"tex アセット名 \"a\" "
                                 u"はすでに登録されています。違う名前を使用してください。")));
}

TEST_F(AssetTest, GetPreloadsOnEveryCallAndGivesNullWhileThatFails) {
  AssetCalls &good = calls(), &bad = calls();
  assets_.registerAsset(u"g", u"good", make(good), false);
  assets_.registerAsset(u"g", u"bad", make(bad, {}, false), false);
  EXPECT_NE(assets_.get(u"g", u"good"), nullptr);
  EXPECT_NE(assets_.get(u"g", u"good"), nullptr);
  // The registry does not remember that a preload succeeded, so two gets make two calls. An
  // asset's preload must therefore bear being repeated.
  EXPECT_EQ(good.preload, 2);
  EXPECT_EQ(assets_.get(u"g", u"bad"), nullptr);
  EXPECT_EQ(assets_.get(u"g", u"bad"), nullptr);
  EXPECT_EQ(bad.preload, 2);
}

TEST_F(AssetTest, TagOperationsCallEveryMatchAndOneFalseMakesTheResultFalse) {
  AssetCalls &twice = calls(), &other = calls(), &failing = calls();
  assets_.registerAsset(u"g", u"twice", make(twice, {u"ui", u"ui"}), false);
  assets_.registerAsset(u"g", u"other", make(other, {u"level"}), false);
  assets_.registerAsset(u"g", u"failing", make(failing, {u"level"}, false), false);
  EXPECT_TRUE(assets_.preloadByTag(u"g", u"ui"));
  EXPECT_EQ(twice.preload, 2);  // listed twice, preloaded twice
  // A tag that nothing in a known group carries counts as success, since no call returned false.
  EXPECT_TRUE(assets_.preloadByTag(u"g", u"nobody"));
  // One asset returns true and the other false, so the combined result is false, yet both counts
  // below reach 1.
  EXPECT_FALSE(assets_.releaseByTag(u"g", u"level"));
  EXPECT_EQ(other.release, 1);  // the failing one does not stop the others
  EXPECT_EQ(failing.release, 1);
  // The group operation ignores tags and calls each asset once: twice goes from 2 to 3 and other
  // from 0 to 1. The failing asset makes the result false.
  EXPECT_FALSE(assets_.preloadGroup(u"g"));
  EXPECT_EQ(twice.preload, 3);
  EXPECT_EQ(other.preload, 1);
  assets_.unregisterByTag(u"g", u"level");
  EXPECT_TRUE(other.destroyed);
  EXPECT_TRUE(failing.destroyed);
  EXPECT_FALSE(twice.destroyed);
  // Only twice is left in the group, and its release succeeds.
  EXPECT_TRUE(assets_.releaseGroup(u"g"));
}

TEST_F(AssetTest, UnregisterGroupEmptiesTheGroupButKeepsIt) {
  AssetCalls &a = calls(), &b = calls();
  assets_.registerAsset(u"g", u"a", make(a), false);
  assets_.registerAsset(u"g", u"b", make(b), false);
  assets_.unregisterGroup(u"g");
  EXPECT_TRUE(a.destroyed && b.destroyed);
  EXPECT_FALSE(assets_.isRegistered(u"g", u"a"));
  // An emptied group still counts as known: the preload succeeds with nothing to do and logs
  // nothing, where an unknown group would log a fail line.
  EXPECT_TRUE(assets_.preloadGroup(u"g"));
  EXPECT_THAT(engine_.logger().texts(), IsEmpty());
}

TEST_F(AssetTest, AssetsLiveUntilUnregisteredOrTheComponentGoes) {
  AssetCalls &kept = calls(), &removed = calls();
  {
    // A registry of its own, so that its destruction happens inside the test while the fixture's
    // records are still there to read.
    CAsset local;
    local.registerAsset(u"g", u"kept", make(kept), false);
    local.registerAsset(u"g", u"removed", make(removed), false);
    local.unregister(u"g", u"removed");
    EXPECT_TRUE(removed.destroyed);
    EXPECT_FALSE(kept.destroyed);
  }
  EXPECT_TRUE(kept.destroyed);
}

TEST_F(AssetTest, UpdateReachesEveryAssetAndSurvivesUnregisteringDuringIt) {
  AssetCalls &first = calls(), &second = calls(), &third = calls();
  auto a = make(first);
  // Taken before the move, because the callback can only be set once all three assets are
  // registered. It is valid until the update that unregisters group x.
  FakeAsset* raw = a.get();
  assets_.registerAsset(u"x", u"a", std::move(a), false);
  assets_.registerAsset(u"x", u"b", make(second), false);
  assets_.registerAsset(u"y", u"c", make(third), false);
  assets_.update();
  EXPECT_EQ(first.update + second.update + third.update, 3);
  // An asset that removes the whole of its own group and another group while updating.
  raw->onUpdate = [this] {
    // Removes the asset now updating, its neighbour in x and a group that may not have been
    // visited yet, so the update has to cope with both assets and groups vanishing under it.
    assets_.unregisterGroup(u"x");
    assets_.unregisterGroup(u"y");
  };
  assets_.update();  // must not touch a destroyed asset (the sanitiser would say so)
  EXPECT_TRUE(first.destroyed && second.destroyed && third.destroyed);
  // A further update over the two emptied groups must also pass.
  assets_.update();
}

// Each unknown-name line, exactly as written (a fresh logger per row: the fail lines are
// once-only by id).
TEST(AssetMessages, UnknownGroupsAndAssetsAreLoggedWithTheOperationsEnding) {
  struct Row {
    std::function<void(CAsset&)> call;
    const char16_t* text;
    LogLevel level;
  };
  // Group a exists but has no asset b, while group zz does not exist at all. The two cases have
  // different texts: the first names group and asset, the second only the group.
  const Row rows[] = {
      {[](CAsset& c) { c.get(u"a", u"b"); },
       u"登録されていない a アセット \"b\" を取得しようとしました。", LogLevel::Fail},
      {[](CAsset& c) { c.get(u"zz", u"b"); },
       u"登録されていないアセットグループ zz のアセットを取得しようとしました。", LogLevel::Fail},
      {[](CAsset& c) { c.preload(u"a", u"b"); },
       u"登録されていない a アセット \"b\" をプリロードしようとしました。", LogLevel::Fail},
      {[](CAsset& c) { c.preloadByTag(u"zz", u"t"); },
       u"登録されていないアセットグループ zz のアセットをプリロードしようとしました。",
       LogLevel::Fail},
      {[](CAsset& c) { c.release(u"a", u"b"); },
       u"登録されていない a アセット \"b\" をリリースしようとしました。", LogLevel::Fail},
      {[](CAsset& c) { c.releaseGroup(u"zz"); },
       u"登録されていないアセットグループ zz のアセットをリリースしようとしました。",
       LogLevel::Fail},
      {[](CAsset& c) { c.unregister(u"a", u"b"); },
       u"登録されていない a アセット \"b\" を登録解除しようとしました。", LogLevel::Warning},
      {[](CAsset& c) { c.unregisterByTag(u"zz", u"t"); },
       u"登録されていないアセットグループ zz のアセットを登録解除しようとしました。",
       LogLevel::Warning},
  };
  for (const Row& row : rows) {
    test::LoggerEngine engine;
    AssetCalls calls;  // outlives the registry, whose fake writes to it when destroyed
    CAsset assets;
    // Creates group a, so that the rows asking for b in it miss the asset and not the group.
    assets.registerAsset(u"a", u"other", std::make_unique<FakeAsset>(calls, Array<String>{}),
                         false);
    row.call(assets);
    // The repeat tells the levels apart: a fail line stays at one, a warning is written again and
    // makes two.
    row.call(assets);
    const auto lines = engine.logger().lines();
    const size_t expected = row.level == LogLevel::Warning ? 2 : 1;  // warnings every time
    // An assertion that ends the test on a mismatch, since the lines below index the first entry.
    ASSERT_EQ(lines.size(), expected) << ToUTF8(String(row.text));
    EXPECT_EQ(lines[0].text, String(row.text));
    EXPECT_EQ(lines[0].level, row.level);
  }
}

// Holds its counts itself, unlike the fake asset: add-ons are shared, so the test's own pointer
// keeps them readable after the registry lets go.
class FakeAddon : public IAddon {
 public:
  FakeAddon(String name, bool initResult, bool updateResult)
      : name_(std::move(name)), initResult_(initResult), updateResult_(updateResult) {}
  String name() const override { return name_; }
  bool init() override {
    ++inits;
    return initResult_;
  }
  bool update() override {
    ++updates;
    if (onUpdate) onUpdate();
    return updateResult_;
  }
  int inits = 0;
  int updates = 0;
  std::function<void()> onUpdate;

 private:
  String name_;
  bool initResult_;
  bool updateResult_;
};

TEST(Addon, RegistrationInitsOnceAndRefusesNullDuplicatesAndFailedInits) {
  test::LoggerEngine engine;
  CAddon addons;
  EXPECT_FALSE(addons.registerAddon(nullptr));
  auto a = std::make_shared<FakeAddon>(u"a", true, true);
  EXPECT_TRUE(addons.registerAddon(a));
  // Another object with the same name: the name decides, not the pointer.
  EXPECT_FALSE(addons.registerAddon(std::make_shared<FakeAddon>(u"a", true, true)));
  auto broken = std::make_shared<FakeAddon>(u"broken", false, true);
  EXPECT_FALSE(addons.registerAddon(broken));
  // A failed init leaves nothing registered, so the second try reaches init again instead of being
  // refused as a duplicate. Its fail line is still logged only once, as the texts below show.
  EXPECT_FALSE(addons.registerAddon(broken));
  EXPECT_EQ(broken->inits, 2);  // init is tried again
  EXPECT_FALSE(addons.isRegistered(u"broken"));
  EXPECT_EQ(addons.get(u"a"), a.get());
  EXPECT_EQ(addons.get(u"broken"), nullptr);
  EXPECT_THAT(engine.logger().texts(),
              ElementsAre(String(u"アドオン: a は既に登録されています。"),
                          String(u"アドオン: broken の初期化に失敗しました。")));
  // Returns how many add-ons were removed: 1 the first time, 0 once the name is gone.
  EXPECT_EQ(addons.unregister(u"a"), 1u);
  EXPECT_EQ(addons.unregister(u"a"), 0u);
  EXPECT_EQ(a.use_count(), 1);  // the registry let go of it
}

TEST(Addon, UpdateStopsAtTheFirstFailureAndReportsIt) {
  test::LoggerEngine engine;
  CAddon addons;
  EXPECT_TRUE(addons.update());  // none registered
  auto good = std::make_shared<FakeAddon>(u"good", true, true);
  addons.registerAddon(good);
  EXPECT_TRUE(addons.update());
  auto bad = std::make_shared<FakeAddon>(u"bad", true, false);
  addons.registerAddon(bad);
  EXPECT_FALSE(addons.update());
  EXPECT_FALSE(addons.update());
  // A failing add-on stays registered and is called again on the next update, though two failures
  // leave a single log line.
  EXPECT_EQ(bad->updates, 2);
  EXPECT_THAT(engine.logger().texts(),
              ElementsAre(String(u"アドオン: bad の処理に失敗しました。")));
}

TEST(Addon, AnAddonMayUnregisterItselfAndOthersWhileUpdating) {
  test::LoggerEngine engine;
  CAddon addons;
  auto a = std::make_shared<FakeAddon>(u"a", true, true);
  auto b = std::make_shared<FakeAddon>(u"b", true, true);
  addons.registerAddon(a);
  addons.registerAddon(b);
  // Both add-ons get the same callback, so the test holds whichever is updated first: that one
  // removes both, and the update counts add up to 1. The test's pointers a and b keep the fakes
  // alive while the callback runs.
  auto remove = [&addons] {
    addons.unregister(u"a");
    addons.unregister(u"b");
    addons.registerAddon(std::make_shared<FakeAddon>(u"c", true, true));
  };
  a->onUpdate = remove;
  b->onUpdate = remove;
  // Removing and adding add-ons during the update does not count as a failure.
  EXPECT_TRUE(addons.update());
  EXPECT_EQ(a->updates + b->updates, 1);  // the first one removed the other
  EXPECT_TRUE(addons.isRegistered(u"c"));
}

}  // namespace
}  // namespace qil
