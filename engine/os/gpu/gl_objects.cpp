// The GL back end's device and objects: textures, buffers, views, shaders (compiled at
// creation, their interface read from the source), input layouts and the four state kinds,
// with the translations of Direct3D's state codes to GL.
#include <sys/mman.h>  // mmap, munmap: storage of our own for the driver's buffers

#include <algorithm>
#include <cstring>

#include "os/gpu/GlBackend.hpp"

namespace qil::os::gpu::detail {

// The name leaves the shared record of applied state before GL deletes it: GL may give the same
// name to a later buffer, which would otherwise pass for one already bound.
GlBuffer::~GlBuffer() {
  if (name) {
    Shared().applied.forgetBuffer(name);
    glDeleteBuffers(1, &name);
  }
  if (ownPages_) {
    // The driver may still be drawing from the pages.
    glFinish();
    // ownPages_ and ownBytes_ are set together in makeStorage, and only when the driver accepted
    // the pages, so this frees exactly what was mapped.
    munmap(ownPages_, ownBytes_);
  }
}

// On the software rasteriser a dynamic vertex or index buffer's storage is anonymous memory of
// ours that the driver uses in place: storage of its own it would fill with zeros, the batch
// buffers' megabytes at the start-up's first draw, while pages of ours come only as they are
// written. The driver reads vertices and indices during the draw call, so a write after it
// never meets a draw still reading; constant buffers, which the rasteriser reads after the call
// (on its threads, where it has any), keep the driver's storage.
void GlBuffer::makeStorage() const {
  // A nonzero pendingUsage marks storage still to be made, and its value is the usage hint for GL.
  // It is cleared first because both paths below settle the matter.
  const GLenum usage = pendingUsage;
  pendingUsage = 0;
  const uint32_t streamed = BindVertexBuffer | BindIndexBuffer;
  // The two flag tests together demand a vertex or index binding and nothing else. A buffer bound
  // as vertex and constant passes the first and fails the second, so it gets the driver's storage.
  if (Shared().software && Shared().pinnedMemory && desc_.usage == UsageDynamic &&
      (desc_.bindFlags & streamed) != 0 && (desc_.bindFlags & ~streamed) == 0) {
    void* pages = mmap(nullptr, desc_.byteWidth, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages != MAP_FAILED) {
      // GL can hold several error flags at once. They are drained here so that the check after
      // glBufferData speaks for these calls alone.
      while (glGetError() != GL_NO_ERROR) {
      }
      glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, name);
      // With this target glBufferData adopts the pages instead of copying from them, so the
      // mapping has to live as long as the driver can use the buffer.
      glBufferData(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, desc_.byteWidth, pages, usage);
      glBindBuffer(GL_EXTERNAL_VIRTUAL_MEMORY_BUFFER_AMD, 0);
      if (glGetError() == GL_NO_ERROR) {
        // From here the buffer owns the mapping and the destructor unmaps it.
        ownPages_ = pages;
        ownBytes_ = desc_.byteWidth;
        return;
      }
      // The driver refused the pages. They go back to the system, and the same buffer name gets
      // ordinary storage below.
      munmap(pages, desc_.byteWidth);
    }
  }
  // The copy target is used because no draw reads from it; binding to the index target would alter
  // the current vertex array object.
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferData(GL_COPY_WRITE_BUFFER, desc_.byteWidth, nullptr, usage);
}

