// The graphics component and the built-in frame passes.
#include "graphics/CD3D11.hpp"

#include <algorithm>

#include "base/Logger.hpp"
#include "graphics/IQuillonFullScreenTriangle.hpp"
#include "graphics/IQuillonPostEffect.hpp"
#include "graphics/IQuillonRenderer2D.hpp"
#include "graphics/IQuillonShader.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "graphics/InputLayout.hpp"
#include "graphics/RenderStatePresets.hpp"
#include "graphics/Shapes.hpp"
#include "graphics/StandardShaders.hpp"
#include "graphics/Texture.hpp"
#include "image/Image.hpp"
#include "os/window/WindowFirstLook.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil {

namespace gpu = os::gpu;

namespace {

// The size of the targets of an engine without a window, and of a window that reports none.
constexpr Point kDefaultTargetSize{640, 480};
// With a window, the start-up frame draws into targets of this size until the window's own are
// made: a few pixels, with sides that are not powers of two as a window's seldom are (a
// software rasteriser generates its copy programs for the sampled target's shape).
constexpr Point kStandInTargetSize{6, 6};

// The managers the graphics component starts after its device, targets and state caches, in
// order: false at the first that fails, which has then written its line.
bool InitManagers(FramePasses& passes) {
  auto step = [](bool ok, const char16_t* message) {
    if (!ok) Logger::Write(LogLevel::Fail, message);
    return ok;
  };
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  if (!step(shaders && shaders->init(), u"Shader マネージャーの初期化に失敗しました。"))
    return false;
  IQuillonInputLayout* layouts = QuillonEngine::Find<IQuillonInputLayout>();
  if (!step(layouts && layouts->init(), u"InputLayout マネージャーの初期化に失敗しました。")) {
    return false;
  }
  if (!step(passes.initRenderer2D(), u"2D Renderer の初期化に失敗しました。")) return false;
  passes.initFullScreenTriangle();
  if (!step(passes.initMesh(), u"Mesh マネージャーの初期化に失敗しました。")) return false;
  if (!step(passes.initPrimitive(), u"Primitive マネージャーの初期化に失敗しました。")) {
    return false;
  }
  if (!step(passes.initDeferred(), u"DeferredRenderer マネージャーの初期化に失敗しました。")) {
    return false;
  }
  if (!step(passes.initForward(), u"ForwardRenderer マネージャーの初期化に失敗しました。")) {
    return false;
  }
  return step(passes.initModel(), u"Model マネージャーの初期化に失敗しました。");
}

}  // namespace

CD3D11::CD3D11() : passes_(std::make_unique<BuiltInFramePasses>()) {}

CD3D11::~CD3D11() {
  sampler_.reset();
  depthStencil_.reset();
  rasterizer_.reset();
  blend_.reset();
  renderTargets_.reset();
  swapChain_.reset();
  multisample_.reset();
  bool hadDevice = device_ != nullptr;
  device_.reset();
  if (hadDevice) gpu::DestroyContext();
}

bool CD3D11::init() {
  // The GL back end renders into the engine's window when there is one, headless otherwise;
  // it must know the window before the device exists.
  IQuillonWindow* window = QuillonEngine::Find<IQuillonWindow>();
  if (window) gpu::SetOutputWindow(window->getHandle());
  const bool windowed = window && window->getHandle();
  device_ = std::make_unique<D3D11Device>();
  if (!device_->create()) return false;
  multisample_ = std::make_unique<MultisampleDesc>();
  ProbeMultisample(*device_, *multisample_);
  // The application sizes its window before its first frame: the window's swap chain and
  // targets are made once, at that size, when the first frame begins (clear); the start-up
  // frame draws into small stand-ins of the same formats.
  standInTargets_ = windowed;
  swapChain_ = std::make_unique<D3D11SwapChain>();
  if (!swapChain_->create(windowed ? kStandInTargetSize : kDefaultTargetSize)) return false;
  // The window is first shown with a picture in it: the first present shows it and then puts
  // the frame into it at once, never a window without its frame.
  if (windowed) {
    window->holdShowUntilDrawn();
    windowShowHeld_ = true;
  }
  IQuillonTexture* textures = QuillonEngine::Find<IQuillonTexture>();
  if (!textures || !textures->init()) return false;
  renderTargets_ = std::make_unique<D3D11RenderTargetSet>();
  const gpu::SwapChainDesc& desc = swapChain_->swapChain()->desc();
  if (!renderTargets_->init({int32_t(desc.bufferDesc.width), int32_t(desc.bufferDesc.height)})) {
    return false;
  }
  blend_ = std::make_unique<BlendStateCache>();
  rasterizer_ = std::make_unique<RasterizerStateCache>();
  depthStencil_ = std::make_unique<DepthStencilStateCache>();
  sampler_ = std::make_unique<SamplerStateCache>();
  blend_->init(device_->device(), device_->context());
  rasterizer_->init(device_->device(), device_->context());
  depthStencil_->init(device_->device(), device_->context());
  sampler_->init(device_->device(), device_->context());
  if (!InitManagers(*passes_)) return false;
  if (windowShowHeld_) warmUpFrame();
  device_->context()->iaSetPrimitiveTopology(gpu::TopologyTriangleList);
  return true;
}

