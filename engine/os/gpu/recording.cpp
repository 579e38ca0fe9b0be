// The recording back end: call log, injected failures, CPU textures and buffers.
#include <algorithm>
#include <cstring>

#include "os/gpu/Common.hpp"
#include "os/gpu/Recording.hpp"

namespace qil::os::gpu {
namespace {

// Takes the place of a GPU driver without drawing: calls made through the factory, device, context
// and swap chain are logged by name in one RecordingDriver, which they all refer to. Its record()
// also returns any failure set up with failNext(), and methods that return a Result pass that on
// before doing their work. The context keeps the latest bindings in `bound` and appends draws and
// clears to lists that can be inspected afterwards. Textures and buffers hold real bytes in CPU
// memory, so maps and copies move actual data.
class RecTexture : public Texture2D {
 public:
  explicit RecTexture(const Texture2DDesc& desc, const SubresourceData* initial) {
    desc_ = desc;
    // `initial` may be null; swap-chain buffers are made that way.
    detail::AllocateCpuLevels(desc, initial, &cpu_);
  }
};
// The bytes start as zeros and keep the size `byteWidth` gave them, since copies between buffers
// of different sizes are ignored.
class RecBuffer : public Buffer {
 public:
  explicit RecBuffer(const BufferDesc& desc) : bytes(desc.byteWidth) { desc_ = desc; }
  std::vector<uint8_t> bytes;
};
// A view shares ownership of its texture, so the texture lives at least as long as its views.
// RecDevice has checked the description before a view is built.
class RecSrv : public ShaderResourceView {
 public:
  RecSrv(std::shared_ptr<Texture2D> t, const ShaderResourceViewDesc& d) {
    texture_ = std::move(t);
    desc_ = d;
  }
};
class RecRtv : public RenderTargetView {
 public:
  RecRtv(std::shared_ptr<Texture2D> t, const RenderTargetViewDesc& d) {
    texture_ = std::move(t);
    desc_ = d;
  }
};
class RecDsv : public DepthStencilView {
 public:
  RecDsv(std::shared_ptr<Texture2D> t, const DepthStencilViewDesc& d) {
    texture_ = std::move(t);
    desc_ = d;
  }
};
// Shaders and layouts carry no data: their source is checked at creation and then dropped. Each
// creation still gives a distinct object, so the pointers in `bound` tell which one is set.
class RecVertexShader : public VertexShader {};
class RecPixelShader : public PixelShader {};
class RecInputLayout : public InputLayout {};
// The state objects below keep their description as given; validation has happened in RecDevice by
// then.
class RecBlend : public BlendState {
 public:
  explicit RecBlend(const BlendDesc& d) { desc_ = d; }
};
class RecRaster : public RasterizerState {
 public:
  explicit RecRaster(const RasterizerDesc& d) { desc_ = d; }
};
class RecDepth : public DepthStencilState {
 public:
  explicit RecDepth(const DepthStencilDesc& d) { desc_ = d; }
};
class RecSampler : public SamplerState {
 public:
  explicit RecSampler(const SamplerDesc& d) { desc_ = d; }
};

// The kind is tested before the cast, so null or a resource of the other kind gives nullptr. The
// cast itself relies on the resource having been made by this back end.
RecTexture* AsTexture(const std::shared_ptr<Resource>& r) {
  return r && r->kind() == Resource::Kind::Texture2D ? static_cast<RecTexture*>(r.get()) : nullptr;
}
RecBuffer* AsBuffer(const std::shared_ptr<Resource>& r) {
  return r && r->kind() == Resource::Kind::Buffer ? static_cast<RecBuffer*>(r.get()) : nullptr;
}

// Copies row by row because the two levels may have different pitches; with x 2, y 1, 4-byte
// texels and a pitch of 64, the first byte written is 64 + 8 = 72. Nothing is checked here, so the
// caller must ensure that the box fits both levels. memmove allows a row's source and target bytes
// to overlap when both are the same level.
void CopyBox(Texture2D::CpuLevel& dst, uint32_t x, uint32_t y, const Texture2D::CpuLevel& src,
             const Box& b, uint32_t bpp) {
  for (uint32_t row = 0; row < b.bottom - b.top; ++row) {
    std::memmove(dst.bytes.data() + size_t(y + row) * dst.rowPitch + size_t(x) * bpp,
                 src.bytes.data() + size_t(b.top + row) * src.rowPitch + size_t(b.left) * bpp,
                 size_t(b.right - b.left) * bpp);
  }
}

// Drops trailing NULs, so a size that counts the terminator gives the same text as one that does
// not. `code` must not be null, which is why callers test it first in the same condition.
std::string Source(const void* code, size_t size) {
  std::string s(static_cast<const char*>(code), size);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// The void methods ignore what record() returns: a failure injected on one of them is used up, but
// the binding or draw still takes effect. map() is the one method here that reports it.
class RecContext : public Context {
 public:
  explicit RecContext(RecordingDriver& d) : d_(d) {}
  void iaSetPrimitiveTopology(uint32_t t) override {
    d_.record("iaSetPrimitiveTopology");
    d_.bound.topology = t;
  }
  void iaSetInputLayout(const std::shared_ptr<InputLayout>& l) override {
    d_.record("iaSetInputLayout");
    d_.bound.layout = l;
  }
  // Slot 0 alone is remembered, without its offset. A call that starts at a later slot is logged
  // and leaves the remembered buffer and stride as they were.
  void iaSetVertexBuffers(uint32_t start, uint32_t count, const std::shared_ptr<Buffer>* b,
                          const uint32_t* strides, const uint32_t*) override {
    d_.record("iaSetVertexBuffers");
    if (start == 0 && count > 0) {
      d_.bound.vertexBuffer = b ? b[0] : nullptr;
      d_.bound.vertexStride = strides ? strides[0] : 0;
    }
  }
  // The format and offset are not kept, so a wrong index format does not show in `bound`.
  void iaSetIndexBuffer(const std::shared_ptr<Buffer>& b, Format, uint32_t) override {
    d_.record("iaSetIndexBuffer");
    d_.bound.indexBuffer = b;
  }
  void vsSetShader(const std::shared_ptr<VertexShader>& s) override {
    d_.record("vsSetShader");
    d_.bound.vs = s;
  }
  void psSetShader(const std::shared_ptr<PixelShader>& s) override {
    d_.record("psSetShader");
    d_.bound.ps = s;
  }
  // Writes the range start to start + count - 1, cut off at the end of the array: with 4 slots,
  // start 3 and count 2 change slot 3 alone. A null `values` empties the range, and slots outside
  // it keep their contents.
  template <typename T, size_t N>
  static void set(std::shared_ptr<T> (&slots)[N], uint32_t start, uint32_t count,
                  const std::shared_ptr<T>* values) {
    for (uint32_t i = 0; i < count && start + i < N; ++i)
      slots[start + i] = values ? values[i] : nullptr;
  }
  void vsSetConstantBuffers(uint32_t s, uint32_t n, const std::shared_ptr<Buffer>* b) override {
    d_.record("vsSetConstantBuffers");
    set(d_.bound.vsCb, s, n, b);
  }
  void psSetConstantBuffers(uint32_t s, uint32_t n, const std::shared_ptr<Buffer>* b) override {
    d_.record("psSetConstantBuffers");
    set(d_.bound.psCb, s, n, b);
  }
  void vsSetShaderResources(uint32_t s, uint32_t n,
                            const std::shared_ptr<ShaderResourceView>* v) override {
    d_.record("vsSetShaderResources");
    set(d_.bound.vsSrv, s, n, v);
  }
  void psSetShaderResources(uint32_t s, uint32_t n,
                            const std::shared_ptr<ShaderResourceView>* v) override {
    d_.record("psSetShaderResources");
    set(d_.bound.psSrv, s, n, v);
  }
  void vsSetSamplers(uint32_t s, uint32_t n, const std::shared_ptr<SamplerState>* v) override {
    d_.record("vsSetSamplers");
    set(d_.bound.vsSampler, s, n, v);
  }
  void psSetSamplers(uint32_t s, uint32_t n, const std::shared_ptr<SamplerState>* v) override {
    d_.record("psSetSamplers");
    set(d_.bound.psSampler, s, n, v);
  }
  void omSetRenderTargets(uint32_t n, const std::shared_ptr<RenderTargetView>* v,
                          const std::shared_ptr<DepthStencilView>& dsv) override {
    d_.record("omSetRenderTargets");
    // Unlike the ranged setters, this replaces the full set: with n = 2, slots 0 and 1 are set and
    // 2 to 7 become null. No target from an earlier call stays bound.
    for (uint32_t i = 0; i < 8; ++i) d_.bound.rtvs[i] = i < n && v ? v[i] : nullptr;
    d_.bound.rtvCount = n;
    d_.bound.dsv = dsv;
  }
  // The blend factors are not kept, just the state object and the sample mask.
  void omSetBlendState(const std::shared_ptr<BlendState>& s, const float*, uint32_t mask) override {
    d_.record("omSetBlendState");
    d_.bound.blend = s;
    d_.bound.sampleMask = mask;
  }
  void omSetDepthStencilState(const std::shared_ptr<DepthStencilState>& s, uint32_t ref) override {
    d_.record("omSetDepthStencilState");
    d_.bound.depthStencil = s;
    d_.bound.stencilRef = ref;
  }
  void rsSetState(const std::shared_ptr<RasterizerState>& s) override {
    d_.record("rsSetState");
    d_.bound.rasterizer = s;
  }
  void rsSetViewports(uint32_t n, const Viewport* v) override {
    d_.record("rsSetViewports");
    // Only the first viewport is remembered, and an empty or null list leaves the previous one in
    // place. Scissor rectangles below follow the same rule.
    if (n && v) d_.bound.viewport = v[0];
  }
  void rsSetScissorRects(uint32_t n, const ScissorRect* r) override {
    d_.record("rsSetScissorRects");
    if (n && r) d_.bound.scissor = r[0];
  }
  void setDrawLimits(const DrawLimits* limits) override {
    d_.record("setDrawLimits");
    // Null means no limits of its own: the default-constructed DrawLimits replaces whatever was
    // set.
    d_.bound.limits = limits ? *limits : DrawLimits{};
  }
  void clearRenderTargetView(const std::shared_ptr<RenderTargetView>& v,
                             const float c[4]) override {
    d_.record("clearRenderTargetView");
    // The entry refers to the view's texture, not to the view, and its zero flags set it apart
    // from a depth-stencil clear made with flags. The texture's bytes are not changed. A null view
    // is logged as a call but adds no entry.
    if (v) d_.clears.push_back({v->texture(), {c[0], c[1], c[2], c[3]}, 0, 0, 0});
  }
  void clearDepthStencilView(const std::shared_ptr<DepthStencilView>& v, uint32_t flags,
                             float depth, uint8_t stencil) override {
    d_.record("clearDepthStencilView");
    // `flags` is kept as passed, so the entry holds both values even when just one of them was
    // asked to be cleared.
    if (v) d_.clears.push_back({v->texture(), {0, 0, 0, 0}, flags, depth, stencil});
  }
  // Hands out a pointer straight into the resource's own bytes, so writes through it take effect
  // at once. An injected failure leaves `*m` untouched, while a later refusal finds it already
  // zeroed. Textures and buffers then follow different rules for usage and map type.
  Result map(const std::shared_ptr<Resource>& r, uint32_t sub, uint32_t type, uint32_t flags,
             MappedSubresource* m) override {
    Result injected = d_.record("map");
    if (Failed(injected)) return injected;
    if (!m) return Result::InvalidArg;
    *m = {};
    if (RecTexture* t = AsTexture(r)) {
      if (sub >= t->cpuLevels().size()) return Result::InvalidArg;
      const Texture2DDesc& desc = t->desc();
      if (desc.usage == UsageStaging) {
        // Each direction needs its CPU access flag: MapReadWrite on a staging texture made with
        // CpuRead alone is refused. The discard and no-overwrite types count as writes but are
        // refused for staging textures whatever the flags.
        bool reads = type == MapRead || type == MapReadWrite;
        bool writes = type != MapRead;
        if ((reads && !(desc.cpuAccessFlags & CpuRead)) ||
            (writes && !(desc.cpuAccessFlags & CpuWrite)) || type == MapWriteDiscard ||
            type == MapWriteNoOverwrite) {
          return Result::InvalidArg;
        }
        // Tested after the arguments, so an invalid map reports InvalidArg even while busy.
        // Without MapFlagDoNotWait the map succeeds immediately; nothing actually waits.
        if (d_.mapBusy && (flags & MapFlagDoNotWait)) return Result::WasStillDrawing;
      } else if (!(desc.usage == UsageDynamic && type == MapWriteDiscard)) {
        // Among the other usages, a texture can be mapped only when dynamic and with
        // MapWriteDiscard.
        return Result::InvalidArg;
      }
      auto& level = t->cpuLevels()[sub];
      *m = {level.bytes.data(), level.rowPitch, uint32_t(level.bytes.size())};
      return Result::Ok;
    }
    RecBuffer* b = AsBuffer(r);
    // AsBuffer() also gives null for a null resource, so that case ends here too. A buffer has the
    // single subresource 0.
    if (!b || sub != 0) return Result::InvalidArg;
    // A dynamic buffer cannot be mapped for reading; the two write types used for streaming are
    // accepted.
    if (b->desc().usage == UsageDynamic && type != MapWriteDiscard && type != MapWriteNoOverwrite) {
      return Result::InvalidArg;
    }
    if (b->desc().usage != UsageDynamic && b->desc().usage != UsageStaging) {
      return Result::InvalidArg;
    }
    *m = {b->bytes.data(), b->desc().byteWidth, b->desc().byteWidth};
    return Result::Ok;
  }
  // There is nothing to write back, because map() gave out the resource's own memory.
  void unmap(const std::shared_ptr<Resource>&, uint32_t) override { d_.record("unmap"); }
  // Copies between two textures of equal size or two buffers of equal size. Any other pair,
  // including a texture with a buffer, leaves the destination unchanged, and the call is still in
  // the log.
  void copyResource(const std::shared_ptr<Resource>& dst,
                    const std::shared_ptr<Resource>& src) override {
    d_.record("copyResource");
    RecTexture* dt = AsTexture(dst);
    RecTexture* st = AsTexture(src);
    if (dt && st) {
      if (dt->desc().width != st->desc().width || dt->desc().height != st->desc().height) return;
      uint32_t bpp = GetFormatInfo(st->desc().format)->bytesPerPixel;
      // Levels are paired from the top down to the shorter chain: copying 4 levels into a texture
      // with 1 copies level 0 alone.
      size_t levels = std::min(dt->cpuLevels().size(), st->cpuLevels().size());
      for (size_t i = 0; i < levels; ++i) {
        auto& sl = st->cpuLevels()[i];
        CopyBox(dt->cpuLevels()[i], 0, 0, sl, Box{0, 0, 0, sl.width, sl.height, 1}, bpp);
      }
    } else if (RecBuffer* db = AsBuffer(dst)) {
      if (RecBuffer* sb = AsBuffer(src); sb && sb->bytes.size() == db->bytes.size()) {
        db->bytes = sb->bytes;
      }
    }
  }
  void copySubresourceRegion(const std::shared_ptr<Resource>& dst, uint32_t dstSub, uint32_t x,
                             uint32_t y, uint32_t, const std::shared_ptr<Resource>& src,
                             uint32_t srcSub, const Box* box) override {
    d_.record("copySubresourceRegion");
    RecTexture* dt = AsTexture(dst);
    RecTexture* st = AsTexture(src);
    // A wrong resource kind or subresource index returns with just the plain call in the log,
    // unlike a box that does not fit, which adds a second entry below.
    if (!dt || !st || dstSub >= dt->cpuLevels().size() || srcSub >= st->cpuLevels().size()) return;
    auto& sl = st->cpuLevels()[srcSub];
    auto& dl = dt->cpuLevels()[dstSub];
    Box b = box ? *box : Box{0, 0, 0, sl.width, sl.height, 1};
    // The box must have an area and lie inside the source, and its shifted copy inside the
    // destination: x 48 with a box 32 wide needs 80 columns and fails on a level of 64. The first
    // two tests come before the subtractions, so those cannot wrap below zero.
    if (b.right <= b.left || b.bottom <= b.top || b.right > sl.width || b.bottom > sl.height ||
        x + (b.right - b.left) > dl.width || y + (b.bottom - b.top) > dl.height) {
      // The extra name makes a rejected box visible to count(), since the method itself returns
      // nothing.
      d_.record("copySubresourceRegion:invalid");
      return;
    }
    CopyBox(dl, x, y, sl, b, GetFormatInfo(st->desc().format)->bytesPerPixel);
  }
  void draw(uint32_t n, uint32_t start) override {
    d_.record("draw");
    // The last field is the base vertex, which a draw without indices does not have.
    d_.draws.push_back({"draw", n, start, 0});
  }
  void drawIndexed(uint32_t n, uint32_t start, int32_t base) override {
    d_.record("drawIndexed");
    d_.draws.push_back({"drawIndexed", n, start, base});
  }
  // Instance count and first instance are not kept, so the entry matches that of drawIndexed()
  // apart from its name.
  void drawIndexedInstanced(uint32_t n, uint32_t, uint32_t start, int32_t base, uint32_t) override {
    d_.record("drawIndexedInstanced");
    d_.draws.push_back({"drawIndexedInstanced", n, start, base});
  }
  void drawInstanced(uint32_t n, uint32_t, uint32_t start, uint32_t) override {
    d_.record("drawInstanced");
    d_.draws.push_back({"drawInstanced", n, start, 0});
  }
  void flush() override { d_.record("flush"); }

 private:
  // Held by reference, here and in the other classes, so the driver must outlive the objects it
  // gave out.
  RecordingDriver& d_;
};

// Creation methods follow one order: log the call, return an injected failure, check the
// arguments, then build the object. `out` may be null for the objects made here, which turns the
// call into a check of its arguments. On failure `out` is not written.
class RecDevice : public Device {
 public:
  RecDevice(RecordingDriver& d, FeatureLevel level)
      : d_(d), level_(level), context_(std::make_shared<RecContext>(d)) {}

  Result createTexture2D(const Texture2DDesc& in, const SubresourceData* initial,
                         std::shared_ptr<Texture2D>* out) override {
    Result r = d_.record("createTexture2D");
    if (Failed(r)) return r;
    // The description that went through ValidateTexture() is the one logged and stored, so later
    // code should read it from the texture and not from `in`.
    Texture2DDesc desc = in;
    r = detail::ValidateTexture(desc, initial);
    if (Failed(r)) return r;
    if (!out) return Result::Ok;  // validation only
    // Reached only for a texture that is really created, so `textures` leaves out refused and
    // validation-only calls, while the call log counts them.
    d_.textures.push_back(desc);
    *out = std::make_shared<RecTexture>(desc, initial);
    return Result::Ok;
  }
  Result createBuffer(const BufferDesc& desc, const SubresourceData* initial,
                      std::shared_ptr<Buffer>* out) override {
    Result r = d_.record("createBuffer");
    if (Failed(r)) return r;
    r = detail::ValidateBuffer(desc, initial);
    if (Failed(r)) return r;
    auto b = std::make_shared<RecBuffer>(desc);
    // Reads `byteWidth` bytes, so the initial data must be at least that long. Without it the
    // buffer stays zeroed.
    if (initial && initial->sysMem) std::memcpy(b->bytes.data(), initial->sysMem, desc.byteWidth);
    if (out) *out = b;
    return Result::Ok;
  }
  Result createShaderResourceView(const std::shared_ptr<Texture2D>& t,
                                  const ShaderResourceViewDesc* desc,
                                  std::shared_ptr<ShaderResourceView>* out) override {
    Result r = d_.record("createShaderResourceView");
    if (Failed(r)) return r;
    if (!t || !(t->desc().bindFlags & BindShaderResource)) return Result::InvalidArg;
    // The default view covers the whole mip chain in the texture's own format, with the dimension
    // following from the sample count: 4 samples give SrvTexture2DMS.
    ShaderResourceViewDesc v{
        t->desc().format,
        t->desc().sampleDesc.count > 1 ? uint32_t(SrvTexture2DMS) : uint32_t(SrvTexture2D), 0,
        t->desc().mipLevels};
    if (desc) {
      // A caller's description may narrow the mips but not reinterpret the texture: its format and
      // dimension must equal the defaults.
      if (desc->format != v.format || desc->viewDimension != v.viewDimension) {
        return Result::InvalidArg;
      }
      v = *desc;
    }
    if (out) *out = std::make_shared<RecSrv>(t, v);
    return Result::Ok;
  }
  Result createRenderTargetView(const std::shared_ptr<Texture2D>& t,
                                const RenderTargetViewDesc* desc,
                                std::shared_ptr<RenderTargetView>* out) override {
    Result r = d_.record("createRenderTargetView");
    if (Failed(r)) return r;
    if (!t || !(t->desc().bindFlags & BindRenderTarget)) return Result::InvalidArg;
    // Defaults to mip 0 in the texture's format; as for shader views, a description must agree on
    // format and dimension, and its other fields are taken as they are.
    RenderTargetViewDesc v{
        t->desc().format,
        t->desc().sampleDesc.count > 1 ? uint32_t(RtvTexture2DMS) : uint32_t(RtvTexture2D), 0};
    if (desc) {
      if (desc->format != v.format || desc->viewDimension != v.viewDimension) {
        return Result::InvalidArg;
      }
      v = *desc;
    }
    if (out) *out = std::make_shared<RecRtv>(t, v);
    return Result::Ok;
  }
  Result createDepthStencilView(const std::shared_ptr<Texture2D>& t,
                                const DepthStencilViewDesc* desc,
                                std::shared_ptr<DepthStencilView>* out) override {
    Result r = d_.record("createDepthStencilView");
    if (Failed(r)) return r;
    // The bind flag is tested on the texture, so one made without BindDepthStencil is refused even
    // if its format would do.
    if (!t || !(t->desc().bindFlags & BindDepthStencil)) return Result::InvalidArg;
    DepthStencilViewDesc v{
        t->desc().format,
        t->desc().sampleDesc.count > 1 ? uint32_t(DsvTexture2DMS) : uint32_t(DsvTexture2D), 0, 0};
    if (desc) {
      if (desc->format != v.format || desc->viewDimension != v.viewDimension) {
        return Result::InvalidArg;
      }
      v = *desc;
    }
    if (out) *out = std::make_shared<RecDsv>(t, v);
    return Result::Ok;
  }
  Result createVertexShader(const void* code, size_t size,
                            std::shared_ptr<VertexShader>* out) override {
    Result r = d_.record("createVertexShader");
    if (Failed(r)) return r;
    detail::ShaderInterface iface;
    // The source has to pass reflection as a vertex shader, which the `true` asks for. What was
    // reflected is then discarded, as nothing will run the shader.
    if (!code || !detail::ReflectGlsl(Source(code, size), true, &iface)) return Result::InvalidArg;
    if (out) *out = std::make_shared<RecVertexShader>();
    return Result::Ok;
  }
  Result createPixelShader(const void* code, size_t size,
                           std::shared_ptr<PixelShader>* out) override {
    Result r = d_.record("createPixelShader");
    if (Failed(r)) return r;
    detail::ShaderInterface iface;
    // The same check as for vertex shaders, with `false` asking for the pixel stage.
    if (!code || !detail::ReflectGlsl(Source(code, size), false, &iface)) return Result::InvalidArg;
    if (out) *out = std::make_shared<RecPixelShader>();
    return Result::Ok;
  }
  // Matches the elements against the inputs of the vertex shader in `code`, so the layout can be
  // refused at creation when the shader would lack data.
  Result createInputLayout(std::span<const InputElementDesc> elements, const void* code,
                           size_t size, std::shared_ptr<InputLayout>* out) override {
    Result r = d_.record("createInputLayout");
    if (Failed(r)) return r;
    detail::ShaderInterface iface;
    if (!code || !detail::ReflectGlsl(Source(code, size), true, &iface)) return Result::InvalidArg;
    // Every shader input needs an element with the same semantic name and index: an input TEXCOORD
    // 1 is not fed by TEXCOORD 0. Elements that no input asks for are accepted.
    for (const detail::ShaderInput& input : iface.inputs) {
      bool fed = false;
      for (const InputElementDesc& e : elements) {
        if (e.semanticName && input.semantic == e.semanticName && input.index == e.semanticIndex) {
          // The search goes on after a match, so if several elements name the same input, each
          // one's format must suit it.
          if (!detail::FormatFeedsInput(e.format, input)) return Result::InvalidArg;
          fed = true;
        }
      }
      if (!fed) return Result::InvalidArg;
    }
    if (out) *out = std::make_shared<RecInputLayout>();
    return Result::Ok;
  }
  // One result is carried through: an injected failure skips validation, and either kind of
  // failure skips the object and is returned. The other state creators below work the same way.
  Result createBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out) override {
    Result r = d_.record("createBlendState");
    if (Succeeded(r)) r = detail::ValidateBlend(desc);
    if (Succeeded(r) && out) *out = std::make_shared<RecBlend>(desc);
    return r;
  }
  Result createRasterizerState(const RasterizerDesc& desc,
                               std::shared_ptr<RasterizerState>* out) override {
    Result r = d_.record("createRasterizerState");
    if (Succeeded(r)) r = detail::ValidateRasterizer(desc);
    if (Succeeded(r) && out) *out = std::make_shared<RecRaster>(desc);
    return r;
  }
  Result createDepthStencilState(const DepthStencilDesc& desc,
                                 std::shared_ptr<DepthStencilState>* out) override {
    Result r = d_.record("createDepthStencilState");
    if (Succeeded(r)) r = detail::ValidateDepthStencil(desc);
    if (Succeeded(r) && out) *out = std::make_shared<RecDepth>(desc);
    return r;
  }
  Result createSamplerState(const SamplerDesc& desc, std::shared_ptr<SamplerState>* out) override {
    Result r = d_.record("createSamplerState");
    if (Succeeded(r)) r = detail::ValidateSampler(desc);
    if (Succeeded(r) && out) *out = std::make_shared<RecSampler>(desc);
    return r;
  }
  Result checkMultisampleQualityLevels(Format format, uint32_t count, uint32_t* levels) override {
    Result r = d_.record("checkMultisampleQualityLevels");
    if (Failed(r)) return r;
    // When set, the hook decides both the result and `levels`. Otherwise 1, 2, 4 and 8 samples get
    // one quality level and other counts get 0, still with Result::Ok; so callers must look at
    // `levels` to learn that 3 samples are unsupported.
    if (d_.onCheckMultisample) return d_.onCheckMultisample(format, count, levels);
    *levels = (count == 1 || count == 2 || count == 4 || count == 8) ? 1 : 0;
    return Result::Ok;
  }
  FeatureLevel featureLevel() const override { return level_; }
  std::shared_ptr<Context> immediateContext() override { return context_; }

 private:
  RecordingDriver& d_;
  FeatureLevel level_;
  // Made once with the device, so repeated immediateContext() calls return the same object.
  std::shared_ptr<RecContext> context_;
};

// Its single buffer is an ordinary texture made through the device, so it also appears in the log
// as "createTexture2D" and in the driver's `textures`. The device is held by reference and must
// outlive the chain.
class RecSwapChain : public SwapChain {
 public:
  RecSwapChain(RecordingDriver& d, Device& device, const SwapChainDesc& desc)
      : d_(d), device_(device), desc_(desc) {}
  Result makeBuffer() {
    Texture2DDesc t;
    t.width = desc_.bufferDesc.width;
    t.height = desc_.bufferDesc.height;
    t.format = desc_.bufferDesc.format;
    t.bindFlags = BindRenderTarget | BindShaderResource;
    return device_.createTexture2D(t, nullptr, &buffer_);
  }
  Result present(uint32_t, uint32_t flags) override {
    // Stored before the result is known, so the flags of a failed present are there too, one entry
    // for each "present" in the log.
    d_.presentFlags.push_back(flags);
    Result r = d_.record("present");
    // An injected failure comes first; otherwise the driver's `presentResult` answers every
    // present until it is changed.
    return Failed(r) ? r : d_.presentResult;
  }
  Result getBuffer(uint32_t index, std::shared_ptr<Texture2D>* out) override {
    Result r = d_.record("getBuffer");
    if (Failed(r)) return r;
    if (index != 0 || !out) return Result::InvalidArg;
    *out = buffer_;
    return Result::Ok;
  }
  // The new size is stored before the buffer is made, so desc() shows it even if makeBuffer()
  // fails. In that case `buffer_` still holds the old texture. Textures handed out earlier stay
  // alive with their holders but are no longer what getBuffer() returns after a successful resize.
  Result resizeBuffers(uint32_t, uint32_t w, uint32_t h, Format f, uint32_t) override {
    Result r = d_.record("resizeBuffers");
    if (Failed(r)) return r;
    desc_.bufferDesc.width = w;
    desc_.bufferDesc.height = h;
    // A zero format keeps the current one.
    if (f) desc_.bufferDesc.format = f;
    return makeBuffer();
  }
  // The window calls change nothing in the chain; they are logged and can be made to fail.
  Result resizeTarget(const ModeDesc&) override { return d_.record("resizeTarget"); }
  Result setFullscreenState(bool) override { return d_.record("setFullscreenState"); }
  Result makeWindowAssociation(void*, uint32_t) override {
    return d_.record("makeWindowAssociation");
  }
  Result getDisplayModeList(Format f, std::vector<ModeDesc>* modes) override {
    Result r = d_.record("getDisplayModeList");
    if (Failed(r)) return r;
    // Replaces the list with one fixed mode in whatever format was asked for, so no format comes
    // back empty.
    modes->assign(1, ModeDesc{1280, 1024, 60, 1, f});
    return Result::Ok;
  }
  const SwapChainDesc& desc() const override { return desc_; }

