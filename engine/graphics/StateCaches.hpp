// The four render-state caches the graphics component owns: packed value -> GPU state object,
// created on first use, bound only when the value differs from the one bound last. Creation
// failures are silent (nothing bound, retried next time). The rasterizer, depth-stencil and
// sampler caches empty themselves when a new state arrives while they hold 1024 or more.
// Main thread (init runs inside the graphics component's start-up).
#pragma once

#include <array>
#include <memory>
#include <unordered_map>

#include "graphics/RenderStates.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

inline constexpr size_t kStateCacheLimit = 1024;

class BlendStateCache {
 public:
  void init(std::shared_ptr<os::gpu::Device> device, std::shared_ptr<os::gpu::Context> context);
  void set(BlendState state);
  BlendState current() const { return current_; }
  size_t size() const { return states_.size(); }

 private:
  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  std::unordered_map<BlendState, std::shared_ptr<os::gpu::BlendState>> states_;
  BlendState current_ = 0x22082600;
};

class RasterizerStateCache {
 public:
  void init(std::shared_ptr<os::gpu::Device> device, std::shared_ptr<os::gpu::Context> context);
  void set(RasterizerState state);
  // {left x, top y, right x + w, bottom y + h}; always set.
  void setScissorRect(const Rect& rect);
  RasterizerState current() const { return current_; }
  size_t size() const { return states_.size(); }

 private:
  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  std::unordered_map<RasterizerState, std::shared_ptr<os::gpu::RasterizerState>> states_;
  RasterizerState current_ = 12;
};

class DepthStencilStateCache {
 public:
  void init(std::shared_ptr<os::gpu::Device> device, std::shared_ptr<os::gpu::Context> context);
  void set(DepthStencilState state);
  // Rebinds the current state with the new reference; only the reference is stored when the
  // current value has no state object.
  void setStencilValue(uint8_t reference);
  DepthStencilState current() const { return current_; }
  uint8_t stencilValue() const { return reference_; }
  size_t size() const { return states_.size(); }

 private:
  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  std::unordered_map<DepthStencilState, std::shared_ptr<os::gpu::DepthStencilState>> states_;
  DepthStencilState current_ = 0x1181100000000000;
  uint8_t reference_ = 0;
};

class SamplerStateCache {
 public:
  // Also sets all 16 current values to 0x10000000.
  void init(std::shared_ptr<os::gpu::Device> device, std::shared_ptr<os::gpu::Context> context);
  // Slots 0..7; others are ignored.
  void setVS(uint32_t slot, SamplerState state);
  void setPS(uint32_t slot, SamplerState state);
  SamplerState currentVS(uint32_t slot) const { return vs_[slot & 7]; }
  SamplerState currentPS(uint32_t slot) const { return ps_[slot & 7]; }
  size_t size() const { return states_.size(); }

 private:
  std::shared_ptr<os::gpu::SamplerState> find(SamplerState state);

  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  std::unordered_map<SamplerState, std::shared_ptr<os::gpu::SamplerState>> states_;
  std::array<SamplerState, 8> vs_{}, ps_{};
};

}  // namespace qil
