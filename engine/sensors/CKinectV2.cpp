// The second-generation depth camera: sensor, readers, bodies and audio beam on its runtime.
#include "sensors/CKinectV2.hpp"

#include <algorithm>
#include <utility>

#include "base/Logger.hpp"
#include "sensors/SensorPlanes.hpp"

namespace qil {

namespace {

// Polls the depth camera's streams and keeps the last good frame of each for the getters. init
// obtains the runtime, start opens the sensor, readers and mapper through open and chooses which
// streams run, and update copies the frames into members. Each stream has an enabled flag that
// decides whether update asks for it and a fresh flag that a successful take raises and a getter
// lowers. A failed or undersized frame leaves the fresh flag as it was.
os::KinectV2Reader ReaderOf(int stream) {
  // The cast is right only while os::KinectV2Reader numbers its readers as Stream does, so a
  // change to one enum must be mirrored in the other.
  return static_cast<os::KinectV2Reader>(stream);
}

}  // namespace

CKinectV2::CKinectV2() : CKinectV2(&os::LoadKinectV2Library) {}

// The loader is only stored here and first runs in init, so constructing the component loads
// nothing and a caller can supply its own loader.
CKinectV2::CKinectV2(Loader loader) : loader_(std::move(loader)) {}

CKinectV2::~CKinectV2() {
  if (sensor_ && opened_) sensor_->close();
  sensor_.reset();
}

bool CKinectV2::init() {
  const os::KinectV2Library library = loader_ ? loader_() : os::KinectV2Library{};
  if (!library.loaded) {
    Logger::Write(LogLevel::Info, u"Kinect v2 は使用できません。");
    return false;
  }
  // A library that loads but yields no runtime is a separate case: it is logged as a failure,
  // while an absent library is only an information line.
  if (!library.runtime) {
    Logger::Write(LogLevel::Fail, u"Kinect v2: GetDefaultKinectSensor のロードに失敗しました。");
    Logger::Write(LogLevel::Info, u"Kinect v2 は使用できません。");
    return false;
  }
  runtime_ = library.runtime;
  Logger::Write(LogLevel::Info, u"Kinect v2 を使用できます。");
  return true;
}

// Has two meanings. Before the sensor is opened, it succeeds as soon as a default sensor object is
// held; afterwards it asks the sensor whether it is available now, so the result can change from
// call to call.
bool CKinectV2::connect() {
  if (!runtime_) return false;
  if (!opened_) {
    if (sensor_) return true;
    std::shared_ptr<os::KinectV2Sensor> sensor;
    if (runtime_->getDefaultKinectSensor(sensor) < 0 || !sensor) return false;
    sensor_ = std::move(sensor);
    return true;
  }
  bool available = false;
  if (sensor_->getIsAvailable(available) < 0) {
    available_ = false;
    return false;
  }
  available_ = available;
  return available_;
}

// Can be repeated after a failure: readers_ and mapper_ remember what already opened, so a retry
// goes on from the first piece still lacking. opened_ is set only when everything is open, and
// until then update takes nothing.
bool CKinectV2::open() {
  if (!runtime_) return false;
  if (!sensor_) {
    std::shared_ptr<os::KinectV2Sensor> sensor;
    if (runtime_->getDefaultKinectSensor(sensor) < 0 || !sensor) {
      Logger::Write(LogLevel::Info, u"Kinect v2 センサーを使用できません。");
      return false;
    }
    sensor_ = std::move(sensor);
  }
  Logger::Write(LogLevel::Info, u"Kinect v2 センサーを使用できます。");
  if (sensor_->open() < 0) {
    Logger::Write(LogLevel::Fail, u"IKinectSensor::Open() に失敗しました。");
    return false;
  }
  // Opens a reader at most once; a result of zero or more counts as success.
  auto reader = [this](Stream stream) {
    if (!readers_[stream]) readers_[stream] = sensor_->openReader(ReaderOf(stream)) >= 0;
    return readers_[stream];
  };
  if (!reader(Color) || !reader(Depth) || !reader(BodyIndex)) return false;
  if (!mapper_) mapper_ = sensor_->openCoordinateMapper() >= 0;
  if (!mapper_) return false;
  if (!reader(Body) || !reader(Infrared) || !reader(AudioBeam)) return false;
  opened_ = true;
  return true;
}

// Bit s of flags selects stream s. With flags 9 (binary 001001), bits 0 and 3 are set, so Color
// and Body run and the other four are paused.
bool CKinectV2::start(KinectV2StartFlags flags) {
  if (opened_) {
    for (int s = 0; s < kStreams; ++s) setEnabled(static_cast<Stream>(s), (flags >> s) & 1);
    return true;
  }
  if (!open()) return false;
  for (int s = 0; s < kStreams; ++s) {
    if ((flags >> s) & 1) {
      enabled_[s] = true;
    } else {
      // open has opened every reader, whatever the flags, so the unselected ones are paused here.
      sensor_->setPaused(ReaderOf(s), true);
      enabled_[s] = false;
    }
  }
  return true;
}

bool CKinectV2::setEnabled(Stream stream, bool enabled) {
  if (!readers_[stream]) return false;
  // The runtime is called only on a real change, and the flag follows only if that call succeeds,
  // so a refused pause leaves enabled_ at its former value.
  if (enabled != enabled_[stream]) {
    if (sensor_->setPaused(ReaderOf(stream), !enabled) < 0) return false;
    enabled_[stream] = enabled;
  }
  return true;
}

void CKinectV2::update() {
  // Availability is asked on each update; while the sensor is away nothing is taken, and the
  // getters keep serving the last frames.
  if (!opened_ || !connect()) return;
  if (enabled_[Color]) takeColor();
  if (enabled_[Depth]) takePlane(Depth, depth_);
  if (enabled_[BodyIndex]) takePlane(BodyIndex, bodyIndex_);
  if (enabled_[Body]) takeBodies();
  if (enabled_[Infrared]) takePlane(Infrared, infrared_);
  if (enabled_[AudioBeam]) takeAudioBeam();
}

void CKinectV2::takeColor() {
  os::KinectV2Frame frame;
  if (sensor_->acquireLatestFrame(os::KinectV2Reader::Color, frame) < 0) return;
  if (frame.width <= 0 || frame.height <= 0) return;
  colorImage_.resize(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height));
  // Four bytes a pixel, computed in size_t so that the product is not formed in 32 bits: 1920 ×
  // 1080 gives 8,294,400 bytes.
  const size_t bytes = size_t{colorImage_.width()} * colorImage_.height() * 4;
  if (colorImage_.isEmpty() || frame.bytes.size() < bytes) return;
  std::copy_n(frame.bytes.data(), bytes, reinterpret_cast<uint8_t*>(colorImage_.data()));
  fresh_[Color] = true;
}

