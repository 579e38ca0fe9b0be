// The entry of the real executable: every real component, and the application's Main.
#include "engine/DefaultComponents.hpp"
#include "engine/Entry.hpp"

namespace qil {

int EngineMain(int argc, char** argv) {
  return RunEngine(argc, argv, DefaultComponentTable(), &::Main);
}

}  // namespace qil
