// Input-layout data objects, handles and the component.
#include "base/Logger.hpp"
#include "graphics/CD3D11InputLayout.hpp"
#include "graphics/IQuillonGraphics.hpp"

namespace qil {

namespace gpu = os::gpu;

namespace {
// Turns vertex element descriptions plus a vertex shader into a device input layout, stored under
// an id and bound to the context on demand. An InputLayout handle asks the component for an id,
// the component has D3D11InputLayout::create build the object, and bind later looks it up by that
// id. Failure at any stage gives id 0.
IQuillonGraphics* Graphics() {
  return QuillonEngine::Find<IQuillonGraphics>();
}
}  // namespace

std::shared_ptr<D3D11InputLayout> D3D11InputLayout::create(const Array<InputElementDesc>& elements,
                                                           const VertexShader& shader) {
  if (elements.empty() || shader.id() == 0) return nullptr;
  std::vector<gpu::InputElementDesc> descs;
  for (const InputElementDesc& e : elements) {
    // Holds pointers into the strings of `elements`, so `descs` must not outlive that array.
    descs.push_back({e.semanticName.c_str(), e.semanticIndex, e.format, e.inputSlot,
                     e.alignedByteOffset, e.inputSlotClass, e.instanceDataStepRate});
  }
  IQuillonShader* shaders = QuillonEngine::Find<IQuillonShader>();
  D3D11VertexShader* vs = shaders ? shaders->getVS(shader.id()) : nullptr;
  IQuillonGraphics* graphics = Graphics();
  D3D11Device* device = graphics ? graphics->getDevice() : nullptr;
  auto result = std::make_shared<D3D11InputLayout>();
  // The shader's bytecode is needed because the device checks the elements against its input
  // signature.
  if (!vs || !device || !device->device() ||
      gpu::Failed(device->device()->createInputLayout(descs, vs->bytecode().data(),
                                                      vs->bytecode().size(), &result->layout))) {
    Logger::Write(LogLevel::Fail, u"InputLayout の作成に失敗しました。");
    return nullptr;
  }
  result->initialized = true;
  return result;
}

InputLayout::InputLayout() : handle_(std::make_shared<QuillonHandle<Handle>>(0)) {}

InputLayout::InputLayout(const Array<InputElementDesc>& elements, const VertexShader& shader) {
  IQuillonInputLayout* component = QuillonEngine::Find<IQuillonInputLayout>();
  handle_ =
      std::make_shared<QuillonHandle<Handle>>(component ? component->create(elements, shader) : 0);
}

// The context is taken once, here: if the graphics device does not exist yet, init still returns
// true but bind does nothing.
bool CD3D11InputLayout::init() {
  if (IQuillonGraphics* graphics = Graphics(); graphics && graphics->getDevice()) {
    context_ = graphics->getDevice()->context();
  }
  layouts_.setNull(std::make_shared<D3D11InputLayout>());
  return true;
}

uint32_t CD3D11InputLayout::create(const Array<InputElementDesc>& elements,
                                   const VertexShader& shader) {
  if (elements.empty()) {
    Logger::Write(LogLevel::Fail,
                  u"空の InputElementDesc から InputLayout を作成することはできません。");
    return 0;
  }
  if (shader.id() == 0) {
    Logger::Write(LogLevel::Fail,
                  u"空の VertexShader から InputLayout を作成することはできません。");
    return 0;
  }
  auto layout = D3D11InputLayout::create(elements, shader);
  if (!layout) {
    Logger::Write(LogLevel::Fail, u"InputLayout の作成に失敗しました。");
    return 0;
  }
  return layouts_.add(std::move(layout));
}

void CD3D11InputLayout::bind(const InputLayout& layout) {
  // Equality compares ids, so binding id 3 twice in a row reaches the context once. A layout set
  // on the context elsewhere would go unnoticed here.
  if (layout == current_ || !context_) return;
  auto data = layouts_.get(layout.id());
  context_->iaSetInputLayout(data ? data->layout : nullptr);
  // The copy shares the handle, which keeps the bound id from being released while it is current.
  current_ = layout;
}

}  // namespace qil
