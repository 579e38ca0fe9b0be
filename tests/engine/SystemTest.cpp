// The system component: the start-up order and which failures end it, the frame sequence for
// first, normal and repeated updates, and the exit check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>
#include <optional>

#include "core/System.hpp"
#include "support/CapturingLogger.hpp"
#include "support/FakeComponents.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

using test::Calls;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The tests run a real CSystem against fake components that append the name of each call to one
// shared record, Calls(), and then compare that record with the expected sequences. A step named
// in Calls().failing reports failure, which shows whether the system stops there or carries on. A
// test builds the engine, calls init(), then update(); the first update differs from later ones,
// so most frame tests get past it with startAndFirstFrame(). The call record and ExitEventWord()
// live outside the engine, so they must be reset whenever a fresh engine is wanted.
const std::vector<std::string> kStartupOrder = {
    "FileMonitor.init", "Config.init",   "Splash.init",   "SIMD.init",   "GDIPlus.init",
    "MF.init",          "MP3.init",      "FFT.init",      "Window.init", "Clipboard.init",
    "Dialog.init",      "IME.init",      "Dragdrop.init", "Cursor.init", "Profiler.init",
    "Input.init",       "KinectV1.init", "KinectV2.init", "Sound.init",  "MediaPlayer.init",
    "Graphics.init",    "Font.init",     "GUI.init",      "Effect.init",
};

// The per-frame updates after the exit check, in order.
const std::vector<std::string> kFrameTail = {
    "Webcam.update",
    "FileMonitor.update",
    "Asset.update",
    "Window.update",
    "Profiler.checkAssetChurn",
    "Graphics.clear",
    "MediaPlayer.update",
    "KinectV1.update",
    "KinectV2.update",
    "TobiiEyeX.update",
    "Input.update",
    "Addon.update",
};

class SystemComponent : public ::testing::Test {
 protected:
  // Both resets are needed because this state outlives the engine: a failing step or an exit event
  // left by an earlier test would otherwise change this one.
  SystemComponent() {
    Calls() = {};
    ExitEventWord() = 0;
  }
  ~SystemComponent() override { ExitEventWord() = 0; }

  void build() { engine_.emplace(test::FakeSystemTable()); }
  // The cast is unchecked, so the table's system slot must hold a CSystem. It gives the tests
  // members such as state() and reportEvent().
  CSystem& system() { return static_cast<CSystem&>(*engine_->engine().get<IQuillonSystem>()); }
  test::CapturingLogger& logger() { return engine_->logger(); }
  // Builds, initialises and runs the first update; the call list starts empty afterwards.
  void startAndFirstFrame() {
    // A failed ASSERT returns from this helper only, and the calling test goes on with its next
    // line.
    build();
    ASSERT_TRUE(system().init());
    ASSERT_TRUE(system().update(false));
    Calls().calls.clear();
  }
  // The path is relative, so the file lands in the temporary working directory. Call this before
  // init(), which reads the settings. The unnamed stream closes at the end of its statement, so
  // the text is written out by then.
  void writeConfig(const std::string& text) {
    mkdir("Engine", 0755);
    std::ofstream("Engine/config.ini") << text;
  }

  // Declared before engine_ so that it is destroyed after it: the engine never outlives its
  // working directory.
  test::TempWorkingDirectory directory_;
  // Optional, so that one test can destroy the engine and build another for its next case.
  std::optional<test::LoggerEngine> engine_;
};

