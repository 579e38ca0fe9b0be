// A graphics component with no device, for engines built without one (tests): rendering and
// clearing succeed without drawing, and present only waits for the next 60 Hz frame.
#pragma once

#include <chrono>
#include <thread>

#include "graphics/IQuillonGraphics.hpp"

namespace qil {

class NullGraphics : public IQuillonGraphics {
 public:
  bool init() override { return true; }
  D3D11Device* getDevice() override { return nullptr; }
  MultisampleDesc* getMultisample() override { return nullptr; }
  D3D11SwapChain* getSwapChain() override { return nullptr; }
  D3D11RenderTargetSet* getRenderTargets() override { return nullptr; }
  BlendStateCache* getBlendStates() override { return nullptr; }
  RasterizerStateCache* getRasterizerStates() override { return nullptr; }
  DepthStencilStateCache* getDepthStencilStates() override { return nullptr; }
  SamplerStateCache* getSamplerStates() override { return nullptr; }
  // Paces the frame loop to 60 Hz, as presenting with vsync would.
  bool present() override {
    using Clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::microseconds(16667);
    const Clock::time_point now = Clock::now();
    if (nextFrame_ == Clock::time_point{} || now > nextFrame_ + kFrame) {
      nextFrame_ = now + kFrame;  // first frame, or far behind: a new cadence
    } else {
      std::this_thread::sleep_until(nextFrame_);
      nextFrame_ += kFrame;
    }
    return true;
  }
  void clear() override {}
  bool resizeBuffers(const Point&) override { return true; }
  bool render() override { return true; }
  bool flush2DIntoScene3D() override { return true; }

 private:
  std::chrono::steady_clock::time_point nextFrame_{};
};

}  // namespace qil
