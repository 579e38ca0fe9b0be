// The 2D renderer's command list: one frame of fixed-size commands (draws and state changes)
// and the current value of every 2D state. Setters record only real changes; consecutive
// draws with nothing between them merge into one. Textures, custom shaders and constant
// buffers named by commands are held until the next frame's list is started. Main thread.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "graphics/IQuillonShader.hpp"
#include "graphics/RenderStates.hpp"
#include "graphics/Renderer2DTypes.hpp"
#include "graphics/Texture.hpp"
#include "text/Array.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class VertexShader;
class PixelShader;
class ConstantBufferBase;

enum class D3D11CommandKind : int32_t {
  Null = 0,
  NextBatch = 1,
  Draw = 2,
  ShaderQuads = 3,
  Transform = 4,
  Z = 5,
  BlendState = 6,
  RasterizerState = 7,
  DepthStencilState = 8,
  StencilValue = 9,
  ScissorRect = 10,
  VSSampler = 11,
  PSSampler = 12,
  VSTexture = 13,
  PSTexture = 14,
  RenderTarget = 15,
  VSSelection = 16,
  PSSelection = 17,
  CustomVS = 18,
  CustomPS = 19,
  Constant = 20,
};

// A 24-byte payload laid out from byte 0, then the kind. Every byte is set, so two lists
// compare with memcmp.
struct Command2D {
  alignas(8) uint8_t payload[24] = {};
  D3D11CommandKind kind = D3D11CommandKind::Null;
  int32_t unused = 0;

  template <class T>
  T get(size_t offset = 0) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, payload + offset, sizeof(T));
    return value;
  }
  template <class T>
  void set(const T& value, size_t offset = 0) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(payload + offset, &value, sizeof(T));
  }
};
static_assert(sizeof(Command2D) == 32);

// Selections of the built-in shaders.
inline constexpr int32_t kVSSprite = 0, kVSCustom = 1, kVSUnset = 2;
inline constexpr int32_t kPSColor = 0, kPSTexture = 1, kPSAlphaTexture = 2, kPSCustom = 3,
                         kPSUnset = 4;

inline constexpr BlendState kDefaultBlend2D = RenderStatePresets::kAlphaBlend;
inline constexpr RasterizerState kDefaultRasterizer2D = 7;
inline constexpr SamplerState kDefaultSampler2D = 0x10150111;
inline constexpr uint32_t kMaxConstantFloat4 = 4096;
inline constexpr uint32_t kMaxShaderQuads = 10000;

// Bits 36-39: the colour-off flag of the stencil-writing presets.
constexpr bool ColorOff(DepthStencilState state) {
  return ((state >> 36) & 0xF) != 0;
}

class CommandList2D {
 public:
  CommandList2D();

  void setTransform(const Mat3x2& transform);
  void setZ(uint16_t z);
  void setBlendState(BlendState state);
  void setRasterizerState(RasterizerState state);
  void setDepthStencilState(DepthStencilState state);
  void setStencilValue(uint8_t value);
  void setScissorRect(const Rect& rect);
  void setSamplerState(ShaderStage stage, uint32_t slot, SamplerState state);
  void setTexture(ShaderStage stage, uint32_t slot, const Texture& texture);
  void setRenderTarget(const RenderTexture& target);
  // False, recording nothing, while a custom shader of that stage is selected. The holder
  // keeps the shader alive for the frame.
  bool setCustomVS(uint32_t id, std::shared_ptr<const VertexShader> holder);
  bool setCustomPS(uint32_t id, std::shared_ptr<const PixelShader> holder);
  void resetCustomVS();
  void resetCustomPS();
  // False without effect for unaligned data or more than 4096 float4 values.
  bool setConstant(ShaderStage stage, uint32_t slot,
                   std::shared_ptr<const ConstantBufferBase> buffer, const void* data,
                   uint32_t count);
  void addDraw(uint32_t indexCount, int32_t vs, int32_t ps);
  // False without recording unless a custom vertex shader is selected.
  bool addShaderQuads(uint32_t indexCount, int32_t ps);
  void addNextBatch() { record(D3D11CommandKind::NextBatch); }
  // Starts a frame: re-records every state, drops textures, shaders and constants.
  void reset(const RenderTexture& defaultTarget);

  const Array<Command2D>& commands() const { return commands_; }
  const Mat3x2& transform() const { return transform_; }
  float maxScaling() const { return maxScaling_; }
  uint16_t z() const { return z_; }
  BlendState blendState() const { return blendState_; }
  RasterizerState rasterizerState() const { return rasterizerState_; }
  DepthStencilState depthStencilState() const { return depthStencilState_; }
  uint8_t stencilValue() const { return stencilValue_; }
  const Rect& scissorRect() const { return scissorRect_; }
  const std::array<SamplerState, 8>& samplers(ShaderStage stage) const {
    return stage == ShaderStage::Vertex ? vsSamplers_ : psSamplers_;
  }
  const RenderTexture& renderTarget() const { return renderTarget_; }
  int32_t vsSelection() const { return vsSelection_; }
  int32_t psSelection() const { return psSelection_; }
  uint32_t textureId(ShaderStage stage, uint32_t slot) const {
    return (stage == ShaderStage::Vertex ? vsTextureIds_ : psTextureIds_)[slot & 7];
  }
  const Array<Float4>& constantData() const { return constantData_; }
  const Array<std::shared_ptr<const ConstantBufferBase>>& constantBuffers() const {
    return constantBuffers_;
  }
  size_t keptTextureCount() const { return keptTextures_.size(); }

 private:
  Command2D& record(D3D11CommandKind kind);

  Array<Command2D> commands_;
  Mat3x2 transform_;
  float maxScaling_ = 1.0f;
  uint16_t z_ = 0;
  BlendState blendState_ = kDefaultBlend2D;
  RasterizerState rasterizerState_ = kDefaultRasterizer2D;
  DepthStencilState depthStencilState_;
  uint8_t stencilValue_ = 0;
  Rect scissorRect_;
  std::array<SamplerState, 8> vsSamplers_, psSamplers_;
  int32_t vsSelection_ = kVSUnset;
  int32_t psSelection_ = kPSUnset;
  std::array<uint32_t, 8> psTextureIds_{}, vsTextureIds_{};
  RenderTexture renderTarget_;
  Array<Texture> keptTextures_;
  Array<std::shared_ptr<const VertexShader>> keptVertexShaders_;
  Array<std::shared_ptr<const PixelShader>> keptPixelShaders_;
  Array<Float4> constantData_;
  Array<std::shared_ptr<const ConstantBufferBase>> constantBuffers_;
};

}  // namespace qil
