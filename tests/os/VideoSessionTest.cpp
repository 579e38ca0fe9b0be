// The media layer's playback: clips made here are opened from a file and from memory, their
// length, size and frames checked, and a session played, paused, stopped, moved and closed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "support/PlayerClips.hpp"

extern "C" {
#include <libavformat/avformat.h>
}
#include "os/media/VideoSession.hpp"

namespace qil::test {
namespace {

using os::media::AudioBlock;
using os::media::kTimeUnitsPerSecond;
using os::media::MediaSource;
using os::media::SessionEvent;
using os::media::VideoFrame;
using os::media::VideoSession;

// Makes small clips once per process, on first use, and drives MediaSource and VideoSession with
// them. The source tests pull decoded items with next() until End and compare pixels, times and
// samples with what the clips were made from. The session tests hand a source to a session, gather
// its events in an EventLog, and poll or wait under a time limit because events and frames may
// arrive after the call that caused them. The log has to outlive the session, since the session's
// handler writes into it.
const std::string& BandClip() {
  static const std::string path = MakeClip("bands.mp4", ClipRecipe{64, 48, 20, 10, true, 0.0});
  return path;
}

const std::string& SoundClip() {
  // Ten frames at ten a second make one second of picture, as long as the 1.0 second of sound.
  static const std::string path = MakeClip("sound.mp4", ClipRecipe{64, 48, 10, 10, true, 1.0});
  return path;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
  // vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Pixel {
  int r, g, b;
};
Pixel At(const VideoFrame& frame, int x, int y) {
  // Rows are packed without padding, four bytes a pixel: in a 64-wide frame the pixel at x 2, y 1
  // starts at byte (64 + 2) * 4 = 264. The caller must keep x and y inside the frame.
  const uint8_t* p = &frame.rgba[(size_t(y) * frame.width + x) * 4];
  return {p[0], p[1], p[2]};
}

// Red on top, the frame's grey in the middle, blue at the bottom.
void ExpectBands(const VideoFrame& frame, int index) {
  // Guards the pixel reads below against a short buffer. A failed ASSERT leaves only this helper,
  // so the calling test goes on.
  ASSERT_EQ(frame.rgba.size(), size_t(frame.width) * frame.height * 4);
  const int x = frame.width / 2;
  // In a 48-row clip these samples come from rows 4, 24 and 44. The checks use limits instead of
  // exact values because colours shift a little in encoding and decoding.
  const Pixel top = At(frame, x, 4);
  const Pixel middle = At(frame, x, frame.height / 2);
  const Pixel bottom = At(frame, x, frame.height - 4);
  EXPECT_GT(top.r, 220);
  EXPECT_LT(top.b, 40);
  EXPECT_GT(bottom.b, 220);
  EXPECT_LT(bottom.r, 40);
  EXPECT_NEAR(middle.g, FrameGrey(index), 5) << "frame " << index;
}

// The index whose grey is nearest the middle band's.
int FrameIndex(const VideoFrame& frame) {
  const int grey = At(frame, frame.width / 2, frame.height / 2).g;
  int best = 0;
  // Looks at the 20 greys of the band clip, so the answer is always 0 to 19, even for a picture
  // that belongs to no frame. On a tie the lower index stays, as the comparison is strict.
  for (int i = 1; i < 20; ++i) {
    if (std::abs(FrameGrey(i) - grey) < std::abs(FrameGrey(best) - grey)) best = i;
  }
  return best;
}

TEST(MediaSource, OpensAClipWithItsLengthSizeAndEveryFrameInOrder) {
  std::string error;
  auto source = MediaSource::OpenFile(BandClip(), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_TRUE(source->hasVideo());
  EXPECT_FALSE(source->hasAudio());
  EXPECT_EQ(source->width(), 64);
  EXPECT_EQ(source->height(), 48);
  // 20 frames at ten a second last 2.0 seconds; the tolerance is one and a half frames.
  EXPECT_NEAR(double(source->duration()) / kTimeUnitsPerSecond, 2.0, 0.15);
  VideoFrame frame;
  AudioBlock sound;
  int count = 0;
  // Starts below zero so that a first frame at time 0 passes the strictly-later check.
  int64_t lastTime = -1;
  for (;;) {
    const MediaSource::Item item = source->next(frame, sound);
    if (item == MediaSource::Item::End) break;
    // The clip has no sound, so anything but Video before the End is a failure and leaves the test
    // at once.
    ASSERT_EQ(item, MediaSource::Item::Video);
    ExpectBands(frame, count);
    EXPECT_GT(frame.time, lastTime);
    // Frame 7 is due at 0.7 seconds, give or take 10 ms. A dropped or doubled frame would put the
    // count out of step with the times and fail here.
    EXPECT_NEAR(double(frame.time) / kTimeUnitsPerSecond, count * 0.1, 0.01);
    lastTime = frame.time;
    ++count;
  }
  EXPECT_EQ(count, 20);
}

TEST(MediaSource, SeekDecodesOnFromTheKeyFrameBeforeTheTarget) {
  auto source = MediaSource::OpenFile(BandClip(), nullptr);
  ASSERT_TRUE(source);
  // 1.2 seconds, the time of frame 12. Multiplying first matters: 12 / 10 alone is 1 in integers
  // and would seek to frame 10.
  ASSERT_TRUE(source->seek(kTimeUnitsPerSecond * 12 / 10));
  VideoFrame frame;
  AudioBlock sound;
  ASSERT_EQ(source->next(frame, sound), MediaSource::Item::Video);
  // A key frame at least every fifth frame: decoding goes on from one at most 5 frames back.
  EXPECT_LE(FrameIndex(frame), 12);
  EXPECT_GE(FrameIndex(frame), 7);
}

TEST(MediaSource, SoundComesOutAsStereoAtTheStreamRate) {
  auto source = MediaSource::OpenFile(SoundClip(), nullptr);
  ASSERT_TRUE(source);
  ASSERT_TRUE(source->hasAudio());
  EXPECT_EQ(source->audioRate(), 44100);
  VideoFrame frame;
  AudioBlock sound;
  int64_t samples = 0;
  int peak = 0;
  // The clip holds pictures too, so video items are skipped while the sound is added up.
  for (MediaSource::Item item; (item = source->next(frame, sound)) != MediaSource::Item::End;) {
    if (item != MediaSource::Item::Audio) continue;
    EXPECT_EQ(sound.rate, 44100);
    // Left and right samples alternate in one array, so an odd size would mean a torn pair.
    ASSERT_EQ(sound.samples.size() % 2, 0u);
    // Counts pairs, not single values: one second is 44100 pairs, or 88200 array entries.
    samples += int64_t(sound.samples.size() / 2);
    for (int16_t s : sound.samples) peak = std::max(peak, std::abs(int(s)));
  }
  EXPECT_NEAR(double(samples) / 44100.0, 1.0, 0.1);
  // The tone was written at half of full scale.
  EXPECT_NEAR(peak, 16384, 2500);
}

TEST(MediaSource, MemoryHoldsTheSameClipAsTheFile) {
  // Declared before the source and so destroyed after it. The test therefore holds whether or not
  // the source keeps its own copy of the bytes.
  const std::vector<uint8_t> bytes = Bytes(BandClip());
  std::string error;
  auto source = MediaSource::OpenMemory(bytes.data(), bytes.size(), &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->width(), 64);
  VideoFrame frame;
  AudioBlock sound;
  ASSERT_EQ(source->next(frame, sound), MediaSource::Item::Video);
  ExpectBands(frame, 0);
}

TEST(MediaSource, InputThatIsNoClipIsRefusedWithAReason) {
  const std::vector<uint8_t> clip = Bytes(BandClip());
  const std::vector<uint8_t> half(clip.begin(), clip.begin() + clip.size() / 2);
  const std::vector<uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'c', 'l', 'i', 'p'};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The empty case may pass a null pointer together with size 0, which OpenMemory has to take as a
  // refusal or an empty clip.
  for (const Case& c : {Case{"empty", {}}, Case{"text", text}, Case{"first half", half}}) {
    std::string error;
    auto source = MediaSource::OpenMemory(c.bytes.data(), c.bytes.size(), &error);
    if (source) {
      // A cut clip may still open; what it holds decodes and then ends.
      VideoFrame frame;
      AudioBlock sound;
      // The whole clip has 20 frames, so the bound of 100 is reached only by a source that never
      // reports an end.
      int items = 0;
      while (source->next(frame, sound) == MediaSource::Item::Video && items < 100) ++items;
      EXPECT_LT(items, 100) << c.name;
    } else {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
  std::string error;
  EXPECT_FALSE(MediaSource::OpenFile(ClipFolder() + "/missing.mp4", &error));
  EXPECT_FALSE(error.empty());
}

// What FFmpeg's own file access makes of a file: whether it finds a video stream in it.
bool FFmpegFindsVideo(const std::string& path) {
  AVFormatContext* format = nullptr;
  // On failure avformat_open_input frees the context itself, so the early return leaves nothing to
  // close.
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  // Kept in a variable because the context must be closed on both outcomes before returning.
  const bool found = avformat_find_stream_info(format, nullptr) >= 0 &&
                     av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
  avformat_close_input(&format);
  return found;
}

// Each list is first shown to work through FFmpeg's own file access. The refusals after that are
// then known to come from MediaSource and not from a badly written list or an absent clip.
TEST(MediaSource, PlaylistsAndListsAreRefusedThoughTheyNameARealClipBesideThem) {
  const std::string folder = ClipFolder() + "/lists";
  std::filesystem::create_directories(folder);
  // The copy sits beside the lists under the name they use. Overwriting lets the test run again in
  // a folder left from an earlier run.
  std::filesystem::copy_file(BandClip(), folder + "/secret-video.ts",
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"hls.mp4",
       "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
       "#EXTINF:2.0,\nsecret-video.ts\n#EXT-X-ENDLIST\n"},
      {"list.mp4", "ffconcat version 1.0\nfile 'secret-video.ts'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anything opens the file.
    std::ofstream(path, std::ios::binary) << c.text;
    // Opened as FFmpeg opens files, the list plays the clip it names.
    EXPECT_TRUE(FFmpegFindsVideo(path));
    std::string error;
    EXPECT_EQ(MediaSource::OpenFile(path, &error), nullptr);
    EXPECT_NE(error.find("playlist or a list of files"), std::string::npos) << error;
    const std::vector<uint8_t> bytes = Bytes(path);
    // Cleared so that the message from OpenFile cannot satisfy the check on OpenMemory.
    error.clear();
    EXPECT_EQ(MediaSource::OpenMemory(bytes.data(), bytes.size(), &error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  // Only plain local files: no protocol, no folder, no device.
  for (const std::string& path :
       {"file:" + BandClip(), std::string("pipe:0"), folder, std::string("/dev/zero")}) {
    std::string error;
    EXPECT_EQ(MediaSource::OpenFile(path, &error), nullptr) << path;
    EXPECT_FALSE(error.empty()) << path;
  }
}

// Records a session's events and lets a test wait for them.
class EventLog {
 public:
  // The returned function holds a plain pointer to this log, so the tests declare the log before
  // the session and it is destroyed after it.
  VideoSession::EventHandler handler() {
    return [this](SessionEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  // Waits until `event` has come `count` times.
  bool waitFor(SessionEvent event, int count = 1) {
    // The count covers the whole log, so an event that came before the call is found without
    // waiting. A second Started therefore needs a count of 2. Running out of time returns false.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPlayerWait, [&] {
      return std::count(events_.begin(), events_.end(), event) >= count;
    });
  }
  std::vector<SessionEvent> events() {
    // Returns a copy made under the lock, which stays fixed while the session adds more events.
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SessionEvent> events_;
};

TEST(VideoSession, ShowsTheFirstFrameWhenReadyAndPlaysToTheEnd) {
  EventLog log;
  VideoSession session(MediaSource::OpenFile(BandClip(), nullptr), log.handler());
  ASSERT_TRUE(log.waitFor(SessionEvent::TopologyReady));
  VideoFrame frame;
  // The picture is there before start() is called, and the clock has not moved.
  ASSERT_TRUE(session.currentFrame(frame));
  ExpectBands(frame, 0);
  EXPECT_EQ(session.position(), 0);

  ASSERT_TRUE(session.start());
  // Half a second is a quarter of the clip, so this sees the clock running before the end is
  // awaited.
  ASSERT_TRUE(WaitUntil([&] { return session.position() > kTimeUnitsPerSecond / 2; }));
  ASSERT_TRUE(log.waitFor(SessionEvent::EndOfPresentation));
  EXPECT_EQ(session.position(), session.duration());
  ASSERT_TRUE(session.currentFrame(frame));
  EXPECT_EQ(FrameIndex(frame), 19);
  // Compares the whole log, so an extra, absent or swapped event fails. It has to come before the
  // second start, which adds another Started.
  EXPECT_EQ(log.events(),
            (std::vector<SessionEvent>{SessionEvent::TopologyReady, SessionEvent::Started,
                                       SessionEvent::EndOfPresentation}));

  // After the end, start plays again from the beginning.
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(log.waitFor(SessionEvent::Started, 2));
  EXPECT_LT(session.position(), session.duration());
  session.close();
  ASSERT_TRUE(log.waitFor(SessionEvent::Closed));
  EXPECT_FALSE(session.start());
}

TEST(VideoSession, PauseHoldsThePositionAndStopRewindsToTheFirstFrame) {
  EventLog log;
  VideoSession session(MediaSource::OpenFile(BandClip(), nullptr), log.handler());
  ASSERT_TRUE(log.waitFor(SessionEvent::TopologyReady));
  // Nothing is playing yet, so there is nothing to pause and the call answers false.
  EXPECT_FALSE(session.pause());
  ASSERT_TRUE(session.start());
  // Waiting for a few frames makes sure that the clock has left zero before the pause.
  ASSERT_TRUE(WaitUntil([&] { return session.frameSerial() >= 3; }));
  ASSERT_TRUE(session.pause());
  // Read before the Paused event is awaited: the clock must already stand still when pause()
  // returns.
  const int64_t paused = session.position();
  EXPECT_GT(paused, 0);
  ASSERT_TRUE(log.waitFor(SessionEvent::Paused));
  // However long it stays paused, the clock stands still.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(session.position(), paused);

  ASSERT_TRUE(session.stop());
  // The position is zero as soon as stop() returns, but the first frame may be decoded later,
  // which is why the picture below is polled for.
  EXPECT_EQ(session.position(), 0);
  ASSERT_TRUE(log.waitFor(SessionEvent::Stopped));
  VideoFrame frame;
  ASSERT_TRUE(WaitUntil([&] { return session.currentFrame(frame) && FrameIndex(frame) == 0; }));
}

TEST(VideoSession, StartAtAPositionShowsTheFrameOfThatTime) {
  EventLog log;
  VideoSession session(MediaSource::OpenFile(BandClip(), nullptr), log.handler());
  ASSERT_TRUE(log.waitFor(SessionEvent::TopologyReady));
  ASSERT_TRUE(session.start(kTimeUnitsPerSecond * 15 / 10));
  ASSERT_TRUE(session.pause());
  // Time may pass between start and pause, so 1.2 to 1.8 seconds are accepted.
  EXPECT_NEAR(double(session.position()) / kTimeUnitsPerSecond, 1.5, 0.3);
  VideoFrame frame;
  // Frame 15 belongs to 1.5 seconds; up to two more may have been shown before the pause. The
  // frame can also arrive after pause() returned, so it is polled for.
  ASSERT_TRUE(WaitUntil([&] {
    return session.currentFrame(frame) && FrameIndex(frame) >= 15 && FrameIndex(frame) <= 17;
  })) << FrameIndex(frame);
}

TEST(VideoSession, VolumeIsClampedAndMuteKeepsIt) {
  EventLog log;
  VideoSession session(MediaSource::OpenFile(SoundClip(), nullptr), log.handler());
  ASSERT_TRUE(session.hasAudio());
  // 1.0, 0.0 and 0.25 are exact in a float, so plain equality works below.
  session.setVolume(1.5f);
  EXPECT_EQ(session.volume(), 1.0f);
  session.setVolume(-1.0f);
  EXPECT_EQ(session.volume(), 0.0f);
  session.setVolume(0.25f);
  session.setMute(true);
  EXPECT_TRUE(session.muted());
  EXPECT_EQ(session.volume(), 0.25f);
  // Sound and pictures together still reach the end.
  ASSERT_TRUE(session.start());
  ASSERT_TRUE(log.waitFor(SessionEvent::EndOfPresentation));
}

TEST(VideoSession, ClosedIsTheLastEventAndNothingStartsAfterIt) {
  EventLog log;
  auto session =
      std::make_unique<VideoSession>(MediaSource::OpenFile(BandClip(), nullptr), log.handler());
  ASSERT_TRUE(session->start());
  session->close();
  ASSERT_TRUE(log.waitFor(SessionEvent::Closed));
  EXPECT_FALSE(session->start());
  EXPECT_FALSE(session->stop());
  session.reset();
  // Taken after the session is destroyed, so the checks also cover events sent by its destructor:
  // close() followed by destruction must give one Closed, with nothing behind it.
  const auto events = log.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), SessionEvent::Closed);
  EXPECT_EQ(std::count(events.begin(), events.end(), SessionEvent::Closed), 1);
}

}  // namespace
}  // namespace qil::test
