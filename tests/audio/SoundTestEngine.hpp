// The engines the sound tests start: SoundTouch alone, or SoundTouch and the FAudio sound
// component, nothing else, with a logger that keeps every line. Test code only.
#pragma once

#include <memory>

#include "audio/CSoundTouch.hpp"
#include "audio/CXAudio.hpp"
#include "support/CapturingLogger.hpp"

namespace qil::test {

// A factory of components of type T constructed from (copies of) `args`.
template <class T, class... Args>
ComponentFactory FactoryOf(Args... args) {
  return [=] { return std::unique_ptr<IQuillonComponent>(new T(args...)); };
}

inline ComponentTable SoundTouchTable(ComponentFactory soundTouch = FactoryOf<CSoundTouch>()) {
  ComponentTable t{};
  t[SlotIndex(ComponentSlot::SoundTouch)] = std::move(soundTouch);
  return t;
}

inline ComponentTable SoundTable(ComponentFactory sound = FactoryOf<CXAudio28>()) {
  ComponentTable t = SoundTouchTable();
  t[SlotIndex(ComponentSlot::Sound)] = std::move(sound);
  return t;
}

inline CXAudioBase& SoundOf(qil::test::LoggerEngine& engine) {
  return engine.component<CXAudioBase, IQuillonSound>();
}

// Real time on a busy machine: waits on the sound thread get this long.
constexpr int kSoundWaitMs = 30000;

}  // namespace qil::test
