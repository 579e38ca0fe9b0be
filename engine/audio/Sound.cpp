// The sound handle's calls into the sound component.
#include "audio/Sound.hpp"

#include "base/QuillonEngine.hpp"

namespace qil {

const Wave& Sound::getWave() const {
  static const Wave kEmpty;
  IQuillonSound* sound = QuillonEngine::Find<IQuillonSound>();
  return sound ? sound->getWave(id()) : kEmpty;
}

uint64_t Sound::getStreamPos() const {
  IQuillonSound* sound = QuillonEngine::Find<IQuillonSound>();
  return sound ? sound->getStreamPos(id()) : 0;
}

}  // namespace qil