// Translates by table lookup: code 5 gives GL_SRC_ALPHA and code 14 gives GL_CONSTANT_COLOR. The
// entries must stay in code order, with the unused codes keeping their places.
GLenum GlBlendFactor(uint32_t f) {
  // Indexed by the BlendFactor code; 0, 12 and 13 are not factors.
  static const GLenum table[BlendInvSrc1Alpha + 1] = {GL_ZERO,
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
  // A code beyond the table yields GL_ONE instead of a read past its end.
  return f <= BlendInvSrc1Alpha ? table[f] : GL_ONE;
}
// Both APIs agree on the operand order: subtract is source minus destination, and the reverse form
// is destination minus source. Any code not listed is treated as add.
GLenum GlBlendOp(uint32_t op) {
  switch (op) {
    case BlendOpSubtract:
      return GL_FUNC_SUBTRACT;
    case BlendOpRevSubtract:
      return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOpMin:
      return GL_MIN;
    case BlendOpMax:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}
// Adds the code's distance from ComparisonNever to GL_NEVER. Less-or-equal lies three past never
// in both lists, so it becomes GL_LEQUAL. A code out of range becomes GL_ALWAYS, so the test
// passes everything.
GLenum GlComparison(uint32_t f) {
  // GL's comparison enums run in Direct3D's order.
  bool known = f >= ComparisonNever && f <= ComparisonAlways;
  return GL_NEVER + (known ? f - ComparisonNever : ComparisonAlways - ComparisonNever);
}
// The plain names mean opposite things in the two APIs: Direct3D's Incr wraps around while GL_INCR
// clamps. Hence the saturating codes map to the plain GL names and the plain codes to the _WRAP
// ones.
GLenum GlStencilOp(uint32_t op) {
  switch (op) {
    case StencilOpZero:
      return GL_ZERO;
    case StencilOpReplace:
      return GL_REPLACE;
    case StencilOpIncrSat:
      return GL_INCR;
    case StencilOpDecrSat:
      return GL_DECR;
    case StencilOpInvert:
      return GL_INVERT;
    case StencilOpIncr:
      return GL_INCR_WRAP;
    case StencilOpDecr:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}
GLenum GlAddress(uint32_t a) {
  switch (a) {
    case AddressWrap:
      return GL_REPEAT;
    case AddressMirror:
      return GL_MIRRORED_REPEAT;
    case AddressBorder:
      return GL_CLAMP_TO_BORDER;
    case AddressMirrorOnce:
      // Without the mirror clamp mode, mirrored repeat stands in. The two agree for coordinates
      // from -1 to 1 and part beyond: at 2.25 the repeat samples 0.25, where the clamp would stay
      // at the edge.
      return Shared().mirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    default:
      return GL_CLAMP_TO_EDGE;
  }
}
// Triangle lists and any unlisted code draw as GL_TRIANGLES.
GLenum GlTopology(uint32_t t) {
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

// Writes the whole description into a GL sampler object. The filter code is read as independent
// bits for minification, magnification, mip selection and anisotropy.
void ApplySampler(GLuint sampler, const SamplerDesc& d) {
  bool minLinear = d.filter & FilterMinLinear, magLinear = d.filter & FilterMagLinear;
  bool mipLinear = d.filter & FilterMipLinear;
  bool aniso = d.filter & FilterAnisotropicBit;
  // GL applies anisotropy on top of the ordinary filters, so they are all made linear whatever the
  // other bits say.
  if (aniso) minLinear = magLinear = mipLinear = true;
  // GL folds the mip filter into the minification filter. Linear minification with point mips
  // gives GL_LINEAR_MIPMAP_NEAREST: smooth within a level, one level chosen.
  GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                               : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GlAddress(d.addressU));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GlAddress(d.addressV));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GlAddress(d.addressW));
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, d.minLod);
  // 1000 is GL's own default for the maximum and lies far beyond any real mip level, so the cap
  // loses nothing when a caller passes a huge float for no limit.
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, std::min(d.maxLod, 1000.0f));
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.mipLodBias);
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, d.borderColor);
  if (Shared().anisotropy) {
    // GL rejects an anisotropy below 1, so a maxAnisotropy of 0 is raised to 1, which is also the
    // value that turns the feature off.
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        aniso ? float(std::max<uint32_t>(d.maxAnisotropy, 1)) : 1.0f);
  }
}