template <class T>
void CKinectV2::takePlane(Stream stream, Plane<T>& plane) {
  os::KinectV2Frame frame;
  if (sensor_->acquireLatestFrame(ReaderOf(stream), frame) < 0) return;
  if (frame.width < 0 || frame.height < 0) return;
  // The buffer is reallocated only when the frame size changes; otherwise the vector keeps its
  // storage from frame to frame.
  if (frame.width != plane.width || frame.height != plane.height) {
    plane.data.assign(size_t(frame.width) * size_t(frame.height), 0);
    plane.width = frame.width;
    plane.height = frame.height;
  }
  // One-byte planes (body index) come from frame.bytes, two-byte planes (depth, infrared) from
  // frame.words; the size check before each copy prevents reading past a short frame.
  if constexpr (sizeof(T) == 1) {
    if (frame.bytes.size() < plane.data.size()) return;
    std::copy_n(frame.bytes.data(), plane.data.size(), plane.data.data());
  } else {
    if (frame.words.size() < plane.data.size()) return;
    std::copy_n(frame.words.data(), plane.data.size(), plane.data.data());
  }
  fresh_[stream] = true;
}

void CKinectV2::takeBodies() {
  std::array<std::optional<os::KinectV2BodyObject>, 6> objects;
  if (sensor_->refreshBodies(objects) < 0) return;
  // Cleared only after a successful refresh, so a failure keeps the previous bodies and a person
  // who has left does not linger.
  bodies_ = {};
  for (size_t i = 0; i < objects.size(); ++i) {
    const std::optional<os::KinectV2BodyObject>& object = objects[i];
    if (!object || !object->tracked || !object->jointsReadable) continue;
    KinectV2Body body{};
    for (size_t j = 0; j < body.joints.size(); ++j) {
      const os::KinectV2RuntimeJoint& source = object->joints[j];
      KinectV2Joint& joint = body.joints[j];
      joint.position = Vec3{source.x, source.y, source.z};
      float u = 0, v = 0;
      // When a mapping fails, the joint keeps the point it got from KinectV2Body{}; the two
      // mappings succeed or fail independently.
      if (sensor_->mapCameraToColor(source.x, source.y, source.z, u, v) >= 0) {
        joint.colorPoint = Vec2{u, v};
      }
      u = v = 0;
      if (sensor_->mapCameraToDepth(source.x, source.y, source.z, u, v) >= 0) {
        joint.depthPoint = Vec2{u, v};
      }
      joint.trackingState = source.trackingState;
    }
    body.leftHandState = object->handLeftState;
    body.rightHandState = object->handRightState;
    body.leftHandConfidence = object->handLeftConfidence == 1;
    body.rightHandConfidence = object->handRightConfidence == 1;
    body.lean = Vec2{object->leanX, object->leanY};
    // A body stays in the slot the sensor gave it, so the array can have gaps: with only object 4
    // tracked, slots 0 to 3 and 5 are empty.
    bodies_[i] = body;
  }
  fresh_[Body] = true;
}