 private:
  RecordingDriver& d_;
  Device& device_;
  SwapChainDesc desc_;
  std::shared_ptr<Texture2D> buffer_;
};

// Holds an index into the driver's adapter list rather than a copy, so a changed entry shows at
// the next getDesc(). The list must not become shorter than that index. createDevice() reads
// `index` as well, to tell its hook which adapter was chosen.
class RecAdapter : public Adapter {
 public:
  RecAdapter(RecordingDriver& d, uint32_t index) : d_(d), index(index) {}
  Result getDesc(AdapterDesc* desc) override {
    Result r = d_.record("getDesc");
    if (Failed(r)) return r;
    *desc = d_.adapters[index];
    return Result::Ok;
  }
  RecordingDriver& d_;
  uint32_t index;
};

class RecFactory : public Factory {
 public:
  explicit RecFactory(RecordingDriver& d) : d_(d) {}
  Result enumAdapters(uint32_t index, std::shared_ptr<Adapter>* out) override {
    Result r = d_.record("enumAdapters");
    if (Failed(r)) return r;
    // NotFound is what ends a caller's enumeration loop: with one adapter, index 0 succeeds and
    // index 1 stops it.
    if (index >= d_.adapters.size()) return Result::NotFound;
    *out = std::make_shared<RecAdapter>(d_, index);
    return Result::Ok;
  }

