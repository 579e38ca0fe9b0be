// The media player component and its video player on clips made here: the extension check,
// the neutral answers without a player, the wait for the video, states, volume and frames, and
// events that belong to a replaced player. A thread of the test stands in for the window
// thread: it hands each posted event to the component.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "image/Image.hpp"
#include "os/media/VideoSession.hpp"
#include "support/CapturingLogger.hpp"
#include "support/PlayerClips.hpp"
#include "video/CMediaPlayer.hpp"
#include "video/CPlayer.hpp"

namespace qil::test {
namespace {

using os::media::SessionEvent;

// Runs CMediaPlayer, and CPlayer directly, on small clips that are made on first use. The player
// posts its events as integer codes into WindowThread, which passes them to the component on a
// second thread, so open can wait on the test thread while the event it needs is handled
// elsewhere. Two tests leave that thread off: one looks at a player before its video display
// exists and then hands over an event itself, the other swaps entries of the media table. The last
// tests replace the player while old events still arrive, and open a file without video.
const std::string& Bands() {
  static const std::string path =
      MakeClip("player-bands.mp4", ClipRecipe{64, 48, 10, 10, true, 0.0});
  return path;
}

// Unlike the other clip this one carries sound, which the volume test needs. The static makes the
// file once and gives later calls the same path.
const std::string& WithSound() {
  static const std::string path =
      MakeClip("player-sound.mp4", ClipRecipe{64, 48, 5, 10, true, 0.5});
  return path;
}

// The posted events, handed to `deliver` on a thread of their own while running.
class WindowThread {
 public:
  // With running false no thread starts: codes are still recorded in posted_, but deliver_ is not
  // called.
  explicit WindowThread(std::function<void(int32_t)> deliver, bool running = true)
      : deliver_(std::move(deliver)) {
    if (running) thread_ = std::thread([this] { run(); });
  }
  // stop may already have run from TearDown; the second call finds no joinable thread and does
  // nothing more.
  ~WindowThread() { stop(); }
  // Returns once no event is being handed on any more.
  void stop() {
    {
      // The flag is set under the mutex so the thread cannot miss it between testing its condition
      // and going to sleep.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // Must not be called from inside deliver_, since the thread would then join itself.
    if (thread_.joinable()) thread_.join();
  }
  // The returned function captures this object, so the WindowThread must outlive whatever posts
  // through it.
  CPlayer::EventWindow window() {
    return [this](int32_t code) {
      std::lock_guard lock(mutex_);
      queue_.push_back(code);
      // queue_ is emptied as codes are delivered, while posted_ keeps them so that a test can
      // inspect or replay them later.
      posted_.push_back(code);
      wake_.notify_all();
      return true;
    };
  }
  std::vector<int32_t> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // Stopping comes before pending work: codes still in the queue are dropped, not delivered.
      if (stop_) return;
      const int32_t code = queue_.front();
      queue_.pop_front();
      // Delivery runs without the lock. The handler may post further events, and with the mutex
      // held that would deadlock; other threads could not post either.
      lock.unlock();
      deliver_(code);
      lock.lock();
    }
  }

  std::function<void(int32_t)> deliver_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int32_t> queue_;
  std::vector<int32_t> posted_;
  bool stop_ = false;
  std::thread thread_;
};

class MediaPlayerTest : public ::testing::Test {
 protected:
  test::LoggerEngine engine;
  // Written by the test thread and read by the delivery thread, hence atomic. The window has to
  // exist before the player, so its callback goes through this pointer, and events are dropped
  // while it is null.
  std::atomic<CMediaPlayer*> target{nullptr};
  WindowThread window{[this](int32_t code) {
    if (CMediaPlayer* to = target.load()) to->handleEvent(code);
  }};
  // Declared after window because it takes its posting function, and therefore destroyed before
  // it.
  CMediaPlayer player{window.window()};

