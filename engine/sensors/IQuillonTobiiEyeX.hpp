// The eye tracker (slot 28): the client library calls the component from its own thread with
// eye positions, gaze points, fixations, the display size, the screen bounds and the user's
// presence; update (main thread, once per frame) copies them into one record for programs.
// The set and push operations are the client thread's; everything else is the main thread's.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "base/Component.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

namespace os {
class EyeXClient;
}

// The client's event records, as its event-parameter functions fill them.
struct EyeXEyePositionData {
  double timestamp = 0;
  int32_t hasLeftEyePosition = 0;
  int32_t hasRightEyePosition = 0;
  double leftEyeX = 0, leftEyeY = 0, leftEyeZ = 0;
  double leftEyeXNormalized = 0, leftEyeYNormalized = 0, leftEyeZNormalized = 0;
  double rightEyeX = 0, rightEyeY = 0, rightEyeZ = 0;
  double rightEyeXNormalized = 0, rightEyeYNormalized = 0, rightEyeZNormalized = 0;
};

struct EyeXGazePointData {
  int32_t gazePointDataMode = 0;
  double timestamp = 0;
  double x = 0, y = 0;
};

struct EyeXFixationData {
  int32_t fixationDataMode = 0;
  int32_t eventType = 0;
  double timestamp = 0;
  double x = 0, y = 0;
};

// What a state answer carries: its result code and, when it has a state bag, the values
// the bag could give.
struct EyeXStateBag {
  int32_t result = 0;
  bool hasBag = false;
  std::optional<std::pair<double, double>> displaySize;   // "eyeTracking.displaySize"
  std::optional<std::pair<double, double>> screenBounds;  // "eyeTracking.screenBounds"
  std::optional<int32_t> userPresence;                    // "userPresence"
};

// An event's readable behaviours: kind 2 eye positions, 1 gaze point, 6 fixation.
struct EyeXEvent {
  std::optional<EyeXEyePositionData> eyePositions;
  std::optional<EyeXGazePointData> gazePoint;
  std::optional<EyeXFixationData> fixation;
};

struct EyeXData {
  double leftEyeX = 0, leftEyeY = 0, leftEyeZ = 0;
  double leftEyeXNormalized = 0, leftEyeYNormalized = 0, leftEyeZNormalized = 0;
  double rightEyeX = 0, rightEyeY = 0, rightEyeZ = 0;
  double rightEyeXNormalized = 0, rightEyeYNormalized = 0, rightEyeZNormalized = 0;
  Point gazePoint;
  Point fixationPoint;
  Vec2 gazePointClient;
  Vec2 fixationPointClient;
  Vec2 displaySize;
  Point screenBounds;
  bool userPresent = false;
};

class IQuillonTobiiEyeX : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::TobiiEyeX;
  virtual bool init() = 0;
  virtual bool connect() = 0;
  virtual void disconnect() = 0;
  // Always true.
  virtual bool update() = 0;
  virtual uint64_t getContext() = 0;
  // The client's function table; null while the library is not loaded.
  virtual os::EyeXClient* getApi() = 0;
  virtual void setUserPresence(bool present) = 0;
  virtual void setDisplaySize(double width, double height) = 0;
  virtual void setScreenBounds(double width, double height) = 0;
  virtual void pushEyePositions(const EyeXEyePositionData& data) = 0;
  virtual void pushGazePoint(const EyeXGazePointData& data) = 0;
  virtual void pushFixation(const EyeXFixationData& data) = 0;
  virtual bool isAvailable() = 0;
  virtual bool hasNewData() = 0;
  virtual bool getData(EyeXData& data) = 0;
};

}  // namespace qil
