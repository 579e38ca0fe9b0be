// Internals the files of the OpenGL back end share: the process's one GL context and the caches
// that hang on its object names, the back end's objects, the Direct3D-to-GL translations and
// the helpers that move texels. Internal to engine/os/gpu; the GL-context thread only (Gpu.hpp).
#pragma once

#include <epoxy/gl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/gpu/Common.hpp"
#include "os/gpu/GlAppliedState.hpp"
#include "os/gpu/GlSurface.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>  // __lsan_disable, __lsan_enable
#endif

namespace qil::os::gpu::detail {

constexpr uint32_t kTextureSlots = 8;
constexpr uint32_t kSamplerSlots = 16;
constexpr uint32_t kBufferSlots = 14;
constexpr uint32_t kVertexSlots = 16;
constexpr uint32_t kPsBlockBase = 14;
constexpr uint32_t kVsUnitBase = 8;

// The last error text (shader compile and link logs, context failures).
extern std::string gLastError;

// Mesa's llvmpipe keeps allocations made by its JIT code during a draw for the life of the
// process, with the only pointers in JIT memory that LeakSanitizer does not scan.
// Without the sanitizer the scope does nothing, but still has a constructor of its own, so a
// scope that is only declared is not an unused variable.
struct DrawLeakScope {
#if defined(__SANITIZE_ADDRESS__)
  DrawLeakScope() {
    __lsan_disable();
  }
  ~DrawLeakScope() {
    __lsan_enable();
  }
#else
  DrawLeakScope() {}
  ~DrawLeakScope() {}
#endif
  DrawLeakScope(const DrawLeakScope&) = delete;
  DrawLeakScope& operator=(const DrawLeakScope&) = delete;
};

// The process's one GL context and the caches that hang on its object names.
struct GlShared {
  std::unique_ptr<detail::GlSurface> surface;
  bool software = false;
  uint32_t vendorId = 0;
  int version = 0;
  bool anisotropy = false;
  bool mirrorClamp = false;
  // The driver can use memory of ours as a buffer's storage (GL_AMD_pinned_memory).
  bool pinnedMemory = false;
  uint64_t nextSerial = 1;
  // FBOs by attachment names: up to 8 colour (name, mip) pairs and a depth name.
  std::map<std::vector<uint32_t>, GLuint> fbos;
  // Linked programs by (VS serial, PS serial).
  std::map<std::pair<uint64_t, uint64_t>, GLuint> programs;
  // What the draws last applied to this context.
  GlAppliedState applied;

  void forgetTexture(GLuint name) {
    for (auto it = fbos.begin(); it != fbos.end();) {
      bool uses = false;
      for (size_t i = 0; i < it->first.size(); i += 2) uses |= it->first[i] == name;
      if (uses) {
        applied.forgetFramebuffer(it->second);
        glDeleteFramebuffers(1, &it->second);
        it = fbos.erase(it);
      } else {
        ++it;
      }
    }
    applied.forgetTexture(name);
  }
  void forgetShader(uint64_t serial) {
    for (auto it = programs.begin(); it != programs.end();) {
      if (it->first.first == serial || it->first.second == serial) {
        applied.forgetProgram(it->second);
        glDeleteProgram(it->second);
        it = programs.erase(it);
      } else {
        ++it;
      }
    }
  }
};

GlShared& Shared();

class GlTexture : public Texture2D {
 public:
  explicit GlTexture(const Texture2DDesc& desc) { desc_ = desc; }
  ~GlTexture() override {
    if (name) {
      Shared().forgetTexture(name);
      glDeleteTextures(1, &name);
    }
  }
  GLenum target() const {
    return desc_.sampleDesc.count > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
  }
  // 0 until the GL texture is made (see deferred).
  GLuint name = 0;
  // A target or depth buffer made without texels gets its GL texture when something first
  // needs it (Materialize), not when it is made: the software rasteriser fills new storage with
  // zeros, so a target that is only ever cleared, or a depth buffer bound to draws that never
  // test it, would hold resident memory for nothing.
  mutable bool deferred = false;
  // A clear of the whole texture not done yet, done by Materialize; a later clear of the whole
  // texture replaces it. Clearing a target that nothing draws into, samples or reads costs
  // nothing.
  struct PendingClear {
    bool color = false;
    float rgba[4] = {};
    bool depth = false;
    float depthValue = 0;
    bool stencil = false;
    uint8_t stencilValue = 0;
  };
  mutable std::optional<PendingClear> pendingClear;
};

class GlBuffer : public Buffer {
 public:
  explicit GlBuffer(const BufferDesc& desc) { desc_ = desc; }
  ~GlBuffer() override;
  // The GL name with the buffer's storage made. A dynamic buffer made without initial bytes
  // gets its storage when it is first mapped, copied or bound, not when it is made: the
  // software rasteriser fills new storage with zeros, so storage made early is resident
  // memory for a batch buffer that may never be used.
  GLuint storage() const {
    if (pendingUsage != 0) makeStorage();
    return name;
  }
  GLuint name = 0;
  // The usage of storage not yet made; 0 once it is.
  mutable GLenum pendingUsage = 0;
  std::vector<uint8_t> cpu;  // staging buffers
  bool mapped = false;

