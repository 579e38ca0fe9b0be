// The full-screen passes component (slot FullScreenTriangle). Constructed with the engine,
// initialised by the graphics component; the passes run on the main thread. The anti-aliasing
// mode of the 3D resolve comes from a setter, since no deferred renderer runs on this system
// (mode 0, no anti-aliasing, unless one sets it).
#pragma once

#include <memory>

#include "graphics/IQuillonFullScreenTriangle.hpp"
#include "graphics/InputLayout.hpp"
#include "graphics/RenderStatePresets.hpp"
#include "graphics/ShaderData.hpp"

namespace qil {

inline constexpr uint32_t kFullScreenBlend = RenderStatePresets::kOpaqueBlend;
inline constexpr uint64_t kFullScreenRasterizer = 7;
inline constexpr uint64_t kPointClamp = 0x10000333;
inline constexpr uint64_t kLinearClamp = 0x10150333;

class CFullScreenTriangle : public IQuillonFullScreenTriangle {
 public:
  CFullScreenTriangle();
  ~CFullScreenTriangle() override;

  os::gpu::Context* init() override;
  void copyToBackBuffer() override;
  void copyToPostEffectSource() override;
  void applyPostEffect() override;
  void copy2DToScene3D() override;
  void drawDeferredLighting() override;
  void drawDeferredComposite() override;
  void resolveScene3D() override;

  // 0 none; 1 the first edge resolve; other values the largest one.
  void setAntiAliasing(int32_t mode) { antiAliasing_ = mode; }

  // The copy pixel shader for a sample count (5, 6, 7; 8, 9, 10 with gamma), -1 for counts
  // other than 1, 2 and 4.
  static int32_t CopyShader(uint32_t samples, bool gamma);

 private:
  // Steps 2 to 6 of every pass: fixed states, pixel samplers, shaders, the draw.
  void fixedStates(uint64_t sampler0, uint64_t sampler1);
  void draw();
  void copy(int32_t pixelShader);
  uint32_t sampleCount() const;

  std::shared_ptr<os::gpu::Context> context_;
  InputLayout nullLayout_;
  ConstantBufferBase screenInfo_;
  int32_t antiAliasing_ = 0;
};

}  // namespace qil