 private:
  RecordingDriver& d_;
};

}  // namespace

// Starts with one adapter, so enumeration finds something without any setup.
RecordingDriver::RecordingDriver() {
  AdapterDesc software;
  software.description = u"Recording Software Adapter";
  adapters.push_back(software);
}
RecordingDriver::~RecordingDriver() = default;

// Counts exact names, failed calls included. The ":invalid" entry of a refused copy is a name of
// its own and does not add to the plain one.
int RecordingDriver::count(std::string_view name) const {
  return int(std::count(calls.begin(), calls.end(), name));
}

// Replaces any earlier setting for the name. A negative `times` makes the call fail until it is
// set again, and 0 cancels the failure.
void RecordingDriver::failNext(const std::string& name, int times, Result result) {
  failures_[name] = {times, result};
}

// The call is logged before the failure lookup, so failing calls are counted too. With times 2,
// the first two calls return the set result and bring the count to 0, and the third returns Ok. A
// negative count is never lowered, so it does not run out.
Result RecordingDriver::record(const std::string& name) {
  calls.push_back(name);
  auto it = failures_.find(name);
  if (it == failures_.end() || it->second.first == 0) return Result::Ok;
  if (it->second.first > 0) --it->second.first;
  return it->second.second;
}

Result RecordingDriver::createFactory(std::shared_ptr<Factory>* out) {
  Result r = record("createFactory");
  if (Failed(r)) return r;
  *out = std::make_shared<RecFactory>(*this);
  return Result::Ok;
}

// Failures come from two places: one injected by name, then the `onCreateDevice` hook, which can
// decide by adapter, driver type and flags. Neither writes to the out pointers, and each of those
// may be null.
Result RecordingDriver::createDevice(Adapter* adapter, DriverType type, uint32_t flags,
                                     std::span<const FeatureLevel> levels,
                                     std::shared_ptr<Device>* device, FeatureLevel* level,
                                     std::shared_ptr<Context>* context) {
  Result r = record("createDevice");
  if (Failed(r)) return r;
  // The cast relies on the adapter having come from this driver's factory. A null adapter, meaning
  // the default one, reaches the hook as -1.
  int index = adapter ? int(static_cast<RecAdapter*>(adapter)->index) : -1;
  if (onCreateDevice) {
    r = onCreateDevice(index, type, flags);
    if (Failed(r)) return r;
  }
  // An empty list takes the driver's own level. Otherwise the list is searched in the caller's
  // order for the first level the driver reaches, so callers put the highest first: for 11, 10, 9
  // and a driver at 10, the result is 10.
  FeatureLevel chosen = levels.empty() ? featureLevel : levels[0];
  for (FeatureLevel l : levels) {
    if (l <= featureLevel) {
      chosen = l;
      break;
    }
  }
  auto d = std::make_shared<RecDevice>(*this, chosen);
  if (level) *level = chosen;
  // This is the context the device itself holds, so bindings made through either pointer land in
  // the same place.
  if (context) *context = d->immediateContext();
  if (device) *device = d;
  return Result::Ok;
}

Result RecordingDriver::createSwapChain(Device& device, const SwapChainDesc& desc,
                                        std::shared_ptr<SwapChain>* out) {
  Result r = record("createSwapChain");
  if (Failed(r)) return r;
  auto chain = std::make_shared<RecSwapChain>(*this, device, desc);
  // The buffer is made as a separate step because its creation can fail. `out` is set only once
  // the chain has a buffer, and a "createTexture2D" failure makes this call fail as well.
  r = chain->makeBuffer();
  if (Failed(r)) return r;
  *out = chain;
  return Result::Ok;
}

// Succeeds unless a failure was set for this name, which lets a caller's handling of a lost
// context be exercised.
bool RecordingDriver::makeContextCurrent() {
  return Succeeded(record("makeContextCurrent"));
}
// This and the two calls below have no result to return, so a failure set for them has no effect
// beyond using up its count.
void RecordingDriver::releaseContext() {
  record("releaseContext");
}
void RecordingDriver::destroyContext() {
  record("destroyContext");
}
void RecordingDriver::warmUpPresent(SwapChain&) {
  record("warmUpPresent");
}

}  // namespace qil::os::gpu