// A driver compiles and links a program at its first draw, and a software rasteriser then
// generates the code of each program for the states it is drawn with, the format and shape of
// the textures it samples included (whether each side is a power of two). One small frame of
// the kinds the 2D frame is made of (a rectangle; a rounded rectangle and a box shadow, which
// sample the renderer's own textures; a texture; an alpha-only texture shaped as the glyph
// atlas of a text font, 1024 wide and 160 or 384 high), drawn through the 2D renderer as the
// frames will be (straight into the back buffer, in full and within a clip, or into the
// engine's own targets and copied), and once into the hidden window, does that work now,
// during start-up, instead of during the first frame. The targets are cleared before the
// application draws; nothing of it is ever shown.
void CD3D11::warmUpFrame() {
  if (!renderTargets_ || !swapChain_ || !QuillonEngine::Find<IQuillonRenderer2D>()) return;
  {
    const Texture colors(Image(2, 2, Color(255, 255, 255, 255)));
    const DynamicTexture alpha(4, 3, gpu::fmt::A8_Unorm);
    Rect(0, 0, 2, 2).draw(Color(255, 255, 255, 255));
    RoundRect{0, 0, 8, 8, 2}.draw(Color(255, 255, 255, 255));
    Rect(0, 0, 8, 8).drawShadow({1, 1}, 4, 1, ColorF(0, 0, 0, 0.5));
    TextureRegion(colors, 0, 0, 1, 1, 2, 2).draw({0, 0});
    TextureRegion(alpha, 0, 0, 1, 1, 2, 2).draw({0, 0});
    if (render2DIntoBackBuffer(false)) {
      // Drawn again as a frame is where only part of it changed: clears and draws within a
      // clip.
      Rect(0, 0, 2, 2).draw(Color(255, 255, 255, 255));
      RoundRect{0, 0, 8, 8, 2}.draw(Color(255, 255, 255, 255));
      gpu::Context::DrawLimits limits;
      limits.keepAlpha = true;
      limits.clipped = true;
      limits.clip = {1, 1, 3, 3};
      device_->context()->setDrawLimits(&limits);
      renderTargets_->set2DIntoBackBuffer(true);
      renderTargets_->clear2DInBackBuffer();
      passes_->renderer2DFlush();
      renderTargets_->set2DIntoBackBuffer(false);
      device_->context()->setDrawLimits(nullptr);
    } else {
      passes_->renderer2DFlush();
      passes_->copyToBackBuffer();
    }
  }
  if (const std::shared_ptr<gpu::SwapChain>& chain = swapChain_->swapChain())
    gpu::WarmUpPresent(*chain);
  renderTargets_->clearAll();
  redraw_ = true;
  backBufferHolds2D_ = false;
}

