// The second-generation depth camera on its runtime (os/sensors): the first start opens the
// sensor and every reader, later starts only pause and resume readers; update takes the latest
// frame of each running stream. Without the runtime every operation gives its neutral result.
#pragma once

#include <functional>
#include <memory>

#include "os/sensors/SensorRuntimes.hpp"
#include "sensors/IQuillonKinectV2.hpp"

namespace qil {

// Holds the state of six sensor streams in arrays indexed by Stream, so that enabling, pausing and
// freshness share one path. The inline setters go through setEnabled, and the inline queries read
// flags without touching the sensor. The expected order is init, start, then update before the
// getters. Reading a hasNew query leaves its flag set; taking the data through an image, texture,
// bodies or beam getter is what clears it.
class CKinectV2 : public IQuillonKinectV2 {
 public:
  using Loader = std::function<os::KinectV2Library()>;
  CKinectV2();
  explicit CKinectV2(Loader loader);
  ~CKinectV2() override;

  bool init() override;
  bool connect() override;
  bool start(KinectV2StartFlags flags) override;
  void update() override;
  // Fails until the stream's reader is open, so the setters are of use only after start.
  bool setColorEnabled(bool enabled) override { return setEnabled(Stream::Color, enabled); }
  bool isColorEnabled() override { return enabled_[Stream::Color]; }
  bool hasNewColor() override { return fresh_[Stream::Color]; }
  bool getColorTexture(DynamicTexture& texture) override;
  bool getColorImage(Image& image) override;
  bool setDepthEnabled(bool enabled) override { return setEnabled(Stream::Depth, enabled); }
  bool isDepthEnabled() override { return enabled_[Stream::Depth]; }
  bool hasNewDepth() override { return fresh_[Stream::Depth]; }
  // Refers to the live buffer, which a later update overwrites and may reallocate on a size
  // change; copy it to keep a frame. Reading it does not clear hasNewDepth.
  const std::vector<uint16_t>& getDepthData() override { return depth_.data; }
  bool getDepthTexture(DynamicTexture& texture, const DepthColor& colorOf) override;
  bool getDepthImage(Image& image, const DepthColor& colorOf) override;
  bool setBodyIndexEnabled(bool enabled) override { return setEnabled(Stream::BodyIndex, enabled); }
  bool isBodyIndexEnabled() override { return enabled_[Stream::BodyIndex]; }
  bool hasNewBodyIndex() override { return fresh_[Stream::BodyIndex]; }
  const std::vector<uint8_t>& getBodyIndexData() override { return bodyIndex_.data; }
  bool getBodyIndexTexture(DynamicTexture& texture, const IndexColor& colorOf) override;
  bool getBodyIndexImage(Image& image, const IndexColor& colorOf) override;
  bool setBodyEnabled(bool enabled) override { return setEnabled(Stream::Body, enabled); }
  bool isBodyEnabled() override { return enabled_[Stream::Body]; }
  bool hasNewBodies() override { return fresh_[Stream::Body]; }
  bool getBodies(std::array<std::optional<KinectV2Body>, 6>& bodies) override;
  bool setInfraredEnabled(bool enabled) override { return setEnabled(Stream::Infrared, enabled); }
  bool isInfraredEnabled() override { return enabled_[Stream::Infrared]; }
  bool hasNewInfrared() override { return fresh_[Stream::Infrared]; }
  const std::vector<uint16_t>& getInfraredData() override { return infrared_.data; }
  bool getInfraredTexture(DynamicTexture& texture, const DepthColor& colorOf) override;
  bool getInfraredImage(Image& image, const DepthColor& colorOf) override;
  bool setAudioEnabled(bool enabled) override { return setEnabled(Stream::AudioBeam, enabled); }
  bool isAudioEnabled() override { return enabled_[Stream::AudioBeam]; }
  bool hasNewAudioBeam() override { return fresh_[Stream::AudioBeam]; }
  bool getAudioBeam(KinectV2AudioBeam& beam) override;

 private:
  // Indexes of the per-stream flags, in the start-flag bit order.
  enum Stream { Color, Depth, BodyIndex, Body, Infrared, AudioBeam, kStreams };
  // data holds width × height elements once a frame has arrived, and is empty with both sizes 0
  // before that.
  template <class T>
  struct Plane {
    std::vector<T> data;
    int32_t width = 0, height = 0;
  };

  bool open();
  bool setEnabled(Stream stream, bool enabled);
  void takeColor();
  template <class T>
  void takePlane(Stream stream, Plane<T>& plane);
  void takeBodies();
  void takeAudioBeam();

  // Called on each init, not just the first.
  Loader loader_;
  std::shared_ptr<os::KinectV2Runtime> runtime_;
  std::shared_ptr<os::KinectV2Sensor> sensor_;
  // Set per reader once it has opened and not cleared afterwards; setEnabled relies on it before
  // using sensor_.
  bool readers_[kStreams] = {};
  bool mapper_ = false;
  // colorImage_ is the copied colour frame itself; the other three are handed to PaintPlaneTexture
  // by the texture getters.
  Image colorImage_, depthImage_, bodyIndexImage_, infraredImage_;
  Plane<uint16_t> depth_, infrared_;
  Plane<uint8_t> bodyIndex_;
  // Indexed by the sensor's body slot; an empty slot has no tracked body with readable joints.
  std::array<std::optional<KinectV2Body>, 6> bodies_{};
  KinectV2AudioBeam audioBeam_;
  // opened_ goes true once, when the sensor, all readers and the mapper are open, and then
  // switches start and connect to their later behaviour.
  bool opened_ = false, available_ = false;
  // Mirrors the running or paused state of each reader as last set through start or setEnabled.
  bool enabled_[kStreams] = {};
  // Raised by the take methods, lowered by the getters; several updates between two reads still
  // leave a single flag, with only the newest frame kept.
  bool fresh_[kStreams] = {};
};

}  // namespace qil