namespace {

// Makes the GL texture and its levels, from `initial` when it is not null. False when GL
// reports an error (out of memory).
bool MakeTextureStorage(GlTexture& texture, const SubresourceData* initial) {
  const Texture2DDesc& desc = texture.desc();
  const FormatInfo* info = GetFormatInfo(desc.format);
  // Old errors are drained so that the result at the end reflects only this texture.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGenTextures(1, &texture.name);
  glActiveTexture(GL_TEXTURE0);
  GlAppliedState& applied = Shared().applied;
  // The binding below goes round the record of applied state. The record is therefore told that
  // unit 0 is active and its textures unknown, so that a later bind there is not skipped as
  // redundant.
  applied.activeUnit = 0;
  applied.units[0].texture2D = applied.units[0].texture2DMS = GlAppliedState::kUnknown;
  // A multisampled texture has a single level and takes no upload in GL, so `initial` plays no
  // part in this branch. GL_TRUE asks for fixed sample locations, on which all attachments of a
  // framebuffer must agree.
  if (desc.sampleDesc.count > 1) {
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture.name);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, desc.sampleDesc.count, info->glInternal,
                            desc.width, desc.height, GL_TRUE);
  } else {
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is 1000. Left at that, a chain that stops short of 1x1 would
    // count as incomplete and could not be sampled with a mip filter. Three levels give a maximum
    // of 2.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mipLevels - 1);
    if (desc.format == fmt::A8_Unorm) {
      // The format's one channel is stored as red; the swizzle returns it as alpha and makes the
      // colour read as zero.
      const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    for (uint32_t level = 0; level < desc.mipLevels; ++level) {
      const void* data = nullptr;
      if (initial) {
        // GL counts the row length in pixels, the description in bytes: a pitch of 1024 at 4 bytes
        // per pixel gives 256. `initial` holds one entry for each level.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, initial[level].sysMemPitch / info->bytesPerPixel);
        data = initial[level].sysMem;
      }
      // With null data this only reserves the level, whose contents are then undefined.
      glTexImage2D(GL_TEXTURE_2D, level, info->glInternal, MipSize(desc.width, level),
                   MipSize(desc.height, level), 0, info->glFormat, info->glType, data);
    }
    // The row length belongs to the context, not the texture, so it is reset lest the next upload
    // be read with this pitch.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

// Does the work put off for a texture: first the storage that createTexture2D deferred, then the
// recorded clear, which needs that storage. A null or staging texture has none to do, and a second
// call finds nothing left.
void Materialize(const GlTexture* texture) {
  if (!texture || IsStaging(*texture)) return;
  if (texture->deferred) {
    // The flag drops before the attempt, so a failure is not retried at each use. This function
    // returns nothing, so the failure is reported through gLastError.
    texture->deferred = false;
    if (!MakeTextureStorage(const_cast<GlTexture&>(*texture), nullptr)) {
      gLastError = "the storage of a texture could not be made";
    }
  }
  if (!texture->pendingClear) return;
  // The clear is copied out and reset before it runs, so a nested call for the same texture would
  // find nothing pending.
  const GlTexture::PendingClear clear = *texture->pendingClear;
  texture->pendingClear.reset();
  if (clear.color) ClearColorNow(texture, 0, clear.rgba, nullptr);
  // Depth and stencil share one call, each with its own flag, so a recorded clear of one leaves
  // the other alone.
  if (clear.depth || clear.stencil) {
    ClearDepthStencilNow(texture, clear.depth, clear.depthValue, clear.stencil, clear.stencilValue,
                         nullptr);
  }
}

namespace {

// Reads the interface from the source, then compiles. On failure the reason is left in gLastError,
// and `shader` and `serial` stay untouched, though `iface` may already be filled.
Result CompileShader(GLenum stage, const void* code, size_t size, GlShaderCommon* out) {
  if (!code || size < 8) return Result::InvalidArg;
  // The code comes with a length and need not end in a zero. The copy supplies the terminator that
  // glShaderSource needs, and zeros counted in the length are trimmed.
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
  // The counter moves on with each compiled shader, while GL may reuse a deleted shader's name, so
  // the serial tells apart two shaders that had the same name.
  out->serial = Shared().nextSerial++;
  return Result::Ok;
}

// The creation methods check the description first and write `out` only on success. All that touch
// GL work on the current context.
class GlDevice : public Device {
 public:
  explicit GlDevice(FeatureLevel level) : level_(level), context_(CreateGlContext()) {}

  Result createTexture2D(const Texture2DDesc& in, const SubresourceData* initial,
                         std::shared_ptr<Texture2D>* out) override {
    // Validation and everything after it work on this copy, so the caller's description stays as
    // it was.
    Texture2DDesc desc = in;
    Result r = detail::ValidateTexture(desc, initial);
    if (Failed(r)) return r;
    if (desc.sampleDesc.count > 1) {
      // Starting from 0 makes an unsupported count fail even at quality 0. With 3 samples `levels`
      // stays 0 and 0 >= 0 rejects; with a supported count it is 1 and only quality 0 passes.
      uint32_t levels = 0;
      checkMultisampleQualityLevels(desc.format, desc.sampleDesc.count, &levels);
      if (desc.sampleDesc.quality >= levels) return Result::InvalidArg;
    } else if (desc.sampleDesc.quality != 0) {
      return Result::InvalidArg;
    }
    auto texture = std::make_shared<GlTexture>(desc);
    // A staging texture lives in CPU memory alone and gets no GL name, which is why Materialize
    // passes it by.
    if (desc.usage == UsageStaging) {
      detail::AllocateCpuLevels(desc, initial, &texture->cpuLevels());
      if (out) *out = texture;
      return Result::Ok;
    }
    if (!out) return Result::Ok;  // validation only, as Direct3D allows
    // A target with no initial contents gets its storage in Materialize. Running out of memory for
    // it therefore shows up there and not in this result.
    if (!initial && (desc.bindFlags & (BindRenderTarget | BindDepthStencil))) {
      texture->deferred = true;
      *out = texture;
      return Result::Ok;
    }
    if (!MakeTextureStorage(*texture, initial)) return Result::OutOfMemory;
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
      // Zero-filled first, so a staging buffer made without data reads as zeros.
      buffer->cpu.assign(desc.byteWidth, 0);
      if (data) std::memcpy(buffer->cpu.data(), data, desc.byteWidth);
    } else {
      while (glGetError() != GL_NO_ERROR) {
      }
      glGenBuffers(1, &buffer->name);
      // Only the name is made now; makeStorage does the rest, and can then choose its own pages. A
      // dynamic buffer that comes with data needs storage at once to receive it.
      if (desc.usage == UsageDynamic && !data) {
        buffer->pendingUsage = GL_STREAM_DRAW;
      } else {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
        glBufferData(GL_COPY_WRITE_BUFFER, desc.byteWidth, data,
                     desc.usage == UsageDynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
      }
      // GL reports a lack of memory only through its error flag. On this return the buffer's
      // destructor deletes the name.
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
    // Without a description the view covers every level in the texture's own format. This default
    // also fixes the only dimension a given description may name.
    ShaderResourceViewDesc d{
        t.format, t.sampleDesc.count > 1 ? uint32_t(SrvTexture2DMS) : uint32_t(SrvTexture2D), 0,
        t.mipLevels};
    if (desc) {
      // The minimum keeps the unsigned subtraction from wrapping. Of 10 levels, starting at 3
      // leaves 7; starting at 12 leaves 0, which the test below rejects.
      uint32_t count = desc->mipLevels == AllMipLevels
                           ? t.mipLevels - std::min(desc->mostDetailedMip, t.mipLevels)
                           : desc->mipLevels;
      if (desc->format != t.format || desc->viewDimension != d.viewDimension ||
          (d.viewDimension == SrvTexture2D &&
           (count == 0 || desc->mostDetailedMip + count > t.mipLevels))) {
        return Result::InvalidArg;
      }
      d = *desc;
      // The stored description carries the resolved count, so AllMipLevels does not reach the
      // view.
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
      // The view must keep the texture's format, as no reinterpretation is offered, and must name
      // one existing level.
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
      // Stricter than the render target view: a depth view can be made only of level 0.
      if (desc->format != t.format || desc->viewDimension != d.viewDimension ||
          desc->mipSlice != 0) {
        return Result::InvalidArg;
      }
      d = *desc;
    }
    if (out) *out = std::make_shared<GlDsv>(texture, d);
    return Result::Ok;
  }

  // Compiles even when `out` is null, so a caller can use it just to test the source.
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

  // Pairs elements with the shader's inputs by semantic name and index. An element that no input
  // asks for is allowed, but an input that no element feeds makes the layout invalid.
  Result createInputLayout(std::span<const InputElementDesc> elements, const void* vsCode,
                           size_t vsSize, std::shared_ptr<InputLayout>* out) override {
    if (!vsCode || vsSize == 0) return Result::InvalidArg;
    ShaderInterface iface;
    std::string source(static_cast<const char*>(vsCode), vsSize);
    while (!source.empty() && source.back() == '\0') source.pop_back();
    if (!detail::ReflectGlsl(source, true, &iface)) return Result::InvalidArg;
    auto layout = std::make_shared<GlInputLayout>();
    // The next free byte in each slot, for elements that ask to be appended. After a 12-byte
    // position at 0, an appended element in the same slot starts at 12.
    uint32_t running[kVertexSlots] = {};
    std::vector<bool> fed(iface.inputs.size(), false);
    for (const InputElementDesc& e : elements) {
      const FormatInfo* info = GetFormatInfo(e.format);
      if (!info || info->depth || e.inputSlot >= kVertexSlots || !e.semanticName) {
        return Result::InvalidArg;
      }
      uint32_t offset =
          e.alignedByteOffset == AppendAlignedElement ? running[e.inputSlot] : e.alignedByteOffset;
      // Advanced even for an element the shader does not use, since its bytes still lie in the
      // vertex.
      running[e.inputSlot] = offset + info->bytesPerPixel;
      for (size_t i = 0; i < iface.inputs.size(); ++i) {
        const detail::ShaderInput& input = iface.inputs[i];
        if (input.semantic != e.semanticName || input.index != e.semanticIndex) continue;
        if (!detail::FormatFeedsInput(e.format, input)) return Result::InvalidArg;
        GLenum type = info->glType;
        // The format table's type also serves texture uploads; as a vertex attribute this format
        // is read as separate unsigned bytes.
        if (e.format == fmt::R8G8B8A8_Unorm) type = GL_UNSIGNED_BYTE;
        layout->attributes.push_back(
            {input.location, e.inputSlot, offset, info->components, type, info->normalized,
             info->integer, e.inputSlotClass == InputPerInstanceData, e.instanceDataStepRate});
        fed[i] = true;
      }
    }
    // GL itself would draw with a constant value for an unfed input, so the gap has to be caught
    // here.
    for (bool f : fed) {
      if (!f) return Result::InvalidArg;
    }
    if (out) *out = layout;
    return Result::Ok;
  }

  // The blend, rasterizer and depth-stencil states make no GL object here; each is built from its
  // checked description.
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
    // A null `out` returns before any GL sampler is made. Unlike the other three states, a sampler
    // has a GL object of its own, filled once here.
    if (Failed(r) || !out) return r;
    auto sampler = std::make_shared<GlSamplerState>(desc);
    glGenSamplers(1, &sampler->sampler);
    ApplySampler(sampler->sampler, desc);
    *out = sampler;
    return Result::Ok;
  }

  // Reports support through `levels`: 0 for a count that cannot be used, 1 when quality 0 is the
  // only choice. An unsupported count is still Ok; InvalidArg is for bad arguments.
  Result checkMultisampleQualityLevels(Format format, uint32_t count, uint32_t* levels) override {
    if (!levels) return Result::InvalidArg;
    *levels = 0;
    const FormatInfo* info = GetFormatInfo(format);
    // A count of 0 must be stopped here, because it would pass the power-of-two test below.
    if (!info || info->glInternal == 0 || count == 0 || count > 32) return Result::InvalidArg;
    GLint maxSamples = 0, maxColor = 0, maxDepth = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &maxColor);
    glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &maxDepth);
    // The smallest of the limits is taken, so one answer holds for colour and depth formats alike.
    uint32_t limit = uint32_t(std::min({maxSamples, maxColor, maxDepth}));
    bool power = (count & (count - 1)) == 0;
    // With a limit of 8, count 4 passes since 4 & 3 is 0, while 6 fails since 6 & 5 is 4. The
    // floor of 1 keeps single sampling available whatever the driver reports.
    if (power && count <= std::max<uint32_t>(limit, 1)) *levels = 1;
    return Result::Ok;
  }
  FeatureLevel featureLevel() const override { return level_; }
  std::shared_ptr<Context> immediateContext() override { return context_; }

 private:
  FeatureLevel level_;
  std::shared_ptr<Context> context_;
};

}  // namespace

// The level is stored and reported back by featureLevel; it is not checked against the driver
// here.
std::shared_ptr<Device> CreateGlDevice(FeatureLevel level) {
  return std::make_shared<GlDevice>(level);
}

}  // namespace qil::os::gpu::detail
