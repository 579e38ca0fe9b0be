// The value types of the sound component's interface: loop settings, states, the loop region,
// volume pairs and the 3D listener and emitter records. Plain values, any thread.
#pragma once

#include <cstdint>

#include "text/Optional.hpp"

namespace qil {

// How a sound loops. With both seconds given they win over the frame numbers.
struct SoundLoop {
  int64_t beginSample = 0;
  int64_t endSample = 0;
  Optional<double> beginSeconds;
  Optional<double> endSeconds;
  bool enabled = false;
};

enum class SoundState : int32_t {
  Playing = 0,
  FadingIn = 1,
  Paused = 2,
  FadingToPause = 3,
  Stopped = 4,
  FadingToStop = 5,
};

enum class SoundPhase : int32_t {
  Entering = 0,  // a request was just taken
  Fading = 1,    // a fade-out runs
  Settled = 2,   // the request's action is done
  Ended = 3,     // a playing sound's stream reached the end of the clip
};

struct SoundLoopRange {
  int64_t begin = 0;
  int64_t end = 0;
};

struct SoundVolume {
  double left = 1.0;
  double right = 1.0;
};

struct SoundSpeedRange {
  double min = 1.0 / 1024.0;
  double max = 1.0;
};

struct SoundListener {
  double positionX = 0, positionY = 0, positionZ = 0;
  double velocityX = 0, velocityY = 0, velocityZ = 0;
};

struct SoundEmitter {
  double positionX = 0, positionY = 0, positionZ = 0;
  double velocityX = 0, velocityY = 0, velocityZ = 0;
  double reserved = 0;  // not read by the 3D operations
  double curveDistanceScaler = 1.0;
  double dopplerScaler = 1.0;
};

}  // namespace qil
