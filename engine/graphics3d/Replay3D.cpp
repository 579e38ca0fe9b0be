// The mesh input layout and the replay of the 3D records both renderers treat alike.
#include "graphics3d/Replay3D.hpp"

#include "graphics/IQuillonGraphics.hpp"
#include "graphics/IQuillonShader.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "graphics3d/IQuillonMesh.hpp"

namespace qil {

namespace gpu = os::gpu;

// Slot 0 holds 32-byte vertices (12 + 12 + 8). Slot 1 holds one Mat4x4 per instance as four
// 16-byte rows, and slot 2 one colour; both advance once per instance. The offsets must match the
// memory layout of the uploaded data.
Array<InputElementDesc> MeshInstanceElements() {
  const uint32_t instance = gpu::InputPerInstanceData;
  return {
      {"POSITION", 0, gpu::fmt::R32G32B32_Float, 0, 0, gpu::InputPerVertexData, 0},
      {"NORMAL", 0, gpu::fmt::R32G32B32_Float, 0, 12, gpu::InputPerVertexData, 0},
      {"TEXCOORD", 0, gpu::fmt::R32G32_Float, 0, 24, gpu::InputPerVertexData, 0},
      {"MATRIX", 0, gpu::fmt::R32G32B32A32_Float, 1, 0, instance, 1},
      {"MATRIX", 1, gpu::fmt::R32G32B32A32_Float, 1, 16, instance, 1},
      {"MATRIX", 2, gpu::fmt::R32G32B32A32_Float, 1, 32, instance, 1},
      {"MATRIX", 3, gpu::fmt::R32G32B32A32_Float, 1, 48, instance, 1},
      {"COLOR", 0, gpu::fmt::R32G32B32A32_Float, 2, 0, instance, 1},
  };
}

// The kind numbers arrive in `k` at run time, so this is a chain of comparisons, not a switch. An
// unmatched record leaves `r` untouched.
bool ReplaySharedRecord(const RenderCommand3D& c, const CommandKinds3D& k, SharedReplay& r) {
  const auto& w = c.payload;
  // Rebuilds a 64-bit state key, low word first; it means something only for the rasterizer,
  // depth-stencil and sampler records.
  const uint64_t key = uint64_t(w[0]) | (uint64_t(w[1]) << 32);
  if (c.kind == k.meshBind) {
    r.meshes.bind(w[0]);
  } else if (c.kind == k.meshDraw) {
    r.context.drawIndexedInstanced(w[1], w[2], w[0], 0, r.baseInstance);
    // Draws take their instances one after another from the shared instance data: draws of 3 and 2
    // instances start at 0 and 3. Skipping or reordering a draw would shift the later ones.
    r.baseInstance += w[2];
    ++r.drawCalls;
  } else if (c.kind == k.blend) {
    r.graphics.getBlendStates()->set(BlendState(w[0]));
  } else if (c.kind == k.rasterizer) {
    r.graphics.getRasterizerStates()->set(RasterizerState(key));
  } else if (c.kind == k.depthStencil) {
    r.graphics.getDepthStencilStates()->set(DepthStencilState(key));
  } else if (c.kind == k.stencil) {
    r.graphics.getDepthStencilStates()->setStencilValue(uint8_t(w[0]));
  } else if (c.kind == k.scissor) {
    r.graphics.getRasterizerStates()->setScissorRect(
        {Signed(w[0]), Signed(w[1]), Signed(w[2]), Signed(w[3])});
  } else if (c.kind == k.vsSampler) {
    r.graphics.getSamplerStates()->setVS(w[2], key);
  } else if (c.kind == k.psSampler) {
    r.graphics.getSamplerStates()->setPS(w[2], key);
  } else if (c.kind == k.vsTexture) {
    r.textures.setVS(w[1], w[0]);
  } else if (c.kind == k.psTexture) {
    r.textures.setPS(w[1], w[0]);
  } else if (c.kind == k.customVS) {
    r.shaders.setVS(w[0]);
  } else if (c.kind == k.customPS) {
    r.shaders.setPS(w[0]);
  } else if (c.kind == k.constant) {
    // Buffers are paired with constant records purely by order, so each such record must be
    // replayed once, in recorded sequence.
    ConstantBufferBase& buffer = r.commands.constantBuffers()[r.constantIndex++];
    r.shaders.setConstantBuffer(w[0], w[1], buffer);
    // w[2] is the first Float4 in the shared data and w[3] the count, so a count of 3 copies 48
    // bytes.
    buffer.update(&r.commands.constantData()[w[2]], uint64_t(w[3]) * sizeof(Float4));
  } else {
    return false;
  }
  return true;
}

}  // namespace qil
