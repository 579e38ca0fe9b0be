// The small core components: the request channel and message box across two threads, the
// profiler's frame counting and churn guard, SIMD levels and settings, the command line and
// the splash's picture and thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <thread>

#include "core/CCommandLine.hpp"
#include "core/CMessageBox.hpp"
#include "core/CNotifier.hpp"
#include "core/CProfiler.hpp"
#include "core/CSIMD.hpp"
#include "core/CSplash.hpp"
#include "engine/Entry.hpp"
#include "io/CConfig.hpp"
#include "support/CapturingLogger.hpp"
#include "support/FakeComponents.hpp"

namespace qil {
namespace {

using ::testing::ElementsAre;

// Exercises small engine components with fakes, fixed inputs or a hand-driven clock in place of
// what a test must control. This table backs the request tests that need an engine: the real
// channel and message box, and a dialog that only records its calls. A request goes from
// postRequest through getRequest to the window side, whose complete carries the answer back to
// getResult. The churn tests share a fixture whose box and logger record what the profiler
// reports. Shared state, such as the call record and the saved arguments, is set before the code
// that reads it.
ComponentTable ChannelTable() {
  ComponentTable table;
  table[SlotIndex(ComponentSlot::Notifier)] = MakeComponent<CNotifier>;
  table[SlotIndex(ComponentSlot::MessageBox)] = MakeComponent<CMessageBox>;
  table[SlotIndex(ComponentSlot::Dialog)] = MakeComponent<test::FakeDialog>;
  return table;
}

TEST(RequestChannel, ResultIsEmptyUntilTheWindowThreadCompletes) {
  CNotifier notifier;
  notifier.postRequest(MainThreadRequest::MessageBox);
  EXPECT_FALSE(notifier.getResult());
  EXPECT_EQ(notifier.getRequest(), MainThreadRequest::MessageBox);
  // Completing does two things at once for the poster: the pending code goes back to 0 and the
  // result becomes readable.
  notifier.complete(6);
  EXPECT_EQ(notifier.getRequest(), 0);
  ASSERT_TRUE(notifier.getResult());
  EXPECT_EQ(notifier.getResult().value(), 6);
  notifier.postRequest(MainThreadRequest::FolderDialog);
  EXPECT_FALSE(notifier.getResult()) << "a new request clears the old result";
  notifier.complete(0);
}

TEST(RequestChannel, ServingDispatchesEachCodeAndCompletesUnknownOnesWithZero) {
  // The call record is shared with the fakes and outlives a single test, so it is emptied before
  // the first check.
  test::Calls() = {};
  QuillonEngine engine(ChannelTable());
  IQuillonNotifier& notifier = *engine.get<IQuillonNotifier>();
  ServeMainThreadRequest(engine);  // nothing pending: nothing completed
  EXPECT_TRUE(test::Calls().calls.empty());
  struct Case {
    int32_t code;
    const char* call;
  };
  // Codes 2 to 6 each reach one dialog call. Code 99 reaches none, yet must still be completed
  // with 0, or a poster waiting for its result would never get one.
  for (Case c : {Case{2, "Dialog.runOpenDialog"}, Case{3, "Dialog.runSaveDialog"},
                 Case{4, "Dialog.runColorDialog"}, Case{5, "Dialog.runFolderDialog"},
                 Case{6, "Dialog.runFontDialog"}, Case{99, nullptr}}) {
    test::Calls().calls.clear();
    notifier.postRequest(c.code);
    ServeMainThreadRequest(engine);
    ASSERT_TRUE(notifier.getResult());
    EXPECT_EQ(notifier.getResult().value(), 0);
    if (c.call) {
      EXPECT_THAT(test::Calls().calls, ElementsAre(c.call));
    } else {
      EXPECT_TRUE(test::Calls().calls.empty());
    }
  }
}

// show() blocks its caller until another thread completes the request, so the test needs a second
// thread to play the window's part.
TEST(RequestChannel, MessageBoxShowWaitsForTheWindowThreadsAnswer) {
  QuillonEngine engine(ChannelTable());
  // The window thread's side of the channel, answering every message box with No.
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::thread window([&] {
    IQuillonNotifier& notifier = *engine.get<IQuillonNotifier>();
    while (!stop) {
      // After complete() the request reads 0, so the next turns of this loop skip it and served
      // stays at 1 for one box.
      if (notifier.getRequest() == MainThreadRequest::MessageBox) {
        ++served;
        notifier.complete(MessageBoxResult::No);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const int32_t answer = engine.get<IQuillonMessageBox>()->show(u"caption", u"text", 4);
  // Set only after show() has returned: stopping earlier could end the loop with the request
  // unanswered and leave show() waiting. The join then comes before the locals and the engine that
  // the thread uses by reference go away.
  stop = true;
  window.join();
  EXPECT_EQ(answer, MessageBoxResult::No);
  EXPECT_EQ(served, 1);
}

TEST(Profiler, FramesPerSecondCountsTheWholeSecondBefore) {
  uint32_t now = 5000;
  // The clock reads now by reference, so changing the variable moves the profiler's time without
  // sleeping.
  CProfiler profiler([&now] { return now; });
  EXPECT_EQ(profiler.getFPS(), 0);
  profiler.updateFPS();  // more than 1000 ms since 0: the first count is 1
  EXPECT_EQ(profiler.getFPS(), 1);
  // These 59 frames end at 5000 + 59 * 16 = 5944 ms, still inside the second, so the published
  // value stays 1. The frame at 6000 closes the second and is itself counted: 59 + 1 = 60.
  for (int i = 0; i < 59; ++i) {
    now += 16;
    profiler.updateFPS();
  }
  EXPECT_EQ(profiler.getFPS(), 1);
  now = 6000;
  profiler.updateFPS();
  EXPECT_EQ(profiler.getFPS(), 60);
}

TEST(Profiler, StatisticsAreThePreviousFramesAfterCommit) {
  CProfiler profiler;
  profiler.addDrawCalls2D(3);
  profiler.addFullScreenDraws(1);
  profiler.addDeferredDrawCalls(2);
  profiler.addForwardDrawCalls(4);
  // Counts go to the frame being built and stay invisible until the commit publishes them. The
  // commit also starts the next frame from zero, which is why a second commit with nothing added
  // reads 0.
  EXPECT_EQ(profiler.getStatistics().drawCalls2D, 0);
  profiler.commitStatistics();
  EXPECT_EQ(profiler.getStatistics().drawCalls2D, 3);
  EXPECT_EQ(profiler.getStatistics().fullScreenDraws, 1);
  EXPECT_EQ(profiler.getStatistics().deferredDrawCalls, 2);
  EXPECT_EQ(profiler.getStatistics().forwardDrawCalls, 4);
  profiler.commitStatistics();
  EXPECT_EQ(profiler.getStatistics().drawCalls2D, 0);
}

// Fixture with the real configuration and profiler, while the logger and the message box only
// record. The guard can therefore open its box without a window thread to answer it.
class ChurnGuard : public ::testing::Test {
 protected:
  ChurnGuard() {
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Config)] = MakeComponent<CConfig>;
    table[SlotIndex(ComponentSlot::Logger)] = MakeComponent<test::CapturingLogger>;
    table[SlotIndex(ComponentSlot::MessageBox)] = [] {
      return std::unique_ptr<IQuillonComponent>(new RecordingBox);
    };
    table[SlotIndex(ComponentSlot::Profiler)] = MakeComponent<CProfiler>;
    // Built here and not in the initialiser list, because the table must be filled before the
    // engine is made from it.
    engine_.emplace(table);
    profiler().init();
  }
  struct RecordingBox : IQuillonMessageBox {
    int32_t run() override { return 1; }
    int32_t show(const String& caption, const String& text, uint32_t style) override {
      // Joins caption, text and style with bars so that one string comparison checks the whole
      // call.
      shown.push_back(ToUTF8(caption) + "|" + ToUTF8(text) + "|" + std::to_string(style));
      return 1;
    }
    std::vector<std::string> shown;
  };
  IQuillonProfiler& profiler() { return *engine_->get<IQuillonProfiler>(); }
  // The cast holds only while the constructor puts a RecordingBox in the MessageBox slot.
  RecordingBox& box() { return static_cast<RecordingBox&>(*engine_->get<IQuillonMessageBox>()); }
  // One frame that creates and releases a resource; the guard's answer.
  bool churningFrame() {
    profiler().reportAssetCreation();
    profiler().reportAssetRelease();
    // True means the loop may go on; false asks for it to end.
    return profiler().checkAssetChurn();
  }
  std::optional<QuillonEngine> engine_;
};

TEST_F(ChurnGuard, ThirtyChurningFramesInARowEndTheLoopWithABox) {
  // The limit is 30 frames in a row: 29 pass and the next one fires, with one box and one error
  // line carrying the same text.
  for (int frame = 1; frame <= 29; ++frame) ASSERT_TRUE(churningFrame()) << frame;
  EXPECT_FALSE(churningFrame());
  const std::string text =
      "アセットの生成と破棄を大量に繰り返しています。コードが間違っている可能性があります。"
      "この動作が意図的であり、アプリを終了させたくない場合は Profiler::EnableWarning() に "
      "false を設定してください。";
  EXPECT_THAT(box().shown, ElementsAre("Quillon アセットエラー|" + text + "|0"));
  auto lines = static_cast<test::CapturingLogger&>(*engine_->get<IQuillonLogger>()).lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, LogLevel::Error);
  EXPECT_EQ(ToUTF8(lines[0].text), text);
}

TEST_F(ChurnGuard, AFrameWithoutAReleaseBreaksTheRun) {
  for (int frame = 1; frame <= 20; ++frame) ASSERT_TRUE(churningFrame());
  // A creation without a release sets the run back to zero. Had the 20 earlier frames still
  // counted, the guard would fire at the tenth frame of the next loop instead of after 29 more.
  profiler().reportAssetCreation();
  ASSERT_TRUE(profiler().checkAssetChurn());
  for (int frame = 1; frame <= 29; ++frame) ASSERT_TRUE(churningFrame()) << frame;
  EXPECT_FALSE(churningFrame());
}

TEST_F(ChurnGuard, TurnedOffTheGuardNeverFires) {
  ASSERT_TRUE(engine_->get<IQuillonConfig>()->setBool(u"Profiler.bWarning", false));
  // Forty frames go well past the limit of 30, so a guard that was still on would have fired.
  for (int frame = 1; frame <= 40; ++frame) ASSERT_TRUE(churningFrame()) << frame;
  EXPECT_TRUE(box().shown.empty());
  EXPECT_FALSE(engine_->get<IQuillonConfig>()->setString(u"Profiler.bWarning", u"maybe"));
}

TEST(SIMD, LevelsFollowTheCpuidBits) {
  struct Case {
    CpuidBits bits;
    int32_t sse;
    int32_t avx;
  };
  // Each row gives the highest CPUID leaf, the ECX bits of leaf 1 and the EBX bits of leaf 7. A
  // leaf above the highest one is ignored even if its bits are set: the sixth row has the AVX2 bit
  // but stops at leaf 1, so AVX stays at 10. The highest SSE bit decides alone; bit 20 gives 42
  // without the lower bits.
  const Case cases[] = {
      {{0, ~0u, ~0u}, 20, 0},                           // no leaf 1: nothing read
      {{1, 0, 0}, 20, 0},                               // SSE2 only
      {{1, 1u, 0}, 30, 0},                              // SSE3
      {{1, (1u << 19) | 1u, 0}, 41, 0},                 // SSE4.1
      {{1, (1u << 20), 0}, 42, 0},                      // SSE4.2 wins
      {{1, (1u << 28) | (1u << 20), 1u << 5}, 42, 10},  // leaf 7 not available
      {{7, (1u << 28) | (1u << 20), 1u << 5}, 42, 20},  // AVX2
      {{7, (1u << 28), 0}, 20, 10},                     // AVX only
  };
  for (const Case& c : cases) {
    SIMDLevels levels = DecideSIMDLevels(c.bits);
    EXPECT_EQ(levels.sse, c.sse);
    EXPECT_EQ(levels.avx, c.avx);
  }
}

TEST(SIMD, InitLogsTheLevelsAndSettingsOnlyLowerThem) {
  ComponentTable table;
  table[SlotIndex(ComponentSlot::Config)] = MakeComponent<CConfig>;
  // Fixed CPUID bits make the levels 42 and 20 on every machine, so the expected log lines do not
  // depend on the processor running the test.
  table[SlotIndex(ComponentSlot::SIMD)] = [] {
    return std::unique_ptr<IQuillonComponent>(
        new CSIMD(CpuidBits{7, (1u << 28) | (1u << 20), 1u << 5}));
  };
  test::LoggerEngine engine(table);
  auto& simd = static_cast<CSIMD&>(*engine.engine().get<IQuillonSIMD>());
  ASSERT_TRUE(simd.init());
  EXPECT_THAT(engine.logger().utf8Texts(),
              ElementsAre("SSE3/SSE4.1/SSE4.2 をサポート", "AVX2 をサポート"));
  IQuillonConfig& config = *engine.engine().get<IQuillonConfig>();
  EXPECT_EQ(ToUTF8(config.get(u"SIMD.CurrentSSE")), "42");
  EXPECT_EQ(ToUTF8(config.get(u"SIMD.CurrentAVX")), "20");
  EXPECT_TRUE(config.setString(u"SIMD.CurrentSSE", u"41"));
  EXPECT_EQ(simd.getCurrentSSE(), 41);
  // 43 is above the supported 42, so the setting is refused and the 41 set before stays in force.
  // Lowering the current level leaves the supported one alone.
  EXPECT_FALSE(config.setString(u"SIMD.CurrentSSE", u"43"));
  EXPECT_EQ(simd.getCurrentSSE(), 41);
  EXPECT_EQ(simd.getSupportedSSE(), 42);
  EXPECT_FALSE(config.setString(u"SIMD.CurrentAVX", u"abc"));
}

TEST(CommandLine, ArgumentsComeFromTheSavedArgvInOrder) {
  char program[] = "/usr/bin/stavelark";
  char first[] = "楽譜.csv";
  char second[] = "";
  char* argv[] = {program, first, second};
  // The arguments must be saved before the CCommandLine is made. The array has no closing null
  // pointer, so the count of 3 is its only bound; the empty last argument still counts as one.
  SetProcessArguments(3, argv);
  CCommandLine commandLine;
  ASSERT_EQ(commandLine.getArgs().size(), 3u);
  EXPECT_EQ(ToUTF8(commandLine.getArgs()[0]), "/usr/bin/stavelark");
  EXPECT_EQ(ToUTF8(commandLine.getArgs()[1]), "楽譜.csv");
  EXPECT_EQ(ToUTF8(commandLine.getArgs()[2]), "");
}

TEST(Splash, PremultiplyGivesBgraScaledByAlpha) {
  // The second argument counts pixels, not bytes: 16 bytes are 4 pixels. At alpha 128, 255 * 128 /
  // 255 = 128; at alpha 1, 30 / 255 falls to 0 and only the alpha remains.
  const uint8_t rgba[] = {200, 100, 50, 255, 200, 100, 50, 0, 255, 255, 255, 128, 10, 20, 30, 1};
  EXPECT_THAT(PremultiplyToBGRA(rgba, 4), ElementsAre(50, 100, 200, 255,  // opaque: unchanged
                                                      0, 0, 0, 0,         // transparent: all zero
                                                      128, 128, 128, 128, 0, 0, 0, 1));
}

// The threads of this process.
size_t ThreadCount() {
  // Linux keeps one directory entry per live thread here, so counting entries counts threads.
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                              std::filesystem::directory_iterator()));
}

TEST(Splash, CloseIsSafeBeforeInitTwiceAndRightAfterInit) {
  test::LoggerEngine engine;
  // Taken after the engine is built, so that a thread the engine might own is part of the
  // baseline.
  const size_t threads = ThreadCount();
  CSplash splash;
  splash.close();
  EXPECT_FALSE(splash.hasThread());
  ASSERT_TRUE(splash.init());
  EXPECT_TRUE(splash.hasThread());
  splash.close();  // may stop the thread before it made its window
  EXPECT_FALSE(splash.hasThread());
  EXPECT_EQ(ThreadCount(), threads) << "the splash thread was joined, not left running";
  splash.close();
  EXPECT_FALSE(splash.hasThread());
  EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
}  // namespace qil
