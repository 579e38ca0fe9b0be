// The render targets every pass draws into: back buffer, the 2D target and depth (multisampled
// as the probe found), made at start-up (with a window, at the first frame's size: see CD3D11);
// the G-buffer, light accumulation, the 3D scene and depth, made when a pass first binds or asks
// for one of them and kept from then on; and the post-effect source, made on first use; their
// clears, viewports and binding operations.
// Built on the window thread during start-up; used on the main thread.
#pragma once

#include <memory>

#include "graphics/D3D11Device.hpp"
#include "graphics/Texture.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class D3D11RenderTargetSet {
 public:
  bool init(Point size);
  void releaseResources();
  bool resize(Point size);
  // Clears the 2D target and depth, and the 3D targets unless nothing was bound to draw into
  // them since their last clear (and the clear colour and their size are unchanged). 3D
  // targets not yet made are left to be made, already cleared, on first use.
  void clearAll();
  // The same rule for the 2D target and depth alone: cleared unless nothing was bound to
  // draw into them since their last clear and the clear colour is unchanged.
  void clear2D();
  // The colour the 2D target was last cleared with (its pixels where nothing drew since).
  const ColorF& last2DClearColor() const { return cleared2D_; }
  void setClearColor(const ColorF& color) {
    if (color.r != background_.r || color.g != background_.g || color.b != background_.b ||
        color.a != background_.a) {
      dirty3D_ = true;
    }
    background_ = color;
  }
  const ColorF& clearColor() const { return background_; }
  Point size() const { return size_; }
  Point lightBufferSize() const;

  void setViewport(const Vec2& pos, const Vec2& size);
  void restoreViewport();
  void setLightBufferViewport();

  // The 2D target and depth; while 2D goes into the back buffer, the back buffer and the 2D
  // depth.
  void bind2D();
  // 2D drawing goes straight into the back buffer (with the 2D depth) instead of the 2D target,
  // for frames that would only copy the 2D target there: one sample, no 3D, no post effect.
  void set2DIntoBackBuffer(bool on) { direct2D_ = on; }
  bool draws2DIntoBackBuffer() const { return direct2D_; }
  // The start of such a frame: the back buffer cleared to the colour of the 2D target's last
  // clear, opaque, and the 2D depth cleared (both within the context's draw limits).
  void clear2DInBackBuffer();
  void bindTarget(const std::shared_ptr<os::gpu::RenderTargetView>& view, Point size);
  void bindResolveScene3D();
  void bindGBuffer();
  void bindLighting();
  void bindComposite();
  void bindForward();
  void bind2DToScene3D();
  void bind2DToBackBuffer();
  void bind2DToPostEffectSource();
  void bindPostEffect();

  const SwapChainTexture& backBuffer() const { return backBuffer_; }
  const RenderTexture& target2D() const { return target2D_; }
  const DepthStencilTexture& depth2D() const { return depth2D_; }
  // The 3D targets, made (at the current size, holding their clear values) by the first call.
  const RenderTexture& gBufferColor() { return ensure3D(), gBufferColor_; }
  const RenderTexture& gBufferDistance() { return ensure3D(), gBufferDistance_; }
  const RenderTexture& gBufferNormal() { return ensure3D(), gBufferNormal_; }
  const RenderTexture& lightAccumulation() { return ensure3D(), light_; }
  const RenderTexture& scene3D() { return ensure3D(), scene3D_; }
  const DepthStencilTexture& depth3D() { return ensure3D(), depth3D_; }
  // True once the 3D targets were made; until then nothing drew 3D.
  bool has3DTargets() const { return made3D_; }
  const RenderTexture& postEffectSource() const { return postSource_; }

 private:
  // Unbinds 16 shader resources, binds up to three targets, the resources, the viewport.
  void bind(std::initializer_list<uint32_t> targets, uint32_t depth,
            std::initializer_list<uint32_t> resources, uint32_t viewportOf);
  // Makes the 3D targets at the current size and clears them, once; false (logged once) when
  // one cannot be made.
  bool ensure3D();
  // Clears the 3D targets that exist to their clear values.
  void clear3D();
  void bindViews(const std::shared_ptr<os::gpu::RenderTargetView>& view,
                 const std::shared_ptr<os::gpu::DepthStencilView>& depth, Point viewport);

  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  SwapChainTexture backBuffer_;
  RenderTexture target2D_;
  DepthStencilTexture depth2D_;
  RenderTexture gBufferColor_;
  RenderTexture gBufferDistance_;
  RenderTexture gBufferNormal_;
  RenderTexture light_;
  RenderTexture scene3D_;
  DepthStencilTexture depth3D_;
  RenderTexture postSource_;
  os::gpu::Viewport viewport_;
  Point size_{0, 0};
  ColorF background_{11 / 255.0, 22 / 255.0, 33 / 255.0, 1.0};
  uint32_t scale3D_ = 100;
  // A 3D target or depth may hold something other than its clear value.
  bool dirty3D_ = true;
  bool made3D_ = false;
  bool failed3D_ = false;
  // The same for the 2D target and depth, against the colour of their last clear.
  bool dirty2D_ = true;
  ColorF cleared2D_{-1, -1, -1, -1};
  bool direct2D_ = false;
  // The 2D depth was last used with the back buffer; the 2D target's next use clears it.
  bool depthHeldByDirect2D_ = false;
};

}  // namespace qil
