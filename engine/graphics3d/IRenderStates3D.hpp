// The state operations the deferred and the forward renderer share, each recorded straight to
// the renderer's command list: render states, stencil value, samplers, scissor, textures,
// custom shaders, constants, and the camera read back. Each renderer's interface takes them
// beside its own operations. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/RenderStates.hpp"
#include "graphics/Shader.hpp"
#include "graphics/ShaderData.hpp"
#include "graphics/Texture.hpp"
#include "graphics3d/RenderMath.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IRenderStates3D {
 public:
  virtual void setBlendState(BlendState state) = 0;
  virtual BlendState getBlendState() = 0;
  virtual void setRasterizerState(RasterizerState state) = 0;
  virtual RasterizerState getRasterizerState() = 0;
  virtual void setDepthStencilState(DepthStencilState state) = 0;
  virtual DepthStencilState getDepthStencilState() = 0;
  virtual void setStencilValue(uint8_t value) = 0;
  virtual uint8_t getStencilValue() = 0;
  virtual void setSamplerState(uint32_t stage, uint32_t slot, SamplerState state) = 0;
  virtual const std::array<SamplerState, 8>& getSamplerStates(uint32_t stage) = 0;
  virtual void setScissorRect(const Rect& rect) = 0;
  virtual const Rect& getScissorRect() = 0;
  virtual void setTexture(uint32_t stage, uint32_t slot, const Texture& texture) = 0;
  virtual bool setCustomVS(const VertexShader& shader) = 0;
  virtual void resetCustomVS() = 0;
  virtual bool setCustomPS(const PixelShader& shader) = 0;
  virtual void resetCustomPS() = 0;
  virtual void setConstant(uint32_t stage, uint32_t slot, const ConstantBufferBase& buffer,
                           const Float4* data, uint32_t count) = 0;
  virtual Camera getCamera() = 0;

 protected:
  // Never deleted through this interface: the renderer is, through its component interface.
  ~IRenderStates3D() = default;
};

}  // namespace qil
