// A forward renderer that draws nothing, for test engines without a GPU: every recording call
// is dropped, the frame is always empty and the getters give the start values.
#pragma once

#include "graphics3d/IForwardRenderer.hpp"

namespace qil {

// Accepts the whole recording interface and forgets what it is told: setters have no effect on
// getters, and what is added never makes the frame non-empty. Getters that return references point
// at members, which live as long as the renderer; the others build their value on each call. No
// order of calls is needed.
class NullForwardRenderer : public IForwardRenderer {
 public:
  // The member initialiser alone would leave all eight entries zero; filling them here makes
  // getSamplerStates report the default sampler in each slot.
  NullForwardRenderer() { samplers_.fill(CommandList3D::kDefaultSampler); }
  bool init() override { return true; }
  bool isEmpty() override { return true; }
  void flush() override {}
  void discard() override {}
  void addMesh(const Mesh&, uint32_t, uint32_t, const Optional<Texture>&, const Mat4x4&,
               const ColorF&) override {}
  void addLine(const Vec3&, const Vec3&, const Color&, const Color&) override {}
  void addBillboards(const Mesh&, const Array<Billboard>&, uint64_t, uint64_t,
                     const Optional<Texture>&) override {}
  void setBlendState(BlendState) override {}
  // Unaffected by setBlendState, so code that saves, changes and restores the state gets this same
  // value each time.
  BlendState getBlendState() override { return 0x22082629; }
  void setRasterizerState(RasterizerState) override {}
  RasterizerState getRasterizerState() override { return 0x0F; }
  void setDepthStencilState(DepthStencilState) override {}
  // Depth test and write on, greater-or-equal; stencil off.
  DepthStencilState getDepthStencilState() override { return 0x1181180000070101ull; }
  void setStencilValue(uint8_t) override {}
  uint8_t getStencilValue() override { return 0; }
  void setSamplerState(uint32_t, uint32_t, SamplerState) override {}
  // One array answers for whichever index is passed.
  const std::array<SamplerState, 8>& getSamplerStates(uint32_t) override { return samplers_; }
  void setScissorRect(const Rect&) override {}
  const Rect& getScissorRect() override { return scissor_; }
  void setTexture(uint32_t, uint32_t, const Texture&) override {}
  // Reports success although the shader is dropped, so callers carry on as if it were bound.
  bool setCustomVS(const VertexShader&) override { return true; }
  void resetCustomVS() override {}
  bool setCustomPS(const PixelShader&) override { return true; }
  void resetCustomPS() override {}
  void setConstant(uint32_t, uint32_t, const ConstantBufferBase&, const Float4*,
                   uint32_t) override {}
  void resize(const Point&) override {}
  void setCamera(const Camera&) override {}
  Camera getCamera() override { return Camera(); }
  void setViewport(const Rect&) override {}
  // Stays at this size after setViewport or resize.
  Rect getViewport() override { return Rect{0, 0, 640, 480}; }
  const CameraConstants& getCameraConstants() override { return constants_; }
  void setFog(const Fog&) override {}
  Fog getFog() override { return Fog(); }
  void setAmbientLight(const ColorF&) override {}
  ColorF getAmbientLight() override { return kDefaultAmbient; }
  void setLight(uint32_t, const Light&) override {}
  // Index 0 gives a default-constructed light and index 1 or higher gives Light::None(), whatever
  // setLight was given.
  Light getLight(uint32_t index) override { return index == 0 ? Light() : Light::None(); }

 private:
  std::array<SamplerState, 8> samplers_{};
  Rect scissor_;
  CameraConstants constants_;
};

}  // namespace qil