void CKinectV2::takeAudioBeam() {
  float angle = 0, confidence = 0;
  if (sensor_->acquireAudioBeam(angle, confidence) < 0) return;
  audioBeam_ = KinectV2AudioBeam{angle, confidence};
  fresh_[AudioBeam] = true;
}

bool CKinectV2::getColorImage(Image& image) {
  if (colorImage_.isEmpty()) return false;
  image = colorImage_;
  fresh_[Color] = false;
  return true;
}

bool CKinectV2::getColorTexture(DynamicTexture& texture) {
  if (colorImage_.isEmpty()) return false;
  if (!TextureFits(texture, static_cast<int32_t>(colorImage_.width()),
                   static_cast<int32_t>(colorImage_.height()))) {
    return false;
  }
  fresh_[Color] = false;
  return texture.fill(colorImage_);
}

bool CKinectV2::getDepthImage(Image& image, const DepthColor& colorOf) {
  return PaintPlane(depth_.data, depth_.width, depth_.height, 0, colorOf, image, fresh_[Depth]);
}

bool CKinectV2::getDepthTexture(DynamicTexture& texture, const DepthColor& colorOf) {
  return PaintPlaneTexture(depth_.data, depth_.width, depth_.height, 0, colorOf, depthImage_,
                           texture, fresh_[Depth]);
}

bool CKinectV2::getBodyIndexImage(Image& image, const IndexColor& colorOf) {
  return PaintPlane(bodyIndex_.data, bodyIndex_.width, bodyIndex_.height, 0, colorOf, image,
                    fresh_[BodyIndex]);
}

bool CKinectV2::getBodyIndexTexture(DynamicTexture& texture, const IndexColor& colorOf) {
  return PaintPlaneTexture(bodyIndex_.data, bodyIndex_.width, bodyIndex_.height, 0, colorOf,
                           bodyIndexImage_, texture, fresh_[BodyIndex]);
}

bool CKinectV2::getInfraredImage(Image& image, const DepthColor& colorOf) {
  return PaintPlane(infrared_.data, infrared_.width, infrared_.height, 0, colorOf, image,
                    fresh_[Infrared]);
}

bool CKinectV2::getInfraredTexture(DynamicTexture& texture, const DepthColor& colorOf) {
  return PaintPlaneTexture(infrared_.data, infrared_.width, infrared_.height, 0, colorOf,
                           infraredImage_, texture, fresh_[Infrared]);
}

// Succeeds even before the first frame, with all six slots empty; hasNewBodies tells whether a
// refresh has happened since the last call.
bool CKinectV2::getBodies(std::array<std::optional<KinectV2Body>, 6>& bodies) {
  bodies = bodies_;
  fresh_[Body] = false;
  return true;
}

bool CKinectV2::getAudioBeam(KinectV2AudioBeam& beam) {
  beam = audioBeam_;
  fresh_[AudioBeam] = false;
  return true;
}

}  // namespace qil
