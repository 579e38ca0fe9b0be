// The engines the sound tests start: SoundTouch alone, or SoundTouch and the FAudio sound
// component, nothing else, with a logger that keeps every line. Test code only.
#pragma once

#include <memory>

#include "audio/CSoundTouch.hpp"
#include "audio/CXAudio.hpp"
#include "support/CapturingLogger.hpp"

namespace qil::test {

inline ComponentTable SoundTouchTable() {
  ComponentTable t{};
  t[SlotIndex(ComponentSlot::SoundTouch)] = [] { return MakeComponent<CSoundTouch>(); };
  return t;
}

inline ComponentTable SoundTable() {
  ComponentTable t = SoundTouchTable();
  t[SlotIndex(ComponentSlot::Sound)] = [] { return MakeComponent<CXAudio28>(); };
  return t;
}

inline CXAudioBase& SoundOf(qil::test::LoggerEngine& engine) {
  return *static_cast<CXAudioBase*>(engine.engine().get<IQuillonSound>());
}

// Real time on a busy machine: waits on the sound thread get this long.
constexpr int kSoundWaitMs = 30000;

}  // namespace qil::test
