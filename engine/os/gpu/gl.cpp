// The OpenGL 3.3 core back end of the GPU layer (functions through libepoxy).
// Implements: textures (2D, multisampled, mip chains, staging in CPU memory), buffers with the
// four map modes, views as FBO attachments, GLSL shaders linked lazily per (VS, PS) pair,
// input layouts, the four state kinds, draws, clears that ignore scissor and masks, copies,
// readback and a swap chain whose back buffer is an offscreen texture blitted at present.
// Conventions: glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE), so row 0 is the top everywhere;
// VS constant buffer slot s is UBO binding s, PS slot s is 14 + s; PS texture slot t is unit t,
// VS slot t unit 8 + t. Left out: texture arrays, views of partial mip ranges, geometry stages.
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "os/gpu/Common.hpp"
#include "os/gpu/GlSurface.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>  // __lsan_disable, __lsan_enable
#endif

namespace qil::os::gpu {
namespace {

using detail::ShaderInterface;

constexpr uint32_t kTextureSlots = 8;
constexpr uint32_t kSamplerSlots = 16;
constexpr uint32_t kBufferSlots = 14;
constexpr uint32_t kVertexSlots = 16;
constexpr uint32_t kPsBlockBase = 14;
constexpr uint32_t kVsUnitBase = 8;

std::string gLastError;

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
void* gWindow = nullptr;

// The process's one GL context and the caches that hang on its object names.
struct GlShared {
  std::unique_ptr<detail::GlSurface> surface;
  bool software = false;
  uint32_t vendorId = 0;
  int version = 0;
  bool anisotropy = false;
  bool mirrorClamp = false;
  uint64_t nextSerial = 1;
  // FBOs by attachment names: up to 8 colour (name, mip) pairs and a depth name.
  std::map<std::vector<uint32_t>, GLuint> fbos;
  // Linked programs by (VS serial, PS serial).
  std::map<std::pair<uint64_t, uint64_t>, GLuint> programs;

  void forgetTexture(GLuint name) {
    for (auto it = fbos.begin(); it != fbos.end();) {
      bool uses = false;
      for (size_t i = 0; i < it->first.size(); i += 2) uses |= it->first[i] == name;
      if (uses) {
        glDeleteFramebuffers(1, &it->second);
        it = fbos.erase(it);
      } else {
        ++it;
      }
    }
  }
  void forgetShader(uint64_t serial) {
    for (auto it = programs.begin(); it != programs.end();) {
      if (it->first.first == serial || it->first.second == serial) {
        glDeleteProgram(it->second);
        it = programs.erase(it);
      } else {
        ++it;
      }
    }
  }
};

GlShared& Shared() {
  static GlShared shared;
  return shared;
}

bool IsSoftwareRenderer(const std::string& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (renderer.find(name) != std::string::npos) return true;
  }
  return false;
}

bool EnsureContext() {
  GlShared& s = Shared();
  if (s.surface) return true;
  std::string error;
  s.surface =
      gWindow ? detail::CreateSdlSurface(gWindow, &error) : detail::CreateEglSurface(&error);
  if (!s.surface) {
    gLastError = error;
    return false;
  }
  s.version = epoxy_gl_version();
  if (s.version < 33) {
    gLastError = "OpenGL 3.3 is required";
    s.surface.reset();
    return false;
  }
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  std::string r = renderer ? renderer : "", v = vendor ? vendor : "";
  s.software = IsSoftwareRenderer(r);
  if (v.find("AMD") != std::string::npos || v.find("ATI") != std::string::npos) s.vendorId = 0x1002;
  if (v.find("NVIDIA") != std::string::npos) s.vendorId = 0x10DE;
  if (v.find("Intel") != std::string::npos) s.vendorId = 0x8086;
  s.anisotropy = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") || s.version >= 46;
  s.mirrorClamp = epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                  epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp") || s.version >= 44;
  if (s.version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control")) {
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  } else {
    gLastError = "GL_ARB_clip_control is required";
    s.surface.reset();
    return false;
  }
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_MULTISAMPLE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  return true;
}

// ---- Objects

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
  GLuint name = 0;
};

class GlBuffer : public Buffer {
 public:
  explicit GlBuffer(const BufferDesc& desc) { desc_ = desc; }
  ~GlBuffer() override {
    if (name) glDeleteBuffers(1, &name);
  }
  GLuint name = 0;
  std::vector<uint8_t> cpu;  // staging buffers
  bool mapped = false;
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
    if (sampler) glDeleteSamplers(1, &sampler);
  }
  GLuint sampler = 0;
};

// ---- Translation tables

