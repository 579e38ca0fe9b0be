// The deferred renderer over the graphics component's targets, state caches and full-screen
// passes. Main thread only.
#pragma once

#include <array>
#include <memory>

#include "graphics/InputLayout.hpp"
#include "graphics3d/IDeferredRenderer.hpp"
#include "graphics3d/RecordedStates3D.hpp"

namespace qil {

// The lighting pass's constant block, byte for byte as the shader declares it.
struct DeferredLightConstants {
  struct Entry {
    Float4 position;  // direction (normalized) for directional lights
    Float4 diffuseColor;
    Float4 attenuation;
  };
  std::array<Entry, 128> lights{};
  Float4 ambientColor;
  Float3 cameraPosition;
  uint32_t numberOfDirectionalLights = 0;
  uint32_t numberOfLights = 0;  // directional plus point lights
  float unused[3] = {0, 0, 0};
  Float4 fogParam;
};
static_assert(sizeof(DeferredLightConstants) == 6208);
static_assert(offsetof(DeferredLightConstants, ambientColor) == 6144);
static_assert(offsetof(DeferredLightConstants, numberOfDirectionalLights) == 6172);
static_assert(offsetof(DeferredLightConstants, fogParam) == 6192);

// Directional lights first, then point lights, each in slot order; slots of type none are
// skipped and entries past the used ones keep what they held.
void PackDeferredLights(const std::array<Light, 128>& lights, const ColorF& ambient,
                        const Camera& camera, const Fog& fog, DeferredLightConstants& out);

class CD3D11DeferredRenderer : public RecordedStates3D<IDeferredRenderer, CommandList3D> {
 public:
  CD3D11DeferredRenderer();
  ~CD3D11DeferredRenderer() override;

  bool init() override;
  bool isEmpty() override { return instances_.isEmpty(); }
  void flush() override;
  void discard() override { commands_.reset(); }
  void drawLighting() override;
  void drawComposite() override;
  void addMesh(const Mesh& mesh, uint32_t firstIndex, uint32_t indexCount,
               const Optional<Texture>& texture, const Mat4x4& world, const ColorF& color) override;
  void resize(const Point& size) override;
  void setCamera(const Camera& camera) override;
  const CameraConstants& getCameraConstants() override { return cameraConstants_; }
  void setFog(const Fog& fog) override { fog_ = fog; }
  const Fog& getFog() override { return fog_; }
  void setAmbientLight(const ColorF& color) override { ambient_ = color; }
  const ColorF& getAmbientLight() override { return ambient_; }
  void setLight(uint32_t index, const Light& light) override;
  const Light& getLight(uint32_t index) override;
  void setAntiAliasing(int32_t mode) override { antiAliasing_ = mode; }
  int32_t getAntiAliasing() override { return antiAliasing_; }

  const DeferredLightConstants& lightConstants() const { return lightConstants_; }
  const InstanceBatcher& instances() const { return instances_; }

 private:
  void replay();

  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  InputLayout inputLayout_;
  InstanceBatcher instances_;
  ConstantBufferBase meshVSConstants_, meshPSConstants_, lightVSConstants_, lightPSConstants_,
      finalizeConstants_;
  CameraConstants cameraConstants_;
  Fog fog_;
  ColorF ambient_ = kDefaultAmbient;
  std::array<Light, 128> lights_;
  int32_t antiAliasing_ = 1;
  DeferredLightConstants lightConstants_;
};

}  // namespace qil
