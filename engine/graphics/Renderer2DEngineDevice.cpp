// The 2D replay device over the engine's graphics components: the render-target set, the
// state caches, the shader, input-layout and texture components, and the sprite constant
// buffer.
#include <memory>

#include "base/QuillonEngine.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics/IQuillonShader.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "graphics/InputLayout.hpp"
#include "graphics/Renderer2DReplay.hpp"
#include "graphics/Shader.hpp"
#include "graphics/StandardShaders.hpp"

namespace qil {

namespace {

// Carries out the 2D replay's device calls by forwarding them to the engine's graphics, shader,
// input-layout and texture components. init must succeed before any other call, since it fetches
// the pointers and the context that the other methods use directly. The replay binds the sprite
// layout and constants first, then rewrites the constants whenever the transform, depth or target
// changes. Targets are named by id, and isDefaultTarget decides whether the render-target set or
// the texture component answers for one.
class EngineRenderer2DDevice : public IRenderer2DDevice {
 public:
  // Returns false as soon as something needed is absent. *gpu is written before the later checks,
  // so it may be set even when the result is false.
  bool init(std::shared_ptr<os::gpu::Device>* gpu) {
    QuillonEngine* engine = QuillonEngine::instance;
    if (!engine) return false;
    graphics_ = engine->get<IQuillonGraphics>();
    shaders_ = engine->get<IQuillonShader>();
    layouts_ = engine->get<IQuillonInputLayout>();
    textures_ = engine->get<IQuillonTexture>();
    if (!graphics_ || !shaders_ || !layouts_ || !textures_ || !graphics_->getDevice()) {
      return false;
    }
    targets_ = graphics_->getRenderTargets();
    context_ = graphics_->getDevice()->context();
    *gpu = graphics_->getDevice()->device();
    if (!targets_ || !context_ || !*gpu) return false;
    // The elements span 20 bytes: position at 0, texture coordinates at 8, four colour bytes at
    // 16. These offsets must match the vertices in the sprite buffer.
    const Array<InputElementDesc> elements = {
        {"POSITION", 0, os::gpu::fmt::R32G32_Float, 0, 0, os::gpu::InputPerVertexData, 0},
        {"TEXCOORD", 0, os::gpu::fmt::R32G32_Float, 0, 8, os::gpu::InputPerVertexData, 0},
        {"COLOR", 0, os::gpu::fmt::R8G8B8A8_Unorm, 0, 16, os::gpu::InputPerVertexData, 0}};
    // Direct3D matches a layout against a vertex shader's input signature, so the sprite shader is
    // needed here.
    spriteLayout_ = InputLayout(elements, shaders_->getStandardVS(standard_vs::kSprite));
    if (spriteLayout_.id() == 0) return false;
    // Room for the two Float4 values that writeSpriteConstants sends.
    return spriteConstants_.init(32);
  }

  os::gpu::Context& context() override { return *context_; }
  void bindSpriteLayout() override { layouts_->bind(spriteLayout_); }
  void bindNullLayout() override { layouts_->bind(nullLayout_); }
  Point bindDefaultTarget() override {
    targets_->bind2D();
    return targets_->size();
  }
  RenderTexture defaultTarget() override { return targets_->target2D(); }
  bool isDefaultTarget(uint32_t id) override { return id == targets_->target2D().id(); }
  Point targetSize(uint32_t id) override {
    return isDefaultTarget(id) ? targets_->size() : textures_->getSize(id);
  }
  // The replay builds its projection from the returned size, so it must be that of the texture
  // just bound.
  Point bindRenderTarget(uint32_t id) override {
    const Point size = textures_->getSize(id);
    targets_->bindTarget(textures_->getRTV(id), size);
    return size;
  }
  void writeSpriteConstants(const Float4& c0, const Float4& c1) override {
    alignas(16) const Float4 data[2] = {c0, c1};
    spriteConstants_.update(data, sizeof(data));
  }
  void bindSpriteConstants() override { shaders_->setConstantBuffer(0, 0, spriteConstants_); }
  void setBlendState(BlendState s) override { graphics_->getBlendStates()->set(s); }
  void setRasterizerState(RasterizerState s) override { graphics_->getRasterizerStates()->set(s); }
  void setDepthStencilState(DepthStencilState s) override {
    graphics_->getDepthStencilStates()->set(s);
  }
  void setStencilValue(uint8_t v) override {
    graphics_->getDepthStencilStates()->setStencilValue(v);
  }
  void setScissorRect(const Rect& r) override {
    graphics_->getRasterizerStates()->setScissorRect(r);
  }
  void setSampler(ShaderStage stage, uint32_t slot, SamplerState s) override {
    if (stage == ShaderStage::Vertex) {
      graphics_->getSamplerStates()->setVS(slot, s);
    } else {
      // Any stage other than Vertex lands in the pixel slots; setTexture does the same.
      graphics_->getSamplerStates()->setPS(slot, s);
    }
  }
  void setTexture(ShaderStage stage, uint32_t slot, uint32_t id) override {
    if (stage == ShaderStage::Vertex) {
      textures_->setVS(slot, id);
    } else {
      textures_->setPS(slot, id);
    }
  }
  void setStandardVS(uint32_t index) override { shaders_->setStandardVS(index); }
  void setStandardPS(uint32_t index) override { shaders_->setStandardPS(index); }
  void setCustomVS(uint32_t id) override { shaders_->setVS(id); }
  void setCustomPS(uint32_t id) override { shaders_->setPS(id); }
  // The replay passes a null buffer when a Constant command has no buffer recorded for it, and
  // that upload is skipped. count is in Float4 units, so 3 sends 48 bytes.
  void uploadConstants(ShaderStage stage, uint32_t slot, const ConstantBufferBase* buffer,
                       const Float4* data, uint32_t count) override {
    if (!buffer) return;
    // Copies share the GPU buffer.
    ConstantBufferBase target = *buffer;
    shaders_->setConstantBuffer(uint32_t(stage), slot, target);
    target.update(data, uint64_t(count) * sizeof(Float4));
  }

 private:
  // Not owned: these plain pointers belong to the engine, whose components must outlive this
  // device.
  IQuillonGraphics* graphics_ = nullptr;
  IQuillonShader* shaders_ = nullptr;
  IQuillonInputLayout* layouts_ = nullptr;
  IQuillonTexture* textures_ = nullptr;
  D3D11RenderTargetSet* targets_ = nullptr;
  std::shared_ptr<os::gpu::Context> context_;
  InputLayout spriteLayout_;
  // Stays default-constructed; the replay binds it for quads whose corners come from the vertex
  // id.
  InputLayout nullLayout_;
  ConstantBufferBase spriteConstants_;
};

}  // namespace

// Null means init failed and the partly filled device is already destroyed, so callers go by the
// result and not by *gpu.
std::unique_ptr<IRenderer2DDevice> MakeEngineRenderer2DDevice(
    std::shared_ptr<os::gpu::Device>* gpu) {
  auto device = std::make_unique<EngineRenderer2DDevice>();
  if (!device->init(gpu)) return nullptr;
  return device;
}

}  // namespace qil
