// The screen recording's writer: frames stamped on the frame grid from the present clock, as
// the recorder sees them on the writer thread (written, or shown longer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graphics/RecordingWriter.hpp"

namespace qil {
namespace {

// Records what it is asked, in order: "open 64x32", "frame 3" (the frame's first pixel's red,
// the number the test drew it with), "skip 2", "close".
class ScriptRecorder : public IFrameRecorder {
 public:
  explicit ScriptRecorder(std::vector<std::string>* calls, bool opens = true)
      : calls_(calls), opens_(opens) {}
  bool open(const String&, Point size, int32_t, int32_t, int32_t) override {
    add("open " + std::to_string(size.x) + "x" + std::to_string(size.y));
    open_ = opens_;
    size_ = size;
    return open_;
  }
  bool isOpened() const override { return open_; }
  Point size() const override { return size_; }
  bool writeFrame(const Image& image) override {
    add("frame " + std::to_string(image(0, 0).r) + " " + std::to_string(image.width()));
    return true;
  }
  bool skipFrames(int64_t count) override {
    add("skip " + std::to_string(count));
    return true;
  }
  void close() override {
    add("close");
    open_ = false;
  }

 private:
  void add(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_->push_back(call);
  }
  std::vector<std::string>* calls_;
  bool opens_;
  bool open_ = false;
  Point size_{0, 0};
  std::mutex mutex_;
};

Image Frame(uint8_t number, uint32_t width = 64) {
  return Image(width, 32, Color(number, 0, 0, 255));
}

TEST(RecordingClock, StampsPresentsOnTheFrameGrid) {
  struct Case {
    const char* name;
    std::vector<double> presents;  // seconds on the present clock
    std::vector<int64_t> frames;
  } cases[] = {
      {"60 Hz with jitter: one frame per present",
       {7.0, 7.0169, 7.0331, 7.0502, 7.0668},
       {0, 1, 2, 3, 4}},
      {"20 Hz: every third frame", {0.0, 0.05, 0.1, 0.15}, {0, 3, 6, 9}},
      {"irregular: late, then two in one frame time",
       {1.0, 1.1, 1.104, 1.2, 1.2085},
       {0, 6, 6, 12, 13}},
      {"a clock that steps back stays at the start", {5.0, 4.9, 5.0084}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClock clock(1, 60);
    std::vector<int64_t> frames;
    for (const double at : c.presents) frames.push_back(clock.frameAt(at));
    EXPECT_EQ(frames, c.frames);
  }
}

// What the recorder is asked for a recording of presents at the given times, ended at `end`:
// frames at 60 Hz are written one per present; slower presents show each frame until the
// next one's time; every present is written, a second one in a frame time at the next; the
// last frame lasts until the end, so the file lasts the time recorded.
TEST(RecordingWriter, RecorderSeesFramesOnTheGridAndTheLastOneUntilTheEnd) {
  struct Case {
    const char* name;
    std::vector<double> presents;
    double end;
    std::vector<std::string> calls;
  } cases[] = {
      {"60 Hz",
       {0.0, 1 / 60.0, 2 / 60.0},
       3 / 60.0,
       {"open 64x32", "frame 0 64", "frame 1 64", "frame 2 64", "close"}},
      {"20 Hz",
       {0.0, 0.05, 0.1},
       0.15,
       {"open 64x32", "frame 0 64", "skip 2", "frame 1 64", "skip 2", "frame 2 64", "skip 1",
        "frame 2 64", "close"}},
      {"two presents in one frame time: the second takes the next one",
       {0.0, 0.004, 1 / 60.0, 3 / 60.0},
       4 / 60.0,
       {"open 64x32", "frame 0 64", "frame 1 64", "frame 2 64", "frame 3 64", "close"}},
      {"a burst of presents runs ahead of the clock, which the next slow one catches up",
       {0.0, 0.001, 0.002, 0.003, 0.1},
       0.1 + 1 / 60.0,
       {"open 64x32", "frame 0 64", "frame 1 64", "frame 2 64", "frame 3 64", "skip 2",
        "frame 4 64", "close"}},
      {"stopped long after the last frame",
       {0.0},
       0.5,
       {"open 64x32", "frame 0 64", "skip 28", "frame 0 64", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    RecordingWriter writer(std::make_unique<ScriptRecorder>(&calls));
    ASSERT_TRUE(writer.start(u"clip.mp4", {64, 32}, 7, 1, 60));
    EXPECT_FALSE(writer.start(u"again.mp4", {64, 32}, 7, 1, 60));
    for (size_t i = 0; i < c.presents.size(); ++i) {
      writer.push(Frame(uint8_t(i)), c.presents[i]);
      // Every frame reaches the writer: none waits behind a full queue.
      writer.waitUntilWritten();
    }
    writer.stop(c.end);
    writer.waitUntilWritten();
    EXPECT_FALSE(writer.isRecording());
    EXPECT_EQ(calls, c.calls);
  }
}

// A recorder whose frames wait for the test: each writeFrame takes one permit.
class GatedRecorder : public ScriptRecorder {
 public:
  using ScriptRecorder::ScriptRecorder;
  bool writeFrame(const Image& image) override {
    {
      std::unique_lock lock(gate_);
      opened_.wait(lock, [this] { return permits_ > 0; });
      --permits_;
    }
    return ScriptRecorder::writeFrame(image);
  }
  void allow(int frames) {
    {
      std::lock_guard lock(gate_);
      permits_ += frames;
    }
    opened_.notify_all();
  }

 private:
  std::mutex gate_;
  std::condition_variable opened_;
  int permits_ = 0;
};

// A writer recording a 64 x 32 clip at 60 frames/s through a gated recorder.
class GatedRecording : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(writer.start(u"clip.mp4", {64, 32}, 7, 1, 60)); }

  std::vector<std::string> calls;
  std::unique_ptr<GatedRecorder> owned = std::make_unique<GatedRecorder>(&calls);
  GatedRecorder* recorder = owned.get();
  RecordingWriter writer{std::move(owned)};
};

// A second of frames waits in the queue while the writer is held up (a busy machine, the first
// recording's media libraries loading); one more present waits for room instead of dropping a
// frame, and every frame reaches the file in order.
TEST_F(GatedRecording, AFullQueueMakesThePresentWaitAndNoFrameIsLost) {
  EXPECT_EQ(writer.capacity(), 60u);
  // The writer takes the first frame and waits in it; the queue, which counts it until it is
  // written, then fills.
  const int frames = 60 + 5;
  std::atomic<int> pushed{0};
  std::thread presents([&] {
    for (int i = 0; i < frames; ++i) {
      writer.push(Frame(uint8_t(i)), i / 60.0);
      ++pushed;
    }
  });
  // 60 queued: the next present waits.
  const auto waitFor = [&](int count) {
    for (int spins = 0; spins < 20000 && pushed < count; ++spins) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pushed.load();
  };
  EXPECT_EQ(waitFor(60), 60);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pushed.load(), 60) << "a present went on past a full queue";
  recorder->allow(frames);
  presents.join();
  writer.stop(frames / 60.0);
  writer.waitUntilWritten();
  std::vector<std::string> expected = {"open 64x32"};
  for (int i = 0; i < frames; ++i) expected.push_back("frame " + std::to_string(i) + " 64");
  expected.push_back("close");
  EXPECT_EQ(calls, expected);
}

// An unchanged screen takes no room in the queue: with the writer held, far more than a queue of
// presents of one picture go through without waiting, and each is written.
TEST_F(GatedRecording, PresentsOfAnUnchangedScreenAreWrittenWithoutTakingTheQueue) {
  const int frames = 3 * 60;
  for (int i = 0; i < frames; ++i) writer.push(Frame(i < frames - 1 ? 7 : 8), i / 60.0);
  recorder->allow(frames);
  writer.stop(frames / 60.0);
  writer.waitUntilWritten();
  std::vector<std::string> expected = {"open 64x32"};
  for (int i = 0; i < frames; ++i) expected.push_back(i < frames - 1 ? "frame 7 64" : "frame 8 64");
  expected.push_back("close");
  EXPECT_EQ(calls, expected);
}

TEST(RecordingWriter, FramesOfAnotherSizeAreScaledAndAFileThatDoesNotOpenEndsTheRecording) {
  std::vector<std::string> calls;
  {
    RecordingWriter writer(std::make_unique<ScriptRecorder>(&calls));
    ASSERT_TRUE(writer.start(u"clip.mp4", {64, 32}, 7, 1, 60));
    writer.push(Frame(9, 128), 0.0);
    // Destroyed while recording: the file is completed.
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"open 64x32", "frame 9 64", "close"}));

  calls.clear();
  RecordingWriter refused(std::make_unique<ScriptRecorder>(&calls, false));
  ASSERT_TRUE(refused.start(u"clip.mp4", {64, 32}, 7, 1, 60));
  // The file is opened with the first frame.
  refused.waitUntilWritten();
  EXPECT_TRUE(calls.empty());
  refused.push(Frame(1), 0.0);
  refused.waitUntilWritten();
  EXPECT_FALSE(refused.isRecording());
  refused.push(Frame(2), 1 / 60.0);
  refused.waitUntilWritten();
  EXPECT_EQ(calls, (std::vector<std::string>{"open 64x32"}));
  // A new recording can start.
  EXPECT_TRUE(refused.start(u"next.mp4", {64, 32}, 7, 1, 60));
}

}  // namespace
}  // namespace qil
