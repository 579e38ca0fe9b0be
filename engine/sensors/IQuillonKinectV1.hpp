// The first-generation depth camera (slot 26): colour, depth, the per-pixel body index, the two
// nearest tracked bodies with 20 joints, the tilt motor and the accelerometer. Main thread
// only; the system's frame update calls update once per frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/Component.hpp"
#include "graphics/Texture.hpp"
#include "image/Image.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// Colour 0x1/0x2/0x4 at 80 × 60, 320 × 240, 640 × 480 and depth 0x8/0x10/0x20 likewise (the
// highest bit of each group wins); 0x40 body index, 0x80 bodies, 0x1000 near mode, 0x2000
// seated bodies.
using KinectV1StartFlags = uint32_t;
namespace KinectV1Start {
inline constexpr KinectV1StartFlags Color80x60 = 0x1;
inline constexpr KinectV1StartFlags Color320x240 = 0x2;
inline constexpr KinectV1StartFlags Color640x480 = 0x4;
inline constexpr KinectV1StartFlags Depth80x60 = 0x8;
inline constexpr KinectV1StartFlags Depth320x240 = 0x10;
inline constexpr KinectV1StartFlags Depth640x480 = 0x20;
inline constexpr KinectV1StartFlags BodyIndex = 0x40;
inline constexpr KinectV1StartFlags Bodies = 0x80;
inline constexpr KinectV1StartFlags NearMode = 0x1000;
inline constexpr KinectV1StartFlags Seated = 0x2000;
}  // namespace KinectV1Start

struct KinectV1Joint {
  Vec3 position;
  Vec2 depthPoint;
  int32_t trackingState = 0;  // 0 not tracked, 1 inferred, 2 tracked
};

struct KinectV1Body {
  std::array<KinectV1Joint, 20> joints{};
  Vec3 position;
  Vec2 depthPoint;
  uint32_t trackingId = 0;
};

class IQuillonKinectV1 : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::KinectV1;
  virtual bool init() = 0;
  virtual bool connect() = 0;
  virtual bool isAvailable() = 0;
  virtual bool start(KinectV1StartFlags flags) = 0;
  virtual void stop() = 0;
  virtual void update() = 0;
  virtual bool hasNewColor() = 0;
  virtual bool getColorTexture(DynamicTexture& texture) = 0;
  virtual bool getColorImage(Image& image) = 0;
  virtual bool hasNewDepth() = 0;
  virtual const std::vector<uint16_t>& getDepthData() = 0;
  virtual bool getDepthTexture(DynamicTexture& texture,
                               const std::function<Color(uint16_t)>& colorOf) = 0;
  virtual bool getDepthImage(Image& image, const std::function<Color(uint16_t)>& colorOf) = 0;
  virtual bool hasNewBodyIndex() = 0;
  virtual const std::vector<uint8_t>& getBodyIndexData() = 0;
  virtual bool getBodyIndexTexture(DynamicTexture& texture,
                                   const std::function<Color(uint8_t)>& colorOf) = 0;
  virtual bool getBodyIndexImage(Image& image, const std::function<Color(uint8_t)>& colorOf) = 0;
  virtual bool hasNewBodies() = 0;
  virtual bool getBodies(std::array<std::optional<KinectV1Body>, 2>& bodies) = 0;
  virtual int32_t getTiltAngle() = 0;
  virtual void setTiltAngle(int32_t degrees) = 0;
  virtual Vec3 getAccelerometer() = 0;
};

}  // namespace qil
