// The media player component: the extension check, the wait for the video to appear, and the
// neutral answers without a player.
#include "video/CMediaPlayer.hpp"

#include <chrono>
#include <thread>

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "io/FileSystem.hpp"
#include "os/window/Window.hpp"

namespace qil {

namespace {

constexpr auto kVideoPoll = std::chrono::milliseconds(50);
constexpr int kVideoPolls = 50;

bool Playing(const CPlayer& player) {
  const CPlayerState state = player.state();
  return state == CPlayerState::Started || state == CPlayerState::Paused ||
         state == CPlayerState::Closing;
}

}  // namespace

CMediaPlayer::CMediaPlayer() : CMediaPlayer([](int32_t code) { return os::PostAppEvent(code); }) {}

CMediaPlayer::CMediaPlayer(CPlayer::EventWindow eventWindow)
    : eventWindow_(std::move(eventWindow)) {}

CMediaPlayer::~CMediaPlayer() {
  std::shared_ptr<CPlayer> player;
  {
    std::lock_guard lock(mutex_);
    player.swap(player_);
  }
  if (player) player->shutdown();
}

bool CMediaPlayer::init() {
  // The media component's table, handed to each new player; a test engine may have none.
  auto* media = QuillonEngine::Find<IQuillonMF>();
  return !media || media->getFunctions(&functions_);
}

std::shared_ptr<CPlayer> CMediaPlayer::player() const {
  std::lock_guard lock(mutex_);
  return player_;
}

bool CMediaPlayer::open(const String& path) {
  std::shared_ptr<CPlayer> previous;
  {
    std::lock_guard lock(mutex_);
    previous.swap(player_);
  }
  if (previous) {
    previous->shutdown();
    previous.reset();
  }
  const String extension = FileSystem::Extension(path);
  if (extension != u"avi" && extension != u"mp4" && extension != u"wmv" && extension != u"mov") {
    Logger::Write(LogLevel::Fail,
                  u"failed: CMediaPlayer::open() 対応していない拡張子のファイルです。");
    return false;
  }
  std::shared_ptr<CPlayer> player;
  if (CPlayer::createInstance(eventWindow_, &player, functions_) != PlayerResult::kOk) return false;
  {
    std::lock_guard lock(mutex_);
    player_ = player;
  }
  if (player->openURL(path) != PlayerResult::kOk) return false;
  // The window thread gives the player its video display when it handles the session's
  // first event.
  for (int i = 0; i < kVideoPolls && !player->hasVideo(); ++i) {
    std::this_thread::sleep_for(kVideoPoll);
  }
  return true;
}

bool CMediaPlayer::play(const Rect& region) {
  const auto current = player();
  return current && current->play(region) == PlayerResult::kOk;
}

bool CMediaPlayer::playNativeSize() {
  const auto current = player();
  if (!current) return false;
  const Point size = current->videoSize();
  return current->play(Rect{0, 0, size.x, size.y}) == PlayerResult::kOk;
}

void CMediaPlayer::pause() {
  if (const auto current = player()) current->pause();
}

void CMediaPlayer::stop() {
  if (const auto current = player()) current->stop();
}

void CMediaPlayer::setVolume(double volume) {
  if (const auto current = player()) current->setVolume(volume);
}

double CMediaPlayer::getVolume() {
  const auto current = player();
  return current ? current->volume() : 1.0;
}

bool CMediaPlayer::hasVideo() {
  const auto current = player();
  return current && current->hasVideo();
}

bool CMediaPlayer::hasAudio() {
  const auto current = player();
  return current && current->hasAudio();
}

double CMediaPlayer::getLength() {
  const auto current = player();
  return current ? double(current->duration()) / 10'000'000.0 : 0.0;
}

double CMediaPlayer::getPos() {
  const auto current = player();
  return current ? current->getPosition() : 0.0;
}

Point CMediaPlayer::getSize() {
  const auto current = player();
  return current ? current->videoSize() : Point{};
}

bool CMediaPlayer::getFrame(Image& image) {
  const auto current = player();
  return current && current->getFrame(image);
}

bool CMediaPlayer::update() {
  return true;
}

void CMediaPlayer::repaint() {
  if (const auto current = player()) current->repaint();
}

void CMediaPlayer::handleEvent(int32_t event) {
  // The reference keeps the player alive while it handles the event, even if open replaces
  // it meanwhile; an event of any other session is dropped.
  const auto current = player();
  if (!current || CPlayer::EventPlayer(event) != current->tag()) return;
  current->handleEvent(event);
}

bool CMediaPlayer::isPlaying() {
  const auto current = player();
  return current && Playing(*current);
}

bool CMediaPlayer::isActive() {
  return isPlaying();
}

}  // namespace qil
