// The 2D renderer component: start-up, the frame's replay and the shader-quad operations.
// The shapes are in Tessellation.cpp, the engine-backed replay device in
// Renderer2DEngineDevice.cpp.
#include "graphics/CD3D11Renderer2D.hpp"

#include <cstring>

#include "base/IQuillonProfiler.hpp"
#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "graphics/Renderer2DComponents.hpp"
#include "graphics/Shader.hpp"
#include "image/ImageCodecs.hpp"
#include "io/FileArchive.hpp"

namespace qil {

namespace {

// The textures of the engine archive, largest level first.
constexpr const char16_t* kCircleLevels[] = {
    u"engine_textures/circle128.png", u"engine_textures/circle64.png",
    u"engine_textures/circle32.png",  u"engine_textures/circle16.png",
    u"engine_textures/circle8.png",   u"engine_textures/circle4.png"};
constexpr const char16_t* kBoxShadowLevels[] = {
    u"engine_textures/box-shadow256.png", u"engine_textures/box-shadow128.png",
    u"engine_textures/box-shadow64.png",  u"engine_textures/box-shadow32.png",
    u"engine_textures/box-shadow16.png",  u"engine_textures/box-shadow8.png"};

Array<Image> LoadLevels(const FileArchive& archive, const char16_t* const* names, size_t count) {
  Array<Image> levels;
  for (size_t i = 0; i < count; ++i) {
    ArchivedFileReader reader = archive.load(names[i]);
    levels.push_back(pngIO::Decode(reader));
  }
  return levels;
}

}  // namespace

// Renderer2DEngineDevice.cpp: the replay device over the engine's graphics components, with
// the sprite input layout made; null when that fails. `gpu` receives the GPU device.
std::unique_ptr<IRenderer2DDevice> MakeEngineRenderer2DDevice(
    std::shared_ptr<os::gpu::Device>* gpu);

std::unique_ptr<IQuillonComponent> MakeRenderer2DComponent() {
  return MakeComponent<CD3D11Renderer2D>();
}

CD3D11Renderer2D::CD3D11Renderer2D() = default;
CD3D11Renderer2D::~CD3D11Renderer2D() = default;

bool CD3D11Renderer2D::init() {
  std::shared_ptr<os::gpu::Device> gpu;
  std::unique_ptr<IRenderer2DDevice> device = MakeEngineRenderer2DDevice(&gpu);
  if (!device || !gpu) return false;
  FileArchive archive(u"/64080");
  if (!archive.isOpened()) {
    Logger::Write(LogLevel::Fail, u"テクスチャアセットが見つかりませんでした。");
    return false;
  }
  Array<Image> circle = LoadLevels(archive, kCircleLevels, std::size(kCircleLevels));
  circle.push_back(Image(2, 2, Color(255, 255, 255, 255)));
  circle.push_back(Image(1, 1, Color(255, 255, 255, 255)));
  Texture circleTexture(circle, TextureDesc::Mipped);
  if (circleTexture.isEmpty()) {
    Logger::Write(LogLevel::Fail, u"円テクスチャが見つかりませんでした。");
    return false;
  }
  Texture boxShadowTexture(LoadLevels(archive, kBoxShadowLevels, std::size(kBoxShadowLevels)),
                           TextureDesc::Mipped);
  if (boxShadowTexture.isEmpty()) {
    Logger::Write(LogLevel::Fail, u"Box-shadow テクスチャが見つかりませんでした。");
    return false;
  }
  return start(std::move(device), *gpu, circleTexture, boxShadowTexture);
}

bool CD3D11Renderer2D::start(std::unique_ptr<IRenderer2DDevice> device, os::gpu::Device& gpu,
                             const Texture& circle, const Texture& boxShadow) {
  if (!device || !batcher_.init(gpu)) return false;
  device_ = std::move(device);
  circleTexture_ = circle;
  boxShadowTexture_ = boxShadow;
  startFrame();
  return true;
}

void CD3D11Renderer2D::startFrame() {
  commands_.reset(device_ ? device_->defaultTarget() : RenderTexture());
  batcher_.reset();
}

void CD3D11Renderer2D::flush() {
  rememberFrame();
  lastDrawCount_ = device_ ? Replay2D(commands_, batcher_, *device_) : 0;
  startFrame();
  if (auto* profiler = QuillonEngine::Find<IQuillonProfiler>())
    profiler->addDrawCalls2D(lastDrawCount_);
}

namespace {

template <class T>
bool SameItems(const Array<T>& kept, const T* items, size_t count) {
  return kept.size() == count &&
         (count == 0 || std::memcmp(kept.data(), items, count * sizeof(T)) == 0);
}

bool DrawsIntoOwnTarget(const Array<Command2D>& commands, uint32_t defaultTarget) {
  for (const Command2D& c : commands) {
    if (c.kind == D3D11CommandKind::RenderTarget && c.get<uint32_t>() != defaultTarget) return true;
  }
  return false;
}

}  // namespace

bool CD3D11Renderer2D::isUnchanged() {
  const Array<Command2D>& commands = commands_.commands();
  const Array<Float4>& constants = commands_.constantData();
  return replayed_.valid && SameItems(replayed_.commands, commands.data(), commands.size()) &&
         SameItems(replayed_.vertices, batcher_.vertices(), batcher_.totalVertices()) &&
         SameItems(replayed_.indices, batcher_.indices(), batcher_.totalIndices()) &&
         SameItems(replayed_.constants, constants.data(), constants.size());
}

void CD3D11Renderer2D::rememberFrame() {
  const Array<Command2D>& commands = commands_.commands();
  const uint32_t defaultTarget = device_ ? device_->defaultTarget().id() : 0;
  // A frame that draws into a texture of its own may read back what an earlier frame left
  // there, so the same commands need not give the same pixels.
  replayed_.valid = !DrawsIntoOwnTarget(commands, defaultTarget);
  if (!replayed_.valid) return;
  replayed_.commands.assign(commands.begin(), commands.end());
  replayed_.vertices.assign(batcher_.vertices(), batcher_.vertices() + batcher_.totalVertices());
  replayed_.indices.assign(batcher_.indices(), batcher_.indices() + batcher_.totalIndices());
  replayed_.constants.assign(commands_.constantData().begin(), commands_.constantData().end());
}

void CD3D11Renderer2D::discard() {
  startFrame();
}

bool CD3D11Renderer2D::addShaderQuadsTextured(uint32_t quads, const Texture& texture) {
  if (quads > kMaxShaderQuads) return false;
  commands_.setTexture(ShaderStage::Pixel, 0, texture);
  return commands_.addShaderQuads(quads * 6, kPSTexture);
}

bool CD3D11Renderer2D::addShaderQuads(uint32_t quads) {
  if (quads > kMaxShaderQuads) return false;
  return commands_.addShaderQuads(quads * 6, kPSColor);
}

bool CD3D11Renderer2D::setCustomVS(const VertexShader& shader) {
  return commands_.setCustomVS(shader.id(), std::make_shared<VertexShader>(shader));
}

bool CD3D11Renderer2D::setCustomPS(const PixelShader& shader) {
  return commands_.setCustomPS(shader.id(), std::make_shared<PixelShader>(shader));
}

void CD3D11Renderer2D::setConstant(ShaderStage stage, uint32_t slot,
                                   const ConstantBufferBase& buffer, const void* data,
                                   uint32_t count) {
  commands_.setConstant(stage, slot, std::make_shared<ConstantBufferBase>(buffer), data, count);
}

uint32_t CD3D11Renderer2D::textureFormat(const Texture& texture) const {
  return texture.format();
}

int32_t CD3D11Renderer2D::textureSelection(const Texture& texture) const {
  return textureFormat(texture) == os::gpu::fmt::A8_Unorm ? kPSAlphaTexture : kPSTexture;
}

}  // namespace qil
