// The graphics component's interface (slot Graphics): the device, the swap chain, the render
// targets and the render-state caches, and the end-of-frame passes. init runs on the window
// thread during start-up; every other call comes from the main thread. Callers never own
// what the getters return.
#pragma once

#include "base/Component.hpp"
#include "graphics/D3D11Device.hpp"
#include "graphics/StateCaches.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class D3D11SwapChain;
class D3D11RenderTargetSet;

class IQuillonGraphics : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Graphics;

  virtual bool init() = 0;
  virtual D3D11Device* getDevice() = 0;
  virtual MultisampleDesc* getMultisample() = 0;
  virtual D3D11SwapChain* getSwapChain() = 0;
  virtual D3D11RenderTargetSet* getRenderTargets() = 0;
  virtual BlendStateCache* getBlendStates() = 0;
  virtual RasterizerStateCache* getRasterizerStates() = 0;
  virtual DepthStencilStateCache* getDepthStencilStates() = 0;
  virtual SamplerStateCache* getSamplerStates() = 0;
  virtual bool present() = 0;
  virtual void clear() = 0;
  virtual bool resizeBuffers(const Point& size) = 0;
  // The error line of window targets that could not be made at the window's size.
  static constexpr const char16_t* kResizeBuffersFailed =
      u"QuillonEngine::GetGraphics()->resizeBuffers";
  virtual bool render() = 0;
  virtual bool flush2DIntoScene3D() = 0;
  // The next frame is drawn and shown in full even when its picture would not change (a
  // video shown over the window, for one).
  virtual void requestRedraw() {}
};

}  // namespace qil
