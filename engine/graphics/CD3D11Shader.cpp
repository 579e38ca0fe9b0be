// The shader component.
#include "graphics/CD3D11Shader.hpp"

#include "base/Logger.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "io/IQuillonConfig.hpp"
#include "text/Format.hpp"

namespace qil {

namespace gpu = os::gpu;

// Keeps vertex and pixel shaders in two id tables and binds them to the device context. Creating a
// shader turns an open reader into an object and returns its table id, or 0 on failure; binding
// looks the id up again and hands the shader to the context. A standard shader is asked for by
// index, which leads to a handle, and the handle's id then takes the same setVS or setPS path.
// init has to run first, since it fetches the context, sets the null entries and fills the
// standard arrays.
CD3D11Shader::~CD3D11Shader() {
  // The handles release their ids while this component still exists.
  standardPS_.clear();
  standardVS_.clear();
}

bool CD3D11Shader::init() {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  if (graphics && graphics->getDevice()) context_ = graphics->getDevice()->context();
  // Shaders ship as GLSL texts; no source compiler is looked for.
  Logger::Write(LogLevel::Info, u"engine/dll(x64)/D3D/d3dcompiler_47.dll は使用しません。");
  bool preload = false;
  if (IQuillonConfig* config = QuillonEngine::Find<IQuillonConfig>()) {
    preload = config->getINI().getOpt<bool>(u"D3D11.bPreloadShader").valueOr(false);
  }
  vertexShaders_.setNull(std::make_shared<D3D11VertexShader>());
  pixelShaders_.setNull(std::make_shared<D3D11PixelShader>());
  standardVS_.clear();
  standardPS_.clear();
  // The place in the array is the index callers use, so the push order matters: index 3 has to be
  // resource kFirstResource + 3.
  for (uint32_t i = 0; i < kStandardVSCount; ++i) {
    standardVS_.push_back(VertexShader(u"/" + Format(standard_vs::kFirstResource + i), preload));
  }
  for (uint32_t i = 0; i < kStandardPSCount; ++i) {
    standardPS_.push_back(PixelShader(u"/" + Format(standard_ps::kFirstResource + i), preload));
  }
  // Leaves no shader bound, which agrees with the starting 0 in currentVS_ and currentPS_.
  if (context_) {
    context_->vsSetShader(nullptr);
    context_->psSetShader(nullptr);
  }
  return true;
}

bool CD3D11Shader::CompileShader(const String&, IWriter&, uint32_t, const String&, uint32_t) {
  Logger::Write(LogLevel::Error,
                u"d3dcompiler_47.dll をロードしていないので、シェーダをコンパイルできません。");
  return false;
}

uint32_t CD3D11Shader::createVS(IReader& reader, bool preload) {
  if (!reader.isOpened()) {
    Logger::Write(LogLevel::Fail, u"空の reader から VertexShader を作成することはできません。");
    return 0;
  }
  auto shader = D3D11VertexShader::create(reader, preload);
  if (!shader) {
    Logger::Write(LogLevel::Fail, u"VertexShader の作成に失敗しました。");
    return 0;
  }
  return vertexShaders_.add(std::move(shader));
}

uint32_t CD3D11Shader::createPS(IReader& reader, bool preload) {
  if (!reader.isOpened()) {
    Logger::Write(LogLevel::Fail, u"空の reader から PixelShader を作成することはできません。");
    return 0;
  }
  auto shader = D3D11PixelShader::create(reader, preload);
  if (!shader) {
    Logger::Write(LogLevel::Fail, u"PixelShader の作成に失敗しました。");
    return 0;
  }
  return pixelShaders_.add(std::move(shader));
}

D3D11VertexShader* CD3D11Shader::getVS(uint32_t id) {
  return vertexShaders_.get(id).get();
}
D3D11PixelShader* CD3D11Shader::getPS(uint32_t id) {
  return pixelShaders_.get(id).get();
}

const VertexShader& CD3D11Shader::getStandardVS(uint32_t index) {
  // An index past the end, or a call before init, gives the empty handle, so the reference always
  // names a member. A reference into the array lasts until init clears it.
  return index < standardVS_.size() ? standardVS_[index] : nullVS_;
}
const PixelShader& CD3D11Shader::getStandardPS(uint32_t index) {
  return index < standardPS_.size() ? standardPS_[index] : nullPS_;
}

void CD3D11Shader::setVS(uint32_t id) {
  // The test compares ids and does not ask the context, so vertex shaders have to be bound through
  // here for the skip to hold. Without a context currentVS_ stays unchanged.
  if (id == currentVS_ || !context_) return;
  D3D11VertexShader* shader = getVS(id);
  context_->vsSetShader(shader ? shader->getShader() : nullptr);
  currentVS_ = id;
}

void CD3D11Shader::setPS(uint32_t id) {
  if (id == currentPS_ || !context_) return;
  D3D11PixelShader* shader = getPS(id);
  context_->psSetShader(shader ? shader->getShader() : nullptr);
  currentPS_ = id;
}

void CD3D11Shader::setStandardVS(uint32_t index) {
  setVS(getStandardVS(index).id());
}
void CD3D11Shader::setStandardPS(uint32_t index) {
  setPS(getStandardPS(index).id());
}

void CD3D11Shader::setConstantBuffer(uint32_t stage, uint32_t slot, ConstantBufferBase& buffer) {
  const std::shared_ptr<gpu::Buffer>* ptr = buffer.getBufferPtr();
  if (!ptr || !context_) return;
  // Stage 0 is the vertex stage; any other value goes to the pixel stage.
  if (stage == 0) {
    context_->vsSetConstantBuffers(slot, 1, ptr);
  } else {
    context_->psSetConstantBuffers(slot, 1, ptr);
  }
}

}  // namespace qil
