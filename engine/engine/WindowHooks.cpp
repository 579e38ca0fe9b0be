// What the window tells graphics, the forward renderer and the media player.
#include "engine/WindowHooks.hpp"

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics3d/IForwardRenderer.hpp"
#include "video/IQuillonMediaPlayer.hpp"

namespace qil {

// Builds a set of callbacks that hold no component pointers: each looks its component up when it
// runs and skips the work if there is none.
WindowHooks EngineWindowHooks() {
  WindowHooks hooks;
  hooks.clientResized = [](const Point& clientSize) {
    auto* graphics = QuillonEngine::Find<IQuillonGraphics>();
    // Without graphics there is nothing to resize, which counts as success; only a failed
    // resizeBuffers is logged and returns false.
    if (graphics && !graphics->resizeBuffers(clientSize)) {
      Logger::Write(LogLevel::Error, IQuillonGraphics::kResizeBuffersFailed);
      return false;
    }
    return true;
  };
  hooks.clientSizeSet = [](const Point& clientSize) {
    if (auto* forward = QuillonEngine::Find<IForwardRenderer>()) {
      // A client size of 800 by 600 gives Rect{0, 0, 800, 600}.
      forward->setViewport(Rect{0, 0, clientSize.x, clientSize.y});
    }
  };
  hooks.appEvent = [](int32_t code) {
    if (auto* player = QuillonEngine::Find<IQuillonMediaPlayer>()) player->handleEvent(code);
  };
  return hooks;
}

}  // namespace qil
