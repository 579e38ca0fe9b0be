// The render-target set.
#include "graphics/D3D11RenderTargetSet.hpp"

#include <algorithm>
#include <cmath>

#include "base/Logger.hpp"
#include "graphics/IQuillonGraphics.hpp"

namespace qil {

namespace gpu = os::gpu;

namespace {
// Holds the render targets of a frame and binds them for each drawing pass. init makes the back
// buffer, the 2D target and its depth, while the 3D targets come into being when a 3D pass first
// calls ensure3D. bind detaches old inputs, sets targets, inputs and viewport, and marks the 2D or
// 3D group it writes as dirty, which lets clearAll skip groups nobody touched. The textures are
// addressed by id through the texture component, so resize keeps the ids and replaces what is
// behind them.
IQuillonTexture* Textures() {
  return QuillonEngine::Find<IQuillonTexture>();
}
// Without a graphics component or a stored setting this is the default of one sample with quality
// 0.
MultisampleDesc Samples() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  MultisampleDesc* desc = graphics ? graphics->getMultisample() : nullptr;
  return desc ? *desc : MultisampleDesc{};
}
}  // namespace

Point D3D11RenderTargetSet::lightBufferSize() const {
  if (scale3D_ == 100) return size_;
  // The scale is a percentage of the pixel count, so each side shrinks by its square root: 25 on
  // 1920x1080 gives a factor of 0.5 and 960x540. Sides are cut to whole pixels and never fall
  // below 4.
  double f = std::sqrt(scale3D_ / 100.0);
  return {std::max(int32_t(size_.x * f), 4), std::max(int32_t(size_.y * f), 4)};
}

bool D3D11RenderTargetSet::init(Point size) {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  // Without a device the context stays unset, and the viewport and binding methods then skip their
  // device calls.
  if (graphics && graphics->getDevice()) {
    device_ = graphics->getDevice()->device();
    context_ = graphics->getDevice()->context();
  }
  size_ = size;
  dirty3D_ = true;
  dirty2D_ = true;
  // The 2D target and its depth are bound together, and Direct3D 11 demands equal sample settings
  // for that, so both take this one value.
  const MultisampleDesc ms = Samples();
  backBuffer_ = SwapChainTexture();
  if (backBuffer_.isEmpty()) return false;
  target2D_ = RenderTexture(size, gpu::fmt::R8G8B8A8_Unorm, ms);
  if (target2D_.isEmpty()) return false;
  depth2D_ = DepthStencilTexture(size, gpu::fmt::D32_Float_S8X24_Uint, ms);
  if (depth2D_.isEmpty()) return false;
  setViewport({0, 0}, {double(size.x), double(size.y)});
  return true;
}

bool D3D11RenderTargetSet::ensure3D() {
  if (made3D_) return true;
  // A failure is remembered, so the passes that call this each frame don't repeat the allocation
  // and the log line. resize leaves the flag set.
  if (failed3D_) return false;
  const Point size = size_;
  gBufferColor_ = RenderTexture(size, gpu::fmt::R8G8B8A8_Unorm_SRGB);
  gBufferDistance_ = RenderTexture(size, gpu::fmt::R32_Float);
  gBufferNormal_ = RenderTexture(size, gpu::fmt::R16G16B16A16_Float);
  // Only the light buffer follows the 3D scale; the other 3D targets have the full size.
  light_ = RenderTexture(lightBufferSize(), gpu::fmt::R16G16B16A16_Float);
  scene3D_ = RenderTexture(size, gpu::fmt::R8G8B8A8_Unorm_SRGB);
  depth3D_ = DepthStencilTexture(size, gpu::fmt::D32_Float_S8X24_Uint);
  if (gBufferColor_.isEmpty() || gBufferDistance_.isEmpty() || gBufferNormal_.isEmpty() ||
      light_.isEmpty() || scene3D_.isEmpty() || depth3D_.isEmpty()) {
    failed3D_ = true;
    Logger::Write(LogLevel::Fail, u"3D 描画用のレンダーターゲットを作成できませんでした。");
    return false;
  }
  // Must come before clear3D, which returns at once while the flag is false.
  made3D_ = true;
  clear3D();
  dirty3D_ = false;
  return true;
}

