// The first-generation depth camera: streams, skeletons, tilt and accelerometer on its runtime.
#include "sensors/CKinectV1.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/Logger.hpp"
#include "sensors/SensorPlanes.hpp"

namespace qil {

namespace {

// Drives one depth sensor through a runtime that is loaded on demand. The calls go in order:
// init() obtains the runtime, start() connects and opens the streams its flags ask for, and
// update() then polls the sensor and copies what it finds into member planes and body slots. The
// image and body getters read those copies, while tilt and accelerometer ask the sensor directly.
// stop() drops the streams and planes but keeps the sensor, so a later start() can reuse it. A
// negative result from the runtime is a failure throughout.
constexpr uint32_t kColorBits = 0x7;
constexpr uint32_t kDepthBits = 0x38;
constexpr uint32_t kRuntimeColor = 0x2;
constexpr uint32_t kRuntimeDepthAndIndex = 0x1;
constexpr uint32_t kRuntimeSkeleton = 0x8;
constexpr uint32_t kRuntimeDepth = 0x20;
constexpr int32_t kImageTypeDepthAndIndex = 0;
constexpr int32_t kImageTypeColor = 1;
constexpr int32_t kImageTypeDepth = 4;
constexpr uint32_t kNearModeFrameFlag = 0x20000;
constexpr uint32_t kSkeletonNear = 0x8;
constexpr uint32_t kSkeletonSeated = 0x4;
constexpr uint16_t kFarLimit = 32007;

// Ties the code given to the runtime to the pixel size used for the planes; the two must agree, or
// frames would not fit the buffers.
struct Resolution {
  int32_t code;
  uint32_t width, height;
};

// The highest bit of the three in `flags >> shift` wins.
Resolution ResolutionOf(KinectV1StartFlags flags, int shift) {
  // Colour uses bits 0 to 2 (shift 0) and depth bits 3 to 5 (shift 3). Depth flags of 0x10 shifted
  // by 3 give 2, so 320 by 240. Callers ask only when one of the three bits is set, so the
  // fallthrough stands for the lowest bit.
  const uint32_t bits = (flags >> shift) & 0x7;
  if (bits & 0x4) return {2, 640, 480};
  if (bits & 0x2) return {1, 320, 240};
  return {0, 80, 60};
}

}  // namespace

CKinectV1::CKinectV1() : CKinectV1(&os::LoadNuiLibrary) {}

// The loader is only stored here and runs in init(), so constructing the object loads nothing.
CKinectV1::CKinectV1(Loader loader) : loader_(std::move(loader)) {}

// stop() needs the sensor to shut it down and close its events, so the sensor is released only
// afterwards.
CKinectV1::~CKinectV1() {
  stop();
  sensor_.reset();
}

// An empty loader counts as a library that did not load. The runtime is stored only on success;
// without it isAvailable() and connect() simply return false.
bool CKinectV1::init() {
  const os::NuiLibrary library = loader_ ? loader_() : os::NuiLibrary{};
  if (!library.loaded) {
    Logger::Write(LogLevel::Info, u"Kinect v1 は使用できません。");
    return false;
  }
  if (!library.runtime) {
    Logger::Write(
        LogLevel::Fail,
        u"Kinect v1: NuiGetSensorCount と NuiCreateSensorByIndex のロードに失敗しました。");
    Logger::Write(LogLevel::Info, u"Kinect v1 は使用できません。");
    return false;
  }
  runtime_ = library.runtime;
  Logger::Write(LogLevel::Info, u"Kinect v1 を使用できます。");
  return true;
}

// Asks the runtime on each call rather than remembering an answer, and does not need a connected
// sensor.
bool CKinectV1::isAvailable() {
  if (!runtime_) return false;
  int32_t count = 0;
  if (runtime_->getSensorCount(count) < 0) return false;
  return count != 0;
}

// Takes the sensor at index 0 and does nothing if one is already held. The local pointer is moved
// into the member only after both the result and the pointer have been checked.
bool CKinectV1::connect() {
  if (sensor_) return true;
  if (!runtime_) return false;
  std::shared_ptr<os::NuiSensor> sensor;
  if (runtime_->createSensorByIndex(0, sensor) < 0 || !sensor) return false;
  sensor_ = std::move(sensor);
  Logger::Write(LogLevel::Info, u"Kinect v1 に接続しました。");
  return true;
}

// Ends any running session before the flags are checked, so a refused combination also leaves the
// camera stopped. On a later failure started_ stays false and update() does nothing; whatever was
// already opened is torn down by the next stop(), which start() and the destructor both call.
bool CKinectV1::start(KinectV1StartFlags flags) {
  if (!connect()) return false;
  stop();
  const bool color = (flags & kColorBits) != 0;
  const bool depth = (flags & kDepthBits) != 0;
  const bool bodyIndex = (flags & KinectV1Start::BodyIndex) != 0;
  const bool bodies = (flags & KinectV1Start::Bodies) != 0;
  const bool nearMode = (flags & KinectV1Start::NearMode) != 0;
  const bool seated = (flags & KinectV1Start::Seated) != 0;
  if (bodies && !depth) {
    Logger::Write(LogLevel::Fail, u"Body を取得するには Depth を有効にしてください。");
    return false;
  }
  if (bodyIndex && !depth) {
    Logger::Write(LogLevel::Fail, u"BodyIndex を取得するには Depth を有効にしてください。");
    return false;
  }
  // The body index lives in the low bits of a depth-with-index stream, and the skeleton
  // tracker needs the player index too: either asks for that stream, both at initialisation
  // and when the depth stream is opened.
  const bool withIndex = bodyIndex || bodies;
  uint32_t runtimeFlags = 0;
  if (color) runtimeFlags |= kRuntimeColor;
  if (bodies) runtimeFlags |= kRuntimeSkeleton;
  // Colour, depth and bodies together give 0x2 | 0x8 | 0x1 = 0xB; depth alone gives 0x20.
  if (depth) runtimeFlags |= withIndex ? kRuntimeDepthAndIndex : kRuntimeDepth;
  if (sensor_->initialize(runtimeFlags) < 0) {
    Logger::Write(LogLevel::Fail, u"Kinect v1 の初期化に失敗しました。");
    return false;
  }
  colorEvent_ = sensor_->createEvent();
  depthEvent_ = sensor_->createEvent();
  skeletonEvent_ = sensor_->createEvent();
  // Set before any stream is opened, so that stop() also closes the events after a start that
  // failed halfway.
  eventsMade_ = true;
  if (color) {
    const Resolution res = ResolutionOf(flags, 0);
    if (sensor_->imageStreamOpen(kImageTypeColor, res.code, 0, 2, colorEvent_, colorStream_) < 0) {
      Logger::Write(LogLevel::Fail, u"Kinect v1 Color の初期化に失敗");
      return false;
    }
    // Opaque black until the first frame arrives; updateColor() never copies more than this size.
    colorImage_.resize(res.width, res.height, Color{0, 0, 0, 255});
  }
  if (depth) {
    const Resolution res = ResolutionOf(flags, 3);
    const int32_t type = withIndex ? kImageTypeDepthAndIndex : kImageTypeDepth;
    if (sensor_->imageStreamOpen(type, res.code, 0, 2, depthEvent_, depthStream_) < 0) {
      Logger::Write(LogLevel::Fail, u"Kinect v1 Depth の初期化に失敗");
      return false;
    }
    // A runtime that cannot give the near range fails the depth stream, which is not what was
    // asked for without it.
    if (nearMode && sensor_->imageStreamSetImageFrameFlags(depthStream_, kNearModeFrameFlag) < 0) {
      Logger::Write(LogLevel::Fail, u"Kinect v1 Depth の初期化に失敗");
      return false;
    }
    const int64_t count = int64_t{res.width} * res.height;
    // The depth buffer must match the opened resolution, because updateDepth() limits its copy by
    // the buffer's size.
    if (count != depthWidth_ * depthHeight_) depthData_.assign(static_cast<size_t>(count), 0);
    depthWidth_ = res.width;
    depthHeight_ = res.height;
    // The separate index plane exists only when it was asked for, even though bodies alone also
    // open the stream with the index.
    if (bodyIndex) {
      if (count != bodyIndexWidth_ * bodyIndexHeight_) {
        bodyIndexData_.assign(static_cast<size_t>(count), 0);
      }
      bodyIndexWidth_ = res.width;
      bodyIndexHeight_ = res.height;
    }
  }
  if (bodies) {
    // Near mode applies to the tracker as well as the depth stream; seated matters only here. Both
    // together give 0x8 | 0x4 = 0xC.
    const uint32_t trackingFlags = (nearMode ? kSkeletonNear : 0) | (seated ? kSkeletonSeated : 0);
    if (sensor_->skeletonTrackingEnable(skeletonEvent_, trackingFlags) < 0) {
      Logger::Write(LogLevel::Fail, u"fail: NuiSkeletonTrackingEnable");
      return false;
    }
  }
  Logger::Write(LogLevel::Info, u"Kinect を初期化しました。");
  // Set last, because update(), tilt and accelerometer use the sensor without a null check once
  // this is true.
  started_ = true;
  flags_ = flags;
  return true;
}

// May be called at any time, even twice or before a sensor is connected. The events are closed
// only after the shutdown, since the open streams and the tracker were given their handles.
void CKinectV1::stop() {
  if (eventsMade_ && sensor_) {
    sensor_->resetEvent(colorEvent_);
    sensor_->resetEvent(depthEvent_);
    sensor_->resetEvent(skeletonEvent_);
  }
  if (sensor_) sensor_->shutdown();
  if (eventsMade_ && sensor_) {
    sensor_->closeEvent(colorEvent_);
    sensor_->closeEvent(depthEvent_);
    sensor_->closeEvent(skeletonEvent_);
  }
  eventsMade_ = false;
  colorEvent_ = depthEvent_ = skeletonEvent_ = 0;
  colorStream_ = depthStream_ = 0;
  colorImage_ = Image();
  depthImage_ = Image();
  bodyIndexImage_ = Image();
  depthData_.clear();
  bodyIndexData_.clear();
  depthWidth_ = depthHeight_ = bodyIndexWidth_ = bodyIndexHeight_ = 0;
  bodies_ = {};
  flags_ = 0;
  started_ = false;
}

// Depth comes before bodies, so both belong to the same call. The three steps are independent: a
// failure in one does not stop the next.
void CKinectV1::update() {
  if (!started_) return;
  updateColor();
  updateDepth();
  updateBodies();
}

void CKinectV1::updateColor() {
  // The flag is tested first, so a stream that was not opened is never asked about. Without a
  // signal the previous picture stays.
  if ((flags_ & kColorBits) == 0 || !sensor_->isSignalled(colorEvent_)) return;
  std::vector<uint8_t> bytes;
  if (sensor_->imageStreamGetNextFrame(colorStream_, 0, bytes) < 0) {
    Logger::Write(LogLevel::Fail, u"Fail GetNextFrame RGB");
    return;
  }
  const size_t pixels = size_t{colorImage_.width()} * colorImage_.height();
  // Four bytes per pixel, limited by the smaller side, so a short frame leaves the rest of the
  // image as it was.
  std::memcpy(colorImage_.data(), bytes.data(), std::min(bytes.size(), pixels * 4));
  if (sensor_->imageStreamReleaseFrame(colorStream_) < 0) {
    Logger::Write(LogLevel::Fail, u"Fail NuiImageStreamReleaseFrame");
    return;
  }
  Color* pixel = colorImage_.data();
  for (size_t i = 0; i < pixels; ++i) {
    // The frame has red and blue the other way round from Color, and its fourth byte is not used
    // as alpha.
    std::swap(pixel[i].r, pixel[i].b);
    pixel[i].a = 255;
  }
  newColor_ = true;
}

void CKinectV1::updateDepth() {
  if ((flags_ & kDepthBits) == 0 || !sensor_->isSignalled(depthEvent_)) return;
  std::vector<uint8_t> bytes;
  if (sensor_->imageStreamGetNextFrame(depthStream_, 0, bytes) < 0) {
    Logger::Write(LogLevel::Fail, u"Fail GetNextFrame Depth");
    return;
  }
  // Each depth pixel is two bytes, hence the doubled element count.
  std::memcpy(depthData_.data(), bytes.data(), std::min(bytes.size(), depthData_.size() * 2));
  if (sensor_->imageStreamReleaseFrame(depthStream_) < 0) {
    Logger::Write(LogLevel::Fail, u"Fail NuiImageStreamReleaseFrame");
    return;
  }
  newDepth_ = true;
  if (flags_ & KinectV1Start::BodyIndex) {
    const size_t count = std::min(bodyIndexData_.size(), depthData_.size());
    // The low three bits hold the index and the upper thirteen the depth: 2000 with index 3 is
    // stored as 2000 * 8 + 3 = 16003, and 16003 & 7 gives back 3.
    for (size_t i = 0; i < count; ++i) bodyIndexData_[i] = static_cast<uint8_t>(depthData_[i] & 7);
    newBodyIndex_ = true;
  }
  // Bodies are marked new by the arrival of a depth frame; updateBodies() refills them later in
  // the same update.
  if (flags_ & KinectV1Start::Bodies) newBodies_ = true;
}

// A pinhole projection whose focal length, 285.63 pixels at 320 by 240, scales with the image. At
// 640 by 480 the point (0.5, 0.5, 2) lands at x = 320 + 0.5 * 2 * 285.63 / 2 = 462.8 and y = 240 -
// 142.8 = 97.2; y is subtracted because image rows run downwards. A depth of about zero or less
// returns (0, 0) instead of dividing by it.
Vec2 CKinectV1::DepthImagePoint(float x, float y, float z, int32_t width, int32_t height) {
  if (z <= 1.1920929e-7f) return Vec2{0, 0};
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float px = w / 2.0f + x * (w / 320.0f) * 285.63f / z;
  const float py = h / 2.0f - y * (h / 240.0f) * 285.63f / z;
  return Vec2{px, py};
}

Vec2 CKinectV1::depthPointOf(float x, float y, float z) const {
  const uint32_t w = depthImage_.width();
  const uint32_t h = depthImage_.height();
  if ((w == 80 && h == 60) || (w == 320 && h == 240)) {
    return DepthImagePoint(x, y, z, static_cast<int32_t>(w), static_cast<int32_t>(h));
  }
  return DepthImagePoint(x, y, z, 640, 480);
}

void CKinectV1::updateBodies() {
  if ((flags_ & KinectV1Start::Bodies) == 0) return;
  // Cleared first, so every early return below leaves both slots empty rather than holding old
  // bodies.
  bodies_ = {};
  if (sensor_->skeletonGetNextFrame(0, skeletonFrame_) < 0) return;
  bool anyTracked = false;
  for (const os::NuiSkeletonData& skeleton : skeletonFrame_.skeletons) {
    if (skeleton.trackingState == 1 || skeleton.trackingState == 2) anyTracked = true;
  }
  if (!anyTracked) return;
  if (sensor_->transformSmooth(skeletonFrame_) < 0) return;

  // The two nearest by their depth value at 320 × 240; the far limit keeps both places.
  uint16_t nearest[2] = {kFarLimit, kFarLimit};
  // Tells a filled place from an empty one, whose id is also 0.
  bool taken[2] = {false, false};
  chosenIds_[0] = chosenIds_[1] = 0;
  for (const os::NuiSkeletonData& skeleton : skeletonFrame_.skeletons) {
    if (skeleton.trackingState == 0) continue;
    const float z = skeleton.position[2];
    // Millimetres times 8 matches the layout of a depth pixel with its index bits zero: 2 m
    // becomes 16000. At 4 m the value is 32000, still under the far limit; at 4.01 m it is 32080
    // and the skeleton is not chosen.
    const uint16_t value =
        z <= 1.1920929e-7f
            ? 0
            : static_cast<uint16_t>(static_cast<int32_t>(std::trunc(z * 1000.0f)) * 8);
    // A new nearest pushes the old one into second place. Values 16000, 12000, 14000 end as 12000
    // and 14000. The comparisons are strict, so on a tie the earlier skeleton keeps its place.
    if (value < nearest[0]) {
      nearest[1] = nearest[0];
      chosenIds_[1] = chosenIds_[0];
      taken[1] = taken[0];
      nearest[0] = value;
      chosenIds_[0] = skeleton.trackingId;
      taken[0] = true;
    } else if (value < nearest[1]) {
      nearest[1] = value;
      chosenIds_[1] = skeleton.trackingId;
      taken[1] = true;
    }
  }
  // The tracker is told the choice on each frame that gets this far; an unfilled place is passed
  // as 0.
  sensor_->skeletonSetTrackedSkeletons(chosenIds_);

  for (const os::NuiSkeletonData& skeleton : skeletonFrame_.skeletons) {
    if (skeleton.trackingState == 0) continue;
    const bool second = taken[1] && skeleton.trackingId == chosenIds_[1];
    const bool first = taken[0] && skeleton.trackingId == chosenIds_[0];
    if (!first && !second) continue;
    KinectV1Body body{};
    for (int j = 0; j < os::kNuiJointCount; ++j) {
      const float* p = skeleton.joints[j];
      KinectV1Joint& joint = body.joints[static_cast<size_t>(j)];
      joint.position = Vec3{p[0], p[1], p[2]};
      joint.depthPoint = depthPointOf(p[0], p[1], p[2]);
      const int32_t state = skeleton.jointStates[j];
      // Any state other than 1 or 2 is reported as 0, so callers meet only three values.
      joint.trackingState = (state == 1 || state == 2) ? state : 0;
    }
    const float* p = skeleton.position;
    body.position = Vec3{p[0], p[1], p[2]};
    body.depthPoint = depthPointOf(p[0], p[1], p[2]);
    body.trackingId = skeleton.trackingId;
    // Slot 0 is the nearest body and slot 1 the next. The slot is a rank by distance, so two
    // people can swap slots between frames; trackingId is what follows a person.
    bodies_[second ? 1 : 0] = body;
  }
}

// Succeeds whenever the stream has an image, whether or not a new frame has come since the last
// call.
bool CKinectV1::getColorImage(Image& image) {
  if (colorImage_.isEmpty()) return false;
  image = colorImage_;
  newColor_ = false;
  return true;
}

bool CKinectV1::getColorTexture(DynamicTexture& texture) {
  if (colorImage_.isEmpty()) return false;
  const Point size{static_cast<int32_t>(colorImage_.width()),
                   static_cast<int32_t>(colorImage_.height())};
  // An empty texture is accepted, but one of another size is refused before the flag is cleared,
  // so the frame still counts as new.
  if (!texture.isEmpty() && texture.size() != size) return false;
  newColor_ = false;
  return texture.fill(colorImage_);
}

bool CKinectV1::getDepthImage(Image& image, const std::function<Color(uint16_t)>& colorOf) {
  // The 3 is the number of index bits below the depth in each value; the body index plane has none
  // and passes 0.
  return PaintPlane(depthData_, depthWidth_, depthHeight_, 3, colorOf, image, newDepth_);
}

bool CKinectV1::getDepthTexture(DynamicTexture& texture,
                                const std::function<Color(uint16_t)>& colorOf) {
  return PaintPlaneTexture(depthData_, depthWidth_, depthHeight_, 3, colorOf, depthImage_, texture,
                           newDepth_);
}

bool CKinectV1::getBodyIndexImage(Image& image, const std::function<Color(uint8_t)>& colorOf) {
  return PaintPlane(bodyIndexData_, bodyIndexWidth_, bodyIndexHeight_, 0, colorOf, image,
                    newBodyIndex_);
}

bool CKinectV1::getBodyIndexTexture(DynamicTexture& texture,
                                    const std::function<Color(uint8_t)>& colorOf) {
  return PaintPlaneTexture(bodyIndexData_, bodyIndexWidth_, bodyIndexHeight_, 0, colorOf,
                           bodyIndexImage_, texture, newBodyIndex_);
}

// Returns true even with no body in view, so the caller must test each slot.
bool CKinectV1::getBodies(std::array<std::optional<KinectV1Body>, 2>& bodies) {
  bodies = bodies_;
  newBodies_ = false;
  return true;
}

// Returns 0 when stopped or when the read fails, which cannot be told from a level camera.
int32_t CKinectV1::getTiltAngle() {
  if (!started_) return 0;
  int32_t degrees = 0;
  if (sensor_->cameraElevationGetAngle(degrees) < 0) return 0;
  return degrees;
}

void CKinectV1::setTiltAngle(int32_t degrees) {
  if (!started_) return;
  // Out-of-range angles are limited, not refused: 40 becomes 27.
  sensor_->cameraElevationSetAngle(std::clamp(degrees, -27, 27));
}

Vec3 CKinectV1::getAccelerometer() {
  if (!started_) return {};
  float reading[4] = {};
  if (sensor_->accelerometerGetCurrentReading(reading) < 0) return {};
  // Only the first three of the four values are passed on; a failed read gives a default vector
  // instead.
  return Vec3{reading[0], reading[1], reading[2]};
}

}  // namespace qil
