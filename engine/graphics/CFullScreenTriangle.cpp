// The full-screen passes: one triangle from the vertex id, no vertex or index buffer.
#include "graphics/CFullScreenTriangle.hpp"

#include "base/IQuillonProfiler.hpp"
#include "base/QuillonEngine.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics/IQuillonPostEffect.hpp"
#include "graphics/IQuillonShader.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "graphics/RenderStatePresets.hpp"
#include "graphics/Renderer2DComponents.hpp"
#include "graphics/StandardShaders.hpp"

namespace qil {

namespace {

// Runs the copy, resolve, lighting, composite and post-effect passes, each as a draw of three
// vertices. A pass fetches the render target set from the graphics component, binds its own
// targets, sets states and samplers, and ends in draw; with no target set it returns at once.
// Shaders go through the shader component, and the sample count of the 2D target decides which
// copy shader is used. init has to store the context beforehand, because draw does nothing without
// it.
D3D11RenderTargetSet* Targets() {
  IQuillonGraphics* g = QuillonEngine::Find<IQuillonGraphics>();
  return g ? g->getRenderTargets() : nullptr;
}

}  // namespace

std::unique_ptr<IQuillonComponent> MakeFullScreenTriangleComponent() {
  return MakeComponent<CFullScreenTriangle>();
}

CFullScreenTriangle::CFullScreenTriangle() = default;
CFullScreenTriangle::~CFullScreenTriangle() = default;

os::gpu::Context* CFullScreenTriangle::init() {
  IQuillonGraphics* g = QuillonEngine::Find<IQuillonGraphics>();
  if (!g || !g->getDevice()) return nullptr;
  context_ = g->getDevice()->context();
  // Room for the four floats that resolveScene3D uploads.
  screenInfo_.init(16);
  return context_.get();
}

int32_t CFullScreenTriangle::CopyShader(uint32_t samples, bool gamma) {
  switch (samples) {
    case 1:
      return int32_t(gamma ? standard_ps::kCopyGamma : standard_ps::kCopy);
    case 2:
      return int32_t(gamma ? standard_ps::kResolve2Gamma : standard_ps::kResolve2);
    case 4:
      return int32_t(gamma ? standard_ps::kResolve4Gamma : standard_ps::kResolve4);
    default:
      // A count of 8 ends here. copy tests the sign before its cast to uint32_t, which would turn
      // -1 into 4294967295.
      return -1;
  }
}

uint32_t CFullScreenTriangle::sampleCount() const {
  IQuillonGraphics* g = QuillonEngine::Find<IQuillonGraphics>();
  // With no graphics component or no multisample description the answer is 1, which leads
  // CopyShader to a plain copy instead of a resolve.
  return g && g->getMultisample() ? g->getMultisample()->count : 1;
}

void CFullScreenTriangle::fixedStates(uint64_t sampler0, uint64_t sampler1) {
  IQuillonGraphics* g = QuillonEngine::Find<IQuillonGraphics>();
  if (!g) return;
  // Set anew for the pass, so that blend, rasterizer and depth settings left by earlier draws do
  // not affect it.
  g->getBlendStates()->set(kFullScreenBlend);
  g->getRasterizerStates()->set(kFullScreenRasterizer);
  g->getDepthStencilStates()->set(RenderStatePresets::DepthStencil(0));
  g->getSamplerStates()->setPS(0, sampler0);
  g->getSamplerStates()->setPS(1, sampler1);
}

void CFullScreenTriangle::draw() {
  if (!context_) return;
  // Takes off the buffers of earlier draws and puts the empty layout in place, since the vertex
  // shader gets no vertex data here.
  context_->iaSetVertexBuffers(0, 0, nullptr, nullptr, nullptr);
  context_->iaSetIndexBuffer(nullptr, os::gpu::fmt::Unknown, 0);
  if (auto* layouts = QuillonEngine::Find<IQuillonInputLayout>()) layouts->bind(nullLayout_);
  context_->draw(3, 0);
  if (auto* profiler = QuillonEngine::Find<IQuillonProfiler>()) profiler->addFullScreenDraws(1);
}

void CFullScreenTriangle::copy(int32_t pixelShader) {
  fixedStates(kPointClamp, kPointClamp);
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  if (shaders) {
    // An unsupported sample count keeps whatever pixel shader is bound.
    if (pixelShader >= 0) shaders->setStandardPS(uint32_t(pixelShader));
    shaders->setStandardVS(standard_vs::kFullScreen);
  }
  draw();
}

void CFullScreenTriangle::copyToBackBuffer() {
  D3D11RenderTargetSet* t = Targets();
  if (!t) return;
  t->bind2DToBackBuffer();
  copy(CopyShader(sampleCount(), false));
}

void CFullScreenTriangle::copyToPostEffectSource() {
  D3D11RenderTargetSet* t = Targets();
  if (!t) return;
  // Makes (or remakes at the back buffer's size) the post-effect source first.
  t->bind2DToPostEffectSource();
  copy(CopyShader(sampleCount(), false));
}

void CFullScreenTriangle::applyPostEffect() {
  D3D11RenderTargetSet* t = Targets();
  if (!t) return;
  t->bindPostEffect();
  fixedStates(kPointClamp, kPointClamp);
  // Just the vertex shader is chosen here. The pixel shader comes from the effect's apply, which
  // therefore has to run before draw.
  if (IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>()) {
    shaders->setStandardVS(standard_vs::kFullScreen);
  }
  // The post effect's own pixel shader and this frame's constants.
  if (IQuillonPostEffect* effect = QuillonEngine::Find<IQuillonPostEffect>()) effect->apply();
  draw();
}

void CFullScreenTriangle::copy2DToScene3D() {
  D3D11RenderTargetSet* t = Targets();
  if (!t) return;
  t->bind2DToScene3D();
  // The gamma variants are used here alone: 4 samples pick kResolve4Gamma, where the other copies
  // pick kResolve4.
  copy(CopyShader(sampleCount(), true));
}

void CFullScreenTriangle::drawDeferredLighting() {
  D3D11RenderTargetSet* t = Targets();
  if (!t) return;
  t->bindLighting();
  // At equal sizes a texel falls on a pixel and point sampling reads it unchanged; a light buffer
  // of another size needs linear filtering.
  const bool fullSize = t->lightBufferSize() == t->size();
  const uint64_t sampler = fullSize ? kPointClamp : kLinearClamp;
  fixedStates(sampler, sampler);
  // The viewport fits the light buffer for this draw alone, so restoreViewport has to follow the
  // draw or later passes would cover the wrong area.
  t->setLightBufferViewport();
  draw();
  t->restoreViewport();
}

void CFullScreenTriangle::drawDeferredComposite() {
  D3D11RenderTargetSet* t = Targets();
  if (!t) return;
  t->bindComposite();
  const bool fullSize = t->lightBufferSize() == t->size();
  const uint64_t sampler = fullSize ? kPointClamp : kLinearClamp;
  fixedStates(sampler, sampler);
  if (IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>()) {
    shaders->setStandardVS(standard_vs::kFullScreen);
  }
  draw();
}

void CFullScreenTriangle::resolveScene3D() {
  D3D11RenderTargetSet* t = Targets();
  if (!t) return;
  t->bindResolveScene3D();
  IQuillonGraphics* g = QuillonEngine::Find<IQuillonGraphics>();
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  if (!g || !shaders) return;
  const uint64_t sampler = antiAliasing_ == 0 ? kPointClamp : kLinearClamp;
  g->getBlendStates()->set(kFullScreenBlend);
  g->getRasterizerStates()->set(kFullScreenRasterizer);
  g->getDepthStencilStates()->set(RenderStatePresets::DepthStencil(0));
  // Same states as fixedStates, except that sampler slot 1 keeps what it had.
  g->getSamplerStates()->setPS(0, sampler);
  shaders->setStandardPS(antiAliasing_ == 0   ? standard_ps::kResolveScene
                         : antiAliasing_ == 1 ? standard_ps::kEdgeAASmallest
                                              : standard_ps::kEdgeAALargest);
  shaders->setStandardVS(standard_vs::kFullScreen);
  if (antiAliasing_ != 0) {
    const Point size = t->size();
    // The size of one pixel in 0 to 1 texture coordinates: 1920 by 1080 gives about 0.00052 and
    // 0.00093. A side of 0 counts as 1, which avoids a division by zero.
    alignas(16) const float info[4] = {1.0f / float(size.x ? size.x : 1),
                                       1.0f / float(size.y ? size.y : 1), 0, 0};
    screenInfo_.update(info, sizeof(info));
    // Stage 1 is the pixel stage. Mode 0 skips this and leaves slot 0 as it was.
    shaders->setConstantBuffer(1, 0, screenInfo_);
  }
  draw();
}

}  // namespace qil