 private:
  void makeStorage() const;
  // Storage of our own that the driver uses in place (see makeStorage); null otherwise.
  mutable void* ownPages_ = nullptr;
  mutable size_t ownBytes_ = 0;
};

class GlSrv : public ShaderResourceView {
 public:
  GlSrv(std::shared_ptr<Texture2D> texture, const ShaderResourceViewDesc& desc) {
    texture_ = std::move(texture);
    desc_ = desc;
  }
};
class GlRtv : public RenderTargetView {
 public:
  GlRtv(std::shared_ptr<Texture2D> texture, const RenderTargetViewDesc& desc) {
    texture_ = std::move(texture);
    desc_ = desc;
  }
};
class GlDsv : public DepthStencilView {
 public:
  GlDsv(std::shared_ptr<Texture2D> texture, const DepthStencilViewDesc& desc) {
    texture_ = std::move(texture);
    desc_ = desc;
  }
};

struct GlShaderCommon {
  GLuint shader = 0;
  uint64_t serial = 0;
  ShaderInterface iface;
  void destroy() {
    if (shader) {
      Shared().forgetShader(serial);
      glDeleteShader(shader);
    }
  }
};
class GlVertexShader : public VertexShader, public GlShaderCommon {
 public:
  ~GlVertexShader() override { destroy(); }
};
class GlPixelShader : public PixelShader, public GlShaderCommon {
 public:
  ~GlPixelShader() override { destroy(); }
};

class GlInputLayout : public InputLayout {
 public:
  struct Attribute {
    uint32_t location, slot, offset, components;
    GLenum type;
    bool normalized, integer, perInstance;
    uint32_t stepRate;
  };
  std::vector<Attribute> attributes;
};

class GlBlendState : public BlendState {
 public:
  explicit GlBlendState(const BlendDesc& desc) { desc_ = desc; }
};
class GlRasterizerState : public RasterizerState {
 public:
  explicit GlRasterizerState(const RasterizerDesc& desc) { desc_ = desc; }
};
class GlDepthStencilState : public DepthStencilState {
 public:
  explicit GlDepthStencilState(const DepthStencilDesc& desc) { desc_ = desc; }
};
class GlSamplerState : public SamplerState {
 public:
  explicit GlSamplerState(const SamplerDesc& desc) { desc_ = desc; }
  ~GlSamplerState() override {
    if (sampler) {
      Shared().applied.forgetSampler(sampler);
      glDeleteSamplers(1, &sampler);
    }
  }
  GLuint sampler = 0;
};

// Direct3D codes to GL enums; unknown codes map to the GL default.
GLenum GlBlendFactor(uint32_t f);
GLenum GlBlendOp(uint32_t op);
GLenum GlComparison(uint32_t f);
GLenum GlStencilOp(uint32_t op);
GLenum GlAddress(uint32_t a);
GLenum GlTopology(uint32_t t);
// Sets a sampler object's parameters from a description.
void ApplySampler(GLuint sampler, const SamplerDesc& d);

inline GlTexture* AsTexture(const std::shared_ptr<Resource>& r) {
  return r && r->kind() == Resource::Kind::Texture2D ? static_cast<GlTexture*>(r.get()) : nullptr;
}
inline GlBuffer* AsBuffer(const std::shared_ptr<Resource>& r) {
  return r && r->kind() == Resource::Kind::Buffer ? static_cast<GlBuffer*>(r.get()) : nullptr;
}

inline bool IsStaging(const Texture2D& t) {
  return t.desc().usage == UsageStaging;
}

// Makes the GL texture of a deferred texture and does its pending clear, so that GL sees the
// texture as Direct3D would. Call before any GL state of a draw, copy or read is applied: both
// steps bind GL objects of their own. Staging textures: nothing.
void Materialize(const GlTexture* texture);
// Clears a level now, within `clip` when it is not null, ignoring scissor and write masks; the
// texture is materialized.
void ClearColorNow(const GlTexture* texture, uint32_t mip, const float rgba[4],
                   const ScissorRect* clip);
void ClearDepthStencilNow(const GlTexture* texture, bool depth, float depthValue, bool stencil,
                          uint8_t stencilValue, const ScissorRect* clip);

// An FBO with the given colour attachments (null allowed) and depth attachment, cached by
// attachment names; left bound to GL_FRAMEBUFFER when it is made. The attachments are
// materialized first.
GLuint Framebuffer(const GlTexture* const* colors, const uint32_t* mips, uint32_t count,
                   const GlTexture* depth);
GLuint SingleFramebuffer(const GlTexture* texture, uint32_t mip);

// Reads one level of a GPU texture into memory with rows `pitch` bytes apart.
void ReadLevel(const GlTexture* texture, uint32_t level, uint8_t* dst, uint32_t pitch);
// Writes a box of one level from memory whose rows are `pitch` bytes apart, starting
// `skipX`, `skipY` texels into that memory.
void WriteLevel(const GlTexture* texture, uint32_t level, uint32_t x, uint32_t y, uint32_t w,
                uint32_t h, const uint8_t* src, uint32_t pitch, uint32_t skipX, uint32_t skipY);
// GPU texture to GPU texture.
void CopyTextureRegion(const GlTexture* dst, uint32_t dstLevel, uint32_t x, uint32_t y,
                       const GlTexture* src, uint32_t srcLevel, uint32_t sx, uint32_t sy,
                       uint32_t w, uint32_t h);

// The immediate context (gl_context.cpp), the device (gl_objects.cpp) and the swap chain
// (gl_swap_chain.cpp).
std::shared_ptr<Context> CreateGlContext();
std::shared_ptr<Device> CreateGlDevice(FeatureLevel level);
Result CreateGlSwapChain(Device& device, const SwapChainDesc& desc,
                         std::shared_ptr<SwapChain>* out);

}  // namespace qil::os::gpu::detail
