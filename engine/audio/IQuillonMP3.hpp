// The MP3 component (slot 12): decodes MP3 data from an engine reader into a 16-bit stereo clip
// through libmpg123, loaded at run time. Without the library it stays unavailable and every
// decode gives the empty clip. Caller's thread, no lock.
#pragma once

#include "audio/Wave.hpp"
#include "base/Component.hpp"

namespace qil {

class IReader;

class IQuillonMP3 : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::MP3;
  // Loads the library; a missing library or entry point leaves the component unavailable. The
  // answer is isAvailable(); start-up does not use it.
  virtual bool init() = 0;
  virtual bool isAvailable() const = 0;
  // The whole stream at its own rate; the empty clip (no frames, 44100 Hz) on any failure.
  virtual Wave decode(IReader& reader) = 0;
};

}  // namespace qil
