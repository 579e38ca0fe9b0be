// The screen recording's writer: frames stamped on the frame grid from the present clock, as
// the recorder sees them on the writer thread (written, or shown longer).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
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
// next one's time; a second present in one frame time is left out; the last frame lasts until
// the end, so the file lasts the time recorded.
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
      {"two presents in one frame time",
       {0.0, 0.004, 1 / 60.0},
       2 / 60.0,
       {"open 64x32", "frame 0 64", "frame 2 64", "close"}},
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