bool CD3D11::present() {
  IQuillonWindow* shown = nullptr;
  if (windowShowHeld_) {
    windowShowHeld_ = false;
    shown = QuillonEngine::Find<IQuillonWindow>();
    // The server paints the window's background as it maps it, before the first swap reaches
    // it: that background is the first frame itself.
    if (shown && swapChain_ && swapChain_->captureScreen()) {
      // The window keeps its own copy: ours is not needed until a screenshot asks, so its
      // bytes may become the window's pixels.
      Image picture = swapChain_->takeCapture();
      os::SetWindowBackgroundPicture(shown->getHandle(), reinterpret_cast<uint8_t*>(picture.data()),
                                     int32_t(picture.width()), int32_t(picture.height()));
      swapChain_->releaseCapture();
    }
    if (shown) shown->releaseShow();
  }
  const bool presented =
      swapChain_ && swapChain_->present(keepPicture_, presentPart_ ? &presentArea_ : nullptr);
  presentPart_ = false;
  // From then on, a part of the window not yet painted again shows the background colour.
  if (shown && renderTargets_) {
    const ColorF& c = renderTargets_->clearColor();
    const auto byte = [](double v) { return uint8_t(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    os::SetWindowBackgroundColor(shown->getHandle(), byte(c.r), byte(c.g), byte(c.b));
  }
  return presented;
}

void CD3D11::clear() {
  if (!renderTargets_) return;
  if (standInTargets_) makeWindowTargets();
  renderTargets_->clearAll();
  // The application's drawing of the next frame starts here: texture writes from now on
  // may change what its commands show.
  if (IQuillonTexture* textures = QuillonEngine::Find<IQuillonTexture>())
    texturesAtClear_ = textures->contentGeneration();
}

bool CD3D11::pictureUnchanged(bool drawsAny3D, bool postEffect) {
  if (!picture2DOnly_ || redraw_ || drawsAny3D || postEffect || frameFlushed2D_) return false;
  if (!renderTargets_ || !swapChain_ || swapChain_->capturePending()) return false;
  if (IQuillonWindow* window = QuillonEngine::Find<IQuillonWindow>()) {
    if (window->getState().displayChanged) return false;
  }
  // The 2D target must hold the same background the picture was drawn over.
  const ColorF& c = renderTargets_->last2DClearColor();
  if (c.r != pictureBackground_.r || c.g != pictureBackground_.g || c.b != pictureBackground_.b ||
      c.a != pictureBackground_.a) {
    return false;
  }
  IQuillonTexture* textures = QuillonEngine::Find<IQuillonTexture>();
  if (!textures || textures->contentGeneration() != texturesAtClear_) return false;
  return passes_->renderer2DIsUnchanged();
}

void CD3D11::makeWindowTargets() {
  Point size = kDefaultTargetSize;
  if (IQuillonWindow* window = QuillonEngine::Find<IQuillonWindow>()) {
    const Point client = window->getState().clientSize;
    if (client.x > 0 && client.y > 0) size = client;
  }
  // As a failed resize of the window does, a failure ends the frame loop (at the next render).
  if (!resizeBuffers(size)) {
    Logger::Write(LogLevel::Error, kResizeBuffersFailed);
    windowTargetsFailed_ = true;
  }
}

bool CD3D11::resizeBuffers(const Point& size) {
  if (!renderTargets_ || !swapChain_) return false;
  // The first size asked for is the window's own, even when the stand-ins already have it.
  standInTargets_ = false;
  Point current = renderTargets_->size();
  if (size.x == current.x && size.y == current.y) return true;
  redraw_ = true;
  renderTargets_->releaseResources();
  if (!swapChain_->resizeTarget(size)) return false;
  if (!renderTargets_->resize(size)) return false;
  passes_->resize3D(size);
  return true;
}

bool CD3D11::render() {
  presentPart_ = false;
  if (windowTargetsFailed_) return false;
  const bool deferredEmpty = passes_->deferredIsEmpty();
  const bool forwardEmpty = passes_->forwardIsEmpty();
  const bool empty2D = passes_->renderer2DIsEmpty();
  const bool postEffect = passes_->postEffectIsActive();
  keepPicture_ = pictureUnchanged(!deferredEmpty || !forwardEmpty, postEffect);
  if (keepPicture_) {
    // The back buffer already holds this frame's picture.
    passes_->deferredDiscard();
    passes_->forwardDiscard();
    passes_->renderer2DDiscard();
    return true;
  }
  const bool only2D = deferredEmpty && forwardEmpty && !postEffect && !frameFlushed2D_;
  if (only2D && render2DIntoBackBuffer(empty2D)) return true;
  backBufferHolds2D_ = false;
  picture2DOnly_ = only2D;
  redraw_ = false;
  frameFlushed2D_ = false;
  if (renderTargets_) pictureBackground_ = renderTargets_->last2DClearColor();
  if (deferredEmpty) {
    passes_->deferredDiscard();
  } else {
    passes_->deferredFlush();
    passes_->deferredLighting();
    passes_->deferredComposite();
  }
  if (forwardEmpty) {
    passes_->forwardDiscard();
  } else {
    passes_->forwardFlush();
  }
  if (!deferredEmpty || !forwardEmpty) passes_->resolveScene3D();
  if (empty2D) {
    passes_->renderer2DDiscard();
  } else {
    passes_->renderer2DFlush();
  }
  if (postEffect) {
    passes_->copyToPostEffectSource();
    passes_->applyPostEffect();
  } else {
    passes_->copyToBackBuffer();
  }
  return true;
}

bool CD3D11::render2DIntoBackBuffer(bool empty2D) {
  if (!straight2D_ || !renderTargets_ || !device_ || !device_->context()) return false;
  // One sample: the copy of the 2D target would be a copy of each pixel.
  if (!multisample_ || multisample_->count != 1) return false;
  IQuillonTexture* textures = QuillonEngine::Find<IQuillonTexture>();
  if (!textures) return false;
  const Point size = renderTargets_->size();
  const Point back = textures->getSize(renderTargets_->backBuffer().id());
  if (back.x != size.x || back.y != size.y) return false;
  // The copy leaves the back buffer opaque while the 2D target's alpha can be anything: the
  // back buffer keeps its alpha here, so no colour may depend on it (nor may a render
  // texture be drawn under the draw limits).
  if (!empty2D && passes_->renderer2DNeedsTarget2D()) return false;
  const ColorF background = renderTargets_->last2DClearColor();
  Rect area{0, 0, size.x, size.y};
  bool part = false;
  // The back buffer holds the last frame drawn here, over the same background and textures:
  // only what changed is drawn again.
  if (backBufferHolds2D_ && !redraw_ && !empty2D && background.r == pictureBackground_.r &&
      background.g == pictureBackground_.g && background.b == pictureBackground_.b &&
      background.a == pictureBackground_.a && textures->contentGeneration() == texturesAtClear_) {
    Rect changed;
    if (passes_->renderer2DChangedArea(&changed)) {
      part = true;
      area = changed;
    }
  }
  gpu::Context::DrawLimits limits;
  limits.keepAlpha = true;
  limits.clipped = part;
  limits.clip = {area.x, area.y, area.x + area.w, area.y + area.h};
  gpu::Context& context = *device_->context();
  context.setDrawLimits(&limits);
  renderTargets_->set2DIntoBackBuffer(true);
  // Nothing to draw again when no triangle changed; the frame is still replayed (without a
  // draw), so the next one is compared with it.
  if (!part || area.w > 0) renderTargets_->clear2DInBackBuffer();
  if (empty2D) {
    passes_->renderer2DDiscard();
  } else if (part) {
    passes_->renderer2DFlushWithin(area);
  } else {
    passes_->renderer2DFlush();
  }
  renderTargets_->set2DIntoBackBuffer(false);
  context.setDrawLimits(nullptr);
  picture2DOnly_ = true;
  redraw_ = false;
  backBufferHolds2D_ = true;
  pictureBackground_ = background;
  presentPart_ = part;
  presentArea_ = area;
  return true;
}

bool CD3D11::flush2DIntoScene3D() {
  frameFlushed2D_ = true;
  if (passes_->renderer2DIsEmpty()) {
    passes_->renderer2DDiscard();
  } else {
    passes_->renderer2DFlush();
  }
  passes_->copy2DToScene3D();
  if (renderTargets_) renderTargets_->clear2D();
  return true;
}

namespace {

// One full-screen triangle from the bound target's source, states as the copy passes use.
void FullScreenCopy(uint32_t pixelShader) {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  IQuillonInputLayout* layouts = QuillonEngine::Find<IQuillonInputLayout>();
  if (!graphics || !shaders || !graphics->getDevice()) return;
  graphics->getBlendStates()->set(RenderStatePresets::kOpaqueBlend);
  graphics->getRasterizerStates()->set(7);  // solid, no culling
  graphics->getDepthStencilStates()->set(RenderStatePresets::DepthStencil(0));
  graphics->getSamplerStates()->setPS(0, 0x10000333);
  if (layouts) layouts->bind(InputLayout());
  shaders->setStandardVS(standard_vs::kFullScreen);
  shaders->setStandardPS(pixelShader);
  graphics->getDevice()->context()->draw(3, 0);
}

uint32_t CopyShaderFor2DTarget() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  uint32_t samples = graphics && graphics->getMultisample() ? graphics->getMultisample()->count : 1;
  return samples == 2   ? standard_ps::kResolve2
         : samples == 4 ? standard_ps::kResolve4
                        : standard_ps::kCopy;
}

}  // namespace

bool BuiltInFramePasses::initRenderer2D() {
  IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>();
  return !renderer || renderer->init();
}
bool BuiltInFramePasses::renderer2DIsEmpty() {
  IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>();
  return renderer && renderer->isEmpty();
}
bool BuiltInFramePasses::renderer2DIsUnchanged() {
  IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>();
  return renderer && renderer->isUnchanged();
}
void BuiltInFramePasses::renderer2DFlush() {
  if (IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>()) renderer->flush();
}
bool BuiltInFramePasses::renderer2DChangedArea(Rect* area) {
  IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>();
  return renderer && renderer->changedArea(area);
}
void BuiltInFramePasses::renderer2DFlushWithin(const Rect& area) {
  if (IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>())
    renderer->flushWithin(area);
}
bool BuiltInFramePasses::renderer2DNeedsTarget2D() {
  IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>();
  return !renderer || renderer->needsTarget2D();
}
void BuiltInFramePasses::renderer2DDiscard() {
  if (IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>()) renderer->discard();
}

bool BuiltInFramePasses::initFullScreenTriangle() {
  IQuillonFullScreenTriangle* passes = QuillonEngine::Find<IQuillonFullScreenTriangle>();
  return !passes || passes->init() != nullptr;
}
void BuiltInFramePasses::resolveScene3D() {
  if (auto* passes = QuillonEngine::Find<IQuillonFullScreenTriangle>()) passes->resolveScene3D();
}
bool BuiltInFramePasses::postEffectIsActive() {
  IQuillonPostEffect* effect = QuillonEngine::Find<IQuillonPostEffect>();
  return effect && effect->isActive();
}
void BuiltInFramePasses::copyToPostEffectSource() {
  if (auto* passes = QuillonEngine::Find<IQuillonFullScreenTriangle>())
    passes->copyToPostEffectSource();
}
void BuiltInFramePasses::applyPostEffect() {
  if (auto* passes = QuillonEngine::Find<IQuillonFullScreenTriangle>()) passes->applyPostEffect();
}

void BuiltInFramePasses::copyToBackBuffer() {
  if (auto* passes = QuillonEngine::Find<IQuillonFullScreenTriangle>()) {
    passes->copyToBackBuffer();
    return;
  }
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  if (!graphics || !graphics->getRenderTargets()) return;
  graphics->getRenderTargets()->bind2DToBackBuffer();
  FullScreenCopy(CopyShaderFor2DTarget());
}

void BuiltInFramePasses::copy2DToScene3D() {
  if (auto* passes = QuillonEngine::Find<IQuillonFullScreenTriangle>()) {
    passes->copy2DToScene3D();
    return;
  }
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  if (!graphics || !graphics->getRenderTargets()) return;
  graphics->getRenderTargets()->bind2DToScene3D();
  uint32_t shader = CopyShaderFor2DTarget();
  FullScreenCopy(shader == 5 ? 8 : shader + 3);  // the gamma forms
}

}  // namespace qil
