// The render targets every pass draws into: back buffer, the 2D target and depth (multisampled
// as the probe found), the G-buffer, light accumulation, the 3D scene and depth, and the
// post-effect source made on first use; their clears, viewports and binding operations.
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
  // them since their last clear (and the clear colour and their size are unchanged).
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

  void bind2D();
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
  const RenderTexture& gBufferColor() const { return gBufferColor_; }
  const RenderTexture& gBufferDistance() const { return gBufferDistance_; }
  const RenderTexture& gBufferNormal() const { return gBufferNormal_; }
  const RenderTexture& lightAccumulation() const { return light_; }
  const RenderTexture& scene3D() const { return scene3D_; }
  const DepthStencilTexture& depth3D() const { return depth3D_; }
  const RenderTexture& postEffectSource() const { return postSource_; }

 private:
  // Unbinds 16 shader resources, binds up to three targets, the resources, the viewport.
  void bind(std::initializer_list<uint32_t> targets, uint32_t depth,
            std::initializer_list<uint32_t> resources, uint32_t viewportOf);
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
  // The same for the 2D target and depth, against the colour of their last clear.
  bool dirty2D_ = true;
  ColorF cleared2D_{-1, -1, -1, -1};
};

}  // namespace qil
