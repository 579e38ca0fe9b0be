// The shader component's interface (slot Shader): vertex and pixel shaders by id, the 7 + 26
// built-in shaders, binding without redundant calls, constant-buffer binding. init runs on the
// window thread during start-up; every other call on the main thread.
#pragma once

#include "base/Component.hpp"
#include "graphics/ShaderData.hpp"
#include "io/Reader.hpp"
#include "io/Writer.hpp"
#include "text/String.hpp"

namespace qil {

class VertexShader;
class PixelShader;

enum class ShaderStage : uint32_t { Vertex = 0, Pixel = 1 };

class IQuillonShader : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Shader;

  virtual bool init() = 0;
  virtual bool CompileShader(const String& path, IWriter& output, uint32_t stage,
                             const String& entryPoint, uint32_t flags) = 0;
  virtual uint32_t createVS(IReader& reader, bool preload) = 0;
  virtual uint32_t createPS(IReader& reader, bool preload) = 0;
  virtual void releaseVS(uint32_t id) = 0;
  virtual void releasePS(uint32_t id) = 0;
  virtual D3D11VertexShader* getVS(uint32_t id) = 0;
  virtual D3D11PixelShader* getPS(uint32_t id) = 0;
  virtual const VertexShader& getStandardVS(uint32_t index) = 0;
  virtual const PixelShader& getStandardPS(uint32_t index) = 0;
  virtual void setVS(uint32_t id) = 0;
  virtual void setPS(uint32_t id) = 0;
  virtual void setStandardVS(uint32_t index) = 0;
  virtual void setStandardPS(uint32_t index) = 0;
  virtual void setConstantBuffer(uint32_t stage, uint32_t slot, ConstantBufferBase& buffer) = 0;
};

}  // namespace qil
