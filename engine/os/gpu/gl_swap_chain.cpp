// The GL back end's swap chain: an offscreen back-buffer texture, blitted to the window's
// default framebuffer and swapped at present (frames paced where the swap does not wait),
// resized by making a new texture. A present of an unchanged picture only paces, unless the
// window was damaged or resized; one told which parts changed shows only those parts again
// where the surface can show a part of its window and the window shows the last present.
// Headless contexts present nothing.
#include <algorithm>
#include <chrono>
#include <thread>

#include "os/gpu/GlBackend.hpp"

namespace qil::os::gpu::detail {
namespace {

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

  Result present(uint32_t syncInterval, uint32_t flags) override {
    return present1(syncInterval, flags, nullptr);
  }
  Result present1(uint32_t syncInterval, uint32_t flags,
                  const PresentParameters* parameters) override {
    GlShared& s = Shared();
    if (!s.surface) return Result::Fail;
    if (!s.surface->hasWindow()) return Result::Ok;
    if (s.surface->occluded()) {
      windowShowsBuffer_ = false;
      return Result::Occluded;
    }
    // The damage is taken on every present, so a repaint it asks for is never lost.
    const bool damaged = s.surface->takeDamage();
    int w = 0, h = 0;
    s.surface->drawableSize(&w, &h);
    noteWindowSize(w, h);
    const bool whole = damaged || wholePresentsOwed_ > 0;
    if ((flags & PresentUnchanged) && !whole) {
      if (syncInterval > 0) pace(syncInterval);
      return Result::Ok;
    }
    auto* back = static_cast<const GlTexture*>(buffer_.get());
    const GLint bw = GLint(back->desc().width), bh = GLint(back->desc().height);
    // Only the changed part is shown again when the window holds the rest of the back buffer
    // pixel for pixel.
    ScissorRect part{0, 0, bw, bh};
    const bool partial = parameters && parameters->dirtyRectsCount > 0 && !whole &&
                         windowShowsBuffer_ && bw == w && bh == h && s.surface->swapsArea() &&
                         DirtyBounds(*parameters, bw, bh, &part);
    if (partial && (part.right <= part.left || part.bottom <= part.top)) {
      if (syncInterval > 0) pace(syncInterval);
      return Result::Ok;
    }
    show(s, back, partial ? &part : nullptr, w, h);
    windowShowsBuffer_ = bw == w && bh == h;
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
    windowShowsBuffer_ = false;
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
  // The bounds of the dirty rectangles within the back buffer (empty when none has an area);
  // false when a rectangle is malformed.
  static bool DirtyBounds(const PresentParameters& parameters, GLint width, GLint height,
                          ScissorRect* bounds) {
    if (!parameters.dirtyRects) return false;
    ScissorRect box{width, height, 0, 0};
    for (uint32_t i = 0; i < parameters.dirtyRectsCount; ++i) {
      const ScissorRect& r = parameters.dirtyRects[i];
      if (r.right < r.left || r.bottom < r.top) return false;
      const ScissorRect clipped{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
                                std::min(r.bottom, height)};
      if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) continue;
      box = {std::min(box.left, clipped.left), std::min(box.top, clipped.top),
             std::max(box.right, clipped.right), std::max(box.bottom, clipped.bottom)};
    }
    *bounds = box.right > box.left ? box : ScissorRect{0, 0, 0, 0};
    return true;
  }

  // The driver takes a new window size in its own time, at the latest after the next swap:
  // until then a present may reach a buffer of the old size. So the first present at a new
  // size and the one after it show the whole picture, whatever changed.
  void noteWindowSize(int w, int h) {
    if (w == shownWidth_ && h == shownHeight_) return;
    shownWidth_ = w;
    shownHeight_ = h;
    wholePresentsOwed_ = 2;
  }

  // Blits the back buffer to the window's w x h framebuffer and swaps: only `part` of it when
  // given (the window showing the rest), else the whole, scaled to the window.
  void show(GlShared& s, const GlTexture* back, const ScissorRect* part, int w, int h) {
    const GLint bw = GLint(back->desc().width), bh = GLint(back->desc().height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, SingleFramebuffer(back, 0));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    s.applied.forgetBlitState();
    // Back-buffer row 0 is the top; the window's is the bottom.
    {
      DrawLeakScope scope;
      if (part) {
        glBlitFramebuffer(part->left, part->top, part->right, part->bottom, part->left,
                          h - part->top, part->right, h - part->bottom, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        s.surface->swapArea(part->left, h - part->bottom, part->right - part->left,
                            part->bottom - part->top);
      } else {
        glBlitFramebuffer(0, 0, bw, bh, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                          bw == w && bh == h ? GL_NEAREST : GL_LINEAR);
        s.surface->swap();
        if (wholePresentsOwed_ > 0) --wholePresentsOwed_;
      }
    }
    glEnable(GL_FRAMEBUFFER_SRGB);
  }

  // Where the swap does not wait for the display (Xvfb, no vsync) frames are paced here, on a
  // grid of display periods: one sleep to the next frame's time, so a late wake-up does not
  // slow the cadence. A present more than a period behind starts the grid again from now.
  void pace(uint32_t interval) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(16667) * interval;
    const auto now = Clock::now();
    if (next_.time_since_epoch().count() == 0 || now >= next_ + period) {
      next_ = now + period;
      return;
    }
    if (now < next_) std::this_thread::sleep_until(next_);
    next_ += period;
  }

  Device& device_;
  SwapChainDesc desc_;
  std::shared_ptr<Texture2D> buffer_;
  std::chrono::steady_clock::time_point next_{};  // when the next paced present returns
  // The window shows the back buffer as the last present left it, at its size.
  bool windowShowsBuffer_ = false;
  // The window's size at the last present, and the whole presents still owed to its last
  // change.
  int shownWidth_ = -1, shownHeight_ = -1;
  int wholePresentsOwed_ = 0;
};

}  // namespace

Result CreateGlSwapChain(Device& device, const SwapChainDesc& desc,
                         std::shared_ptr<SwapChain>* out) {
  auto chain = std::make_shared<GlSwapChain>(device, desc);
  Result r = chain->createBuffer();
  if (Failed(r)) return r;
  *out = chain;
  return Result::Ok;
}

}  // namespace qil::os::gpu::detail
