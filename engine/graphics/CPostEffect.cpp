// The post effect component: the custom pixel shader and its constants, applied once a frame.
#include "graphics/CPostEffect.hpp"

#include <cstdint>

#include "base/QuillonEngine.hpp"
#include "graphics/IQuillonShader.hpp"

namespace qil {

// Holds a custom pixel shader and a queue of constant uploads, and sends both to the shader
// component in apply. Setting a shader empties the queue, so constants have to be queued after it,
// and again after each apply.
void CPostEffect::setShader(const PixelShader& shader) {
  constantData_.clear();
  constantUploads_.clear();
  customShader_ = shader;
}

void CPostEffect::setConstant(int32_t stage, int32_t slot, ConstantBufferBase& buffer,
                              const Float4* data, uint32_t count) {
  if (stage != 1 || reinterpret_cast<uintptr_t>(data) % 16 != 0 || count > kMaxConstantCount) {
    return;
  }
  if (count > 0 && !data) return;
  PostEffectConstant upload;
  upload.buffer = buffer;
  upload.stage = 1;
  upload.slot = slot;
  // Taken before the insert: after an upload of 3 values the next one starts at 3, which is byte
  // 48. An index stays valid when the insert moves the array; a pointer would not.
  upload.first = uint32_t(constantData_.size());
  upload.count = count;
  constantData_.insert(constantData_.end(), data, data + count);
  constantUploads_.push_back(upload);
}

void CPostEffect::reset() {
  customShader_.reset();
  constantData_.clear();
  constantUploads_.clear();
}

void CPostEffect::apply() {
  if (IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>()) {
    shaders->setPS(customShader_.id());
    for (PostEffectConstant& upload : constantUploads_) {
      shaders->setConstantBuffer(uint32_t(upload.stage), uint32_t(upload.slot), upload.buffer);
      upload.buffer.update(constantData_.data() + upload.first, uint64_t(upload.count) * 16);
    }
  }
  constantData_.clear();
  constantUploads_.clear();
}

}  // namespace qil
