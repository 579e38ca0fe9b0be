// Shader data objects and constant buffers.
#include "graphics/ShaderData.hpp"

#include <cstring>

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "graphics/IQuillonGraphics.hpp"

namespace qil {

namespace gpu = os::gpu;

namespace {
// Keeps shader bytes and constant buffers and makes their GPU objects on demand. Creating a shader
// object reads its whole reader and, with preloading, builds the GPU shader at once; otherwise
// getShader builds it on first use. Constant buffers work alike: init only notes the size, and
// ensureBuffer makes the buffer when update or getBufferPtr first needs it. Device and context are
// looked up at each need, so without the graphics component these steps fail.
std::shared_ptr<gpu::Device> Device() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  D3D11Device* device = graphics ? graphics->getDevice() : nullptr;
  return device ? device->device() : nullptr;
}
std::shared_ptr<gpu::Context> Context() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  D3D11Device* device = graphics ? graphics->getDevice() : nullptr;
  return device ? device->context() : nullptr;
}
bool ReadAll(IReader& reader, Array<uint8_t>* out) {
  if (!reader.isOpened() || reader.size() <= 0) return false;
  out->resize(size_t(reader.size()));
  return reader.read(out->data(), 0, int64_t(out->size())) == int64_t(out->size());
}
}  // namespace

// Without preloading, bytes the device rejects still give an object here; the failure shows only
// when getShader returns null.
std::shared_ptr<D3D11VertexShader> D3D11VertexShader::create(IReader& reader, bool preload) {
  auto shader = std::make_shared<D3D11VertexShader>();
  if (!ReadAll(reader, &shader->bytecode_)) return nullptr;
  if (preload && !shader->createShader()) return nullptr;
  return shader;
}

bool D3D11VertexShader::createShader() {
  if (shader_) return true;
  auto device = Device();
  if (!device || bytecode_.empty() ||
      gpu::Failed(device->createVertexShader(bytecode_.data(), bytecode_.size(), &shader_))) {
    shader_.reset();
    Logger::WriteOnce(LogLevel::Fail, 0, u"頂点シェーダの作成に失敗しました。");
    return false;
  }
  return true;
}

const std::shared_ptr<gpu::VertexShader>& D3D11VertexShader::getShader() {
  // With no bytes createShader is not called, so nothing is logged; after a failure shader_ is
  // still null and the next call tries again.
  if (!bytecode_.empty()) createShader();
  return shader_;
}

std::shared_ptr<D3D11PixelShader> D3D11PixelShader::create(IReader& reader, bool preload) {
  auto shader = std::make_shared<D3D11PixelShader>();
  if (!ReadAll(reader, &shader->bytecode_)) return nullptr;
  if (preload && !shader->createShader()) return nullptr;
  return shader;
}

bool D3D11PixelShader::createShader() {
  if (shader_) return true;
  auto device = Device();
  if (!device || bytecode_.empty() ||
      gpu::Failed(device->createPixelShader(bytecode_.data(), bytecode_.size(), &shader_))) {
    shader_.reset();
    Logger::WriteOnce(LogLevel::Fail, 0, u"ピクセルシェーダの作成に失敗しました。");
    return false;
  }
  return true;
}

const std::shared_ptr<gpu::PixelShader>& D3D11PixelShader::getShader() {
  if (!bytecode_.empty()) createShader();
  return shader_;
}

ConstantBufferBase::ConstantBufferBase() : detail_(std::make_shared<ConstantBufferDetail>()) {}

bool ConstantBufferBase::init(int32_t size) {
  // Widening to 64 bits before going unsigned turns -1 into 2^64 - 1, so one comparison rejects
  // negative sizes as well as those above 65536.
  if (uint64_t(int64_t(size)) > 65536) return false;
  detail_->size = uint64_t(size);
  return true;
}

bool ConstantBufferBase::ensureBuffer() {
  if (detail_->buffer) return true;
  // The size is 0 until init has set one, and no buffer is made before that.
  if (detail_->size == 0) return false;
  auto device = Device();
  if (!device) return false;
  gpu::BufferDesc desc{uint32_t(detail_->size), gpu::UsageDynamic, gpu::BindConstantBuffer,
                       gpu::CpuWrite};
  return gpu::Succeeded(device->createBuffer(desc, nullptr, &detail_->buffer));
}

bool ConstantBufferBase::update(const void* data, uint64_t size) {
  // A discarding map leaves the old contents undefined, so the whole buffer has to be written;
  // hence the exact size match.
  if (!ensureBuffer() || size != detail_->size || !data) return false;
  auto context = Context();
  if (!context) return false;
  gpu::MappedSubresource mapped;
  if (gpu::Failed(context->map(detail_->buffer, 0, gpu::MapWriteDiscard, 0, &mapped))) {
    return false;
  }
  std::memcpy(mapped.data, data, size_t(size));
  context->unmap(detail_->buffer, 0);
  return true;
}

const std::shared_ptr<gpu::Buffer>* ConstantBufferBase::getBufferPtr() {
  // The pointer leads into the detail shared by the copies, so it holds while one of them lives.
  return ensureBuffer() ? &detail_->buffer : nullptr;
}

}  // namespace qil
