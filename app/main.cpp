// Stavelark's process entry: the engine takes the process over and calls Main on its main
// thread.
#include "core/Entry.hpp"
#include "core/System.hpp"
#include "platform/Window.hpp"

int main(int argc, char** argv) { return qil::EngineMain(argc, argv); }

// Until the editor's own Main is part of the build: the editor's window and the frame loop.
void Main() {
  qil::Window::Resize({768, 480});
  qil::Window::SetStyle(qil::WindowType::Sizeable);
  while (qil::System::Update()) {
  }
}
