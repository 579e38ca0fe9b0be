// The second-generation depth camera (slot 27): colour, depth, body index, infrared, six
// bodies with 25 joints mapped into the colour and depth images, and the audio beam. Each
// stream is switched on and off while the sensor runs. Main thread only; the system's frame
// update calls update once per frame.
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

// Bit 0 colour, 1 depth, 2 body index, 3 bodies, 4 infrared, 5 audio beam.
using KinectV2StartFlags = uint32_t;
namespace KinectV2Start {
inline constexpr KinectV2StartFlags Color = 1u << 0;
inline constexpr KinectV2StartFlags Depth = 1u << 1;
inline constexpr KinectV2StartFlags BodyIndex = 1u << 2;
inline constexpr KinectV2StartFlags Bodies = 1u << 3;
inline constexpr KinectV2StartFlags Infrared = 1u << 4;
inline constexpr KinectV2StartFlags AudioBeam = 1u << 5;
}  // namespace KinectV2Start

struct KinectV2Joint {
  Vec3 position;
  Vec2 colorPoint;
  Vec2 depthPoint;
  int32_t trackingState = 0;  // 0 not tracked, 1 inferred, 2 tracked
};

struct KinectV2Body {
  std::array<KinectV2Joint, 25> joints{};
  Vec2 lean;
  int32_t leftHandState = 0;
  int32_t rightHandState = 0;
  bool leftHandConfidence = false;  // true: high confidence
  bool rightHandConfidence = false;
};

struct KinectV2AudioBeam {
  double angle = 0;
  double confidence = 0;
};

class IQuillonKinectV2 : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::KinectV2;
  using DepthColor = std::function<Color(uint16_t)>;
  using IndexColor = std::function<Color(uint8_t)>;

  virtual bool init() = 0;
  virtual bool connect() = 0;
  virtual bool start(KinectV2StartFlags flags) = 0;
  virtual void update() = 0;
  virtual bool setColorEnabled(bool enabled) = 0;
  virtual bool isColorEnabled() = 0;
  virtual bool hasNewColor() = 0;
  virtual bool getColorTexture(DynamicTexture& texture) = 0;
  virtual bool getColorImage(Image& image) = 0;
  virtual bool setDepthEnabled(bool enabled) = 0;
  virtual bool isDepthEnabled() = 0;
  virtual bool hasNewDepth() = 0;
  virtual const std::vector<uint16_t>& getDepthData() = 0;
  virtual bool getDepthTexture(DynamicTexture& texture, const DepthColor& colorOf) = 0;
  virtual bool getDepthImage(Image& image, const DepthColor& colorOf) = 0;
  virtual bool setBodyIndexEnabled(bool enabled) = 0;
  virtual bool isBodyIndexEnabled() = 0;
  virtual bool hasNewBodyIndex() = 0;
  virtual const std::vector<uint8_t>& getBodyIndexData() = 0;
  virtual bool getBodyIndexTexture(DynamicTexture& texture, const IndexColor& colorOf) = 0;
  virtual bool getBodyIndexImage(Image& image, const IndexColor& colorOf) = 0;
  virtual bool setBodyEnabled(bool enabled) = 0;
  virtual bool isBodyEnabled() = 0;
  virtual bool hasNewBodies() = 0;
  virtual bool getBodies(std::array<std::optional<KinectV2Body>, 6>& bodies) = 0;
  virtual bool setInfraredEnabled(bool enabled) = 0;
  virtual bool isInfraredEnabled() = 0;
  virtual bool hasNewInfrared() = 0;
  virtual const std::vector<uint16_t>& getInfraredData() = 0;
  virtual bool getInfraredTexture(DynamicTexture& texture, const DepthColor& colorOf) = 0;
  virtual bool getInfraredImage(Image& image, const DepthColor& colorOf) = 0;
  virtual bool setAudioEnabled(bool enabled) = 0;
  virtual bool isAudioEnabled() = 0;
  virtual bool hasNewAudioBeam() = 0;
  virtual bool getAudioBeam(KinectV2AudioBeam& beam) = 0;
};

}  // namespace qil