void D3D11RenderTargetSet::clear3D() {
  IQuillonTexture* t = Textures();
  if (!t || !made3D_) return;
  t->clearDS(depth3D_.id(), 0.0f, uint8_t(0));
  const ColorF& c = background_;
  // The alpha isn't the background's own: it holds the square root of the weighted brightness. The
  // weights add up to 1, so a grey of 0.25 stores 0.5.
  t->clearRT(scene3D_.id(),
             ColorF(c.r, c.g, c.b, std::sqrt(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)));
  const ColorF zero(0, 0, 0, 0);
  for (uint32_t id :
       {light_.id(), gBufferNormal_.id(), gBufferDistance_.id(), gBufferColor_.id()}) {
    t->clearRT(id, zero);
  }
}

// Ids are 0 for 3D targets not made yet, and those are skipped. postSource_ isn't in the list, as
// bind2DToPostEffectSource releases and resizes it itself.
void D3D11RenderTargetSet::releaseResources() {
  IQuillonTexture* t = Textures();
  if (!t) return;
  for (uint32_t id :
       {depth3D_.id(), scene3D_.id(), light_.id(), gBufferNormal_.id(), gBufferDistance_.id(),
        gBufferColor_.id(), backBuffer_.id(), target2D_.id(), depth2D_.id()}) {
    if (id) t->releaseResources(id);
  }
}

bool D3D11RenderTargetSet::resize(Point size) {
  IQuillonTexture* t = Textures();
  if (!t) return false;
  // Set before the textures are resized, because lightBufferSize computes from it. A failure
  // further down returns with the new size stored, some textures already resized and the viewport
  // still the old one.
  size_ = size;
  dirty3D_ = true;
  dirty2D_ = true;
  const MultisampleDesc ms = Samples();
  if (!t->recreateFromBackBuffer(backBuffer_.id())) return false;
  if (!t->resizeRenderTexture(target2D_.id(), size, gpu::fmt::R8G8B8A8_Unorm, ms)) return false;
  if (!t->resizeDepthStencil(depth2D_.id(), size, gpu::fmt::D32_Float_S8X24_Uint, ms)) return false;
  // 3D targets that don't exist yet need no work: ensure3D will make them from the new size_.
  if (!made3D_) {
    setViewport({0, 0}, {double(size.x), double(size.y)});
    return true;
  }
  if (!t->resizeRenderTexture(gBufferColor_.id(), size, gpu::fmt::R8G8B8A8_Unorm_SRGB, {})) {
    return false;
  }
  if (!t->resizeRenderTexture(gBufferDistance_.id(), size, gpu::fmt::R32_Float, {})) return false;
  if (!t->resizeRenderTexture(gBufferNormal_.id(), size, gpu::fmt::R16G16B16A16_Float, {})) {
    return false;
  }
  if (!t->resizeRenderTexture(light_.id(), lightBufferSize(), gpu::fmt::R16G16B16A16_Float, {})) {
    return false;
  }
  if (!t->resizeRenderTexture(scene3D_.id(), size, gpu::fmt::R8G8B8A8_Unorm_SRGB, {})) {
    return false;
  }
  if (!t->resizeDepthStencil(depth3D_.id(), size, gpu::fmt::D32_Float_S8X24_Uint, {})) {
    return false;
  }
  setViewport({0, 0}, {double(size.x), double(size.y)});
  return true;
}

void D3D11RenderTargetSet::clearAll() {
  IQuillonTexture* t = Textures();
  if (!t) return;
  if (dirty3D_ && made3D_) clear3D();
  // Cleared even if there are no 3D targets, since ensure3D clears a new set itself.
  dirty3D_ = false;
  clear2D();
}

void D3D11RenderTargetSet::clear2D() {
  IQuillonTexture* t = Textures();
  if (!t) return;
  const ColorF& c = background_;
  const bool sameColor =
      c.r == cleared2D_.r && c.g == cleared2D_.g && c.b == cleared2D_.b && c.a == cleared2D_.a;
  // A clear is due after drawing or after a change of background; an untouched target in the right
  // colour is left as it is.
  if (!dirty2D_ && sameColor) return;
  t->clearRT(target2D_.id(), background_);
  t->clearDS(depth2D_.id(), 0.0f, uint8_t(0));
  dirty2D_ = false;
  cleared2D_ = background_;
}