TEST_F(SystemComponent, StartsComponentsInOrderAndLogsTheOpening) {
  build();
  EXPECT_TRUE(system().init());
  EXPECT_EQ(Calls().calls, kStartupOrder);
  EXPECT_EQ(system().state(), 1);
  // The first four lines and the last are fixed. Whatever is logged between them is left open,
  // hence the lower bound on the size and the use of back().
  auto texts = logger().utf8Texts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], "アプリケーションを開始します。");
  EXPECT_THAT(texts[1],
              ::testing::MatchesRegex("[0-9]{4}/[0-9]+/[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_EQ(texts[2], "エンジンを初期化します。");
  EXPECT_EQ(texts[3], "Quillon Engine version March 2016 (x64)");
  EXPECT_EQ(texts.back(), "エンジンの初期化が完了しました。");
}

TEST_F(SystemComponent, FatalFailuresEndStartUpAtOnceOthersAreIgnored) {
  const std::set<std::string> fatal = {
      "FileMonitor.init", "GDIPlus.init",  "MF.init",   "Window.init", "Sound.init",
      "MediaPlayer.init", "Graphics.init", "Font.init", "GUI.init",    "Effect.init"};
  // Each round fails one step. With "Window.init" the record must end at that ninth entry and the
  // state stay 0; with "Splash.init" all 24 entries must still appear, the failing one included.
  for (const std::string& failing : kStartupOrder) {
    if (failing == "Config.init") continue;  // the real configuration cannot fail
    SCOPED_TRACE(failing);
    // The engine goes first, so that anything its destruction records is wiped with the old list.
    // The failing step is set after the wipe, which would erase it, and before init() runs.
    engine_.reset();
    Calls() = {};
    Calls().failing = {failing};
    build();
    const bool fatalStep = fatal.count(failing) != 0;
    EXPECT_EQ(system().init(), !fatalStep);
    if (fatalStep) {
      EXPECT_EQ(Calls().calls.back(), failing) << "nothing after a fatal failure";
      EXPECT_EQ(system().state(), 0);
    } else {
      EXPECT_EQ(Calls().calls, kStartupOrder);
    }
  }
}

TEST_F(SystemComponent, FailingMediaFoundationAndWindowLogTheirLines) {
  Calls().failing = {"MF.init"};
  build();
  EXPECT_FALSE(system().init());
  EXPECT_TRUE(logger().contains(
      u"Media Foundation に対応していないため AAC / WMA オーディオファイルを読み込めません。"));
  engine_.reset();
  Calls() = {};
  Calls().failing = {"Window.init"};
  build();
  EXPECT_FALSE(system().init());
  EXPECT_TRUE(logger().contains(u"ウィンドウの初期化でエラーが発生しました。"));
}

TEST_F(SystemComponent, SoundFailureIsIgnoredOnlyWhenTheSettingsFileSaysSo) {
  // Without this setting a failing Sound.init ends start-up, as the fatal set in the test above
  // shows.
  writeConfig("[Sound]\nbIgnoreError = true\n");
  Calls().failing = {"Sound.init"};
  build();
  EXPECT_TRUE(system().init());
  auto lines = logger().lines();
  // The line itself is looked up, not just its presence, because its level matters too: an ignored
  // failure is a warning.
  auto it = std::find_if(lines.begin(), lines.end(), [](const test::LoggedLine& line) {
    return line.text == u"サウンドデバイスは使用できません。";
  });
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(it->level, LogLevel::Warning);
}

TEST_F(SystemComponent, SplashIsSkippedWhenTheSettingsFileTurnsItOff) {
  writeConfig("[Window]\nbDisplaySplash = false\n");
  build();
  EXPECT_TRUE(system().init());
  EXPECT_THAT(Calls().calls, ::testing::Not(Contains("Splash.init")));
}

TEST_F(SystemComponent, FirstUpdateShowsTheWindowClosesTheSplashAndPresentsNothing) {
  build();
  ASSERT_TRUE(system().init());
  Calls().calls.clear();
  EXPECT_TRUE(system().update(false));
  // Three calls of its own plus the twelve of the common tail; no render or present appears, as
  // nothing has been drawn yet.
  std::vector<std::string> expected = {"Window.show", "Splash.close", "Profiler.updateFPS"};
  expected.insert(expected.end(), kFrameTail.begin(), kFrameTail.end());
  EXPECT_EQ(Calls().calls, expected);
  EXPECT_EQ(system().getFrameCount(), 1u);
  EXPECT_EQ(system().state(), 2);
}

TEST_F(SystemComponent, NormalUpdateDrawsOverlaysRendersPresentsThenAdvances) {
  startAndFirstFrame();
  // A scale differs from the identity, so restoring the saved transform is distinct from setting
  // the identity for the overlays. The record is cleared afterwards to keep this set-up call out
  // of the comparison.
  engine_->engine().get<IQuillonInput>()->setMouseTransform(Mat3x2::Scale(2));
  Calls().calls.clear();
  EXPECT_TRUE(system().update(false));
  std::vector<std::string> expected = {"Input.setMouseTransform(identity)",
                                       "GUI.updateAll",
                                       "GUI.drawAll",
                                       "Cursor.draw",
                                       "ApplicationUtility.draw",
                                       "Input.setMouseTransform(saved)",
                                       "Graphics.render",
                                       "Profiler.commitStatistics",
                                       "MediaPlayer.isActive",
                                       "Graphics.present",
                                       "Profiler.updateFPS"};
  expected.insert(expected.end(), kFrameTail.begin(), kFrameTail.end());
  EXPECT_EQ(Calls().calls, expected);
  EXPECT_EQ(system().getFrameCount(), 2u);
}

TEST_F(SystemComponent, RepeatedUpdatesDrawOverlaysOnceAndNeitherClearNorCount) {
  startAndFirstFrame();
  // The frame count stays at 1 through both repeated updates and reaches 2 with the normal one.
  // The state is 3 after a repeated update and returns to 2.
  ASSERT_TRUE(system().update(true));
  EXPECT_THAT(Calls().calls, Contains("GUI.drawAll"));
  EXPECT_THAT(Calls().calls, ::testing::Not(Contains("Graphics.clear")));
  EXPECT_EQ(system().state(), 3);
  Calls().calls.clear();
  ASSERT_TRUE(system().update(true));
  EXPECT_THAT(Calls().calls, ::testing::Not(Contains("GUI.drawAll")));
  EXPECT_THAT(Calls().calls, ::testing::Not(Contains("ApplicationUtility.draw")));
  EXPECT_THAT(Calls().calls, Contains("Graphics.present"));
  EXPECT_EQ(system().getFrameCount(), 1u);
  Calls().calls.clear();
  // The overlays drawn by the first repeated update still count for this frame, so the GUI is not
  // drawn again, while ApplicationUtility.draw, skipped by the second repeat, does run.
  ASSERT_TRUE(system().update(false));
  EXPECT_THAT(Calls().calls, ::testing::Not(Contains("GUI.drawAll")));
  EXPECT_THAT(Calls().calls, Contains("ApplicationUtility.draw"));
  EXPECT_THAT(Calls().calls, Contains("Graphics.clear"));
  EXPECT_EQ(system().state(), 2);
  EXPECT_EQ(system().getFrameCount(), 2u);
}

TEST_F(SystemComponent, ActiveMediaPlayerSleepsInsteadOfPresenting) {
  startAndFirstFrame();
  Calls().mediaActive = true;
  EXPECT_TRUE(system().update(false));
  EXPECT_THAT(Calls().calls, ::testing::Not(Contains("Graphics.present")));
}

TEST_F(SystemComponent, FailingFrameStepsEndTheLoop) {
  for (const char* failing : {"Graphics.render", "Graphics.present", "Window.update",
                              "Profiler.checkAssetChurn", "MediaPlayer.update", "Addon.update"}) {
    SCOPED_TRACE(failing);
    engine_.reset();
    Calls() = {};
    startAndFirstFrame();
    // Set only after the first frame: steps such as Window.update also run there and would fail
    // the helper's own assertion.
    Calls().failing = {failing};
    EXPECT_FALSE(system().update(false));
    EXPECT_EQ(Calls().calls.back(), failing);
  }
}

TEST_F(SystemComponent, ExitCheckStopsOnTheMaskAndNamesTheFirstEvent) {
  struct Case {
    uint32_t mask;
    uint32_t reported;
    bool exitCalled;
    // An empty string means that the loop stops but logs nothing.
    const char* line;  // null: the loop goes on
  };
  // An event stops the loop only if its bit is in the mask: with mask 3, CloseButton stops it and
  // LeftClick does not. When several masked events arrive together one is named, LeftClick before
  // RightClick whatever the order in the expression. An exit call needs no mask bit, as the case
  // with mask 0 shows.
  const Case cases[] = {
      {3, ExitEvent::CloseButton, false, "System::Update() : ExitEvent CloseButton"},
      {3, ExitEvent::EscapeKey | ExitEvent::AnyKey, false,
       "System::Update() : ExitEvent EscapeKey"},
      {3, ExitEvent::LeftClick, false, nullptr},
      {3, ExitEvent::AnyKey | ExitEvent::Unfocus, false, nullptr},
      {ExitEvent::LeftClick | ExitEvent::RightClick, ExitEvent::RightClick | ExitEvent::LeftClick,
       false, "System::Update() : ExitEvent LeftClick"},
      {ExitEvent::RightClick, ExitEvent::RightClick, false,
       "System::Update() : ExitEvent RightClick"},
      {ExitEvent::Unfocus, ExitEvent::Unfocus, false, "System::Update() : ExitEvent Unfocus"},
      {ExitEvent::AnyKey, ExitEvent::AnyKey, false, "System::Update() : ExitEvent AnyKey"},
      {0, ExitEvent::CloseButton, true, "System::Update() : ExitEvent System::Exit() called"},
      {0x40, 0x40, false, ""},  // a mask bit without a name: stops without a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    engine_.reset();
    // The fixture's constructor runs once for the whole loop. An exit request survives the update
    // it stops, so without this reset the case after it would fail in its first frame.
    ExitEventWord() = 0;
    startAndFirstFrame();
    logger().clear();
    system().setExitEvent(c.mask);
    if (c.exitCalled) system().exit();
    system().reportEvent(c.reported);
    const bool goesOn = system().update(false);
    EXPECT_EQ(goesOn, c.line == nullptr);
    const uint32_t expectedPrevious = c.reported | (c.exitCalled ? ExitEvent::ExitRequest : 0);
    // A report made after exit() is dropped, leaving ExitRequest alone. Otherwise the whole
    // reported word is kept, bits outside the mask included: LeftClick under mask 3 still reads
    // back as LeftClick.
    EXPECT_EQ(system().getPreviousEvents(),
              c.exitCalled ? ExitEvent::ExitRequest : expectedPrevious);
    std::vector<std::string> texts = logger().utf8Texts();
    if (c.line && *c.line) {
      EXPECT_THAT(texts, ElementsAre(c.line));
    } else {
      EXPECT_TRUE(texts.empty());
    }
    if (goesOn) {
      EXPECT_EQ(ExitEventWord().load(), 0u) << "consumed";
    }
  }
}

TEST_F(SystemComponent, EventsAfterAnExitRequestAreIgnoredAndTheWordStays) {
  startAndFirstFrame();
  System::Exit();
  system().reportEvent(ExitEvent::LeftClick);
  // Equality, not a bit test: a LeftClick added to the word would fail here.
  EXPECT_EQ(ExitEventWord().load(), ExitEvent::ExitRequest);
  EXPECT_FALSE(System::Update());
  EXPECT_FALSE(System::Update()) << "the request is kept";
}

TEST_F(SystemComponent, MainThreadEndClosesTheSplashThenDestroysTheWindow) {
  startAndFirstFrame();
  system().onMainThreadEnd();
  EXPECT_THAT(Calls().calls, ElementsAre("Splash.close", "Window.destroy"));
}

// Global because the logger dies with its engine, and the lines of interest are logged during that
// destruction.
std::vector<std::string> gLastLines;

// Keeps its lines after the engine is gone.
struct KeepingLogger : test::CapturingLogger {
  // This body runs before the base class is destroyed, so the captured lines can still be read.
  ~KeepingLogger() override { gLastLines = utf8Texts(); }
};

TEST(SystemComponentLifetime, DestructionLogsTheEndAndTheTime) {
  {
    // Only two slots are filled and init() is not called, so no start-up lines mix with the two
    // expected. The inner block destroys the engine before the checks.
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Logger)] = MakeComponent<KeepingLogger>;
    table[SlotIndex(ComponentSlot::System)] = MakeComponent<CSystem>;
    QuillonEngine engine(table);
  }
  ASSERT_EQ(gLastLines.size(), 2u);
  EXPECT_EQ(gLastLines[0], "エンジンを終了しました。");
  EXPECT_THAT(gLastLines[1],
              ::testing::MatchesRegex("[0-9]{4}/[0-9]+/[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

}  // namespace
}  // namespace qil