GLenum BlendFactor(uint32_t f) {
  static const GLenum table[] = {GL_ZERO,
                                 GL_ZERO,
                                 GL_ONE,
                                 GL_SRC_COLOR,
                                 GL_ONE_MINUS_SRC_COLOR,
                                 GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA,
                                 GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA,
                                 GL_DST_COLOR,
                                 GL_ONE_MINUS_DST_COLOR,
                                 GL_SRC_ALPHA_SATURATE,
                                 GL_ZERO,
                                 GL_ZERO,
                                 GL_CONSTANT_COLOR,
                                 GL_ONE_MINUS_CONSTANT_COLOR,
                                 GL_SRC1_COLOR,
                                 GL_ONE_MINUS_SRC1_COLOR,
                                 GL_SRC1_ALPHA,
                                 GL_ONE_MINUS_SRC1_ALPHA};
  return f < 20 ? table[f] : GL_ONE;
}
GLenum BlendOp(uint32_t op) {
  switch (op) {
    case 2:
      return GL_FUNC_SUBTRACT;
    case 3:
      return GL_FUNC_REVERSE_SUBTRACT;
    case 4:
      return GL_MIN;
    case 5:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}
GLenum Comparison(uint32_t f) {
  return GL_NEVER + (f >= 1 && f <= 8 ? f - 1 : 7);
}
GLenum StencilOp(uint32_t op) {
  switch (op) {
    case 2:
      return GL_ZERO;
    case 3:
      return GL_REPLACE;
    case 4:
      return GL_INCR;
    case 5:
      return GL_DECR;
    case 6:
      return GL_INVERT;
    case 7:
      return GL_INCR_WRAP;
    case 8:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}
GLenum Address(uint32_t a) {
  switch (a) {
    case 1:
      return GL_REPEAT;
    case 2:
      return GL_MIRRORED_REPEAT;
    case 4:
      return GL_CLAMP_TO_BORDER;
    case 5:
      return Shared().mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    default:
      return GL_CLAMP_TO_EDGE;
  }
}
GLenum Topology(uint32_t t) {
  switch (t) {
    case TopologyPointList:
      return GL_POINTS;
    case TopologyLineList:
      return GL_LINES;
    case TopologyLineStrip:
      return GL_LINE_STRIP;
    case TopologyTriangleStrip:
      return GL_TRIANGLE_STRIP;
    default:
      return GL_TRIANGLES;
  }
}

GlTexture* AsTexture(const std::shared_ptr<Resource>& r) {
  return r && r->kind() == Resource::Kind::Texture2D ? static_cast<GlTexture*>(r.get()) : nullptr;
}
GlBuffer* AsBuffer(const std::shared_ptr<Resource>& r) {
  return r && r->kind() == Resource::Kind::Buffer ? static_cast<GlBuffer*>(r.get()) : nullptr;
}

bool IsStaging(const Texture2D& t) {
  return t.desc().usage == UsageStaging;
}

// An FBO with the given colour attachments (null allowed) and depth attachment.
GLuint Framebuffer(const GlTexture* const* colors, const uint32_t* mips, uint32_t count,
                   const GlTexture* depth) {
  std::vector<uint32_t> key;
  for (uint32_t i = 0; i < count; ++i) {
    key.push_back(colors[i] ? colors[i]->name : 0);
    key.push_back(mips[i]);
  }
  key.push_back(depth ? depth->name : 0);
  key.push_back(0xFFFFFFFF);
  GlShared& s = Shared();
  auto it = s.fbos.find(key);
  if (it != s.fbos.end()) return it->second;
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  for (uint32_t i = 0; i < count; ++i) {
    if (colors[i]) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, colors[i]->target(),
                             colors[i]->name, colors[i]->target() == GL_TEXTURE_2D ? mips[i] : 0);
    }
  }
  if (depth) {
    const FormatInfo* info = GetFormatInfo(depth->desc().format);
    GLenum point = info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    glFramebufferTexture2D(GL_FRAMEBUFFER, point, depth->target(), depth->name, 0);
  }
  GLenum buffers[8];
  for (uint32_t i = 0; i < 8; ++i) {
    buffers[i] = i < count && colors[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
  }
  glDrawBuffers(count ? count : 1, buffers);
  glReadBuffer(count && colors[0] ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  s.fbos[key] = fbo;
  return fbo;
}

GLuint SingleFramebuffer(const GlTexture* texture, uint32_t mip) {
  const FormatInfo* info = GetFormatInfo(texture->desc().format);
  if (info->depth) return Framebuffer(nullptr, nullptr, 0, texture);
  return Framebuffer(&texture, &mip, 1, nullptr);
}

// Reads one level of a GPU texture into memory with rows `pitch` bytes apart.
void ReadLevel(const GlTexture* texture, uint32_t level, uint8_t* dst, uint32_t pitch) {
  const Texture2DDesc& d = texture->desc();
  const FormatInfo* info = GetFormatInfo(d.format);
  uint32_t w = MipSize(d.width, level), h = MipSize(d.height, level);
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch / info->bytesPerPixel);
  if (d.sampleDesc.count > 1) {
    // Resolve into a one-sample texture first.
    GLuint temp = 0;
    glGenTextures(1, &temp);
    glBindTexture(GL_TEXTURE_2D, temp);
    glTexImage2D(GL_TEXTURE_2D, 0, info->glInternal, w, h, 0, info->glFormat, info->glType,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    GLuint fbos[2];
    glGenFramebuffers(2, fbos);
    GLenum point = info->depth ? (info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                               : GL_COLOR_ATTACHMENT0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, point, GL_TEXTURE_2D_MULTISAMPLE, texture->name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, point, GL_TEXTURE_2D, temp, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    GLbitfield mask = info->depth
                          ? GL_DEPTH_BUFFER_BIT | (info->stencil ? GL_STENCIL_BUFFER_BIT : 0)
                          : GL_COLOR_BUFFER_BIT;
    {
      DrawLeakScope scope;
      glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, mask, GL_NEAREST);
    }
    glEnable(GL_FRAMEBUFFER_SRGB);
    glBindTexture(GL_TEXTURE_2D, temp);
    glGetTexImage(GL_TEXTURE_2D, 0, info->glFormat, info->glType, dst);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, fbos);
    glDeleteTextures(1, &temp);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture->name);
    glGetTexImage(GL_TEXTURE_2D, level, info->glFormat, info->glType, dst);
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Writes a box of one level from memory whose rows are `pitch` bytes apart, starting at the
// box's own position in that memory when `srcAtBox` (a staging image of the same size).
void WriteLevel(const GlTexture* texture, uint32_t level, uint32_t x, uint32_t y, uint32_t w,
                uint32_t h, const uint8_t* src, uint32_t pitch, uint32_t skipX, uint32_t skipY) {
  const FormatInfo* info = GetFormatInfo(texture->desc().format);
  if (texture->desc().sampleDesc.count > 1 || info->depth) return;
  glBindTexture(GL_TEXTURE_2D, texture->name);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / info->bytesPerPixel);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipX);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skipY);
  glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, info->glFormat, info->glType, src);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

void CopyTextureRegion(const GlTexture* dst, uint32_t dstLevel, uint32_t x, uint32_t y,
                       const GlTexture* src, uint32_t srcLevel, uint32_t sx, uint32_t sy,
                       uint32_t w, uint32_t h) {
  if (Shared().version >= 43) {
    glCopyImageSubData(src->name, src->target(), srcLevel, sx, sy, 0, dst->name, dst->target(),
                       dstLevel, x, y, 0, w, h, 1);
    return;
  }
  const FormatInfo* info = GetFormatInfo(src->desc().format);
  GLbitfield mask = info->depth ? GL_DEPTH_BUFFER_BIT | (info->stencil ? GL_STENCIL_BUFFER_BIT : 0)
                                : GL_COLOR_BUFFER_BIT;
  GLuint read = SingleFramebuffer(src, srcLevel);
  GLuint draw = SingleFramebuffer(dst, dstLevel);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  {
    DrawLeakScope scope;
    glBlitFramebuffer(sx, sy, sx + w, sy + h, x, y, x + w, y + h, mask, GL_NEAREST);
  }
  glEnable(GL_FRAMEBUFFER_SRGB);
}

// ---- Context

class GlContext : public Context {
 public:
  GlContext() {
    glGenVertexArrays(1, &vao_);
    SamplerDesc defaults;
    glGenSamplers(1, &defaultSampler_);
    applySampler(defaultSampler_, defaults);
  }
  ~GlContext() override {
    glDeleteVertexArrays(1, &vao_);
    glDeleteSamplers(1, &defaultSampler_);
  }

