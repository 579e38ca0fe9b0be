// The OpenGL 3.3 core back end of the GPU layer (functions through libepoxy): the process's one
// GL context, its framebuffer cache, the adapter, factory and driver. The back end's other files:
// gl_objects.cpp (device and objects), gl_context.cpp (binding, state, draws, clears, copies),
// gl_transfer.cpp (uploads, readback, texture copies), gl_swap_chain.cpp (present, resize).
// Implements: textures (2D, multisampled, mip chains, staging in CPU memory), buffers with the
// four map modes, views as FBO attachments, GLSL shaders linked lazily per (VS, PS) pair,
// input layouts, the four state kinds, draws, clears that ignore scissor and masks, copies,
// readback and a swap chain whose back buffer is an offscreen texture blitted at present.
// Conventions: glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE), so row 0 is the top everywhere;
// VS constant buffer slot s is UBO binding s, PS slot s is 14 + s; PS texture slot t is unit t,
// VS slot t unit 8 + t. Left out: texture arrays, views of partial mip ranges, geometry stages.
#include <cstdlib>

#include "os/gpu/GlBackend.hpp"

namespace qil::os::gpu {
namespace detail {

std::string gLastError;

GlShared& Shared() {
  static GlShared shared;
  return shared;
}

// An FBO with the given colour attachments (null allowed) and depth attachment.
GLuint Framebuffer(const GlTexture* const* colors, const uint32_t* mips, uint32_t count,
                   const GlTexture* depth) {
  for (uint32_t i = 0; i < count; ++i) Materialize(colors[i]);
  Materialize(depth);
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
  s.applied.framebuffer = fbo;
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

}  // namespace detail

namespace {

using detail::gLastError;
using detail::GlShared;
using detail::Shared;

void* gWindow = nullptr;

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
  KeepDriverLoaded();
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
  s.pinnedMemory = epoxy_has_gl_extension("GL_AMD_pinned_memory");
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
  s.applied.forgetAll();
  return true;
}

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
    std::shared_ptr<Device> d = detail::CreateGlDevice(chosen);
    if (level) *level = chosen;
    if (context) *context = d->immediateContext();
    if (device) *device = d;
    return Result::Ok;
  }
  Result createSwapChain(Device& device, const SwapChainDesc& desc,
                         std::shared_ptr<SwapChain>* out) override {
    if (!out || desc.bufferCount == 0 || desc.sampleDesc.count != 1) return Result::InvalidArg;
    return detail::CreateGlSwapChain(device, desc, out);
  }
  bool makeContextCurrent() override {
    // No context yet (no device was made): nothing to hand over. The state the draws
    // remember is not trusted across a hand-over.
    Shared().applied.forgetAll();
    return Shared().surface && Shared().surface->makeCurrent();
  }
  void releaseContext() override {
    if (Shared().surface) Shared().surface->release();
  }
  void warmUpPresent(SwapChain& chain) override {
    GlShared& s = Shared();
    std::shared_ptr<Texture2D> buffer;
    if (!s.surface || !s.surface->hasWindow() || Failed(chain.getBuffer(0, &buffer))) return;
    int w = 0, h = 0;
    s.surface->drawableSize(&w, &h);
    if (w <= 0 || h <= 0) return;
    // As present copies: flipped, sRGB writes off, no scissor, every channel. The pixel lands
    // in the window's back buffer, which the first present overwrites before it swaps.
    auto* back = static_cast<const detail::GlTexture*>(buffer.get());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, detail::SingleFramebuffer(back, 0));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    s.applied.forgetBlitState();
    {
      detail::DrawLeakScope scope;
      glBlitFramebuffer(0, 0, 1, 1, 0, h, 1, h - 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glFinish();
    }
    glEnable(GL_FRAMEBUFFER_SRGB);
  }
  void releaseShaderCompiler() override {
    if (Shared().surface && Shared().surface->isCurrent()) glReleaseShaderCompiler();
  }
  void destroyContext() override {
    GlShared& s = Shared();
    // The context takes its framebuffers and programs with it.
    s.fbos.clear();
    s.programs.clear();
    s.applied.forgetAll();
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
