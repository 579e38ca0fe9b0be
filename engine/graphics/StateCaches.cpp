// The render-state caches.
#include "graphics/StateCaches.hpp"

namespace qil {

namespace gpu = os::gpu;

// Turns packed state values into GPU state objects and binds them to the context, skipping calls
// that would change nothing. A set call compares with the value bound last, looks the state up,
// creates it if needed, binds it and then records it. As the record comes last, a failed creation
// leaves the old value current and the next call tries again. init has to come first, for set does
// nothing without a device. The starting values count as already bound, so setting one of them
// first binds nothing.
void BlendStateCache::init(std::shared_ptr<gpu::Device> device,
                           std::shared_ptr<gpu::Context> context) {
  device_ = std::move(device);
  context_ = std::move(context);
}

void BlendStateCache::set(BlendState state) {
  if (state == current_ || !device_) return;
  auto it = states_.find(state);
  if (it == states_.end()) {
    std::shared_ptr<gpu::BlendState> object;
    if (gpu::Failed(device_->createBlendState(UnpackBlendState(state), &object))) return;
    it = states_.emplace(state, std::move(object)).first;  // never trimmed
  }
  const float factor[4] = {0, 0, 0, 0};
  context_->omSetBlendState(it->second, factor, gpu::kSampleMaskAll);
  current_ = state;
}

void RasterizerStateCache::init(std::shared_ptr<gpu::Device> device,
                                std::shared_ptr<gpu::Context> context) {
  device_ = std::move(device);
  context_ = std::move(context);
}

void RasterizerStateCache::set(RasterizerState state) {
  if (state == current_ || !device_) return;
  auto it = states_.find(state);
  if (it == states_.end()) {
    std::shared_ptr<gpu::RasterizerState> object;
    if (gpu::Failed(device_->createRasterizerState(UnpackRasterizerState(state), &object))) return;
    // Clearing waits until the new object exists, so a failed creation costs no entries, and comes
    // before the emplace, so the new entry survives and the iterator stays valid.
    if (states_.size() >= kStateCacheLimit) states_.clear();
    it = states_.emplace(state, std::move(object)).first;
  }
  context_->rsSetState(it->second);
  current_ = state;
}

void RasterizerStateCache::setScissorRect(const Rect& rect) {
  if (!context_) return;
  gpu::ScissorRect r{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
  context_->rsSetScissorRects(1, &r);
}

void DepthStencilStateCache::init(std::shared_ptr<gpu::Device> device,
                                  std::shared_ptr<gpu::Context> context) {
  device_ = std::move(device);
  context_ = std::move(context);
}

void DepthStencilStateCache::set(DepthStencilState state) {
  if (state == current_ || !device_) return;
  auto it = states_.find(state);
  if (it == states_.end()) {
    std::shared_ptr<gpu::DepthStencilState> object;
    if (gpu::Failed(device_->createDepthStencilState(UnpackDepthStencilState(state), &object))) {
      return;
    }
    if (states_.size() >= kStateCacheLimit) states_.clear();
    it = states_.emplace(state, std::move(object)).first;
  }
  context_->omSetDepthStencilState(it->second, reference_);
  current_ = state;
}

// The starting value of current_ has no object while it stays current, because set returns early
// for it. The new reference then waits in reference_ until the next bind in set passes it on.
void DepthStencilStateCache::setStencilValue(uint8_t reference) {
  if (reference == reference_) return;
  reference_ = reference;
  auto it = states_.find(current_);
  if (it != states_.end() && context_) context_->omSetDepthStencilState(it->second, reference_);
}

void SamplerStateCache::init(std::shared_ptr<gpu::Device> device,
                             std::shared_ptr<gpu::Context> context) {
  device_ = std::move(device);
  context_ = std::move(context);
  vs_.fill(0x10000000);
  ps_.fill(0x10000000);
}

// Callers check device_ first. Vertex and pixel slots share this map, so a state used by both
// needs one object while it stays cached.
std::shared_ptr<gpu::SamplerState> SamplerStateCache::find(SamplerState state) {
  auto it = states_.find(state);
  if (it != states_.end()) return it->second;
  std::shared_ptr<gpu::SamplerState> object;
  if (gpu::Failed(device_->createSamplerState(UnpackSamplerState(state), &object))) return nullptr;
  if (states_.size() >= kStateCacheLimit) states_.clear();
  states_.emplace(state, object);
  return object;
}

void SamplerStateCache::setVS(uint32_t slot, SamplerState state) {
  // The slot test has to come first, as it guards the array read behind it.
  if (slot >= 8 || state == vs_[slot] || !device_) return;
  auto object = find(state);
  if (!object) return;
  context_->vsSetSamplers(slot, 1, &object);
  vs_[slot] = state;
}

void SamplerStateCache::setPS(uint32_t slot, SamplerState state) {
  if (slot >= 8 || state == ps_[slot] || !device_) return;
  auto object = find(state);
  if (!object) return;
  context_->psSetSamplers(slot, 1, &object);
  ps_[slot] = state;
}

}  // namespace qil
