// Vertex input layouts: the element description, the data object and the handle, plus the
// input-layout component's interface (slot InputLayout). init runs on the window thread during
// start-up; everything else on the main thread.
#pragma once

#include <memory>
#include <string>

#include "base/Component.hpp"
#include "base/QuillonHandle.hpp"
#include "graphics/Shader.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/Array.hpp"

namespace qil {

struct InputElementDesc {
  std::string semanticName;
  uint32_t semanticIndex = 0;
  uint32_t format = 0;
  uint32_t inputSlot = 0;
  uint32_t alignedByteOffset = 0;
  uint32_t inputSlotClass = os::gpu::InputPerVertexData;
  uint32_t instanceDataStepRate = 0;
};

class D3D11InputLayout {
 public:
  // Null unless created; every input the shader declares needs an element.
  static std::shared_ptr<D3D11InputLayout> create(const Array<InputElementDesc>& elements,
                                                  const VertexShader& shader);
  std::shared_ptr<os::gpu::InputLayout> layout;
  bool initialized = false;
};

class InputLayout;

class IQuillonInputLayout : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::InputLayout;

  virtual bool init() = 0;
  virtual uint32_t create(const Array<InputElementDesc>& elements, const VertexShader& shader) = 0;
  virtual void release(uint32_t id) = 0;
  virtual void bind(const InputLayout& layout) = 0;
};

class InputLayout {
 public:
  struct Handle {
    using Owner = IQuillonInputLayout;
    static void Release(Owner& owner, uint32_t id) { owner.release(id); }
  };
  InputLayout();
  InputLayout(const Array<InputElementDesc>& elements, const VertexShader& shader);
  uint32_t id() const { return handle_->id; }
  void reset() { *this = InputLayout(); }
  friend bool operator==(const InputLayout& a, const InputLayout& b) { return a.id() == b.id(); }

 private:
  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

}  // namespace qil