void D3D11RenderTargetSet::setViewport(const Vec2& pos, const Vec2& size) {
  // Stored even without a context, so that restoreViewport can set it again after a pass with its
  // own viewport.
  viewport_ = {float(pos.x), float(pos.y), float(size.x), float(size.y), 0, 1};
  if (context_) context_->rsSetViewports(1, &viewport_);
}

void D3D11RenderTargetSet::restoreViewport() {
  if (context_) context_->rsSetViewports(1, &viewport_);
}

void D3D11RenderTargetSet::setLightBufferViewport() {
  Point s = lightBufferSize();
  // Kept in a local, not in viewport_, so restoreViewport still returns to the stored one.
  gpu::Viewport v{0, 0, float(s.x), float(s.y), 0, 1};
  if (context_) context_->rsSetViewports(1, &v);
}

void D3D11RenderTargetSet::bind(std::initializer_list<uint32_t> targets, uint32_t depth,
                                std::initializer_list<uint32_t> resources, uint32_t viewportOf) {
  IQuillonTexture* t = Textures();
  if (!t || !context_) return;
  // Targets not made yet have id 0, and so does "no depth". Without the test for 0, a 2D pass
  // without depth would mark the 3D group dirty.
  const auto is3D = [this](uint32_t id) {
    return id != 0 &&
           (id == depth3D_.id() || id == scene3D_.id() || id == light_.id() ||
            id == gBufferColor_.id() || id == gBufferDistance_.id() || id == gBufferNormal_.id());
  };
  if (is3D(depth)) dirty3D_ = true;
  if (depth != 0 && depth == depth2D_.id()) dirty2D_ = true;
  for (uint32_t id : targets) {
    if (is3D(id)) dirty3D_ = true;
    if (id != 0 && id == target2D_.id()) dirty2D_ = true;
  }
  // Direct3D 11 doesn't allow a texture to be input and output at once, so the order matters:
  // inputs off, targets on, new inputs last. bindLighting writes light_ and bindComposite reads
  // it, which works because the new targets replace light_ before it becomes an input.
  std::shared_ptr<gpu::ShaderResourceView> none[8];
  context_->vsSetShaderResources(0, 8, none);
  context_->psSetShaderResources(0, 8, none);
  // Three slots are set each time, so targets left from the G-buffer pass are detached by a pass
  // with one target. More than three ids would overrun the array.
  std::shared_ptr<gpu::RenderTargetView> views[3];
  size_t i = 0;
  for (uint32_t id : targets) views[i++] = t->getRTV(id);
  context_->omSetRenderTargets(3, views, depth ? t->getDSV(depth) : nullptr);
  uint32_t slot = 0;
  for (uint32_t id : resources) t->setPS(slot++, id);
  Point s = t->getSize(viewportOf);
  gpu::Viewport v{0, 0, float(s.x), float(s.y), 0, 1};
  context_->rsSetViewports(1, &v);
}

void D3D11RenderTargetSet::bindViews(const std::shared_ptr<gpu::RenderTargetView>& view,
                                     const std::shared_ptr<gpu::DepthStencilView>& depth,
                                     Point viewport) {
  if (!context_) return;
  std::shared_ptr<gpu::ShaderResourceView> none[8];
  context_->vsSetShaderResources(0, 8, none);
  context_->psSetShaderResources(0, 8, none);
  std::shared_ptr<gpu::RenderTargetView> views[3] = {view, nullptr, nullptr};
  context_->omSetRenderTargets(3, views, depth);
  gpu::Viewport v{0, 0, float(viewport.x), float(viewport.y), 0, 1};
  context_->rsSetViewports(1, &v);
}

void D3D11RenderTargetSet::bind2D() {
  IQuillonTexture* t = Textures();
  if (direct2D_ && t) {
    bindViews(t->getRTV(backBuffer_.id()), t->getDSV(depth2D_.id()), t->getSize(backBuffer_.id()));
    // bindViews doesn't mark anything dirty, so this flag is what tells a later bind2D that the
    // shared depth was used for the back buffer.
    depthHeldByDirect2D_ = true;
    return;
  }
  // The 2D depth as a frame drawn into the back buffer left it: cleared before the 2D target
  // uses it again.
  if (depthHeldByDirect2D_ && t) {
    t->clearDS(depth2D_.id(), 0.0f, uint8_t(0));
    depthHeldByDirect2D_ = false;
  }
  // Marks the 2D group dirty, so the next clear2D really clears.
  bind({target2D_.id()}, depth2D_.id(), {}, target2D_.id());
}

