// The GL back end's immediate context: the Direct3D bindings it holds, the state it applies
// to GL before each draw, draws, clears (which ignore scissor and write masks), the draw limits
// (a clip for draws and clears, alpha kept), maps and copies of buffers and textures.
#include <algorithm>
#include <cstring>

#include "os/gpu/GlBackend.hpp"

namespace qil::os::gpu::detail {
namespace {

// Made without texels and never cleared or written since: its texels are undefined.
bool Unmade(const GlTexture& texture) {
  // A kept clear already gives the texture defined contents although its storage is still
  // deferred, so both are looked at.
  return texture.deferred && !texture.pendingClear;
}

// Holds Direct3D-style bindings and turns them into GL calls as late as it can. The setters store
// shared pointers and values without touching GL; a draw calls prepare, which links the program,
// makes the textures involved and then applies the state piece by piece. What GL currently has is
// remembered in Shared().applied, shared with the rest of the back end, so code that changes GL
// state directly must update or forget the matching entry. Clears, maps and copies do not go
// through prepare and act on the resource they are given.
class GlContext : public Context {
 public:
  // Needs a current GL context. The core profile cannot draw without a vertex array object, so one
  // is made here and reused by the draws.
  GlContext() {
    glGenVertexArrays(1, &vao_);
    SamplerDesc defaults;
    glGenSamplers(1, &defaultSampler_);
    ApplySampler(defaultSampler_, defaults);
  }
  ~GlContext() override {
    // GL may hand a deleted name out again. If the remembered state still held the old name, a new
    // object with the same name would look already bound and its bind would be skipped.
    GlAppliedState& applied = Shared().applied;
    applied.forgetVertexArray(vao_);
    applied.forgetSampler(defaultSampler_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteSamplers(1, &defaultSampler_);
  }

  void iaSetPrimitiveTopology(uint32_t topology) override { topology_ = topology; }
  void iaSetInputLayout(const std::shared_ptr<InputLayout>& layout) override { layout_ = layout; }
  void iaSetVertexBuffers(uint32_t start, uint32_t count, const std::shared_ptr<Buffer>* buffers,
                          const uint32_t* strides, const uint32_t* offsets) override {
    // Slots past the end are ignored, and a null array unbinds the slots in the range or gives
    // them zero strides or offsets.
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
    // Slots at or beyond count are emptied too, so a call with count 1 after one with count 4
    // releases targets 1 to 3.
    for (uint32_t i = 0; i < 8; ++i) rtvs_[i] = i < count && views ? views[i] : nullptr;
    rtvCount_ = std::min<uint32_t>(count, 8);
    dsv_ = depth;
    // Direct3D unbinds shader resources that are now bound for output.
    for (auto* srvs : {&vsSrv_, &psSrv_}) {
      // Runs after the new targets are stored, because boundForOutput looks at the members. The
      // view is dropped for good: unbinding the target later does not bring it back, and the
      // caller has to set it again.
      for (auto& srv : *srvs) {
        if (srv && boundForOutput(srv->texture().get())) srv.reset();
      }
    }
  }
  void omSetBlendState(const std::shared_ptr<BlendState>& state, const float factor[4],
                       uint32_t sampleMask) override {
    blend_ = state;
    // A null factor stands for 1 in all four channels.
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
    // One viewport is kept, the first; a call with no viewports leaves the previous one in force.
    if (count && viewports) viewport_ = viewports[0];
  }
  void rsSetScissorRects(uint32_t count, const ScissorRect* rects) override {
    if (count && rects) scissor_ = rects[0];
  }
  void setDrawLimits(const DrawLimits* limits) override {
    // Null puts the default limits back. They affect later draws and clears, while clears already
    // kept on a texture stay as they are.
    limits_ = limits ? *limits : DrawLimits{};
  }

  // A clear of a whole single-level texture is kept until something needs the texels (see
  // GlTexture::pendingClear); one within the draw limits' clip that a kept clear of the same
  // values already covers does nothing.
  void clearRenderTargetView(const std::shared_ptr<RenderTargetView>& view,
                             const float color[4]) override {
    if (!view) return;
    auto* texture = static_cast<const GlTexture*>(view->texture().get());
    const uint32_t mip = view->desc().mipSlice;
    // A kept clear describes the whole texture, so a texture with more mip levels cannot use one:
    // its other levels must keep their texels.
    const bool whole = mip == 0 && texture->desc().mipLevels == 1;
    GlTexture::PendingClear clear;
    clear.color = true;
    std::copy(color, color + 4, clear.rgba);
    // Replaces a clear kept earlier, whose colour could no longer be seen. No GL call is made
    // here, so a texture cleared twice before a draw is cleared once.
    if (whole && (!limits_.clipped || Unmade(*texture))) {
      // Clearing part of a texture that was never made leaves the rest undefined, as the
      // texels of a texture made without any are: all of it may as well be cleared.
      texture->pendingClear = clear;
      return;
    }
    // The clip is in force at this point and the texture already counts as filled with one colour.
    // Clearing a part to that same colour changes nothing; with another colour the kept clear has
    // to be carried out first.
    if (whole && texture->pendingClear && texture->pendingClear->color &&
        std::equal(color, color + 4, texture->pendingClear->rgba)) {
      return;
    }
    // The order matters: a clear still kept on the texture covers all of it, so carrying it out
    // after this smaller clear would wipe the result.
    Materialize(texture);
    ClearColorNow(texture, mip, color, limits_.clipped ? &limits_.clip : nullptr);
  }
  void clearDepthStencilView(const std::shared_ptr<DepthStencilView>& view, uint32_t flags,
                             float depth, uint8_t stencil) override {
    if (!view || !(flags & (ClearDepth | ClearStencil))) return;
    auto* texture = static_cast<const GlTexture*>(view->texture().get());
    const bool clearsDepth = (flags & ClearDepth) != 0;
    // A stencil clear on a format without stencil is dropped; if nothing else was asked for, the
    // call ends below.
    const bool clearsStencil =
        (flags & ClearStencil) && GetFormatInfo(texture->desc().format)->stencil;
    if (!clearsDepth && !clearsStencil) return;
    const bool whole = texture->desc().mipLevels == 1;
    if (whole && (!limits_.clipped || Unmade(*texture))) {
      // Starts from the clear already kept, so that clearing one part does not lose the other.
      // With depth 1.0 kept, a later clear of stencil to 0 leaves one kept clear holding both
      // depth 1.0 and stencil 0.
      GlTexture::PendingClear clear = texture->pendingClear.value_or(GlTexture::PendingClear{});
      if (clearsDepth) {
        clear.depth = true;
        clear.depthValue = depth;
      }
      if (clearsStencil) {
        clear.stencil = true;
        clear.stencilValue = stencil;
      }
      texture->pendingClear = clear;
      return;
    }
    if (whole && texture->pendingClear) {
      const GlTexture::PendingClear& kept = *texture->pendingClear;
      // A part that is not being cleared counts as matching. With depth 1.0 kept, a clipped depth
      // clear to 1.0 returns here, but one to 0.5, or one that also clears a stencil value not yet
      // kept, goes on to GL.
      const bool depthKept = !clearsDepth || (kept.depth && kept.depthValue == depth);
      const bool stencilKept = !clearsStencil || (kept.stencil && kept.stencilValue == stencil);
      if (depthKept && stencilKept) return;
    }
    // Carries out the kept clear of the whole texture first, so that the clipped one lands on top
    // of it.
    Materialize(texture);
    ClearDepthStencilNow(texture, clearsDepth, depth, clearsStencil, stencil,
                         limits_.clipped ? &limits_.clip : nullptr);
  }

  // Gives the caller a pointer to write or read through. Staging resources hand out their CPU
  // memory, dynamic textures a CPU copy that unmap uploads, and dynamic buffers GL's own mapping.
  // The result is zeroed before any check after the null one, so a refused call leaves no old
  // pointer in it.
  Result map(const std::shared_ptr<Resource>& resource, uint32_t sub, uint32_t type,
             uint32_t /*flags*/, MappedSubresource* mapped) override {
    if (!mapped) return Result::InvalidArg;
    *mapped = {};
    if (GlTexture* t = AsTexture(resource)) {
      const Texture2DDesc& d = t->desc();
      if (d.usage == UsageStaging) {
        if (sub >= t->cpuLevels().size()) return Result::InvalidArg;
        // Read and write access are checked apart: MapReadWrite needs both CpuRead and CpuWrite,
        // MapRead just CpuRead. The discard and no-overwrite types belong to dynamic resources and
        // are refused for staging textures.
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
        // The CPU copy is allocated at the first map and then kept, so later maps reuse the
        // memory. It holds whatever was written last, and the whole level is uploaded at unmap, so
        // a caller should fill all of it.
        if (t->cpuLevels().empty()) detail::AllocateCpuLevels(d, nullptr, &t->cpuLevels());
        Texture2D::CpuLevel& level = t->cpuLevels()[0];
        *mapped = {level.bytes.data(), level.rowPitch, uint32_t(level.bytes.size())};
        return Result::Ok;
      }
      return Result::InvalidArg;
    }
    GlBuffer* b = AsBuffer(resource);
    // A buffer can be mapped once at a time; a second map before unmap is refused, as is any
    // subresource other than 0.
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
    // No-overwrite is refused for constant buffers, which have to be mapped with discard.
    if (type == MapWriteNoOverwrite && (d.bindFlags & BindConstantBuffer)) {
      return Result::InvalidArg;
    }
    // Discard lets the driver hand over fresh memory while earlier draws still use the old
    // contents. No-overwrite skips waiting altogether, so the caller must not touch bytes that
    // pending draws read.
    GLbitfield access = GL_MAP_WRITE_BIT | (type == MapWriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                                    : GL_MAP_UNSYNCHRONIZED_BIT);
    // The copy target is used for mapping because it is neither part of the vertex array nor among
    // the bindings remembered for draws.
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->storage());
    void* ptr = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, d.byteWidth, access);
    if (!ptr) return Result::Fail;
    // Set after GL has given a pointer, so a failed map leaves the buffer unmapped and a later try
    // is allowed.
    b->mapped = true;
    *mapped = {ptr, d.byteWidth, d.byteWidth};
    return Result::Ok;
  }
  void unmap(const std::shared_ptr<Resource>& resource, uint32_t sub) override {
    if (GlTexture* t = AsTexture(resource)) {
      if (t->desc().usage == UsageDynamic && !t->cpuLevels().empty() && sub == 0) {
        const Texture2D::CpuLevel& level = t->cpuLevels()[0];
        // Uploads all of level 0 from the CPU copy, whichever part the caller wrote. Staging
        // textures skip this, as their CPU memory is the texture itself.
        WriteLevel(t, 0, 0, 0, level.width, level.height, level.bytes.data(), level.rowPitch, 0, 0);
      }
      return;
    }
    GlBuffer* b = AsBuffer(resource);
    if (!b || !b->mapped) return;
    b->mapped = false;
    // A staging buffer's CPU memory is its storage, so there is nothing to hand back to GL.
    if (b->desc().usage == UsageStaging) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, b->storage());
    glUnmapBuffer(GL_COPY_WRITE_BUFFER);
  }

