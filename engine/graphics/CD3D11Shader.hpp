// The shader component: "VertexShader" and "PixelShader" tables, the built-in shaders
// (GLSL texts, named in graphics/StandardShaders.hpp), and the ids bound last, so that
// binding the same shader again makes no device call. There is no run-time HLSL compiler on
// this system: CompileShader reports that and fails. Threads as IQuillonShader.
#pragma once

#include "base/HandleManager.hpp"
#include "graphics/IQuillonShader.hpp"
#include "graphics/Shader.hpp"
#include "graphics/StandardShaders.hpp"

namespace qil {

class CD3D11Shader : public IQuillonShader {
 public:
  static constexpr uint32_t kStandardVSCount = standard_vs::kCount;
  static constexpr uint32_t kStandardPSCount = standard_ps::kCount;

  CD3D11Shader() : vertexShaders_(u"VertexShader"), pixelShaders_(u"PixelShader") {}
  ~CD3D11Shader() override;

  bool init() override;
  bool CompileShader(const String& path, IWriter& output, uint32_t stage, const String& entryPoint,
                     uint32_t flags) override;
  uint32_t createVS(IReader& reader, bool preload) override;
  uint32_t createPS(IReader& reader, bool preload) override;
  void releaseVS(uint32_t id) override { vertexShaders_.erase(id); }
  void releasePS(uint32_t id) override { pixelShaders_.erase(id); }
  D3D11VertexShader* getVS(uint32_t id) override;
  D3D11PixelShader* getPS(uint32_t id) override;
  const VertexShader& getStandardVS(uint32_t index) override;
  const PixelShader& getStandardPS(uint32_t index) override;
  void setVS(uint32_t id) override;
  void setPS(uint32_t id) override;
  void setStandardVS(uint32_t index) override;
  void setStandardPS(uint32_t index) override;
  void setConstantBuffer(uint32_t stage, uint32_t slot, ConstantBufferBase& buffer) override;

 private:
  std::shared_ptr<os::gpu::Context> context_;
  HandleManager<D3D11VertexShader> vertexShaders_;
  HandleManager<D3D11PixelShader> pixelShaders_;
  Array<VertexShader> standardVS_;
  Array<PixelShader> standardPS_;
  VertexShader nullVS_;
  PixelShader nullPS_;
  uint32_t currentVS_ = 0;
  uint32_t currentPS_ = 0;
};

}  // namespace qil
