// The editor's Main: the application object over the process-wide objects, the 768 by 480
// sizeable window, and the frame loop until the engine ends it.
#include <memory>

#include "LkEditorApp.hpp"
#include "LkEditorObjects.hpp"
#include "core/System.hpp"
#include "engine/Entry.hpp"
#include "platform/Window.hpp"

void Main() {
  using namespace qil;
  auto app = std::make_unique<LkEditorApp>(EditorSettings(), EditorScore(), EditorPitchTable());
  app->init();
  Window::Resize({768, 480});
  Window::SetStyle(WindowType::Sizeable);
  while (System::Update()) {
    app->update();
    app->draw();
  }
}