  static void applySampler(GLuint sampler, const SamplerDesc& d) {
    bool minLinear = d.filter & 0x10, magLinear = d.filter & 0x04, mipLinear = d.filter & 0x01;
    bool aniso = d.filter & 0x40;
    if (aniso) minLinear = magLinear = mipLinear = true;
    GLenum minFilter = minLinear
                           ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                           : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, Address(d.addressU));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, Address(d.addressV));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, Address(d.addressW));
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, d.minLod);
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, std::min(d.maxLod, 1000.0f));
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.mipLodBias);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, d.borderColor);
    if (Shared().anisotropy) {
      glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                          aniso ? float(std::max<uint32_t>(d.maxAnisotropy, 1)) : 1.0f);
    }
  }

  void iaSetPrimitiveTopology(uint32_t topology) override { topology_ = topology; }
  void iaSetInputLayout(const std::shared_ptr<InputLayout>& layout) override { layout_ = layout; }
  void iaSetVertexBuffers(uint32_t start, uint32_t count, const std::shared_ptr<Buffer>* buffers,
                          const uint32_t* strides, const uint32_t* offsets) override {
    for (uint32_t i = 0; i < count && start + i < kVertexSlots; ++i) {
      vbs_[start + i] = {buffers ? buffers[i] : nullptr, strides ? strides[i] : 0,
                         offsets ? offsets[i] : 0};
    }
  }
  void iaSetIndexBuffer(const std::shared_ptr<Buffer>& buffer, Format format,
                        uint32_t offset) override {
    ib_ = buffer;
    ibFormat_ = format;
    ibOffset_ = offset;
  }
  void vsSetShader(const std::shared_ptr<VertexShader>& shader) override { vs_ = shader; }
  void psSetShader(const std::shared_ptr<PixelShader>& shader) override { ps_ = shader; }
  void vsSetConstantBuffers(uint32_t slot, uint32_t count,
                            const std::shared_ptr<Buffer>* buffers) override {
    setSlots(vsCb_, kBufferSlots, slot, count, buffers);
  }
  void psSetConstantBuffers(uint32_t slot, uint32_t count,
                            const std::shared_ptr<Buffer>* buffers) override {
    setSlots(psCb_, kBufferSlots, slot, count, buffers);
  }
  void vsSetShaderResources(uint32_t slot, uint32_t count,
                            const std::shared_ptr<ShaderResourceView>* views) override {
    setSlots(vsSrv_, kTextureSlots, slot, count, views);
  }
  void psSetShaderResources(uint32_t slot, uint32_t count,
                            const std::shared_ptr<ShaderResourceView>* views) override {
    setSlots(psSrv_, kTextureSlots, slot, count, views);
  }
  void vsSetSamplers(uint32_t slot, uint32_t count,
                     const std::shared_ptr<SamplerState>* samplers) override {
    setSlots(vsSampler_, kSamplerSlots, slot, count, samplers);
  }
  void psSetSamplers(uint32_t slot, uint32_t count,
                     const std::shared_ptr<SamplerState>* samplers) override {
    setSlots(psSampler_, kSamplerSlots, slot, count, samplers);
  }
  void omSetRenderTargets(uint32_t count, const std::shared_ptr<RenderTargetView>* views,
                          const std::shared_ptr<DepthStencilView>& depth) override {
    for (uint32_t i = 0; i < 8; ++i) rtvs_[i] = i < count && views ? views[i] : nullptr;
    rtvCount_ = std::min<uint32_t>(count, 8);
    dsv_ = depth;
    // Direct3D unbinds shader resources that are now bound for output.
    for (auto* srvs : {&vsSrv_, &psSrv_}) {
      for (auto& srv : *srvs) {
        if (srv && boundForOutput(srv->texture().get())) srv.reset();
      }
    }
  }
  void omSetBlendState(const std::shared_ptr<BlendState>& state, const float factor[4],
                       uint32_t sampleMask) override {
    blend_ = state;
    for (int i = 0; i < 4; ++i) blendFactor_[i] = factor ? factor[i] : 1.0f;
    sampleMask_ = sampleMask;
  }
  void omSetDepthStencilState(const std::shared_ptr<DepthStencilState>& state,
                              uint32_t ref) override {
    depth_ = state;
    stencilRef_ = ref;
  }
  void rsSetState(const std::shared_ptr<RasterizerState>& state) override { raster_ = state; }
  void rsSetViewports(uint32_t count, const Viewport* viewports) override {
    if (count && viewports) viewport_ = viewports[0];
  }
  void rsSetScissorRects(uint32_t count, const ScissorRect* rects) override {
    if (count && rects) scissor_ = rects[0];
  }

  void clearRenderTargetView(const std::shared_ptr<RenderTargetView>& view,
                             const float color[4]) override {
    if (!view) return;
    auto* texture = static_cast<const GlTexture*>(view->texture().get());
    uint32_t mip = view->desc().mipSlice;
    glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(&texture, &mip, 1, nullptr));
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, color);
  }
  void clearDepthStencilView(const std::shared_ptr<DepthStencilView>& view, uint32_t flags,
                             float depth, uint8_t stencil) override {
    if (!view || !(flags & (ClearDepth | ClearStencil))) return;
    auto* texture = static_cast<const GlTexture*>(view->texture().get());
    glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(nullptr, nullptr, 0, texture));
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    bool hasStencil = GetFormatInfo(texture->desc().format)->stencil;
    if ((flags & ClearDepth) && (flags & ClearStencil) && hasStencil) {
      glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    } else if (flags & ClearDepth) {
      glClearBufferfv(GL_DEPTH, 0, &depth);
    } else if (hasStencil) {
      GLint s = stencil;
      glClearBufferiv(GL_STENCIL, 0, &s);
    }
  }

  Result map(const std::shared_ptr<Resource>& resource, uint32_t sub, uint32_t type,
             uint32_t /*flags*/, MappedSubresource* mapped) override {
    if (!mapped) return Result::InvalidArg;
    *mapped = {};
    if (GlTexture* t = AsTexture(resource)) {
      const Texture2DDesc& d = t->desc();
      if (d.usage == UsageStaging) {
        if (sub >= t->cpuLevels().size()) return Result::InvalidArg;
        bool reads = type == MapRead || type == MapReadWrite;
        bool writes = type != MapRead;
        if ((reads && !(d.cpuAccessFlags & CpuRead)) ||
            (writes && !(d.cpuAccessFlags & CpuWrite)) || type == MapWriteDiscard ||
            type == MapWriteNoOverwrite) {
          return Result::InvalidArg;
        }
        Texture2D::CpuLevel& level = t->cpuLevels()[sub];
        *mapped = {level.bytes.data(), level.rowPitch, uint32_t(level.bytes.size())};
        return Result::Ok;
      }
      if (d.usage == UsageDynamic && type == MapWriteDiscard && sub == 0) {
        if (t->cpuLevels().empty()) detail::AllocateCpuLevels(d, nullptr, &t->cpuLevels());
        Texture2D::CpuLevel& level = t->cpuLevels()[0];
        *mapped = {level.bytes.data(), level.rowPitch, uint32_t(level.bytes.size())};
        return Result::Ok;
      }
      return Result::InvalidArg;
    }
    GlBuffer* b = AsBuffer(resource);
    if (!b || sub != 0 || b->mapped) return Result::InvalidArg;
    const BufferDesc& d = b->desc();
    if (d.usage == UsageStaging) {
      *mapped = {b->cpu.data(), d.byteWidth, d.byteWidth};
      b->mapped = true;
      return Result::Ok;
    }
    if (d.usage != UsageDynamic || (type != MapWriteDiscard && type != MapWriteNoOverwrite)) {
      return Result::InvalidArg;
    }
    if (type == MapWriteNoOverwrite && (d.bindFlags & BindConstantBuffer)) {
      return Result::InvalidArg;
    }
    GLbitfield access = GL_MAP_WRITE_BIT | (type == MapWriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                                    : GL_MAP_UNSYNCHRONIZED_BIT);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    void* ptr = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, d.byteWidth, access);
    if (!ptr) return Result::Fail;
    b->mapped = true;
    *mapped = {ptr, d.byteWidth, d.byteWidth};
    return Result::Ok;
  }
  void unmap(const std::shared_ptr<Resource>& resource, uint32_t sub) override {
    if (GlTexture* t = AsTexture(resource)) {
      if (t->desc().usage == UsageDynamic && !t->cpuLevels().empty() && sub == 0) {
        const Texture2D::CpuLevel& level = t->cpuLevels()[0];
        WriteLevel(t, 0, 0, 0, level.width, level.height, level.bytes.data(), level.rowPitch, 0, 0);
      }
      return;
    }
    GlBuffer* b = AsBuffer(resource);
    if (!b || !b->mapped) return;
    b->mapped = false;
    if (b->desc().usage == UsageStaging) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->name);
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  }

  void copyResource(const std::shared_ptr<Resource>& dst,
                    const std::shared_ptr<Resource>& src) override {
    GlTexture* d = AsTexture(dst);
    GlTexture* s = AsTexture(src);
    if (d && s) {
      const Texture2DDesc& dd = d->desc();
      const Texture2DDesc& sd = s->desc();
      if (dd.width != sd.width || dd.height != sd.height || dd.mipLevels != sd.mipLevels ||
          GetFormatInfo(dd.format)->bytesPerPixel != GetFormatInfo(sd.format)->bytesPerPixel ||
          d == s) {
        return;
      }
      for (uint32_t level = 0; level < dd.mipLevels; ++level) {
        copyLevel(d, level, 0, 0, s, level,
                  Box{0, 0, 0, MipSize(sd.width, level), MipSize(sd.height, level), 1});
      }
      return;
    }
    GlBuffer* db = AsBuffer(dst);
    GlBuffer* sb = AsBuffer(src);
    if (db && sb && db->desc().byteWidth == sb->desc().byteWidth) {
      copyBuffer(db, 0, sb, 0, sb->desc().byteWidth);
    }
  }
  void copySubresourceRegion(const std::shared_ptr<Resource>& dst, uint32_t dstSub, uint32_t x,
                             uint32_t y, uint32_t /*z*/, const std::shared_ptr<Resource>& src,
                             uint32_t srcSub, const Box* box) override {
    GlTexture* d = AsTexture(dst);
    GlTexture* s = AsTexture(src);
    if (d && s) {
      if (dstSub >= d->desc().mipLevels || srcSub >= s->desc().mipLevels) return;
      uint32_t sw = MipSize(s->desc().width, srcSub), sh = MipSize(s->desc().height, srcSub);
      Box b = box ? *box : Box{0, 0, 0, sw, sh, 1};
      if (b.right <= b.left || b.bottom <= b.top || b.right > sw || b.bottom > sh) return;
      uint32_t dw = MipSize(d->desc().width, dstSub), dh = MipSize(d->desc().height, dstSub);
      if (x + (b.right - b.left) > dw || y + (b.bottom - b.top) > dh) return;
      copyLevel(d, dstSub, x, y, s, srcSub, b);
      return;
    }
    GlBuffer* db = AsBuffer(dst);
    GlBuffer* sb = AsBuffer(src);
    if (db && sb) {
      uint32_t left = box ? box->left : 0;
      uint32_t right = box ? box->right : sb->desc().byteWidth;
      if (right <= left || right > sb->desc().byteWidth ||
          x + (right - left) > db->desc().byteWidth) {
        return;
      }
      copyBuffer(db, x, sb, left, right - left);
    }
  }

  void draw(uint32_t count, uint32_t start) override {
    if (!prepare(0)) return;
    DrawLeakScope scope;
    glDrawArrays(Topology(topology_), start, count);
  }
  void drawInstanced(uint32_t count, uint32_t instances, uint32_t start,
                     uint32_t startInstance) override {
    if (!prepare(startInstance)) return;
    DrawLeakScope scope;
    glDrawArraysInstanced(Topology(topology_), start, count, instances);
  }
  void drawIndexed(uint32_t count, uint32_t start, int32_t base) override {
    drawIndexedInstanced(count, 1, start, base, 0);
  }
  void drawIndexedInstanced(uint32_t count, uint32_t instances, uint32_t start, int32_t base,
                            uint32_t startInstance) override {
    if (!ib_ || !prepare(startInstance)) return;
    auto* ib = static_cast<GlBuffer*>(ib_.get());
    uint32_t size = ibFormat_ == fmt::R16_Uint ? 2 : 4;
    GLenum type = size == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name);
    const void* offset =
        reinterpret_cast<const void*>(uintptr_t(ibOffset_) + uintptr_t(start) * size);
    DrawLeakScope scope;
    if (instances == 1 && startInstance == 0) {
      glDrawElementsBaseVertex(Topology(topology_), count, type, offset, base);
    } else {
      glDrawElementsInstancedBaseVertex(Topology(topology_), count, type, offset, instances, base);
    }
  }
  void flush() override { glFlush(); }

 private:
  template <typename T>
  static void setSlots(std::shared_ptr<T>* slots, uint32_t size, uint32_t start, uint32_t count,
                       const std::shared_ptr<T>* values) {
    for (uint32_t i = 0; i < count && start + i < size; ++i) {
      slots[start + i] = values ? values[i] : nullptr;
    }
  }

  bool boundForOutput(const Texture2D* texture) const {
    if (!texture) return false;
    for (uint32_t i = 0; i < rtvCount_; ++i) {
      if (rtvs_[i] && rtvs_[i]->texture().get() == texture) return true;
    }
    return dsv_ && dsv_->texture().get() == texture;
  }

  void copyBuffer(GlBuffer* dst, uint32_t dstOffset, GlBuffer* src, uint32_t srcOffset,
                  uint32_t size) {
    bool dStaging = dst->desc().usage == UsageStaging, sStaging = src->desc().usage == UsageStaging;
    if (dStaging && sStaging) {
      std::memmove(dst->cpu.data() + dstOffset, src->cpu.data() + srcOffset, size);
    } else if (dStaging) {
      glBindBuffer(GL_COPY_READ_BUFFER, src->name);
      glGetBufferSubData(GL_COPY_READ_BUFFER, srcOffset, size, dst->cpu.data() + dstOffset);
    } else if (sStaging) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, dst->name);
      glBufferSubData(GL_COPY_WRITE_BUFFER, dstOffset, size, src->cpu.data() + srcOffset);
    } else {
      glBindBuffer(GL_COPY_READ_BUFFER, src->name);
      glBindBuffer(GL_COPY_WRITE_BUFFER, dst->name);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, srcOffset, dstOffset, size);
    }
  }

  void copyLevel(GlTexture* dst, uint32_t dstLevel, uint32_t x, uint32_t y, GlTexture* src,
                 uint32_t srcLevel, const Box& b) {
    uint32_t w = b.right - b.left, h = b.bottom - b.top;
    uint32_t bpp = GetFormatInfo(src->desc().format)->bytesPerPixel;
    bool dStaging = IsStaging(*dst), sStaging = IsStaging(*src);
    if (dStaging && sStaging) {
      auto& dl = dst->cpuLevels()[dstLevel];
      auto& sl = src->cpuLevels()[srcLevel];
      for (uint32_t row = 0; row < h; ++row) {
        std::memmove(dl.bytes.data() + size_t(y + row) * dl.rowPitch + size_t(x) * bpp,
                     sl.bytes.data() + size_t(b.top + row) * sl.rowPitch + size_t(b.left) * bpp,
                     size_t(w) * bpp);
      }
    } else if (sStaging) {
      auto& sl = src->cpuLevels()[srcLevel];
      WriteLevel(dst, dstLevel, x, y, w, h, sl.bytes.data(), sl.rowPitch, b.left, b.top);
    } else if (dStaging) {
      auto& dl = dst->cpuLevels()[dstLevel];
      uint32_t sw = MipSize(src->desc().width, srcLevel);
      uint32_t sh = MipSize(src->desc().height, srcLevel);
      if (x == 0 && y == 0 && b.left == 0 && b.top == 0 && w == sw && h == sh) {
        ReadLevel(src, srcLevel, dl.bytes.data(), dl.rowPitch);
      } else {
        std::vector<uint8_t> whole(size_t(sw) * sh * bpp);
        ReadLevel(src, srcLevel, whole.data(), sw * bpp);
        for (uint32_t row = 0; row < h; ++row) {
          std::memcpy(dl.bytes.data() + size_t(y + row) * dl.rowPitch + size_t(x) * bpp,
                      whole.data() + (size_t(b.top + row) * sw + b.left) * bpp, size_t(w) * bpp);
        }
      }
    } else {
      CopyTextureRegion(dst, dstLevel, x, y, src, srcLevel, b.left, b.top, w, h);
    }
  }

  GLuint program(GlVertexShader* vs, GlPixelShader* ps) {
    GlShared& s = Shared();
    auto key = std::make_pair(vs->serial, ps ? ps->serial : 0);
    auto it = s.programs.find(key);
    if (it != s.programs.end()) return it->second;
    GLuint prog = glCreateProgram();
    glAttachShader(prog, vs->shader);
    if (ps) glAttachShader(prog, ps->shader);
    glLinkProgram(prog);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      glGetProgramInfoLog(prog, sizeof log, nullptr, log);
      gLastError = std::string("link: ") + log;
      glDeleteProgram(prog);
      s.programs[key] = 0;  // logged once, draws with this pair are skipped
      return 0;
    }
    glUseProgram(prog);
    for (uint32_t i = 0; i < vs->iface.blocks.size(); ++i) {
      GLuint index = glGetUniformBlockIndex(prog, vs->iface.blocks[i].c_str());
      if (index != GL_INVALID_INDEX) glUniformBlockBinding(prog, index, i);
    }
    for (uint32_t i = 0; i < vs->iface.samplers.size(); ++i) {
      GLint loc = glGetUniformLocation(prog, vs->iface.samplers[i].name.c_str());
      if (loc >= 0) glUniform1i(loc, kVsUnitBase + i);
    }
    if (ps) {
      for (uint32_t i = 0; i < ps->iface.blocks.size(); ++i) {
        GLuint index = glGetUniformBlockIndex(prog, ps->iface.blocks[i].c_str());
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(prog, index, kPsBlockBase + i);
      }
      for (uint32_t i = 0; i < ps->iface.samplers.size(); ++i) {
        GLint loc = glGetUniformLocation(prog, ps->iface.samplers[i].name.c_str());
        if (loc >= 0) glUniform1i(loc, i);
      }
    }
    s.programs[key] = prog;
    return prog;
  }

  void bindTexture(GLuint unit, const std::shared_ptr<ShaderResourceView>& srv,
                   const std::shared_ptr<SamplerState>& sampler) {
    glActiveTexture(GL_TEXTURE0 + unit);
    const GlTexture* t = srv ? static_cast<const GlTexture*>(srv->texture().get()) : nullptr;
    // A view of a texture bound for output reads as null (no feedback loop).
    if (t && (boundForOutput(t) || !t->name)) t = nullptr;
    bool ms = t && t->target() == GL_TEXTURE_2D_MULTISAMPLE;
    glBindTexture(GL_TEXTURE_2D, t && !ms ? t->name : 0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, ms ? t->name : 0);
    glBindSampler(unit,
                  sampler ? static_cast<GlSamplerState*>(sampler.get())->sampler : defaultSampler_);
  }

  // Applies the whole Direct3D state before a draw; false when the draw cannot happen.
  bool prepare(uint32_t startInstance) {
    auto* vs = static_cast<GlVertexShader*>(vs_.get());
    auto* ps = static_cast<GlPixelShader*>(ps_.get());
    if (!vs) return false;
    // Targets.
    const GlTexture* colors[8] = {};
    uint32_t mips[8] = {};
    bool any = false;
    for (uint32_t i = 0; i < rtvCount_; ++i) {
      if (rtvs_[i]) {
        colors[i] = static_cast<const GlTexture*>(rtvs_[i]->texture().get());
        mips[i] = rtvs_[i]->desc().mipSlice;
        any = true;
      }
    }
    const GlTexture* depth = dsv_ ? static_cast<const GlTexture*>(dsv_->texture().get()) : nullptr;
    if (!any && !depth) return false;
    GLuint prog = program(vs, ps);
    if (!prog) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(colors, mips, rtvCount_, depth));
    glUseProgram(prog);
    // Viewport and rasterizer.
    glViewport(GLint(viewport_.topLeftX), GLint(viewport_.topLeftY), GLsizei(viewport_.width),
               GLsizei(viewport_.height));
    glDepthRange(viewport_.minDepth, viewport_.maxDepth);
    RasterizerDesc rs = raster_ ? raster_->desc() : RasterizerDesc{};
    glPolygonMode(GL_FRONT_AND_BACK, rs.fillMode == 2 ? GL_LINE : GL_FILL);
    if (rs.cullMode == 1) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(rs.cullMode == 2 ? GL_FRONT : GL_BACK);
    }
    glFrontFace(rs.frontCounterClockwise ? GL_CCW : GL_CW);
    if (rs.scissorEnable) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(scissor_.left, scissor_.top, std::max(0, scissor_.right - scissor_.left),
                std::max(0, scissor_.bottom - scissor_.top));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    if (rs.depthBias || rs.slopeScaledDepthBias) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glEnable(GL_POLYGON_OFFSET_LINE);
      glPolygonOffset(rs.slopeScaledDepthBias, float(rs.depthBias));
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
      glDisable(GL_POLYGON_OFFSET_LINE);
    }
    if (rs.depthClipEnable)
      glDisable(GL_DEPTH_CLAMP);
    else
      glEnable(GL_DEPTH_CLAMP);
    if (rs.antialiasedLineEnable && !rs.multisampleEnable)
      glEnable(GL_LINE_SMOOTH);
    else
      glDisable(GL_LINE_SMOOTH);
    // Blend and colour masks (a PS without colour outputs writes none; RGB-only keeps alpha).
    BlendDesc bd = blend_ ? blend_->desc() : BlendDesc{};
    if (bd.alphaToCoverageEnable)
      glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
      glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glBlendColor(blendFactor_[0], blendFactor_[1], blendFactor_[2], blendFactor_[3]);
    if (sampleMask_ != 0xFFFFFFFF) {
      glEnable(GL_SAMPLE_MASK);
      glSampleMaski(0, sampleMask_);
    } else {
      glDisable(GL_SAMPLE_MASK);
    }
    for (uint32_t i = 0; i < 8; ++i) {
      const RenderTargetBlendDesc& rt = bd.renderTarget[bd.independentBlendEnable ? i : 0];
      if (rt.blendEnable) {
        glEnablei(GL_BLEND, i);
        glBlendFuncSeparatei(i, BlendFactor(rt.srcBlend), BlendFactor(rt.destBlend),
                             BlendFactor(rt.srcBlendAlpha), BlendFactor(rt.destBlendAlpha));
        glBlendEquationSeparatei(i, BlendOp(rt.blendOp), BlendOp(rt.blendOpAlpha));
      } else {
        glDisablei(GL_BLEND, i);
      }
      uint32_t mask = rt.renderTargetWriteMask;
      uint32_t components = 0;
      if (ps) {
        for (const detail::ShaderOutput& out : ps->iface.outputs) {
          if (out.location == i) components = out.components;
        }
      }
      if (components == 0)
        mask = 0;
      else if (components == 3)
        mask &= 0x7;
      glColorMaski(i, mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    }
    // Depth and stencil.
    DepthStencilDesc ds = depth_ ? depth_->desc() : DepthStencilDesc{};
    if (ds.depthEnable && depth) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(Comparison(ds.depthFunc));
      glDepthMask(ds.depthWriteMask ? GL_TRUE : GL_FALSE);
    } else {
      glDisable(GL_DEPTH_TEST);
      glDepthMask(GL_FALSE);
    }
    if (ds.stencilEnable && depth && GetFormatInfo(depth->desc().format)->stencil) {
      glEnable(GL_STENCIL_TEST);
      const DepthStencilOpDesc* faces[2] = {&ds.frontFace, &ds.backFace};
      GLenum sides[2] = {GL_FRONT, GL_BACK};
      for (int i = 0; i < 2; ++i) {
        glStencilFuncSeparate(sides[i], Comparison(faces[i]->stencilFunc), stencilRef_,
                              ds.stencilReadMask);
        glStencilOpSeparate(sides[i], StencilOp(faces[i]->stencilFailOp),
                            StencilOp(faces[i]->stencilDepthFailOp),
                            StencilOp(faces[i]->stencilPassOp));
      }
      glStencilMask(ds.stencilWriteMask);
    } else {
      glDisable(GL_STENCIL_TEST);
    }
    // Constant buffers, textures and samplers.
    for (uint32_t i = 0; i < kBufferSlots; ++i) {
      auto* vb = static_cast<GlBuffer*>(vsCb_[i].get());
      auto* pb = static_cast<GlBuffer*>(psCb_[i].get());
      glBindBufferBase(GL_UNIFORM_BUFFER, i, vb ? vb->name : 0);
      glBindBufferBase(GL_UNIFORM_BUFFER, kPsBlockBase + i, pb ? pb->name : 0);
    }
    uint32_t psUnits = ps ? uint32_t(ps->iface.samplers.size()) : 0;
    for (uint32_t i = 0; i < std::min(psUnits, kTextureSlots); ++i) {
      bindTexture(i, psSrv_[i], psSampler_[i]);
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(vs->iface.samplers.size(), kTextureSlots); ++i) {
      bindTexture(kVsUnitBase + i, vsSrv_[i], vsSampler_[i]);
    }
    // Vertex input.
    glBindVertexArray(vao_);
    uint32_t enabled = 0;
    if (auto* layout = static_cast<GlInputLayout*>(layout_.get())) {
      for (const GlInputLayout::Attribute& a : layout->attributes) {
        const VertexBinding& vb = vbs_[a.slot];
        auto* buffer = static_cast<GlBuffer*>(vb.buffer.get());
        if (!buffer) continue;
        uintptr_t offset = vb.offset + a.offset;
        if (a.perInstance && a.stepRate)
          offset += uintptr_t(startInstance / a.stepRate) * vb.stride;
        glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
        if (a.integer) {
          glVertexAttribIPointer(a.location, a.components, a.type, vb.stride,
                                 reinterpret_cast<const void*>(offset));
        } else {
          glVertexAttribPointer(a.location, a.components, a.type, a.normalized, vb.stride,
                                reinterpret_cast<const void*>(offset));
        }
        glVertexAttribDivisor(a.location, a.perInstance ? std::max<uint32_t>(a.stepRate, 1) : 0);
        glEnableVertexAttribArray(a.location);
        enabled |= 1u << a.location;
      }
    }
    for (uint32_t i = 0; i < 16; ++i) {
      if (!(enabled & (1u << i)) && (enabledAttributes_ & (1u << i))) glDisableVertexAttribArray(i);
    }
    enabledAttributes_ = enabled;
    return true;
  }

  struct VertexBinding {
    std::shared_ptr<Buffer> buffer;
    uint32_t stride = 0, offset = 0;
  };

  GLuint vao_ = 0;
  GLuint defaultSampler_ = 0;
  uint32_t enabledAttributes_ = 0;
  uint32_t topology_ = TopologyUndefined;
  std::shared_ptr<InputLayout> layout_;
  VertexBinding vbs_[kVertexSlots];
  std::shared_ptr<Buffer> ib_;
  Format ibFormat_ = fmt::R32_Uint;
  uint32_t ibOffset_ = 0;
  std::shared_ptr<VertexShader> vs_;
  std::shared_ptr<PixelShader> ps_;
  std::shared_ptr<Buffer> vsCb_[kBufferSlots], psCb_[kBufferSlots];
  std::shared_ptr<ShaderResourceView> vsSrv_[kTextureSlots], psSrv_[kTextureSlots];
  std::shared_ptr<SamplerState> vsSampler_[kSamplerSlots], psSampler_[kSamplerSlots];
  std::shared_ptr<RenderTargetView> rtvs_[8];
  uint32_t rtvCount_ = 0;
  std::shared_ptr<DepthStencilView> dsv_;
  std::shared_ptr<BlendState> blend_;
  float blendFactor_[4] = {1, 1, 1, 1};
  uint32_t sampleMask_ = 0xFFFFFFFF;
  std::shared_ptr<DepthStencilState> depth_;
  uint32_t stencilRef_ = 0;
  std::shared_ptr<RasterizerState> raster_;
  Viewport viewport_;
  ScissorRect scissor_;
};

