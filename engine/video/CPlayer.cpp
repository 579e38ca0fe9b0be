// The video player on the media layer's playback session: the session's events are posted to
// the window tagged with their session and handled back on the window thread.
#include "video/CPlayer.hpp"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>

#include "base/Logger.hpp"
#include "image/Image.hpp"
#include "os/media/VideoSession.hpp"
#include "video/VideoDisplay.hpp"

namespace qil {

namespace {

using os::media::SessionEvent;

// Longest time closeSession waits for the session's Closed event. When it runs out, the close
// carries on and shuts the session down anyway.
constexpr auto kCloseWait = std::chrono::milliseconds(5000);

// The table's start and stop entries: 0 on success.
using StartupFunction = int32_t (*)();
using ShutdownFunction = void (*)();

// Tags keep to 23 bits, so the code that EventCode builds by shifting them up 8 bits stays
// non-negative. Zero is skipped because it stands for "no session": after 0x7FFFFF the next sum is
// 0x800000, which masks to 0, so the loop runs again and gives 1.
uint32_t NewSessionTag() {
  static std::atomic<uint32_t> last{0};
  for (;;) {
    const uint32_t tag = (last.fetch_add(1) + 1) & 0x7FFFFFu;
    if (tag != 0) return tag;
  }
}

}  // namespace

CPlayer::CPlayer(EventWindow eventWindow, const MFFunctionTable& functions)
    : functions_(functions), eventWindow_(std::move(eventWindow)) {}

// A second shutdown after an explicit one does nothing: there is no session left to close and
// initialized_ is already false.
CPlayer::~CPlayer() {
  shutdown();
}

HResult CPlayer::createInstance(const EventWindow& eventWindow, std::shared_ptr<CPlayer>* out,
                                const MFFunctionTable& functions) {
  if (!out) return PlayerResult::kPointer;
  std::shared_ptr<CPlayer> player;
  try {
    player.reset(new CPlayer(eventWindow, functions));
  } catch (const std::bad_alloc&) {
    return PlayerResult::kOutOfMemory;
  }
  const HResult result = player->initialize();
  // The player dropped here runs shutdown from its destructor, but initialized_ is still false
  // after a failed start, so the layer is not stopped without having been started.
  if (result != PlayerResult::kOk) return result;
  *out = std::move(player);
  return PlayerResult::kOk;
}

HResult CPlayer::initialize() {
  if (initialized_) return PlayerResult::kAlreadyInitialized;
  if (auto startup = functions_.get<StartupFunction>(MFEntry::MFStartup)) {
    if (const int32_t result = startup(); result != 0) return result;
  }
  initialized_ = true;
  return PlayerResult::kOk;
}

// Callers use the copy without holding mutex_, and it keeps the session alive even if closeSession
// resets the member meanwhile.
std::shared_ptr<os::media::VideoSession> CPlayer::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

// Closes any earlier session first, then goes from Ready to OpenPending, from which play may
// start. A failure leaves the state at Closed, which play refuses.
HResult CPlayer::openURL(const String& path) {
  closeSession();
  state_ = CPlayerState::Ready;
  // Through the media component's table; an empty slot means the layer's own function.
  auto createSource =
      functions_.get<decltype(&os::media::CreateMediaSource)>(MFEntry::MFCreateSourceResolver);
  if (!createSource) createSource = &os::media::CreateMediaSource;
  auto createSession =
      functions_.get<decltype(&os::media::CreateMediaSession)>(MFEntry::MFCreateMediaSession);
  if (!createSession) createSession = &os::media::CreateMediaSession;
  std::string error;
  std::unique_ptr<os::media::MediaSource> source;
  if (!createSource(NarrowPath(path), &source, &error)) {
    state_ = CPlayerState::Closed;
    return PlayerResult::kUnsupported;
  }
  // In units of 1/10,000,000 second, the divisor CMediaPlayer::getLength uses: 25,000,000 is 2.5
  // seconds.
  duration_ = uint64_t(source->duration());
  {
    // Held until the session is stored, so the window thread never sees the new tag without
    // its session.
    std::lock_guard lock(mutex_);
    const uint32_t tag = NewSessionTag();
    // Set before the session is made, since its thread may raise events at once and invoke drops
    // those whose tag is not the current one. The callback captures its tag by value, so a late
    // event still names the session it came from.
    tag_ = tag;
    if (!createSession(
            std::move(source), [this, tag](SessionEvent event) { invoke(tag, event); },
            &session_)) {
      tag_ = 0;
      state_ = CPlayerState::Closed;
      return PlayerResult::kOutOfMemory;
    }
  }
  state_ = CPlayerState::OpenPending;
  return PlayerResult::kOk;
}

// Runs without mutex_, which openURL holds while it creates the session.
void CPlayer::invoke(uint32_t tag, SessionEvent event) {
  // Signalled before the stale check below: closeSession has by then set the tag to 0 and the
  // state to Closing, so checking first would drop the event and make every close wait out
  // kCloseWait.
  if (event == SessionEvent::Closed) {
    std::lock_guard lock(closeMutex_);
    closed_ = true;
    closeEvent_.notify_all();
  }
  if (state_ == CPlayerState::Closing || tag != tag_.load()) return;
  // For example, tag 5 with event value 3 is posted as 0x503, and EventPlayer and EventType take
  // it apart again.
  if (eventWindow_) eventWindow_(EventCode(tag, int32_t(event)));
}

HResult CPlayer::handleEvent(int32_t event) {
  if (event == 0) return PlayerResult::kPointer;
  std::lock_guard lock(mutex_);
  // Checked again under the lock, because the session may have been closed or replaced between the
  // post and this call. A stale event counts as handled.
  if (EventPlayer(event) != tag_.load() || !session_) return PlayerResult::kOk;
  switch (SessionEvent(EventType(event))) {
    case SessionEvent::TopologyReady:
      videoDisplay_ = session_->hasVideo() ? std::make_shared<VideoDisplay>(session_) : nullptr;
      videoSize_ = videoDisplay_ ? videoDisplay_->nativeVideoSize() : Point{};
      hasAudio_ = session_->hasAudio();
      // Stored after the size and the audio flag: CMediaPlayer::open polls hasVideo from another
      // thread and may use the others as soon as it turns true.
      hasVideo_ = videoDisplay_ != nullptr;
      return PlayerResult::kOk;
    case SessionEvent::EndOfPresentation:
      state_ = CPlayerState::Stopped;
      return PlayerResult::kOk;
    case SessionEvent::Error:
      // The session has stopped on a read or decode failure; so does the player, or it would
      // count as playing for ever.
      state_ = CPlayerState::Stopped;
      return PlayerResult::kFail;
    default:
      return PlayerResult::kOk;
  }
}

bool CPlayer::setRegion(const Rect& region) {
  std::shared_ptr<VideoDisplay> display;
  {
    std::lock_guard lock(mutex_);
    display = videoDisplay_;
  }
  // There is no display until handleEvent has handled TopologyReady, so a play before that fails
  // here.
  if (!display) {
    Logger::Write(LogLevel::Fail, u"CPlayer::setRegion() : !m_pVideoDisplay");
    return false;
  }
  return display->setVideoPosition(region);
}

HResult CPlayer::play(const Rect& region) {
  const CPlayerState state = state_;
  // Success without touching the display: a region passed while the video is playing is not taken
  // over.
  if (state == CPlayerState::Started) return PlayerResult::kOk;
  if (state != CPlayerState::OpenPending && state != CPlayerState::Paused &&
      state != CPlayerState::Stopped) {
    Logger::Write(LogLevel::Fail,
                  u"CPlayer::play(): _state != OpenPending && m_state != Paused && m_state != "
                  u"Stopped");
    return PlayerResult::kInvalidRequest;
  }
  const auto current = session();
  if (!current) {
    Logger::Write(LogLevel::Fail, u"CPlayer::play(): m_pSession == NULL || m_pSource == NULL");
    return PlayerResult::kUnexpected;
  }
  // Placed before the start, so a refused region leaves the session and the state as they were.
  if (!setRegion(region)) {
    Logger::Write(LogLevel::Fail, u"CPlayer::play(): failed: setRegion()");
    return PlayerResult::kFail;
  }
  if (!current->start()) return PlayerResult::kFail;
  state_ = CPlayerState::Started;
  return PlayerResult::kOk;
}

HResult CPlayer::pause() {
  if (state_ != CPlayerState::Started) return PlayerResult::kInvalidRequest;
  const auto current = session();
  if (!current) return PlayerResult::kUnexpected;
  if (!current->pause()) return PlayerResult::kFail;
  state_ = CPlayerState::Paused;
  return PlayerResult::kOk;
}

HResult CPlayer::stop() {
  const CPlayerState state = state_;
  if (state != CPlayerState::Started && state != CPlayerState::Paused) {
    return PlayerResult::kInvalidRequest;
  }
  const auto current = session();
  if (!current) return PlayerResult::kUnexpected;
  if (!current->stop()) return PlayerResult::kFail;
  state_ = CPlayerState::Stopped;
  return PlayerResult::kOk;
}

HResult CPlayer::repaint() {
  std::shared_ptr<VideoDisplay> display;
  {
    std::lock_guard lock(mutex_);
    display = videoDisplay_;
  }
  if (!display) return PlayerResult::kOk;
  return display->repaintVideo() ? PlayerResult::kOk : PlayerResult::kFail;
}

// Has no effect until TopologyReady has reported audio; a volume set earlier is not remembered.
void CPlayer::setVolume(double volume) {
  if (!hasAudio_) return;
  const auto current = session();
  if (!current) return;
  volume = std::clamp(volume, 0.0, 1.0);
  // Mute changes only when the volume reaches or leaves zero, so the old volume_ must be compared
  // before it is overwritten: 0.5 to 0 mutes, 0 to 0.3 unmutes, 0.5 to 0.3 does neither. A
  // negative argument has already been clamped to 0.
  if (volume_ != 0.0 && volume == 0.0) {
    current->setMute(true);
  } else if (volume_ == 0.0 && volume != 0.0) {
    current->setMute(false);
  }
  volume_ = volume;
  current->setVolume(float(volume));
}

bool CPlayer::muted() const {
  const auto current = session();
  return current && current->muted();
}

bool CPlayer::getFrame(Image& image) {
  std::shared_ptr<VideoDisplay> display;
  {
    std::lock_guard lock(mutex_);
    display = videoDisplay_;
  }
  return display && display->currentImage(image);
}

double CPlayer::getPosition() {
  const auto current = session();
  if (!current) return 0.0;
  return double(current->position()) / double(os::media::kTimeUnitsPerSecond);
}

Point CPlayer::videoSize() {
  std::lock_guard lock(mutex_);
  return videoSize_;
}

HResult CPlayer::closeSession() {
  std::shared_ptr<os::media::VideoSession> closing;
  {
    std::lock_guard lock(mutex_);
    // From here on the session's events are stale.
    tag_ = 0;
    videoDisplay_.reset();
    hasVideo_ = false;
    hasAudio_ = false;
    closing = session_;
  }
  // Makes a repeated close harmless; the state stays as it is.
  if (!closing) return PlayerResult::kOk;
  state_ = CPlayerState::Closing;
  {
    // The lock is held from the reset of closed_ until wait_for releases it, so a Closed event
    // raised during close() blocks in invoke and cannot be missed. For the same reason close()
    // must not raise that event on the calling thread.
    std::unique_lock lock(closeMutex_);
    closed_ = false;
    closing->close();
    // The predicate ignores spurious wake-ups. The result is not looked at, since shutdown follows
    // either way.
    closeEvent_.wait_for(lock, kCloseWait, [&] { return closed_; });
    closed_ = false;
  }
  closing->shutdown();
  {
    std::lock_guard lock(mutex_);
    session_.reset();
  }
  state_ = CPlayerState::Closed;
  return PlayerResult::kOk;
}

// The session is closed before the layer beneath it is stopped. initialized_ pairs each successful
// start with one stop, however often this is called.
HResult CPlayer::shutdown() {
  const HResult result = closeSession();
  if (initialized_) {
    if (auto shutdownLayer = functions_.get<ShutdownFunction>(MFEntry::MFShutdown)) shutdownLayer();
  }
  initialized_ = false;
  return result;
}

}  // namespace qil
