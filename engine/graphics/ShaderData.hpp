// The data objects behind shader ids: the shader's bytes (GLSL text on this system) and the
// GPU shader, made at load with preloading or on first use; and the engine's dynamic constant
// buffer. Main thread (built-in shaders load during start-up on the window thread).
#pragma once

#include <memory>

#include "io/Reader.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/Array.hpp"

namespace qil {

class D3D11VertexShader {
 public:
  // Null when the reader is not open, is empty, or preloading fails.
  static std::shared_ptr<D3D11VertexShader> create(IReader& reader, bool preload);
  // True when the shader exists; a failure is logged once (once-only id 0).
  bool createShader();
  const std::shared_ptr<os::gpu::VertexShader>& getShader();
  const Array<uint8_t>& bytecode() const { return bytecode_; }

 private:
  Array<uint8_t> bytecode_;
  std::shared_ptr<os::gpu::VertexShader> shader_;
};

class D3D11PixelShader {
 public:
  static std::shared_ptr<D3D11PixelShader> create(IReader& reader, bool preload);
  bool createShader();
  const std::shared_ptr<os::gpu::PixelShader>& getShader();
  const Array<uint8_t>& bytecode() const { return bytecode_; }

 private:
  Array<uint8_t> bytecode_;
  std::shared_ptr<os::gpu::PixelShader> shader_;
};

// A constant buffer of at most 65536 bytes; copies share one buffer, created on first use.
class ConstantBufferBase {
 public:
  ConstantBufferBase();
  // False (nothing changed) above 65536 bytes, negative sizes included.
  bool init(int32_t size);
  // Needs exactly the declared size; writes with a discarding map.
  bool update(const void* data, uint64_t size);
  // The buffer, or null when none can be made.
  const std::shared_ptr<os::gpu::Buffer>* getBufferPtr();
  uint64_t size() const { return detail_->size; }

 private:
  struct ConstantBufferDetail {
    std::shared_ptr<os::gpu::Buffer> buffer;
    uint64_t size = 0;
  };
  bool ensureBuffer();

  std::shared_ptr<ConstantBufferDetail> detail_;
};

}  // namespace qil