// ---- Device

Result CompileShader(GLenum stage, const void* code, size_t size, GlShaderCommon* out) {
  if (!code || size < 8) return Result::InvalidArg;
  std::string source(static_cast<const char*>(code), size);
  while (!source.empty() && source.back() == '\0') source.pop_back();
  if (!detail::ReflectGlsl(source, stage == GL_VERTEX_SHADER, &out->iface)) {
    gLastError = "not a GLSL shader";
    return Result::InvalidArg;
  }
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    gLastError = std::string("compile: ") + log;
    glDeleteShader(shader);
    return Result::InvalidArg;
  }
  out->shader = shader;
  out->serial = Shared().nextSerial++;
  return Result::Ok;
}

class GlDevice : public Device {
 public:
  explicit GlDevice(FeatureLevel level) : level_(level), context_(std::make_shared<GlContext>()) {}

  Result createTexture2D(const Texture2DDesc& in, const SubresourceData* initial,
                         std::shared_ptr<Texture2D>* out) override {
    Texture2DDesc desc = in;
    Result r = detail::ValidateTexture(desc, initial);
    if (Failed(r)) return r;
    if (desc.sampleDesc.count > 1) {
      uint32_t levels = 0;
      checkMultisampleQualityLevels(desc.format, desc.sampleDesc.count, &levels);
      if (desc.sampleDesc.quality >= levels) return Result::InvalidArg;
    } else if (desc.sampleDesc.quality != 0) {
      return Result::InvalidArg;
    }
    auto texture = std::make_shared<GlTexture>(desc);
    if (desc.usage == UsageStaging) {
      detail::AllocateCpuLevels(desc, initial, &texture->cpuLevels());
      if (out) *out = texture;
      return Result::Ok;
    }
    if (!out) return Result::Ok;  // validation only, as Direct3D allows
    const FormatInfo* info = GetFormatInfo(desc.format);
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &texture->name);
    glActiveTexture(GL_TEXTURE0);
    if (desc.sampleDesc.count > 1) {
      glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture->name);
      glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, desc.sampleDesc.count, info->glInternal,
                              desc.width, desc.height, GL_TRUE);
    } else {
      glBindTexture(GL_TEXTURE_2D, texture->name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mipLevels - 1);
      if (desc.format == fmt::A8_Unorm) {
        const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
      }
      for (uint32_t level = 0; level < desc.mipLevels; ++level) {
        const void* data = nullptr;
        if (initial) {
          glPixelStorei(GL_UNPACK_ROW_LENGTH, initial[level].sysMemPitch / info->bytesPerPixel);
          data = initial[level].sysMem;
        }
        glTexImage2D(GL_TEXTURE_2D, level, info->glInternal, MipSize(desc.width, level),
                     MipSize(desc.height, level), 0, info->glFormat, info->glType, data);
      }
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    if (glGetError() != GL_NO_ERROR) return Result::OutOfMemory;
    *out = texture;
    return Result::Ok;
  }

  Result createBuffer(const BufferDesc& desc, const SubresourceData* initial,
                      std::shared_ptr<Buffer>* out) override {
    Result r = detail::ValidateBuffer(desc, initial);
    if (Failed(r)) return r;
    if (!out) return Result::Ok;
    auto buffer = std::make_shared<GlBuffer>(desc);
    const void* data = initial ? initial->sysMem : nullptr;
    if (desc.usage == UsageStaging) {
      buffer->cpu.assign(desc.byteWidth, 0);
      if (data) std::memcpy(buffer->cpu.data(), data, desc.byteWidth);
    } else {
      while (glGetError() != GL_NO_ERROR) {
      }
      glGenBuffers(1, &buffer->name);
      glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
      glBufferData(GL_COPY_WRITE_BUFFER, desc.byteWidth, data,
                   desc.usage == UsageDynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
      if (glGetError() != GL_NO_ERROR) return Result::OutOfMemory;
    }
    *out = buffer;
    return Result::Ok;
  }

  Result createShaderResourceView(const std::shared_ptr<Texture2D>& texture,
                                  const ShaderResourceViewDesc* desc,
                                  std::shared_ptr<ShaderResourceView>* out) override {
    if (!texture || !(texture->desc().bindFlags & BindShaderResource)) return Result::InvalidArg;
    const Texture2DDesc& t = texture->desc();
    ShaderResourceViewDesc d{
        t.format, t.sampleDesc.count > 1 ? uint32_t(SrvTexture2DMS) : uint32_t(SrvTexture2D), 0,
        t.mipLevels};
    if (desc) {
      uint32_t count = desc->mipLevels == 0xFFFFFFFF
                           ? t.mipLevels - std::min(desc->mostDetailedMip, t.mipLevels)
                           : desc->mipLevels;
      if (desc->format != t.format || desc->viewDimension != d.viewDimension ||
          (d.viewDimension == SrvTexture2D &&
           (count == 0 || desc->mostDetailedMip + count > t.mipLevels))) {
        return Result::InvalidArg;
      }
      d = *desc;
      d.mipLevels = d.viewDimension == SrvTexture2DMS ? 1 : count;
    }
    if (out) *out = std::make_shared<GlSrv>(texture, d);
    return Result::Ok;
  }
  Result createRenderTargetView(const std::shared_ptr<Texture2D>& texture,
                                const RenderTargetViewDesc* desc,
                                std::shared_ptr<RenderTargetView>* out) override {
    if (!texture || !(texture->desc().bindFlags & BindRenderTarget)) return Result::InvalidArg;
    const Texture2DDesc& t = texture->desc();
    RenderTargetViewDesc d{
        t.format, t.sampleDesc.count > 1 ? uint32_t(RtvTexture2DMS) : uint32_t(RtvTexture2D), 0};
    if (desc) {
      if (desc->format != t.format || desc->viewDimension != d.viewDimension ||
          desc->mipSlice >= t.mipLevels) {
        return Result::InvalidArg;
      }
      d = *desc;
    }
    if (out) *out = std::make_shared<GlRtv>(texture, d);
    return Result::Ok;
  }
  Result createDepthStencilView(const std::shared_ptr<Texture2D>& texture,
                                const DepthStencilViewDesc* desc,
                                std::shared_ptr<DepthStencilView>* out) override {
    if (!texture || !(texture->desc().bindFlags & BindDepthStencil)) return Result::InvalidArg;
    const Texture2DDesc& t = texture->desc();
    DepthStencilViewDesc d{
        t.format, t.sampleDesc.count > 1 ? uint32_t(DsvTexture2DMS) : uint32_t(DsvTexture2D), 0, 0};
    if (desc) {
      if (desc->format != t.format || desc->viewDimension != d.viewDimension ||
          desc->mipSlice != 0) {
        return Result::InvalidArg;
      }
      d = *desc;
    }
    if (out) *out = std::make_shared<GlDsv>(texture, d);
    return Result::Ok;
  }

  Result createVertexShader(const void* code, size_t size,
                            std::shared_ptr<VertexShader>* out) override {
    auto shader = std::make_shared<GlVertexShader>();
    Result r = CompileShader(GL_VERTEX_SHADER, code, size, shader.get());
    if (Succeeded(r) && out) *out = shader;
    return r;
  }
  Result createPixelShader(const void* code, size_t size,
                           std::shared_ptr<PixelShader>* out) override {
    auto shader = std::make_shared<GlPixelShader>();
    Result r = CompileShader(GL_FRAGMENT_SHADER, code, size, shader.get());
    if (Succeeded(r) && out) *out = shader;
    return r;
  }

  Result createInputLayout(std::span<const InputElementDesc> elements, const void* vsCode,
                           size_t vsSize, std::shared_ptr<InputLayout>* out) override {
    if (!vsCode || vsSize == 0) return Result::InvalidArg;
    ShaderInterface iface;
    std::string source(static_cast<const char*>(vsCode), vsSize);
    while (!source.empty() && source.back() == '\0') source.pop_back();
    if (!detail::ReflectGlsl(source, true, &iface)) return Result::InvalidArg;
    auto layout = std::make_shared<GlInputLayout>();
    uint32_t running[kVertexSlots] = {};
    std::vector<bool> fed(iface.inputs.size(), false);
    for (const InputElementDesc& e : elements) {
      const FormatInfo* info = GetFormatInfo(e.format);
      if (!info || info->depth || e.inputSlot >= kVertexSlots || !e.semanticName) {
        return Result::InvalidArg;
      }
      uint32_t offset =
          e.alignedByteOffset == AppendAlignedElement ? running[e.inputSlot] : e.alignedByteOffset;
      running[e.inputSlot] = offset + info->bytesPerPixel;
      for (size_t i = 0; i < iface.inputs.size(); ++i) {
        const detail::ShaderInput& input = iface.inputs[i];
        if (input.semantic != e.semanticName || input.index != e.semanticIndex) continue;
        if (!detail::FormatFeedsInput(e.format, input)) return Result::InvalidArg;
        GLenum type = info->glType;
        if (e.format == fmt::R8G8B8A8_Unorm) type = GL_UNSIGNED_BYTE;
        layout->attributes.push_back({input.location, e.inputSlot, offset, info->components, type,
                                      info->normalized, info->integer, e.inputSlotClass == 1,
                                      e.instanceDataStepRate});
        fed[i] = true;
      }
    }
    for (bool f : fed) {
      if (!f) return Result::InvalidArg;
    }
    if (out) *out = layout;
    return Result::Ok;
  }

  Result createBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out) override {
    Result r = detail::ValidateBlend(desc);
    if (Succeeded(r) && out) *out = std::make_shared<GlBlendState>(desc);
    return r;
  }
  Result createRasterizerState(const RasterizerDesc& desc,
                               std::shared_ptr<RasterizerState>* out) override {
    Result r = detail::ValidateRasterizer(desc);
    if (Succeeded(r) && out) *out = std::make_shared<GlRasterizerState>(desc);
    return r;
  }
  Result createDepthStencilState(const DepthStencilDesc& desc,
                                 std::shared_ptr<DepthStencilState>* out) override {
    Result r = detail::ValidateDepthStencil(desc);
    if (Succeeded(r) && out) *out = std::make_shared<GlDepthStencilState>(desc);
    return r;
  }
  Result createSamplerState(const SamplerDesc& desc, std::shared_ptr<SamplerState>* out) override {
    Result r = detail::ValidateSampler(desc);
    if (Failed(r) || !out) return r;
    auto sampler = std::make_shared<GlSamplerState>(desc);
    glGenSamplers(1, &sampler->sampler);
    GlContext::applySampler(sampler->sampler, desc);
    *out = sampler;
    return Result::Ok;
  }

  Result checkMultisampleQualityLevels(Format format, uint32_t count, uint32_t* levels) override {
    if (!levels) return Result::InvalidArg;
    *levels = 0;
    const FormatInfo* info = GetFormatInfo(format);
    if (!info || info->glInternal == 0 || count == 0 || count > 32) return Result::InvalidArg;
    GLint maxSamples = 0, maxColor = 0, maxDepth = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &maxColor);
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &maxDepth);
    uint32_t limit = uint32_t(std::min({maxSamples, maxColor, maxDepth}));
    bool power = (count & (count - 1)) == 0;
    if (power && count <= std::max<uint32_t>(limit, 1)) *levels = 1;
    return Result::Ok;
  }
  FeatureLevel featureLevel() const override { return level_; }
  std::shared_ptr<Context> immediateContext() override { return context_; }

 private:
  FeatureLevel level_;
  std::shared_ptr<GlContext> context_;
};

