// The media player component: one CPlayer at a time, replaced by each open. The player pointer
// is guarded by a lock: the window thread takes a reference to the player under it before it
// hands on an event, and an event whose session is not the current player's is dropped.
#pragma once

#include <memory>
#include <mutex>

#include "audio/IQuillonMF.hpp"
#include "video/CPlayer.hpp"
#include "video/IQuillonMediaPlayer.hpp"

namespace qil {

class CMediaPlayer : public IQuillonMediaPlayer {
 public:
  // Events go to the window through os::PostAppEvent.
  CMediaPlayer();
  // Tests: events go to `eventWindow` instead.
  explicit CMediaPlayer(CPlayer::EventWindow eventWindow);
  ~CMediaPlayer() override;

  bool init() override;
  bool open(const String& path) override;
  bool play(const Rect& region) override;
  bool playNativeSize() override;
  void pause() override;
  void stop() override;
  void setVolume(double volume) override;
  double getVolume() override;
  bool hasVideo() override;
  bool hasAudio() override;
  double getLength() override;
  double getPos() override;
  Point getSize() override;
  bool getFrame(Image& image) override;
  bool update() override;
  void repaint() override;
  void handleEvent(int32_t event) override;
  bool isPlaying() override;
  bool isActive() override;

  // The current player; empty without one.
  std::shared_ptr<CPlayer> player() const;

 private:
  CPlayer::EventWindow eventWindow_;
  MFFunctionTable functions_;
  mutable std::mutex mutex_;
  std::shared_ptr<CPlayer> player_;
};

}  // namespace qil
