// Depth cameras, eye tracker and webcam components that see nothing and ask nothing, for test
// engines.
#pragma once

#include "sensors/IQuillonKinectV1.hpp"
#include "sensors/IQuillonKinectV2.hpp"
#include "sensors/IQuillonTobiiEyeX.hpp"
#include "sensors/IQuillonWebcam.hpp"

namespace qil {

// A sensor that is never there, for test engines.
class NullKinectV1 : public IQuillonKinectV1 {
 public:
  // Starting the component succeeds even though connect and start fail, so an engine can come up
  // without a sensor.
  bool init() override { return true; }
  bool connect() override { return false; }
  bool isAvailable() override { return false; }
  bool start(KinectV1StartFlags) override { return false; }
  void stop() override {}
  void update() override {}
  bool hasNewColor() override { return false; }
  // The texture passed in is not written to; a caller must go by the result and not by its
  // contents.
  bool getColorTexture(DynamicTexture&) override { return false; }
  bool getColorImage(Image&) override { return false; }
  bool hasNewDepth() override { return false; }
  // An empty vector, not one frame of zeros, so callers must check its size before indexing by
  // pixel.
  const std::vector<uint16_t>& getDepthData() override { return depth_; }
  // The colour function is not called, since there are no depth values to convert.
  bool getDepthTexture(DynamicTexture&, const std::function<Color(uint16_t)>&) override {
    return false;
  }
  bool getDepthImage(Image&, const std::function<Color(uint16_t)>&) override { return false; }
  bool hasNewBodyIndex() override { return false; }
  const std::vector<uint8_t>& getBodyIndexData() override { return bodyIndex_; }
  bool getBodyIndexTexture(DynamicTexture&, const std::function<Color(uint8_t)>&) override {
    return false;
  }
  bool getBodyIndexImage(Image&, const std::function<Color(uint8_t)>&) override { return false; }
  bool hasNewBodies() override { return false; }
  bool getBodies(std::array<std::optional<KinectV1Body>, 2>& bodies) override {
    // Both slots are cleared before success is reported, so bodies left from an earlier call
    // cannot be mistaken for current ones. The call succeeds with nobody in view, even though
    // hasNewBodies is false.
    bodies = {};
    return true;
  }
  int32_t getTiltAngle() override { return 0; }
  void setTiltAngle(int32_t) override {}
  // Gives a zero vector, so there is no gravity direction to derive from it, and normalising it
  // would divide by zero.
  Vec3 getAccelerometer() override { return {}; }

 private:
  // Never filled; these members exist so that the data getters have something lasting to refer to.
  std::vector<uint16_t> depth_;
  std::vector<uint8_t> bodyIndex_;
};

// A sensor that is never there, for test engines.
class NullKinectV2 : public IQuillonKinectV2 {
 public:
  // As with the other depth camera, init succeeds while connect and start report that no device is
  // there.
  bool init() override { return true; }
  bool connect() override { return false; }
  bool start(KinectV2StartFlags) override { return false; }
  void update() override {}
  // Enabling a stream fails and isColorEnabled stays false, so the two agree; the depth, body
  // index, body, infrared and audio streams follow the same pattern.
  bool setColorEnabled(bool) override { return false; }
  bool isColorEnabled() override { return false; }
  bool hasNewColor() override { return false; }
  bool getColorTexture(DynamicTexture&) override { return false; }
  bool getColorImage(Image&) override { return false; }
  bool setDepthEnabled(bool) override { return false; }
  bool isDepthEnabled() override { return false; }
  bool hasNewDepth() override { return false; }
  // Shares its vector with getInfraredData. That works only because neither stream is ever filled;
  // giving one of them data would show up in the other.
  const std::vector<uint16_t>& getDepthData() override { return words_; }
  bool getDepthTexture(DynamicTexture&, const DepthColor&) override { return false; }
  bool getDepthImage(Image&, const DepthColor&) override { return false; }
  bool setBodyIndexEnabled(bool) override { return false; }
  bool isBodyIndexEnabled() override { return false; }
  bool hasNewBodyIndex() override { return false; }
  const std::vector<uint8_t>& getBodyIndexData() override { return bytes_; }
  bool getBodyIndexTexture(DynamicTexture&, const IndexColor&) override { return false; }
  bool getBodyIndexImage(Image&, const IndexColor&) override { return false; }
  bool setBodyEnabled(bool) override { return false; }
  bool isBodyEnabled() override { return false; }
  bool hasNewBodies() override { return false; }
  bool getBodies(std::array<std::optional<KinectV2Body>, 6>& bodies) override {
    // All six slots are emptied and the call succeeds, so the result says the array is valid, not
    // that a body was found.
    bodies = {};
    return true;
  }
  bool setInfraredEnabled(bool) override { return false; }
  bool isInfraredEnabled() override { return false; }
  bool hasNewInfrared() override { return false; }
  const std::vector<uint16_t>& getInfraredData() override { return words_; }
  bool getInfraredTexture(DynamicTexture&, const DepthColor&) override { return false; }
  bool getInfraredImage(Image&, const DepthColor&) override { return false; }
  bool setAudioEnabled(bool) override { return false; }
  bool isAudioEnabled() override { return false; }
  bool hasNewAudioBeam() override { return false; }
  bool getAudioBeam(KinectV2AudioBeam& beam) override {
    // The caller's beam is reset before success is reported, so no values from an earlier call
    // survive, although hasNewAudioBeam is false.
    beam = {};
    return true;
  }

 private:
  // Backs both the depth and the infrared getter.
  std::vector<uint16_t> words_;
  std::vector<uint8_t> bytes_;
};

// A tracker that is never there, for test engines.
class NullTobiiEyeX : public IQuillonTobiiEyeX {
 public:
  // Fails, unlike the two depth cameras above, so a caller must not treat a failed init of this
  // tracker as fatal.
  bool init() override { return false; }
  bool connect() override { return false; }
  void disconnect() override {}
  // Succeeds although init and connect fail, so a frame loop that updates the tracker regardless
  // does not stop on it.
  bool update() override { return true; }
  uint64_t getContext() override { return 0; }
  // Callers must test for null before using the client.
  os::EyeXClient* getApi() override { return nullptr; }
  void setUserPresence(bool) override {}
  void setDisplaySize(double, double) override {}
  void setScreenBounds(double, double) override {}
  // Pushed eye positions, gaze points and fixations are dropped, so hasNewData stays false after
  // them.
  void pushEyePositions(const EyeXEyePositionData&) override {}
  void pushGazePoint(const EyeXGazePointData&) override {}
  void pushFixation(const EyeXFixationData&) override {}
  bool isAvailable() override { return false; }
  bool hasNewData() override { return false; }
  // Leaves the caller's structure unchanged and reports failure.
  bool getData(EyeXData&) override { return false; }
};

// No dialog and no answer, for test engines.
class NullWebcam : public IQuillonWebcam {
 public:
  void update() override {}
  // An empty result is neither a yes nor a no, and it stays empty after requestPermission, so code
  // that waits for an answer here would wait forever.
  Optional<bool> getPermission() override { return {}; }
  void requestPermission() override {}
};

}  // namespace qil