// ---- Swap chain

class GlSwapChain : public SwapChain {
 public:
  GlSwapChain(Device& device, const SwapChainDesc& desc) : device_(device), desc_(desc) {}

  Result createBuffer() {
    Texture2DDesc d;
    d.width = std::max<uint32_t>(desc_.bufferDesc.width, 1);
    d.height = std::max<uint32_t>(desc_.bufferDesc.height, 1);
    d.format = desc_.bufferDesc.format;
    d.bindFlags = BindRenderTarget |
                  (desc_.bufferUsage & UsageShaderInput ? uint32_t(BindShaderResource) : 0u);
    return device_.createTexture2D(d, nullptr, &buffer_);
  }

  Result present(uint32_t syncInterval, uint32_t /*flags*/) override {
    GlShared& s = Shared();
    if (!s.surface) return Result::Fail;
    if (!s.surface->hasWindow()) return Result::Ok;
    if (s.surface->occluded()) return Result::Occluded;
    int w = 0, h = 0;
    s.surface->drawableSize(&w, &h);
    auto* back = static_cast<const GlTexture*>(buffer_.get());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, SingleFramebuffer(back, 0));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLint bw = GLint(back->desc().width), bh = GLint(back->desc().height);
    // Back-buffer row 0 is the top; the window's is the bottom.
    {
      DrawLeakScope scope;
      glBlitFramebuffer(0, 0, bw, bh, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                        bw == w && bh == h ? GL_NEAREST : GL_LINEAR);
      s.surface->swap();
    }
    glEnable(GL_FRAMEBUFFER_SRGB);
    if (syncInterval > 0) pace(syncInterval);
    return Result::Ok;
  }
  Result getBuffer(uint32_t index, std::shared_ptr<Texture2D>* out) override {
    if (index != 0 || !out || !buffer_) return Result::InvalidArg;
    *out = buffer_;
    return Result::Ok;
  }
  Result resizeBuffers(uint32_t /*count*/, uint32_t width, uint32_t height, Format format,
                       uint32_t flags) override {
    if (width == 0 || height == 0) {
      int w = 0, h = 0;
      if (Shared().surface) Shared().surface->drawableSize(&w, &h);
      width = width ? width : std::max(w, 1);
      height = height ? height : std::max(h, 1);
    }
    desc_.bufferDesc.width = width;
    desc_.bufferDesc.height = height;
    if (format != fmt::Unknown) desc_.bufferDesc.format = format;
    desc_.flags = flags;
    buffer_.reset();
    return createBuffer();
  }
  Result resizeTarget(const ModeDesc&) override { return Result::Ok; }
  Result setFullscreenState(bool) override { return Result::Ok; }
  Result makeWindowAssociation(void*, uint32_t) override { return Result::Ok; }
  Result getDisplayModeList(Format format, std::vector<ModeDesc>* modes) override {
    if (!modes) return Result::InvalidArg;
    modes->clear();
    if (format != fmt::R8G8B8A8_Unorm) return Result::Ok;
    if (Shared().surface) {
      for (const auto& m : Shared().surface->displayModes()) {
        modes->push_back({uint32_t(m.width), uint32_t(m.height), uint32_t(m.refresh), 1, format});
      }
    }
    if (modes->empty()) {
      modes->push_back({desc_.bufferDesc.width, desc_.bufferDesc.height, 60, 1, format});
    }
    return Result::Ok;
  }
  const SwapChainDesc& desc() const override { return desc_; }

 private:
  // Where the swap does not wait for the display (Xvfb, no vsync) frames are paced here.
  void pace(uint32_t interval) {
    using Clock = std::chrono::steady_clock;
    auto period = std::chrono::microseconds(16667) * interval;
    auto now = Clock::now();
    if (last_.time_since_epoch().count() != 0 && now < last_ + period) {
      std::this_thread::sleep_until(last_ + period);
      now = Clock::now();
    }
    last_ = now;
  }

  Device& device_;
  SwapChainDesc desc_;
  std::shared_ptr<Texture2D> buffer_;
  std::chrono::steady_clock::time_point last_{};
};

