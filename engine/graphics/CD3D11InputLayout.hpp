// The input-layout component: the "InputLayout" table (id 0 an empty layout) and the layout
// bound last, so binding it again makes no device call. Threads as IQuillonInputLayout.
#pragma once

#include "base/HandleManager.hpp"
#include "graphics/InputLayout.hpp"

namespace qil {

class CD3D11InputLayout : public IQuillonInputLayout {
 public:
  CD3D11InputLayout() : layouts_(u"InputLayout") {}
  bool init() override;
  uint32_t create(const Array<InputElementDesc>& elements, const VertexShader& shader) override;
  void release(uint32_t id) override { layouts_.erase(id); }
  void bind(const InputLayout& layout) override;

 private:
  std::shared_ptr<os::gpu::Context> context_;
  HandleManager<D3D11InputLayout> layouts_;
  InputLayout current_;
};

}  // namespace qil