  void copyResource(const std::shared_ptr<Resource>& dst,
                    const std::shared_ptr<Resource>& src) override {
    GlTexture* d = AsTexture(dst);
    GlTexture* s = AsTexture(src);
    if (d && s) {
      const Texture2DDesc& dd = d->desc();
      const Texture2DDesc& sd = s->desc();
      // Sizes, level counts and bytes per texel must agree, though the formats may differ. A
      // mismatch, or a copy of a texture onto itself, is dropped without an error.
      if (dd.width != sd.width || dd.height != sd.height || dd.mipLevels != sd.mipLevels ||
          GetFormatInfo(dd.format)->bytesPerPixel != GetFormatInfo(sd.format)->bytesPerPixel ||
          d == s) {
        return;
      }
      // The box is worked out again per level, since each is copied in full at its own size.
      for (uint32_t level = 0; level < dd.mipLevels; ++level) {
        copyLevel(d, level, 0, 0, s, level,
                  Box{0, 0, 0, MipSize(sd.width, level), MipSize(sd.height, level), 1});
      }
      return;
    }
    GlBuffer* db = AsBuffer(dst);
    GlBuffer* sb = AsBuffer(src);
    // Reached when at least one side is not a texture. A texture paired with a buffer fails this
    // test, so nothing is copied.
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
      // Empty, inverted or oversized boxes are refused, not cut to fit. The same holds for the
      // destination: a box 32 wide placed at x 48 in a level 64 wide ends at 80, so the call does
      // nothing.
      if (b.right <= b.left || b.bottom <= b.top || b.right > sw || b.bottom > sh) return;
      uint32_t dw = MipSize(d->desc().width, dstSub), dh = MipSize(d->desc().height, dstSub);
      if (x + (b.right - b.left) > dw || y + (b.bottom - b.top) > dh) return;
      copyLevel(d, dstSub, x, y, s, srcSub, b);
      return;
    }
    GlBuffer* db = AsBuffer(dst);
    GlBuffer* sb = AsBuffer(src);
    if (db && sb) {
      // For buffers the box's left and right are byte positions in the source and x is a byte
      // offset in the destination; the other box fields are not read.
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
    // A draw that prepare refuses is skipped silently.
    if (!prepare(0)) return;
    DrawLeakScope scope;
    glDrawArrays(GlTopology(topology_), start, count);
  }
  void drawInstanced(uint32_t count, uint32_t instances, uint32_t start,
                     uint32_t startInstance) override {
    // The GL call below has no parameter for a first instance, so prepare moves the start of the
    // per-instance attributes instead. A shader's own instance counter still starts at 0.
    if (!prepare(startInstance)) return;
    DrawLeakScope scope;
    glDrawArraysInstanced(GlTopology(topology_), start, count, instances);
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
    GlAppliedState& applied = Shared().applied;
    // Has to come after prepare: the index buffer binding is stored in the vertex array object,
    // which prepare binds.
    if (applied.elementBuffer != ib->storage()) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->name);
      applied.elementBuffer = ib->name;
    }
    // GL takes the start as a byte offset into the bound index buffer. With a buffer offset of 64,
    // start 10 and 16-bit indices this is 64 + 10 * 2 = 84.
    const void* offset =
        reinterpret_cast<const void*>(uintptr_t(ibOffset_) + uintptr_t(start) * size);
    DrawLeakScope scope;
    // The plain call does for a single instance from 0; base is added to each index in both forms.
    if (instances == 1 && startInstance == 0) {
      glDrawElementsBaseVertex(GlTopology(topology_), count, type, offset, base);
    } else {
      glDrawElementsInstancedBaseVertex(GlTopology(topology_), count, type, offset, instances,
                                        base);
    }
  }
  void flush() override { glFlush(); }

 private:
  // Shared by the constant buffer, texture and sampler setters. Slots past the end are ignored, so
  // with size 8, start 6 and count 4 fill slots 6 and 7; a null array unbinds the range.
  template <typename T>
  static void setSlots(std::shared_ptr<T>* slots, uint32_t size, uint32_t start, uint32_t count,
                       const std::shared_ptr<T>* values) {
    for (uint32_t i = 0; i < count && start + i < size; ++i) {
      slots[start + i] = values ? values[i] : nullptr;
    }
  }

  // Compares textures, not views, so a view of one mip level counts as bound when another level of
  // the same texture is the target.
  bool boundForOutput(const Texture2D* texture) const {
    if (!texture) return false;
    for (uint32_t i = 0; i < rtvCount_; ++i) {
      if (rtvs_[i] && rtvs_[i]->texture().get() == texture) return true;
    }
    return dsv_ && dsv_->texture().get() == texture;
  }

  // Picks the route by where each side lives: staging buffers in CPU memory, the others in GL. The
  // callers have checked the ranges.
  void copyBuffer(GlBuffer* dst, uint32_t dstOffset, GlBuffer* src, uint32_t srcOffset,
                  uint32_t size) {
    bool dStaging = dst->desc().usage == UsageStaging, sStaging = src->desc().usage == UsageStaging;
    if (dStaging && sStaging) {
      // Source and destination may be the same buffer with overlapping ranges, which memcpy does
      // not allow.
      std::memmove(dst->cpu.data() + dstOffset, src->cpu.data() + srcOffset, size);
    } else if (dStaging) {
      glBindBuffer(GL_COPY_READ_BUFFER, src->storage());
      glGetBufferSubData(GL_COPY_READ_BUFFER, srcOffset, size, dst->cpu.data() + dstOffset);
    } else if (sStaging) {
      glBindBuffer(GL_COPY_WRITE_BUFFER, dst->storage());
      glBufferSubData(GL_COPY_WRITE_BUFFER, dstOffset, size, src->cpu.data() + srcOffset);
    } else {
      // Both storages are obtained before either bind, so nothing that making one of them does can
      // come between the two binds and the copy.
      src->storage();
      dst->storage();
      glBindBuffer(GL_COPY_READ_BUFFER, src->name);
      glBindBuffer(GL_COPY_WRITE_BUFFER, dst->name);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, srcOffset, dstOffset, size);
    }
  }

  // The texture counterpart of copyBuffer, with the same four routes. The callers have checked the
  // levels and rectangles; the size of a texel is taken from the source.
  void copyLevel(GlTexture* dst, uint32_t dstLevel, uint32_t x, uint32_t y, GlTexture* src,
                 uint32_t srcLevel, const Box& b) {
    uint32_t w = b.right - b.left, h = b.bottom - b.top;
    uint32_t bpp = GetFormatInfo(src->desc().format)->bytesPerPixel;
    bool dStaging = IsStaging(*dst), sStaging = IsStaging(*src);
    if (dStaging && sStaging) {
      auto& dl = dst->cpuLevels()[dstLevel];
      auto& sl = src->cpuLevels()[srcLevel];
      for (uint32_t row = 0; row < h; ++row) {
        // The rows are copied one at a time because the two pitches may differ. With 4 bytes per
        // texel and a pitch of 64, row 2 and x 3 start at byte 2 * 64 + 3 * 4 = 140.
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
      // ReadLevel fills a full level and takes no rectangle, so it can write straight into the
      // staging memory when the copy covers both from their origin at full source size.
      if (x == 0 && y == 0 && b.left == 0 && b.top == 0 && w == sw && h == sh) {
        ReadLevel(src, srcLevel, dl.bytes.data(), dl.rowPitch);
      } else {
        // For a part, the whole source level is read into a tightly packed buffer and the wanted
        // rows are picked out. In a level 8 wide with 4 bytes per texel, row 2 and column 1 start
        // at (2 * 8 + 1) * 4 = 68.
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

  // Finds or links the program for a pair of shaders. The link happens at the first draw that uses
  // the pair; a missing pixel shader counts as serial 0. A return of 0 means the pair does not
  // link.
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
    // glUniform1i writes to the program in use, so it must be current before the samplers are set.
    // The remembered program is updated along with it, or the next applyProgram could skip a bind
    // it needs.
    glUseProgram(prog);
    s.applied.program = prog;
    // A block's position in the shader's list is its constant buffer slot. The linker may drop
    // blocks and samplers that the shader does not use, so a name that is not found is passed
    // over.
    for (uint32_t i = 0; i < vs->iface.blocks.size(); ++i) {
      GLuint index = glGetUniformBlockIndex(prog, vs->iface.blocks[i].c_str());
      if (index != GL_INVALID_INDEX) glUniformBlockBinding(prog, index, i);
    }
    for (uint32_t i = 0; i < vs->iface.samplers.size(); ++i) {
      GLint loc = glGetUniformLocation(prog, vs->iface.samplers[i].name.c_str());
      // Vertex shader samplers get units from kVsUnitBase up and pixel shader samplers from 0,
      // which keeps the two stages apart. applyTextures must use the same numbering.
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

  // Applies the whole Direct3D state before a draw, one step per piece of GL state; each step
  // skips its GL calls when its piece is as the last draw left it. False when the draw cannot
  // happen (no vertex shader, no target, a program that does not link).
  bool prepare(uint32_t startInstance) {
    auto* vs = static_cast<GlVertexShader*>(vs_.get());
    auto* ps = static_cast<GlPixelShader*>(ps_.get());
    if (!vs) return false;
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
    // A draw with just a depth target is allowed, as for a shadow map.
    if (!any && !depth) return false;
    // A draw that neither tests nor writes depth or stencil leaves the depth buffer as it is:
    // it is not attached, so one that no draw uses is never made.
    const DepthStencilDesc ds = depth_ ? depth_->desc() : DepthStencilDesc{};
    // With no colour target either, the draw would have no output, so it is given up below.
    if (!ds.depthEnable && !ds.stencilEnable) depth = nullptr;
    if (!any && !depth) return false;
    // Linked before any texture is made, so a pair that does not link costs no texture storage.
    GLuint prog = program(vs, ps);
    if (!prog) return false;
    // Every texture the draw writes or reads is made, and cleared where a clear is kept, before
    // any of the draw's GL state is applied.
    for (uint32_t i = 0; i < rtvCount_; ++i) Materialize(colors[i]);
    Materialize(depth);
    // Read textures matter as much as targets: one whose clear is still kept would otherwise be
    // sampled without it.
    for (const auto* views : {&psSrv_, &vsSrv_}) {
      for (const auto& view : *views) {
        if (view) Materialize(static_cast<const GlTexture*>(view->texture().get()));
      }
    }
    GlAppliedState& applied = Shared().applied;
    // Framebuffer may build a new object and leave it bound, noting it in the remembered state;
    // applyRenderTargets then finds nothing to do.
    applyRenderTargets(applied, Framebuffer(colors, mips, rtvCount_, depth));
    applyProgram(applied, prog);
    applyViewport(applied);
    RasterizerDesc rs = raster_ ? raster_->desc() : RasterizerDesc{};
    applyRasterizer(applied, rs);
    applyScissor(applied, rs.scissorEnable);
    applyBlend(applied, ps);
    applyDepthStencil(applied, depth);
    applyConstantBuffers(applied);
    applyTextures(applied, vs, ps);
    applyVertexInput(applied, startInstance);
    return true;
  }

  static void applyRenderTargets(GlAppliedState& applied, GLuint fbo) {
    if (applied.framebuffer == fbo) return;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    applied.framebuffer = fbo;
  }

  static void applyProgram(GlAppliedState& applied, GLuint prog) {
    if (applied.program == prog) return;
    glUseProgram(prog);
    applied.program = prog;
  }

  void applyViewport(GlAppliedState& applied) const {
    // The position and size lose their fractions in the conversion, so a left edge of 10.5 becomes
    // 10. The depth range is kept as given.
    GlAppliedState::ViewportGl want{GLint(viewport_.topLeftX),  GLint(viewport_.topLeftY),
                                    GLsizei(viewport_.width),   GLsizei(viewport_.height),
                                    double(viewport_.minDepth), double(viewport_.maxDepth)};
    if (applied.viewport == want) return;
    glViewport(want.x, want.y, want.width, want.height);
    glDepthRange(want.minDepth, want.maxDepth);
    applied.viewport = want;
  }

  // The wanted state is built in full and compared in one go. Fields that do not matter stay at
  // their defaults, so two states that differ just in an unused value compare as equal.
  static void applyRasterizer(GlAppliedState& applied, const RasterizerDesc& rs) {
    GlAppliedState::RasterizerGl want{};
    want.polygonMode = rs.fillMode == FillWireframe ? GL_LINE : GL_FILL;
    want.cull = rs.cullMode != CullNone;
    want.cullFace = !want.cull ? GL_NONE : rs.cullMode == CullFront ? GL_FRONT : GL_BACK;
    want.frontFace = rs.frontCounterClockwise ? GL_CCW : GL_CW;
    want.polygonOffset = rs.depthBias || rs.slopeScaledDepthBias;
    if (want.polygonOffset) {
      want.offsetFactor = rs.slopeScaledDepthBias;
      want.offsetUnits = float(rs.depthBias);
    }
    // The two interfaces put it the opposite way round: depth clipping turned off in Direct3D is
    // depth clamping turned on in GL.
    want.depthClamp = !rs.depthClipEnable;
    want.lineSmooth = rs.antialiasedLineEnable && !rs.multisampleEnable;
    if (applied.rasterizer == want) return;
    glPolygonMode(GL_FRONT_AND_BACK, want.polygonMode);
    if (want.cull) {
      glEnable(GL_CULL_FACE);
      glCullFace(want.cullFace);
    } else {
      glDisable(GL_CULL_FACE);
    }
    glFrontFace(want.frontFace);
    if (want.polygonOffset) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glEnable(GL_POLYGON_OFFSET_LINE);
      glPolygonOffset(want.offsetFactor, want.offsetUnits);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
      glDisable(GL_POLYGON_OFFSET_LINE);
    }
    if (want.depthClamp)
      glEnable(GL_DEPTH_CLAMP);
    else
      glDisable(GL_DEPTH_CLAMP);
    if (want.lineSmooth)
      glEnable(GL_LINE_SMOOTH);
    else
      glDisable(GL_LINE_SMOOTH);
    applied.rasterizer = want;
  }

  // The scissor rectangle when the rasterizer state enables it, within the draw limits' clip.
  void applyScissor(GlAppliedState& applied, bool enabled) const {
    GlAppliedState::ScissorGl want{};
    ScissorRect r = scissor_;
    if (limits_.clipped) {
      const ScissorRect& c = limits_.clip;
      // With both in force the overlap is used. A scissor of 0,0 to 100,100 and a clip of 50,20 to
      // 200,80 give 50,20 to 100,80, that is x 50, y 20, width 50 and height 60.
      r = enabled ? ScissorRect{std::max(r.left, c.left), std::max(r.top, c.top),
                                std::min(r.right, c.right), std::min(r.bottom, c.bottom)}
                  : c;
      // The clip holds even when the rasterizer state leaves scissoring off, so the GL test must
      // be on.
      enabled = true;
    }
    want.enabled = enabled;
    if (enabled) {
      want.x = r.left;
      want.y = r.top;
      // Rectangles that do not overlap give a negative size, which GL rejects, leaving the old
      // scissor in force. At 0 the draw touches no pixels, as it should.
      want.width = std::max(0, r.right - r.left);
      want.height = std::max(0, r.bottom - r.top);
    }
    if (applied.scissor == want) return;
    if (enabled) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(want.x, want.y, want.width, want.height);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    applied.scissor = want;
  }

  // Blend and colour masks (a PS without colour outputs writes none; RGB-only keeps alpha).
  void applyBlend(GlAppliedState& applied, const GlPixelShader* ps) const {
    BlendDesc bd = blend_ ? blend_->desc() : BlendDesc{};
    GlAppliedState::BlendGl want{};
    want.alphaToCoverage = bd.alphaToCoverageEnable;
    want.color = {blendFactor_[0], blendFactor_[1], blendFactor_[2], blendFactor_[3]};
    want.sampleMaskEnabled = sampleMask_ != kSampleMaskAll;
    // Left at its default while the mask is off, so it cannot make two equal states look
    // different.
    if (want.sampleMaskEnabled) want.sampleMask = sampleMask_;
    if (applied.blend != want) {
      if (want.alphaToCoverage)
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
      else
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
      glBlendColor(want.color[0], want.color[1], want.color[2], want.color[3]);
      if (want.sampleMaskEnabled) {
        glEnable(GL_SAMPLE_MASK);
        glSampleMaski(0, want.sampleMask);
      } else {
        glDisable(GL_SAMPLE_MASK);
      }
      applied.blend = want;
    }
    for (uint32_t i = 0; i < GlAppliedState::kColorTargets; ++i) {
      // Without independent blending, target 0's description serves for all targets. The write
      // masks below are still worked out per target, as they also depend on the shader's outputs.
      const RenderTargetBlendDesc& rt = bd.renderTarget[bd.independentBlendEnable ? i : 0];
      GlAppliedState::ColorTargetGl target{};
      target.blend = rt.blendEnable;
      if (rt.blendEnable) {
        target.src = GlBlendFactor(rt.srcBlend);
        target.dst = GlBlendFactor(rt.destBlend);
        target.srcAlpha = GlBlendFactor(rt.srcBlendAlpha);
        target.dstAlpha = GlBlendFactor(rt.destBlendAlpha);
        target.op = GlBlendOp(rt.blendOp);
        target.opAlpha = GlBlendOp(rt.blendOpAlpha);
      }
      uint32_t mask = rt.renderTargetWriteMask;
      // Stays 0 when there is no pixel shader or it has no output at this location. Such a target
      // is masked off, because GL leaves the colour undefined where a shader writes none.
      uint32_t components = 0;
      if (ps) {
        for (const ShaderOutput& out : ps->iface.outputs) {
          if (out.location == i) components = out.components;
        }
      }
      if (components == 0)
        mask = 0;
      else if (components == 3 || limits_.keepAlpha)
        mask &= ColorWriteRed | ColorWriteGreen | ColorWriteBlue;
      target.writeMask = mask;
      if (applied.colorTargets[i] == target) continue;
      if (target.blend) {
        glEnablei(GL_BLEND, i);
        glBlendFuncSeparatei(i, target.src, target.dst, target.srcAlpha, target.dstAlpha);
        glBlendEquationSeparatei(i, target.op, target.opAlpha);
      } else {
        glDisablei(GL_BLEND, i);
      }
      glColorMaski(i, (mask & ColorWriteRed) != 0, (mask & ColorWriteGreen) != 0,
                   (mask & ColorWriteBlue) != 0, (mask & ColorWriteAlpha) != 0);
      applied.colorTargets[i] = target;
    }
  }

  void applyDepthStencil(GlAppliedState& applied, const GlTexture* depth) const {
    DepthStencilDesc ds = depth_ ? depth_->desc() : DepthStencilDesc{};
    GlAppliedState::DepthGl wantDepth{};
    // With no depth texture attached both the test and the writes are off. GL does not write depth
    // while the test is off, so the write flag is left false in that case.
    wantDepth.test = ds.depthEnable && depth;
    if (wantDepth.test) {
      wantDepth.func = GlComparison(ds.depthFunc);
      wantDepth.write = ds.depthWriteMask != DepthWriteZero;
    }
    if (applied.depth != wantDepth) {
      if (wantDepth.test) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(wantDepth.func);
      } else {
        glDisable(GL_DEPTH_TEST);
      }
      glDepthMask(wantDepth.write ? GL_TRUE : GL_FALSE);
      applied.depth = wantDepth;
    }
    GlAppliedState::StencilGl want{};
    // Also needs a format that has stencil bits; a state that asks for stencil on a depth-only
    // format draws as if it had not.
    want.test = ds.stencilEnable && depth && GetFormatInfo(depth->desc().format)->stencil;
    if (want.test) {
      // Direct3D has one reference value and one read mask for both faces, while GL takes them per
      // face, so they are repeated here.
      auto face = [&](const DepthStencilOpDesc& d) {
        return GlAppliedState::StencilFaceGl{GlComparison(d.stencilFunc),
                                             GLint(stencilRef_),
                                             ds.stencilReadMask,
                                             GlStencilOp(d.stencilFailOp),
                                             GlStencilOp(d.stencilDepthFailOp),
                                             GlStencilOp(d.stencilPassOp)};
      };
      want.front = face(ds.frontFace);
      want.back = face(ds.backFace);
      want.writeMask = ds.stencilWriteMask;
    }
    if (applied.stencil == want) return;
    if (want.test) {
      glEnable(GL_STENCIL_TEST);
      const GlAppliedState::StencilFaceGl* faces[2] = {&want.front, &want.back};
      GLenum sides[2] = {GL_FRONT, GL_BACK};
      for (int i = 0; i < 2; ++i) {
        glStencilFuncSeparate(sides[i], faces[i]->func, faces[i]->ref, faces[i]->readMask);
        glStencilOpSeparate(sides[i], faces[i]->fail, faces[i]->depthFail, faces[i]->pass);
      }
      glStencilMask(want.writeMask);
    } else {
      glDisable(GL_STENCIL_TEST);
    }
    applied.stencil = want;
  }

  void applyConstantBuffers(GlAppliedState& applied) const {
    auto bind = [&](GLuint binding, const std::shared_ptr<Buffer>& buffer) {
      // Asking for the storage also gives a buffer that has none yet its GL name. An empty slot
      // binds 0, so no earlier buffer stays attached there.
      GLuint name = buffer ? static_cast<const GlBuffer*>(buffer.get())->storage() : 0;
      if (applied.uniformBuffers[binding] == name) return;
      glBindBufferBase(GL_UNIFORM_BUFFER, binding, name);
      applied.uniformBuffers[binding] = name;
    };
    for (uint32_t i = 0; i < kBufferSlots; ++i) {
      bind(i, vsCb_[i]);
      // The same offset as in program: with the pixel shader's blocks starting at 14, its slot 3
      // is binding 17.
      bind(kPsBlockBase + i, psCb_[i]);
    }
  }

  void applyTextures(GlAppliedState& applied, const GlVertexShader* vs,
                     const GlPixelShader* ps) const {
    uint32_t psUnits = ps ? uint32_t(ps->iface.samplers.size()) : 0;
    // Covers just the units the shaders sample from. Other units keep what they had, and the
    // remembered state still matches them.
    for (uint32_t i = 0; i < std::min(psUnits, kTextureSlots); ++i) {
      applyTexture(applied, i, psSrv_[i], psSampler_[i]);
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(vs->iface.samplers.size(), kTextureSlots); ++i) {
      applyTexture(applied, kVsUnitBase + i, vsSrv_[i], vsSampler_[i]);
    }
  }

  void applyTexture(GlAppliedState& applied, GLuint unit,
                    const std::shared_ptr<ShaderResourceView>& srv,
                    const std::shared_ptr<SamplerState>& sampler) const {
    const GlTexture* t = srv ? static_cast<const GlTexture*>(srv->texture().get()) : nullptr;
    // A view of a texture bound for output reads as null (no feedback loop).
    if (t && (boundForOutput(t) || !t->name)) t = nullptr;
    bool ms = t && t->target() == GL_TEXTURE_2D_MULTISAMPLE;
    // A unit has a separate binding for each texture target, and the one not in use is set to 0.
    // Going from plain texture 5 to multisampled texture 7 gives 0 for the first and 7 for the
    // second.
    GLuint plain = t && !ms ? t->name : 0, multi = ms ? t->name : 0;
    GLuint samplerName =
        sampler ? static_cast<const GlSamplerState*>(sampler.get())->sampler : defaultSampler_;
    GlAppliedState::TextureUnitGl& have = applied.units[unit];
    // Binding a texture acts on the active unit, so it is switched just before a bind that is
    // really needed. glBindSampler is given its unit and needs no switch.
    auto activate = [&] {
      if (applied.activeUnit == unit) return;
      glActiveTexture(GL_TEXTURE0 + unit);
      applied.activeUnit = unit;
    };
    if (have.texture2D != plain) {
      activate();
      glBindTexture(GL_TEXTURE_2D, plain);
      have.texture2D = plain;
    }
    if (have.texture2DMS != multi) {
      activate();
      glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, multi);
      have.texture2DMS = multi;
    }
    if (have.sampler != samplerName) {
      glBindSampler(unit, samplerName);
      have.sampler = samplerName;
    }
  }

  void applyVertexInput(GlAppliedState& applied, uint32_t startInstance) const {
    if (applied.vertexArray != vao_) {
      glBindVertexArray(vao_);
      applied.vertexArray = vao_;
      // Attribute pointers and enables belong to the vertex array object, so what was remembered
      // for another one says nothing about this one.
      applied.forgetVertexArrayState();
    }
    uint32_t enabled = 0;
    if (auto* layout = static_cast<const GlInputLayout*>(layout_.get())) {
      for (const GlInputLayout::Attribute& a : layout->attributes) {
        const VertexBinding& vb = vbs_[a.slot];
        auto* buffer = static_cast<const GlBuffer*>(vb.buffer.get());
        // An attribute without a buffer is left out and ends up disabled by the loop at the end;
        // the shader then reads GL's constant value for it.
        if (!buffer) continue;
        uintptr_t offset = vb.offset + a.offset;
        // Stands in for the first instance that the GL draw calls lack. With startInstance 6, a
        // step rate of 2 and a stride of 16, the data starts (6 / 2) * 16 = 48 bytes further on.
        if (a.perInstance && a.stepRate)
          offset += uintptr_t(startInstance / a.stepRate) * vb.stride;
        GlAppliedState::AttributeGl want{buffer->storage(),
                                         GLint(a.components),
                                         a.type,
                                         a.normalized,
                                         a.integer,
                                         GLsizei(vb.stride),
                                         offset,
                                         a.perInstance ? std::max<uint32_t>(a.stepRate, 1) : 0};
        bool tracked = a.location < GlAppliedState::kAttributes;
        if (!tracked || applied.attributes[a.location] != want) {
          // glVertexAttribPointer takes the buffer bound at the time of the call, so the right one
          // must be bound before it. The later draw does not depend on this binding.
          if (applied.arrayBuffer != buffer->name) {
            glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
            applied.arrayBuffer = buffer->name;
          }
          if (a.integer) {
            glVertexAttribIPointer(a.location, want.components, want.type, want.stride,
                                   reinterpret_cast<const void*>(offset));
          } else {
            glVertexAttribPointer(a.location, want.components, want.type, want.normalized,
                                  want.stride, reinterpret_cast<const void*>(offset));
          }
          glVertexAttribDivisor(a.location, want.divisor);
          if (tracked) applied.attributes[a.location] = want;
        }
        if (!tracked) {
          glEnableVertexAttribArray(a.location);
          continue;
        }
        uint32_t bit = 1u << a.location;
        if (!(applied.enabledAttributes & bit)) glEnableVertexAttribArray(a.location);
        enabled |= bit;
        applied.enabledAttributes |= bit;
        applied.disabledAttributes &= ~bit;
      }
    }
    for (uint32_t i = 0; i < GlAppliedState::kAttributes; ++i) {
      uint32_t bit = 1u << i;
      // Two masks tell three cases apart: known enabled, known disabled and, with a bit in
      // neither, unknown. An unknown attribute that this draw does not use gets an explicit
      // disable, so it cannot read through an old pointer.
      if ((enabled & bit) || (applied.disabledAttributes & bit)) continue;
      glDisableVertexAttribArray(i);
      applied.enabledAttributes &= ~bit;
      applied.disabledAttributes |= bit;
    }
  }

  // One vertex buffer slot. Stride and offset are set together with the buffer, not by the layout,
  // so a layout can be used with buffers of different spacing.
  struct VertexBinding {
    std::shared_ptr<Buffer> buffer;
    uint32_t stride = 0, offset = 0;
  };

  GLuint vao_ = 0;
  // Bound for texture slots that have no sampler set, so they do not fall back on the texture's
  // own parameters.
  GLuint defaultSampler_ = 0;
  uint32_t topology_ = TopologyUndefined;
  std::shared_ptr<InputLayout> layout_;
  // Layout attributes pick their entry here by slot number; the shared pointer keeps a buffer
  // alive while it is bound.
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
  // How many entries of rtvs_ to look at, at most 8. Entries below it may still be null, which
  // leaves a gap between the targets.
  uint32_t rtvCount_ = 0;
  std::shared_ptr<DepthStencilView> dsv_;
  std::shared_ptr<BlendState> blend_;
  float blendFactor_[4] = {1, 1, 1, 1};
  uint32_t sampleMask_ = kSampleMaskAll;
  std::shared_ptr<DepthStencilState> depth_;
  uint32_t stencilRef_ = 0;
  std::shared_ptr<RasterizerState> raster_;
  Viewport viewport_;
  ScissorRect scissor_;
  // Apart from the state objects: the clip narrows the scissor and the clears, and keepAlpha takes
  // alpha out of the write masks.
  DrawLimits limits_;
};

}  // namespace

// The GL context must be current here, because the constructor makes GL objects, and again when
// the last reference goes, because the destructor deletes them.
std::shared_ptr<Context> CreateGlContext() {
  return std::make_shared<GlContext>();
}

}  // namespace qil::os::gpu::detail
