// The sensor runtimes as the sensor components see them: the first-generation depth-camera
// runtime (sensor count, sensor by index and the sensor object's calls), the second-generation
// runtime (default sensor, readers, coordinate mapper) and the eye-tracker client (the context
// set-up, the connection and the shut-down). Each call returns the runtime's result code:
// negative is a failure for the depth cameras, 2 is success for the eye-tracker client.
// The loaders report what a library load gives: the library missing, or loaded with some
// entry point missing (a null runtime), or loaded with every entry point.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qil::os {

// ---- First generation ----

inline constexpr int kNuiSkeletonCount = 6;
inline constexpr int kNuiJointCount = 20;

struct NuiSkeletonData {
  int32_t trackingState = 0;  // 0 not tracked, 1 position only, 2 tracked
  uint32_t trackingId = 0;
  float position[4] = {};
  float joints[kNuiJointCount][4] = {};
  int32_t jointStates[kNuiJointCount] = {};
};

struct NuiSkeletonFrame {
  NuiSkeletonData skeletons[kNuiSkeletonCount];
};

// Events are the runtime's manual-reset events: made unsignalled, signalled by the runtime.
class NuiSensor {
 public:
  virtual ~NuiSensor() = default;
  virtual int32_t initialize(uint32_t flags) = 0;
  virtual void shutdown() = 0;
  virtual uint64_t createEvent() = 0;
  virtual void resetEvent(uint64_t event) = 0;
  // Tested with a zero wait.
  virtual bool isSignalled(uint64_t event) = 0;
  virtual void closeEvent(uint64_t event) = 0;
  virtual int32_t imageStreamOpen(int32_t imageType, int32_t resolution, uint32_t frameFlags,
                                  uint32_t frameLimit, uint64_t event, uint64_t& stream) = 0;
  virtual int32_t imageStreamSetImageFrameFlags(uint64_t stream, uint32_t flags) = 0;
  // The next frame's bytes, as locking its texture gives them.
  virtual int32_t imageStreamGetNextFrame(uint64_t stream, uint32_t waitMs,
                                          std::vector<uint8_t>& bytes) = 0;
  virtual int32_t imageStreamReleaseFrame(uint64_t stream) = 0;
  virtual int32_t skeletonTrackingEnable(uint64_t event, uint32_t flags) = 0;
  virtual int32_t skeletonGetNextFrame(uint32_t waitMs, NuiSkeletonFrame& frame) = 0;
  // Default smoothing.
  virtual int32_t transformSmooth(NuiSkeletonFrame& frame) = 0;
  virtual int32_t skeletonSetTrackedSkeletons(const uint32_t (&ids)[2]) = 0;
  virtual int32_t cameraElevationGetAngle(int32_t& degrees) = 0;
  virtual int32_t cameraElevationSetAngle(int32_t degrees) = 0;
  // x, y, z, w in g.
  virtual int32_t accelerometerGetCurrentReading(float (&reading)[4]) = 0;
};

// The two entry points.
class NuiRuntime {
 public:
  virtual ~NuiRuntime() = default;
  virtual int32_t getSensorCount(int32_t& count) = 0;
  virtual int32_t createSensorByIndex(int32_t index, std::shared_ptr<NuiSensor>& sensor) = 0;
};

struct NuiLibrary {
  bool loaded = false;
  std::shared_ptr<NuiRuntime> runtime;  // null when an entry point is missing
};

// ---- Second generation ----

enum class KinectV2Reader : int32_t { Color, Depth, BodyIndex, Body, Infrared, AudioBeam };

inline constexpr int kKinectV2BodyCount = 6;
inline constexpr int kKinectV2JointCount = 25;

struct KinectV2Frame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;   // colour (converted to RGBA) and body index
  std::vector<uint16_t> words;  // depth (mm) and infrared
};

struct KinectV2RuntimeJoint {
  float x = 0, y = 0, z = 0;
  int32_t trackingState = 0;
};

