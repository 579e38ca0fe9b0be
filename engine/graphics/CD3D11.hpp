// The graphics component: creates the device, owns the multisample description, the swap
// chain, the render-target set and the four state caches (deleted in reverse order), starts
// the other graphics components in a fixed order and runs the end-of-frame passes.
// Threads as IQuillonGraphics.
#pragma once

#include <memory>

#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "graphics/FramePasses.hpp"
#include "graphics/IQuillonGraphics.hpp"

namespace qil {

class CD3D11 : public IQuillonGraphics {
 public:
  CD3D11();
  ~CD3D11() override;

  bool init() override;
  D3D11Device* getDevice() override { return device_.get(); }
  MultisampleDesc* getMultisample() override { return multisample_.get(); }
  D3D11SwapChain* getSwapChain() override { return swapChain_.get(); }
  D3D11RenderTargetSet* getRenderTargets() override { return renderTargets_.get(); }
  BlendStateCache* getBlendStates() override { return blend_.get(); }
  RasterizerStateCache* getRasterizerStates() override { return rasterizer_.get(); }
  DepthStencilStateCache* getDepthStencilStates() override { return depthStencil_.get(); }
  SamplerStateCache* getSamplerStates() override { return sampler_.get(); }
  bool present() override;
  void clear() override;
  bool resizeBuffers(const Point& size) override;
  bool render() override;
  bool flush2DIntoScene3D() override;
  void requestRedraw() override { redraw_ = true; }
  // The last render found the picture unchanged and drew nothing; present keeps it.
  bool keptPicture() const { return keepPicture_; }

  // The renderers this component drives; BuiltInFramePasses until they are wired in.
  void setFramePasses(std::unique_ptr<FramePasses> passes) { passes_ = std::move(passes); }
  // A frame of 2D alone on a one-sample target is drawn straight into the back buffer, and
  // only where it changed when the back buffer holds the last such frame (on by default; off,
  // every frame draws into the 2D target and copies it, for comparisons).
  void set2DStraightToBackBuffer(bool on) { straight2D_ = on; }

 private:
  std::unique_ptr<D3D11Device> device_;
  std::unique_ptr<MultisampleDesc> multisample_;
  std::unique_ptr<D3D11SwapChain> swapChain_;
  std::unique_ptr<D3D11RenderTargetSet> renderTargets_;
  std::unique_ptr<BlendStateCache> blend_;
  std::unique_ptr<RasterizerStateCache> rasterizer_;
  std::unique_ptr<DepthStencilStateCache> depthStencil_;
  std::unique_ptr<SamplerStateCache> sampler_;
  // Whether this frame would draw exactly the picture the back buffer holds.
  bool pictureUnchanged(bool drawsAny3D, bool postEffect);
  // Start-up: the first frame's programs drawn once off screen (see CD3D11.cpp).
  void warmUpFrame();
  // The window's swap chain and targets, at the window's client size, in place of the
  // stand-ins the start-up frame drew into.
  void makeWindowTargets();
  // The frame's 2D into the back buffer (see set2DStraightToBackBuffer); false when it cannot
  // go there.
  bool render2DIntoBackBuffer(bool empty2D);

  std::unique_ptr<FramePasses> passes_;
  // The picture came from the 2D pass alone, so the same 2D frame over the same background
  // with the same textures gives it again.
  bool picture2DOnly_ = false;
  bool redraw_ = true;
  bool keepPicture_ = false;
  // The window waits for the first present to be shown (IQuillonWindow::holdShowUntilDrawn).
  bool windowShowHeld_ = false;
  // The targets are still the start-up frame's stand-ins: the window's are made at the first
  // clear or resize.
  bool standInTargets_ = false;
  bool windowTargetsFailed_ = false;
  bool frameFlushed2D_ = false;
  bool straight2D_ = true;
  // The back buffer holds the picture of the last frame drawn straight into it.
  bool backBufferHolds2D_ = false;
  // The last render drew only within this part of the back buffer, which held the last
  // frame elsewhere: present shows only it again.
  bool presentPart_ = false;
  Rect presentArea_;
  ColorF pictureBackground_{-1, -1, -1, -1};
  uint64_t texturesAtClear_ = 0;
};

}  // namespace qil
