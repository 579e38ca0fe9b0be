// Capture and restore of the 2D render states.
#include "graphics/Renderer2DStateSnapshot.hpp"

namespace qil {

// Copies the 2D renderer's states into plain members, either from the live renderer or from a
// preset, and writes them back through its setters. The members are filled in the initialiser
// lists, so a snapshot is complete once constructed. Restoring changes nothing in the snapshot, so
// the same one can be applied repeatedly.
Renderer2DStateSnapshot::Renderer2DStateSnapshot(IQuillonRenderer2D& r)
    : transform(r.getTransform()),
      blend(r.getBlendState()),
      rasterizer(r.getRasterizerState()),
      depthStencil(r.getDepthStencilState()),
      scissor(r.getScissorRect()),
      vertexSamplers(r.getSamplerStates(ShaderStage::Vertex)),
      pixelSamplers(r.getSamplerStates(ShaderStage::Pixel)),
      z(r.getZ()),
      stencilValue(r.getStencilValue()) {}

// The preset's scissor holds edges while Rect holds a size, so left and top are subtracted: {10,
// 20, 110, 70} becomes x 10, y 20, w 100, h 50.
Renderer2DStateSnapshot::Renderer2DStateSnapshot(const RenderStatePresets::State2D& p)
    : transform{p.transform[0], p.transform[1], p.transform[2],
                p.transform[3], p.transform[4], p.transform[5]},
      blend(p.blend),
      rasterizer(p.rasterizer),
      depthStencil(p.depthStencil),
      scissor{p.scissor[0], p.scissor[1], p.scissor[2] - p.scissor[0], p.scissor[3] - p.scissor[1]},
      vertexSamplers(p.vertexSamplers),
      pixelSamplers(p.pixelSamplers),
      z(p.z),
      stencilValue(p.stencilReference) {}

void Renderer2DStateSnapshot::restore(IQuillonRenderer2D& r) const {
  r.setTransform(transform);
  r.setBlendState(blend);
  r.setRasterizerState(rasterizer);
  r.setDepthStencilState(depthStencil);
  r.setScissorRect(scissor);
  r.setStencilValue(stencilValue);
  for (uint32_t slot = 0; slot < 8; ++slot) {
    r.setSamplerState(ShaderStage::Vertex, slot, vertexSamplers[slot]);
  }
  for (uint32_t slot = 0; slot < 8; ++slot) {
    r.setSamplerState(ShaderStage::Pixel, slot, pixelSamplers[slot]);
  }
  r.setZ(z);
}

}  // namespace qil
