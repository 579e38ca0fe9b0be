// Stavelark's process entry: the engine takes the process over and calls Main on its main
// thread.
#include "core/Entry.hpp"
#include "core/System.hpp"

int main(int argc, char** argv) {
  return qil::EngineMain(argc, argv);
}

// Until the editor's own Main is part of the build: the frame loop alone.
void Main() {
  while (qil::System::Update()) {
  }
}