struct KinectV2BodyObject {
  bool tracked = false;
  bool jointsReadable = true;
  KinectV2RuntimeJoint joints[kKinectV2JointCount];
  int32_t handLeftState = 0;
  int32_t handRightState = 0;
  int32_t handLeftConfidence = 0;  // 1 high
  int32_t handRightConfidence = 0;
  float leanX = 0, leanY = 0;
};

class KinectV2Sensor {
 public:
  virtual ~KinectV2Sensor() = default;
  virtual int32_t open() = 0;
  virtual void close() = 0;
  virtual int32_t getIsAvailable(bool& available) = 0;
  // The source and a reader of it.
  virtual int32_t openReader(KinectV2Reader reader) = 0;
  virtual int32_t openCoordinateMapper() = 0;
  virtual int32_t setPaused(KinectV2Reader reader, bool paused) = 0;
  // The latest frame of a colour, depth, body index or infrared reader; a failure also when
  // there is none.
  virtual int32_t acquireLatestFrame(KinectV2Reader reader, KinectV2Frame& frame) = 0;
  // The body frame's refresh of the six body objects (an empty slot: no object).
  virtual int32_t refreshBodies(std::array<std::optional<KinectV2BodyObject>, 6>& bodies) = 0;
  virtual int32_t mapCameraToColor(float x, float y, float z, float& u, float& v) = 0;
  virtual int32_t mapCameraToDepth(float x, float y, float z, float& u, float& v) = 0;
  // Beam frame 0, sub-frame 0 of the latest list: angle and its confidence.
  virtual int32_t acquireAudioBeam(float& angle, float& confidence) = 0;
};

class KinectV2Runtime {
 public:
  virtual ~KinectV2Runtime() = default;
  virtual int32_t getDefaultKinectSensor(std::shared_ptr<KinectV2Sensor>& sensor) = 0;
};

struct KinectV2Library {
  bool loaded = false;
  std::shared_ptr<KinectV2Runtime> runtime;  // null when the entry point is missing
};

// ---- Eye tracker ----

inline constexpr int32_t kEyeXOk = 2;

// The client's functions as the component uses them; the handlers it registers call the
// component's set and push operations from the client's thread.
class EyeXClient {
 public:
  virtual ~EyeXClient() = default;
  virtual int32_t initializeEyeX() = 0;
  virtual int32_t createContext(uint64_t& context) = 0;
  // The global interactor snapshot with an eye-position behaviour (kind 2) and gaze-point and
  // fixation behaviours (data mode 2); the interactor and behaviours released afterwards.
  virtual int32_t createGlobalInteractorSnapshot(uint64_t context, const char* id,
                                                 uint64_t& snapshot) = 0;
  virtual int32_t registerConnectionStateChangedHandler(uint64_t context) = 0;
  virtual int32_t registerEventHandler(uint64_t context) = 0;
  virtual int32_t registerStateChangedHandler(uint64_t context, const char* path) = 0;
  virtual int32_t commitSnapshotAsync(uint64_t snapshot) = 0;
  // Asks for the state at `path`; the answer goes to the registered state handler.
  virtual int32_t getStateAsync(uint64_t context, const char* path) = 0;
  virtual int32_t enableConnection(uint64_t context) = 0;
  virtual int32_t disableConnection(uint64_t context) = 0;
  virtual int32_t releaseObject(uint64_t& object) = 0;
  virtual int32_t shutdownContext(uint64_t context, uint32_t timeoutMs, bool force) = 0;
  virtual int32_t releaseContext(uint64_t& context) = 0;
  virtual int32_t uninitializeEyeX() = 0;
};

struct EyeXLibrary {
  bool loaded = false;
  std::shared_ptr<EyeXClient> client;  // null when one of the functions is missing
};

// The libraries of this machine. The first generation's runtime is libfreenect, opened at run
// time ("libfreenect.so.0.5"): it reports the library missing when it is not there, when it
// cannot start or when no device is connected; its sensor serves colour and depth streams, the
// tilt and the accelerometer, and refuses skeletons, the player index and near range. Linux has
// none of the other two, which report themselves missing.
NuiLibrary LoadNuiLibrary();
KinectV2Library LoadKinectV2Library();
EyeXLibrary LoadEyeXLibrary(const char* path);

}  // namespace qil::os
