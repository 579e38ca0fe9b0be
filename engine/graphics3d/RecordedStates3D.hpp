// What the deferred and the forward renderer record alike: the state operations they pass
// straight to their command list (render states, stencil value, samplers, scissor, textures,
// custom shaders, constants, the camera read back: IRenderStates3D) and a mesh instance's draw.
// Each renderer derives from it over its own interface; the list belongs to the renderer. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "graphics/RenderStates.hpp"
#include "graphics/Shader.hpp"
#include "graphics/ShaderData.hpp"
#include "graphics/Texture.hpp"
#include "graphics3d/CommandList3D.hpp"
#include "graphics3d/Mesh.hpp"
#include "graphics3d/RenderMath.hpp"
#include "text/Optional.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// `Interface` is a renderer's interface, which takes IRenderStates3D; `List` is a CommandList3D.
template <class Interface, class List>
class RecordedStates3D : public Interface {
 public:
  void setBlendState(BlendState state) override { commands_.setBlendState(state); }
  BlendState getBlendState() override { return commands_.getBlendState(); }
  void setRasterizerState(RasterizerState state) override { commands_.setRasterizerState(state); }
  RasterizerState getRasterizerState() override { return commands_.getRasterizerState(); }
  void setDepthStencilState(DepthStencilState state) override {
    commands_.setDepthStencilState(state);
  }
  DepthStencilState getDepthStencilState() override { return commands_.getDepthStencilState(); }
  void setStencilValue(uint8_t value) override { commands_.setStencilValue(value); }
  uint8_t getStencilValue() override { return commands_.getStencilValue(); }
  void setSamplerState(uint32_t stage, uint32_t slot, SamplerState state) override {
    commands_.setSamplerState(stage, slot, state);
  }
  const std::array<SamplerState, 8>& getSamplerStates(uint32_t stage) override {
    return commands_.getSamplerStates(stage);
  }
  void setScissorRect(const Rect& rect) override { commands_.setScissorRect(rect); }
  const Rect& getScissorRect() override { return commands_.getScissorRect(); }
  void setTexture(uint32_t stage, uint32_t slot, const Texture& texture) override {
    commands_.setTexture(stage, slot, texture);
  }
  bool setCustomVS(const VertexShader& shader) override { return commands_.setCustomVS(shader); }
  void resetCustomVS() override { commands_.resetCustomVS(); }
  bool setCustomPS(const PixelShader& shader) override { return commands_.setCustomPS(shader); }
  void resetCustomPS() override { commands_.resetCustomPS(); }
  void setConstant(uint32_t stage, uint32_t slot, const ConstantBufferBase& buffer,
                   const Float4* data, uint32_t count) override {
    commands_.setConstant(stage, slot, buffer, data, count);
  }
  Camera getCamera() override { return commands_.getCamera(); }

  const List& commandList() const { return commands_; }

 protected:
  // `args` construct the list.
  template <class... Args>
  explicit RecordedStates3D(Args&&... args) : commands_(std::forward<Args>(args)...) {}

  // Clamps [first, first + count) to the mesh's indices; false when first lies past them.
  static bool ClampToMesh(const Mesh& mesh, uint32_t firstIndex, uint32_t& indexCount) {
    const uint64_t n = mesh.indexCount();
    if (firstIndex >= n) return false;
    if (uint64_t(firstIndex) + indexCount > n) indexCount = uint32_t(n - firstIndex);
    return true;
  }
  // Binds the mesh and records one instanced draw, the texture (if any) in pixel-shader slot
  // 0 drawn with the textured pixel shader choice.
  void recordMeshDraw(const Mesh& mesh, uint32_t firstIndex, uint32_t indexCount,
                      const Optional<Texture>& texture, int32_t vsChoice, int32_t untexturedPS,
                      int32_t texturedPS) {
    commands_.bindMesh(mesh);
    if (texture) {
      commands_.setTexture(1, 0, texture.value());
      commands_.addDraw(firstIndex, indexCount, vsChoice, texturedPS);
    } else {
      commands_.addDraw(firstIndex, indexCount, vsChoice, untexturedPS);
    }
  }

  List commands_;
};

}  // namespace qil