// ---- Factory and driver

class GlAdapter : public Adapter {
 public:
  Result getDesc(AdapterDesc* desc) override {
    if (!desc) return Result::InvalidArg;
    *desc = {};
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string name = renderer ? renderer : "OpenGL";
    desc->description.assign(name.begin(), name.end());  // GL_RENDERER is ASCII
    if (desc->description.size() > 127) desc->description.resize(127);
    desc->vendorId = Shared().vendorId;
    if (!Shared().software) {
      GLint kb = 0;
      if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        glGetIntegerv(0x9047 /* GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, &kb);
      }
      desc->dedicatedVideoMemory = uint64_t(kb) * 1024;
    }
    return Result::Ok;
  }
};

class GlFactory : public Factory {
 public:
  Result enumAdapters(uint32_t index, std::shared_ptr<Adapter>* out) override {
    if (!out) return Result::InvalidArg;
    if (index != 0) return Result::NotFound;
    *out = std::make_shared<GlAdapter>();
    return Result::Ok;
  }
};

bool ForceHardware() {
  const char* value = std::getenv("QIL_GPU_FORCE_HARDWARE");
  return value && value[0] == '1';
}

class GlDriverImpl : public Driver {
 public:
  Result createFactory(std::shared_ptr<Factory>* out) override {
    if (!out) return Result::InvalidArg;
    if (!EnsureContext()) return Result::Fail;
    *out = std::make_shared<GlFactory>();
    return Result::Ok;
  }
  Result createDevice(Adapter* adapter, DriverType type, uint32_t,
                      std::span<const FeatureLevel> levels, std::shared_ptr<Device>* device,
                      FeatureLevel* level, std::shared_ptr<Context>* context) override {
    if (!EnsureContext()) return Result::Fail;
    switch (type) {
      case DriverType::Unknown:
        if (!adapter) return Result::InvalidArg;
        break;
      case DriverType::Hardware:
        if (adapter) return Result::InvalidArg;
        if (Shared().software && !ForceHardware()) return Result::Fail;
        break;
      case DriverType::Warp:
        if (adapter) return Result::InvalidArg;
        break;
      default:
        return Result::Fail;
    }
    FeatureLevel best = Shared().version >= 40 ? Level11_0 : Level10_0;
    static const FeatureLevel defaults[] = {Level11_0, Level10_1, Level10_0};
    std::span<const FeatureLevel> offered = levels.empty() ? std::span(defaults) : levels;
    FeatureLevel chosen{};
    bool found = false;
    for (FeatureLevel l : offered) {
      if (l <= best) {
        chosen = l;
        found = true;
        break;
      }
    }
    if (!found) return Result::Fail;
    auto d = std::make_shared<GlDevice>(chosen);
    if (level) *level = chosen;
    if (context) *context = d->immediateContext();
    if (device) *device = d;
    return Result::Ok;
  }
  Result createSwapChain(Device& device, const SwapChainDesc& desc,
                         std::shared_ptr<SwapChain>* out) override {
    if (!out || desc.bufferCount == 0 || desc.sampleDesc.count != 1) return Result::InvalidArg;
    auto chain = std::make_shared<GlSwapChain>(device, desc);
    Result r = chain->createBuffer();
    if (Failed(r)) return r;
    *out = chain;
    return Result::Ok;
  }
  bool makeContextCurrent() override {
    // No context yet (no device was made): nothing to hand over.
    return Shared().surface && Shared().surface->makeCurrent();
  }
  void releaseContext() override {
    if (Shared().surface) Shared().surface->release();
  }
  void destroyContext() override {
    GlShared& s = Shared();
    // The context takes its framebuffers and programs with it.
    s.fbos.clear();
    s.programs.clear();
    s.surface.reset();
  }
};

}  // namespace

Driver& GLDriver() {
  static GlDriverImpl driver;
  return driver;
}

void SetOutputWindow(void* window) {
  gWindow = window;
}
std::string LastErrorText() {
  return gLastError;
}
void ClearLastErrorText() {
  gLastError.clear();
}

}  // namespace qil::os::gpu
