// The first-generation depth camera on its runtime (os/sensors): start opens the streams,
// update polls their events without waiting and copies the frames, the two nearest skeletons
// become the bodies. Without the runtime every operation gives its neutral result.
#pragma once

#include <functional>
#include <memory>

#include "os/sensors/SensorRuntimes.hpp"
#include "sensors/IQuillonKinectV1.hpp"

namespace qil {

class CKinectV1 : public IQuillonKinectV1 {
 public:
  using Loader = std::function<os::NuiLibrary()>;
  CKinectV1();
  explicit CKinectV1(Loader loader);
  ~CKinectV1() override;

  bool init() override;
  bool connect() override;
  bool isAvailable() override;
  bool start(KinectV1StartFlags flags) override;
  void stop() override;
  void update() override;
  bool hasNewColor() override { return newColor_; }
  bool getColorTexture(DynamicTexture& texture) override;
  bool getColorImage(Image& image) override;
  bool hasNewDepth() override { return newDepth_; }
  const std::vector<uint16_t>& getDepthData() override { return depthData_; }
  bool getDepthTexture(DynamicTexture& texture,
                       const std::function<Color(uint16_t)>& colorOf) override;
  bool getDepthImage(Image& image, const std::function<Color(uint16_t)>& colorOf) override;
  bool hasNewBodyIndex() override { return newBodyIndex_; }
  const std::vector<uint8_t>& getBodyIndexData() override { return bodyIndexData_; }
  bool getBodyIndexTexture(DynamicTexture& texture,
                           const std::function<Color(uint8_t)>& colorOf) override;
  bool getBodyIndexImage(Image& image, const std::function<Color(uint8_t)>& colorOf) override;
  bool hasNewBodies() override { return newBodies_; }
  bool getBodies(std::array<std::optional<KinectV1Body>, 2>& bodies) override;
  int32_t getTiltAngle() override;
  void setTiltAngle(int32_t degrees) override;
  Vec3 getAccelerometer() override;

  // The depth-image point of a camera-space point for an image of width × height.
  static Vec2 DepthImagePoint(float x, float y, float z, int32_t width, int32_t height);

 private:
  void updateColor();
  void updateDepth();
  void updateBodies();
  Vec2 depthPointOf(float x, float y, float z) const;

  Loader loader_;
  std::shared_ptr<os::NuiRuntime> runtime_;
  std::shared_ptr<os::NuiSensor> sensor_;
  uint64_t colorEvent_ = 0, depthEvent_ = 0, skeletonEvent_ = 0;
  bool eventsMade_ = false;
  uint64_t colorStream_ = 0, depthStream_ = 0;
  KinectV1StartFlags flags_ = 0;
  Image colorImage_, depthImage_, bodyIndexImage_;
  std::vector<uint16_t> depthData_;
  int64_t depthWidth_ = 0, depthHeight_ = 0;
  std::vector<uint8_t> bodyIndexData_;
  int64_t bodyIndexWidth_ = 0, bodyIndexHeight_ = 0;
  std::array<std::optional<KinectV1Body>, 2> bodies_{};
  os::NuiSkeletonFrame skeletonFrame_{};
  uint32_t chosenIds_[2] = {0, 0};
  bool started_ = false, newColor_ = false, newDepth_ = false, newBodyIndex_ = false,
       newBodies_ = false;
};

}  // namespace qil
