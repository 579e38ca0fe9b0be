// Drop acceptance on SDL: the file events of a drop are switched off or on.
#include <SDL.h>  // SDL_EventState

#include "os/clipboard/Drops.hpp"

namespace qil::os {

void AcceptFileDrops(bool accept) {
  SDL_EventState(SDL_DROPFILE, accept ? SDL_ENABLE : SDL_DISABLE);
}

}  // namespace qil::os
