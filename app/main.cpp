// Stavelark's process entry: the engine takes the process over and calls Main (LkMain.cpp) on
// its main thread.
#include "engine/Entry.hpp"

int main(int argc, char** argv) {
  return qil::EngineMain(argc, argv);
}
