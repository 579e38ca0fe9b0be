// The video player: one file played through a media session of the media layer, its frames
// drawn into a rectangle of the main window, its sound played with it. The media player
// component makes one per opened file. Operations run on the main thread, handleEvent on the
// window thread, the session's callback on the session's thread; the members the window thread
// writes are guarded by the player's lock or atomic. Owned through std::shared_ptr: the window
// thread holds a reference while it handles an event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/IQuillonMF.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class Image;
class VideoDisplay;

namespace os::media {
class VideoSession;
enum class SessionEvent : int32_t;
}  // namespace os::media

// Result codes of the player's operations: 0 is success, a negative value a failure; the values
// are fixed, since callers and the log compare them.
using HResult = int32_t;
namespace PlayerResult {
constexpr HResult kOk = 0;
constexpr HResult kNotImplemented = int32_t(0x80004001u);
constexpr HResult kPointer = int32_t(0x80004003u);
constexpr HResult kFail = int32_t(0x80004005u);
constexpr HResult kUnexpected = int32_t(0x8000FFFFu);
constexpr HResult kOutOfMemory = int32_t(0x8007000Eu);
constexpr HResult kInvalidRequest = int32_t(0xC00D36B2u);
constexpr HResult kAlreadyInitialized = int32_t(0xC00D4650u);
// A file the media layer cannot open.
constexpr HResult kUnsupported = int32_t(0xC00D36C4u);
}  // namespace PlayerResult

enum class CPlayerState : int32_t {
  Closed = 0,
  Ready = 1,
  OpenPending = 2,
  Started = 3,
  Paused = 4,
  Stopped = 5,
  Closing = 6,
};

// The window message the session's events are posted as.
constexpr int32_t kPlayerEventMessage = 0x8001;

class CPlayer {
 public:
  // Posts one event code to the event window; any thread. False when it could not be posted.
  using EventWindow = std::function<bool(int32_t code)>;

  // An event code names the session it came from and the event: the session's tag (unique in
  // the process, never 0) above the low 8 bits, the os::media::SessionEvent in them.
  static uint32_t EventPlayer(int32_t code) { return uint32_t(code) >> 8; }
  static int32_t EventType(int32_t code) { return code & 0xFF; }
  static int32_t EventCode(uint32_t tag, int32_t type) {
    return int32_t((tag << 8) | uint32_t(type));
  }

  // The video is drawn through the graphics component into the main window, so only the
  // window that takes the events is given. kPointer for a null `out`; otherwise `*out`
  // receives a ready player, or stays empty.
  static HResult createInstance(const EventWindow& eventWindow, std::shared_ptr<CPlayer>* out,
                                const MFFunctionTable& functions);
  ~CPlayer();
  CPlayer(const CPlayer&) = delete;
  CPlayer& operator=(const CPlayer&) = delete;

  HResult openURL(const String& path);
  HResult play(const Rect& region);
  HResult pause();
  HResult stop();
  HResult repaint();
  void setVolume(double volume);
  bool getFrame(Image& image);
  double getPosition();
  Point videoSize();
  bool hasVideo() const { return hasVideo_.load(); }
  // Window thread. Events of an older session of this player are dropped.
  HResult handleEvent(int32_t event);
  HResult shutdown();

  // The open session's tag in its event codes; 0 without one.
  uint32_t tag() const { return tag_.load(); }
  CPlayerState state() const { return state_.load(); }
  uint64_t duration() const { return duration_; }
  double volume() const { return volume_; }
  bool hasAudio() const { return hasAudio_.load(); }
  bool muted() const;

 private:
  CPlayer(EventWindow eventWindow, const MFFunctionTable& functions);
  HResult initialize();
  HResult closeSession();
  bool setRegion(const Rect& region);
  // Session thread.
  void invoke(uint32_t tag, os::media::SessionEvent event);
  std::shared_ptr<os::media::VideoSession> session() const;

  MFFunctionTable functions_;
  EventWindow eventWindow_;
  std::atomic<uint32_t> tag_{0};
  bool initialized_ = false;

  mutable std::mutex mutex_;
  std::shared_ptr<os::media::VideoSession> session_;
  std::shared_ptr<VideoDisplay> videoDisplay_;
  Point videoSize_;

  std::atomic<bool> hasVideo_{false};
  std::atomic<bool> hasAudio_{false};
  std::atomic<CPlayerState> state_{CPlayerState::Closed};
  double volume_ = 1.0;
  uint64_t duration_ = 0;

  // Auto-reset: signalled when the session has closed.
  std::mutex closeMutex_;
  std::condition_variable closeEvent_;
  bool closed_ = false;
};

}  // namespace qil