  void SetUp() override {
    target = &player;
    ASSERT_TRUE(player.init());
  }
  // Joins the delivery thread while the player still exists; otherwise handleEvent could run on a
  // destroyed component.
  void TearDown() override { window.stop(); }
  // A component without a player reads as Closed, so tests can poll this without a null check.
  CPlayerState state() { return player.player() ? player.player()->state() : CPlayerState::Closed; }
};

TEST_F(MediaPlayerTest, WithoutAPlayerEveryAnswerIsNeutral) {
  Image frame;
  EXPECT_FALSE(player.play(Rect{0, 0, 64, 48}));
  EXPECT_FALSE(player.playNativeSize());
  player.pause();
  player.stop();
  player.setVolume(0.5);
  player.repaint();
  // An event that arrives with no player present is ignored.
  player.handleEvent(CPlayer::EventCode(1, int32_t(SessionEvent::EndOfPresentation)));
  EXPECT_EQ(player.getVolume(), 1.0);
  EXPECT_EQ(player.getLength(), 0.0);
  EXPECT_EQ(player.getPos(), 0.0);
  EXPECT_EQ(player.getSize(), (Point{0, 0}));
  EXPECT_FALSE(player.hasVideo());
  EXPECT_FALSE(player.hasAudio());
  EXPECT_FALSE(player.getFrame(frame));
  EXPECT_FALSE(player.isPlaying());
  EXPECT_FALSE(player.isActive());
  EXPECT_TRUE(player.update());
}

TEST_F(MediaPlayerTest, OnlyVideoExtensionsInAnyCaseAreOpened) {
  const String refused = u"failed: CMediaPlayer::open() 対応していない拡張子のファイルです。";
  struct Case {
    const char* name;
    bool copyClip;
    bool opens;
    bool leavesPlayer;
  };
  // Only the last extension counts, so clip.mp4.txt is refused. The rows share one component: the
  // refused clip.mkv follows a successful open and still leaves no player, which shows that a
  // refusal also drops the earlier one.
  for (const Case& c : {Case{"clip.MP4", true, true, true}, Case{"clip.Mov", true, true, true},
                        Case{"clip.mkv", true, false, false}, Case{"clip", true, false, false},
                        Case{"clip.mp4.txt", true, false, false},
                        // A name that passes, but no file: the failed player stays, closed.
                        Case{"missing.avi", false, false, true}}) {
    const std::string path = ClipFolder() + "/" + c.name;
    if (c.copyClip) {
      std::filesystem::copy_file(Bands(), path, std::filesystem::copy_options::overwrite_existing);
    }
    // Clears the lines of the previous row, so the comparison below sees only this open.
    engine.logger().clear();
    EXPECT_EQ(player.open(FromUTF8(path)), c.opens) << c.name;
    EXPECT_EQ(player.player() != nullptr, c.leavesPlayer) << c.name;
    // The refusal line is expected exactly where no player is left; missing.avi fails after the
    // extension check and logs nothing.
    const bool extensionRefused = !c.leavesPlayer;
    EXPECT_EQ(engine.logger().texts(),
              extensionRefused ? std::vector<String>{refused} : std::vector<String>{})
        << c.name;
  }
  EXPECT_EQ(state(), CPlayerState::Closed);
}

TEST_F(MediaPlayerTest, OpenWaitsForTheVideoAndGivesItsLengthSizeAndFrame) {
  ASSERT_TRUE(player.open(FromUTF8(Bands())));
  EXPECT_TRUE(player.hasVideo());
  EXPECT_FALSE(player.hasAudio());
  EXPECT_EQ(player.getSize(), (Point{64, 48}));
  EXPECT_NEAR(player.getLength(), 1.0, 0.05);
  // The video is ready, yet the state stays OpenPending until play is called.
  EXPECT_EQ(state(), CPlayerState::OpenPending);
  EXPECT_FALSE(player.isPlaying());
  Image frame;
  ASSERT_TRUE(player.getFrame(frame));
  ASSERT_EQ(frame.width(), 64u);
  ASSERT_EQ(frame.height(), 48u);
  // Red stays on top and blue at the bottom: rows come top first, red and blue unswapped.
  EXPECT_GT(frame(32, 2).r, 220);
  EXPECT_LT(frame(32, 2).b, 40);
  EXPECT_GT(frame(32, 45).b, 220);
  EXPECT_LT(frame(32, 45).r, 40);
  EXPECT_EQ(frame(32, 2).a, 255);
  // The middle row carries a grey level that depends on the frame index, so this shows that frame
  // 0 is available before playback starts.
  EXPECT_NEAR(frame(32, 24).g, FrameGrey(0), 5);
}

TEST_F(MediaPlayerTest, PlayPauseStopAndTheEndFollowThePlayerStates) {
  ASSERT_TRUE(player.open(FromUTF8(Bands())));
  ASSERT_TRUE(player.play(Rect{10, 20, 128, 96}));
  EXPECT_EQ(state(), CPlayerState::Started);
  EXPECT_TRUE(player.isPlaying());
  // Started again: accepted, nothing changes.
  EXPECT_EQ(player.player()->play(Rect{0, 0, 1, 1}), PlayerResult::kOk);
  // The clip plays in real time, so the position is polled until it has moved.
  ASSERT_TRUE(WaitUntil([&] { return player.getPos() > 0.1; }));

  player.pause();
  EXPECT_EQ(state(), CPlayerState::Paused);
  // A paused video still counts as playing, so the frame loop keeps its present suspended.
  EXPECT_TRUE(player.isPlaying());
  EXPECT_TRUE(player.isActive());
  // The component's pause returns nothing, so the refusal of a second pause is read from the inner
  // player.
  EXPECT_EQ(player.player()->pause(), PlayerResult::kInvalidRequest);

  player.stop();
  EXPECT_EQ(state(), CPlayerState::Stopped);
  EXPECT_FALSE(player.isPlaying());
  // An explicit stop rewinds to 0, whereas running to the end, checked below, leaves the position
  // at the clip's length. Both end in Stopped.
  EXPECT_EQ(player.getPos(), 0.0);
  EXPECT_EQ(player.player()->pause(), PlayerResult::kInvalidRequest);
  EXPECT_EQ(player.player()->stop(), PlayerResult::kInvalidRequest);

  ASSERT_TRUE(player.playNativeSize());
  // Nothing calls stop here; the clip runs out by itself.
  ASSERT_TRUE(WaitUntil([&] { return state() == CPlayerState::Stopped; }));
  EXPECT_FALSE(player.isPlaying());
  EXPECT_NEAR(player.getPos(), 1.0, 0.05);
  Image frame;
  ASSERT_TRUE(player.getFrame(frame));
  // The clip has ten frames, so index 9 is the last one, and it stays readable after the end.
  EXPECT_NEAR(frame(32, 24).g, FrameGrey(9), 5);
  // Stopped at the end, play is accepted again.
  ASSERT_TRUE(player.play(Rect{0, 0, 64, 48}));
  EXPECT_EQ(state(), CPlayerState::Started);
}

TEST_F(MediaPlayerTest, VolumeIsClampedMutesAtZeroAndIsKeptWithoutSound) {
  ASSERT_TRUE(player.open(FromUTF8(WithSound())));
  ASSERT_TRUE(player.hasAudio());
  const auto current = player.player();
  struct Step {
    double set;
    double stored;
    bool muted;
  };
  // The steps build on each other: values are clamped to 0..1, zero mutes, and the final 0.5 has
  // to lift the mute left by the step before.
  for (const Step& step : {Step{1.5, 1.0, false}, Step{-1.0, 0.0, true}, Step{0.0, 0.0, true},
                           Step{0.5, 0.5, false}}) {
    player.setVolume(step.set);
    EXPECT_EQ(player.getVolume(), step.stored) << step.set;
    EXPECT_EQ(current->muted(), step.muted) << step.set;
  }
  // A clip without sound has no volume control: the volume stays 1.
  ASSERT_TRUE(player.open(FromUTF8(Bands())));
  player.setVolume(0.25);
  // The 0.5 set on the previous clip is not carried over either.
  EXPECT_EQ(player.getVolume(), 1.0);
}

TEST(VideoPlayer, PlayBeforeTheVideoDisplayArrivesFailsWithTheRegionLines) {
  test::LoggerEngine engine;
  // Events are posted but no window thread hands them back.
  WindowThread window([](int32_t) {}, false);
  std::shared_ptr<CPlayer> player;
  // A null output pointer is refused before the real creation is tried.
  ASSERT_EQ(CPlayer::createInstance(window.window(), nullptr, MFFunctionTable{}),
            PlayerResult::kPointer);
  ASSERT_EQ(CPlayer::createInstance(window.window(), &player, MFFunctionTable{}),
            PlayerResult::kOk);
  EXPECT_EQ(player->getPosition(), 0.0);
  ASSERT_EQ(player->openURL(FromUTF8(Bands())), PlayerResult::kOk);
  EXPECT_EQ(player->state(), CPlayerState::OpenPending);
  // OpenPending is a state play accepts, so the failure comes from the missing video display. The
  // inner setRegion line is logged first, then that of play.
  EXPECT_EQ(player->play(Rect{0, 0, 64, 48}), PlayerResult::kFail);
  EXPECT_EQ(engine.logger().texts(),
            (std::vector<String>{u"CPlayer::setRegion() : !m_pVideoDisplay",
                                 u"CPlayer::play(): failed: setRegion()"}));
  EXPECT_EQ(player->pause(), PlayerResult::kInvalidRequest);
  EXPECT_FALSE(player->hasVideo());
  Image frame;
  EXPECT_FALSE(player->getFrame(frame));
  // The session's first event did reach the event window, tagged with this session.
  ASSERT_TRUE(WaitUntil([&] { return !window.posted().empty(); }));
  // A code packs the tag of its player together with the event type; the two helpers take it
  // apart.
  const int32_t first = window.posted().front();
  EXPECT_EQ(CPlayer::EventPlayer(first), player->tag());
  EXPECT_EQ(SessionEvent(CPlayer::EventType(first)), SessionEvent::TopologyReady);
  // Does by hand what the window thread would do. Handling this event is what brings the video, as
  // the next check shows.
  ASSERT_EQ(player->handleEvent(first), PlayerResult::kOk);
  EXPECT_TRUE(player->hasVideo());

  engine.logger().clear();
  EXPECT_EQ(player->shutdown(), PlayerResult::kOk);
  EXPECT_EQ(player->state(), CPlayerState::Closed);
  // After shutdown the same call is refused because of the state, with a different result and log
  // line than before.
  EXPECT_EQ(player->play(Rect{0, 0, 64, 48}), PlayerResult::kInvalidRequest);
  EXPECT_EQ(engine.logger().texts(),
            (std::vector<String>{u"CPlayer::play(): _state != OpenPending && m_state != Paused "
                                 u"&& m_state != Stopped"}));
  // An event of the closed session changes nothing.
  EXPECT_EQ(player->handleEvent(first), PlayerResult::kOk);
  EXPECT_FALSE(player->hasVideo());
  // A zero code is reported as a bad pointer, while a late event above is accepted and ignored.
  EXPECT_EQ(player->handleEvent(0), PlayerResult::kPointer);
}

// Entries the test puts in the media component's table, with what they were asked.
struct TableCalls {
  // The entries are static functions with no object behind them, so their counters are static too
  // and have to be reset before each use.
  static inline int startups = 0;
  static inline int shutdowns = 0;
  static inline int sources = 0;
  static inline int32_t startupResult = 0;
  static int32_t Startup() {
    ++startups;
    return startupResult;
  }
  static void Shutdown() { ++shutdowns; }
  static bool RefuseSource(const std::string&, std::unique_ptr<os::media::MediaSource>*,
                           std::string* error) {
    ++sources;
    *error = "refused";
    // Leaves the output source untouched and reports failure through the return value and the
    // error text.
    return false;
  }
};

TEST(VideoPlayer, CallsTheMediaTablesEntriesWhereItHasThem) {
  test::LoggerEngine engine;
  WindowThread window([](int32_t) {}, false);
  struct Case {
    const char* name;
    int32_t startupResult;
    bool refuseSource;
    HResult created;
    HResult opened;
  };
  // The rows fail at startup, fail at the source, or set neither failure. In the last row the
  // table has no source entry, and opening still succeeds.
  for (const Case& c :
       {Case{"startup fails", int32_t(0x80004005u), false, PlayerResult::kFail, 0},
        Case{"source refused", 0, true, PlayerResult::kOk, PlayerResult::kUnsupported},
        Case{"empty session slot", 0, false, PlayerResult::kOk, PlayerResult::kOk}}) {
    // The counters outlive a row, so without this the exact counts below would add up over the
    // rows.
    TableCalls::startups = TableCalls::shutdowns = TableCalls::sources = 0;
    TableCalls::startupResult = c.startupResult;
    MFFunctionTable table;
    table.set(MFEntry::MFStartup, &TableCalls::Startup);
    table.set(MFEntry::MFShutdown, &TableCalls::Shutdown);
    if (c.refuseSource) table.set(MFEntry::MFCreateSourceResolver, &TableCalls::RefuseSource);
    std::shared_ptr<CPlayer> player;
    ASSERT_EQ(CPlayer::createInstance(window.window(), &player, table), c.created) << c.name;
    EXPECT_EQ(TableCalls::startups, 1) << c.name;
    if (c.created != PlayerResult::kOk) {
      EXPECT_FALSE(player) << c.name;
      // Startup was called but gave no player, so there is nothing to open or shut down.
      continue;
    }
    EXPECT_EQ(player->openURL(FromUTF8(Bands())), c.opened) << c.name;
    EXPECT_EQ(TableCalls::sources, c.refuseSource ? 1 : 0) << c.name;
    EXPECT_EQ(player->state(),
              c.opened == PlayerResult::kOk ? CPlayerState::OpenPending : CPlayerState::Closed)
        << c.name;
    // Drops the last reference to the player; the shutdown entry must have run exactly once by the
    // next line.
    player.reset();
    EXPECT_EQ(TableCalls::shutdowns, 1) << c.name;
  }
}

TEST_F(MediaPlayerTest, EventsOfAReplacedPlayerAreDropped) {
  ASSERT_TRUE(player.open(FromUTF8(Bands())));
  // Holding the old player keeps it alive after the replacement, so its state can be read and its
  // address cannot be reused by the new one.
  const auto old = player.player();
  const uint32_t oldTag = old->tag();
  ASSERT_TRUE(player.open(FromUTF8(Bands())));
  ASSERT_NE(player.player(), old);
  EXPECT_EQ(old->state(), CPlayerState::Closed);
  // An end event of the old session, arriving late, leaves the new player as it is.
  player.handleEvent(CPlayer::EventCode(oldTag, int32_t(SessionEvent::EndOfPresentation)));
  // Checked again after play below, because an end event wrongly accepted in Started would show
  // there as Stopped.
  EXPECT_EQ(state(), CPlayerState::OpenPending);
  ASSERT_TRUE(player.play(Rect{0, 0, 64, 48}));
  player.handleEvent(CPlayer::EventCode(oldTag, int32_t(SessionEvent::EndOfPresentation)));
  EXPECT_EQ(state(), CPlayerState::Started);
}

TEST_F(MediaPlayerTest, OpeningAgainWhileEventsArriveIsSafe) {
  // The window thread keeps handing on events, the old players' among them, while the main
  // thread replaces the player; the sanitizers watch for a player used after it went.
  std::atomic<bool> done{false};
  // Replays the whole record over and over next to the normal delivery, so events of the current
  // player arrive repeatedly and those of closed players arrive late.
  std::thread stale([&] {
    while (!done) {
      for (int32_t code : window.posted()) player.handleEvent(code);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(player.open(FromUTF8(Bands())));
    EXPECT_TRUE(player.hasVideo());
    EXPECT_TRUE(player.play(Rect{0, 0, 64, 48}));
  }
  // The thread captures locals of this test, so it has to be told to end and joined before they go
  // out of scope.
  done = true;
  stale.join();
  EXPECT_EQ(state(), CPlayerState::Started);
}

TEST_F(MediaPlayerTest, SoundOnlyFileWaitsTheWholeTimeThenOpensWithoutVideo) {
  const std::string path = MakeClip("player-tone.mp4", ClipRecipe{64, 48, 0, 10, false, 0.5});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(player.open(FromUTF8(path)));
  // No video event ever comes, so open uses up its whole wait, at least 2.5 seconds, and still
  // returns true.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_FALSE(player.hasVideo());
  EXPECT_TRUE(player.hasAudio());
  EXPECT_EQ(player.getSize(), (Point{0, 0}));
  EXPECT_NEAR(player.getLength(), 0.5, 0.1);
  // Without a video display it cannot be played.
  EXPECT_FALSE(player.play(Rect{0, 0, 64, 48}));
}

}  // namespace
}  // namespace qil::test