void D3D11RenderTargetSet::clear2DInBackBuffer() {
  IQuillonTexture* t = Textures();
  if (!t) return;
  // The colour the 2D target holds where nothing drew, opaque as the copy of the 2D target
  // into the back buffer leaves every pixel.
  const ColorF& c = cleared2D_.r < 0 ? background_ : cleared2D_;
  t->clearRT(backBuffer_.id(), ColorF(c.r, c.g, c.b, 1.0));
  t->clearDS(depth2D_.id(), 0.0f, uint8_t(0));
  // Makes the next bind2D that returns to the 2D target clear the depth again.
  depthHeldByDirect2D_ = true;
}
void D3D11RenderTargetSet::bindTarget(const std::shared_ptr<gpu::RenderTargetView>& view,
                                      Point size) {
  bindViews(view, nullptr, size);
}
void D3D11RenderTargetSet::bindResolveScene3D() {
  ensure3D();
  bind({target2D_.id()}, 0, {scene3D_.id()}, target2D_.id());
}
void D3D11RenderTargetSet::bindGBuffer() {
  ensure3D();
  // The order of the ids fixes the output slots: colour 0, distance 1, normal 2. Pixel shaders for
  // this pass must write in that order. The viewport can come from the 2D target because both have
  // size_.
  bind({gBufferColor_.id(), gBufferDistance_.id(), gBufferNormal_.id()}, depth3D_.id(), {},
       target2D_.id());
}
void D3D11RenderTargetSet::bindLighting() {
  ensure3D();
  // The viewport follows light_, which may be smaller than the distance and normal inputs it
  // reads.
  bind({light_.id()}, 0, {gBufferDistance_.id(), gBufferNormal_.id()}, light_.id());
}
void D3D11RenderTargetSet::bindComposite() {
  ensure3D();
  // Colour is read from slot 0 and light from slot 1, in list order.
  bind({scene3D_.id()}, 0, {gBufferColor_.id(), light_.id()}, scene3D_.id());
}
void D3D11RenderTargetSet::bindForward() {
  ensure3D();
  // Uses the depth of the G-buffer pass without clearing it, so forward drawing is tested against
  // what that pass left there.
  bind({scene3D_.id()}, depth3D_.id(), {}, scene3D_.id());
}
void D3D11RenderTargetSet::bind2DToScene3D() {
  ensure3D();
  bind({scene3D_.id()}, 0, {target2D_.id()}, scene3D_.id());
}
void D3D11RenderTargetSet::bind2DToBackBuffer() {
  bind({backBuffer_.id()}, 0, {target2D_.id()}, backBuffer_.id());
}
void D3D11RenderTargetSet::bind2DToPostEffectSource() {
  IQuillonTexture* t = Textures();
  if (!t) return;
  // The intermediate texture follows the back buffer, and its size is checked on each call, so a
  // window resize is picked up here.
  Point back = t->getSize(backBuffer_.id());
  if (postSource_.isEmpty()) {
    postSource_ = RenderTexture(back, gpu::fmt::R8G8B8A8_Unorm);
  } else {
    Point s = t->getSize(postSource_.id());
    if (s.x != back.x || s.y != back.y) {
      // The old resources go first; the id stays the same and gets a texture of the new size.
      t->releaseResources(postSource_.id());
      t->resizeRenderTexture(postSource_.id(), back, gpu::fmt::R8G8B8A8_Unorm, {});
    }
  }
  bind({postSource_.id()}, 0, {target2D_.id()}, postSource_.id());
}
void D3D11RenderTargetSet::bindPostEffect() {
  // Call after bind2DToPostEffectSource, which creates postSource_ and binds it as the target for
  // the 2D picture read here.
  bind({backBuffer_.id()}, 0, {postSource_.id()}, backBuffer_.id());
}

}  // namespace qil
