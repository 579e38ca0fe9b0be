// The post effect's interface (slot PostEffect): one optional custom pixel shader that the
// graphics device's end-of-frame step draws the finished 2D image through, onto the back
// buffer, with the constants set for that frame. The shader is GLSL that reads the standard
// full-screen vertex shader's vUV (and vColor) and samples the finished image through its
// first sampler; its uniform blocks take the pixel-stage constant-buffer slots in the order
// they are declared. Main thread only.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "graphics/Renderer2DTypes.hpp"
#include "graphics/Shader.hpp"
#include "graphics/ShaderData.hpp"

namespace qil {

class IQuillonPostEffect : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::PostEffect;

  // A custom shader is set.
  virtual bool isActive() = 0;
  // Drops the constants set so far, then uses `shader` (the null shader turns it off).
  virtual void setShader(const PixelShader& shader) = 0;
  // Records an upload of `count` float4 values into `buffer` at pixel-stage (stage 1) slot
  // `slot` for this frame; ignored for another stage, data not 16-byte aligned or a count
  // over 4096.
  virtual void setConstant(int32_t stage, int32_t slot, ConstantBufferBase& buffer,
                           const Float4* data, uint32_t count) = 0;
  // No custom shader, no pending constants.
  virtual void reset() = 0;
  // Binds the custom shader and uploads and binds this frame's constants, then forgets them.
  virtual void apply() = 0;
};

}  // namespace qil
