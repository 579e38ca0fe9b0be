// A program on the real engine that plays a clip through the media player component into the
// rectangle (40, 30, 128, 96) of its 320 x 240 window once the window has drawn 5 frames. It
// prints "open <ok> <has video> <width>
// <height>" and "play <ok>", pauses once the clip has played 0.3 s, has the engine save a PNG
// screenshot to QIL_VIDEO_PROBE_SHOT while paused, prints "shot" and "active <0|1>" while
// paused, stops, prints "active <0|1>" after the stop, and ends. QIL_VIDEO_PROBE_CLIP names
// the clip.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/QuillonEngine.hpp"
#include "core/System.hpp"
#include "engine/DefaultComponents.hpp"
#include "engine/Entry.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "platform/Window.hpp"
#include "video/IQuillonMediaPlayer.hpp"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void ProbeMain() {
  qil::Window::Resize({320, 240});
  auto* player = qil::QuillonEngine::Find<qil::IQuillonMediaPlayer>();
  const char* clip = std::getenv("QIL_VIDEO_PROBE_CLIP");
  const char* shot = std::getenv("QIL_VIDEO_PROBE_SHOT");
  if (!player || !clip || !shot) {
    Say("no player or no clip");
    return;
  }
  // The window is up and drawing before the clip starts.
  for (int i = 0; i < 5; ++i) {
    if (!qil::System::Update()) return;
  }
  const bool opened = player->open(qil::FromUTF8(clip));
  const qil::Point size = player->getSize();
  Say("open " + std::to_string(opened) + " " + std::to_string(player->hasVideo()) + " " +
      std::to_string(size.x) + " " + std::to_string(size.y));
  Say("play " + std::to_string(player->play(qil::Rect{40, 30, 128, 96})));
  int frame = 0;
  int pausedAt = -1;
  while (qil::System::Update()) {
    ++frame;
    if (pausedAt < 0) {
      if (player->getPos() > 0.3) {
        player->pause();
        pausedAt = frame;
      } else if (frame > 3000) {
        Say("no progress");
        return;
      }
    } else if (frame == pausedAt + 3) {
      qil::ScreenCapture::RequestScreenshot(qil::FromUTF8(shot));
    } else if (frame == pausedAt + 10) {
      Say("shot");
      Say("active " + std::to_string(player->isActive()));
      player->stop();
      Say("active " + std::to_string(player->isActive()));
    } else if (frame == pausedAt + 15) {
      Say("end");
      return;
    }
  }
}

}  // namespace

void Main() {
  ProbeMain();
}

int main(int argc, char** argv) {
  return qil::RunEngine(argc, argv, qil::DefaultComponentTable(), &ProbeMain);
}
