// The post effect component: the custom shader and the constant uploads queued for the frame.
#pragma once

#include <vector>

#include "graphics/IQuillonPostEffect.hpp"

namespace qil {

struct PostEffectConstant {
  ConstantBufferBase buffer;
  int32_t stage = 1;
  int32_t slot = 0;
  uint32_t first = 0;  // index of the first float4 in the pending data
  uint32_t count = 0;  // float4 values
};

class CPostEffect : public IQuillonPostEffect {
 public:
  static constexpr uint32_t kMaxConstantCount = 4096;

  bool isActive() override { return !customShader_.isEmpty(); }
  void setShader(const PixelShader& shader) override;
  void setConstant(int32_t stage, int32_t slot, ConstantBufferBase& buffer, const Float4* data,
                   uint32_t count) override;
  void reset() override;
  void apply() override;

  const std::vector<PostEffectConstant>& pendingUploads() const { return constantUploads_; }
  const std::vector<Float4>& pendingData() const { return constantData_; }

 private:
  PixelShader customShader_;
  std::vector<Float4> constantData_;
  std::vector<PostEffectConstant> constantUploads_;
};

}  // namespace qil
