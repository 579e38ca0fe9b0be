// Texels between GL textures and memory: uploads of a box of one level, readback of a level
// (multisampled textures resolved through a temporary one first), GPU-to-GPU copies and clears.
#include <algorithm>

#include "os/gpu/GlBackend.hpp"

namespace qil::os::gpu::detail {

namespace {

// A clear covers the whole level, or `clip`.
void ClipClear(const ScissorRect* clip) {
  // glClearBuffer obeys the scissor test, so a test left on by earlier drawing would shrink a
  // whole-level clear; hence the explicit disable when `clip` is null. A negative size is a GL
  // error, so a reversed rectangle such as left 30, right 10 becomes width 0 and clears nothing.
  if (clip) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(clip->left, clip->top, std::max(0, clip->right - clip->left),
              std::max(0, clip->bottom - clip->top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

}  // namespace

// Clears through a framebuffer holding just this one mip level. The write mask is opened because
// glClearBufferfv honours it, and the applied-state record is told to forget, since the scissor
// and mask are set here directly rather than through it.
void ClearColorNow(const GlTexture* texture, uint32_t mip, const float rgba[4],
                   const ScissorRect* clip) {
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(&texture, &mip, 1, nullptr));
  ClipClear(clip);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  Shared().applied.forgetBlitState();
  glClearBufferfv(GL_COLOR, 0, rgba);
}

// Both write masks are opened first, as a clear skips whatever depth or stencil bits are masked
// off.
void ClearDepthStencilNow(const GlTexture* texture, bool depth, float depthValue, bool stencil,
                          uint8_t stencilValue, const ScissorRect* clip) {
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer(nullptr, nullptr, 0, texture));
  ClipClear(clip);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  Shared().applied.forgetBlitState();
  // A format without stencil drops the stencil request, so asking for stencil alone on such a
  // texture clears nothing.
  stencil = stencil && GetFormatInfo(texture->desc().format)->stencil;
  if (depth && stencil) {
    glClearBufferfi(GL_DEPTH_STENCIL, 0, depthValue, stencilValue);
  } else if (depth) {
    glClearBufferfv(GL_DEPTH, 0, &depthValue);
  } else if (stencil) {
    // glClearBufferiv reads a GLint through the pointer, so the 8-bit value is widened into one
    // first.
    const GLint value = stencilValue;
    glClearBufferiv(GL_STENCIL, 0, &value);
  }
}

// Fills `dst` with the whole level, rows `pitch` bytes apart, so `dst` needs room for the level's
// full height at that pitch.
void ReadLevel(const GlTexture* texture, uint32_t level, uint8_t* dst, uint32_t pitch) {
  Materialize(texture);
  const Texture2DDesc& d = texture->desc();
  const FormatInfo* info = GetFormatInfo(d.format);
  uint32_t w = MipSize(d.width, level), h = MipSize(d.height, level);
  GlAppliedState& applied = Shared().applied;
  applied.forgetActiveUnitTexture();
  // GL counts the row length in pixels, not bytes: a pitch of 1024 with 4-byte texels gives 256.
  // The pitch must therefore be a multiple of the texel size.
  glPixelStorei(GL_PACK_ROW_LENGTH, pitch / info->bytesPerPixel);
  if (d.sampleDesc.count > 1) {
    // Resolve into a one-sample texture first.
    GLuint temp = 0;
    glGenTextures(1, &temp);
    glBindTexture(GL_TEXTURE_2D, temp);
    glTexImage2D(GL_TEXTURE_2D, 0, info->glInternal, w, h, 0, info->glFormat, info->glType,
                 nullptr);
    // The texture has level 0 alone; capping the level range there makes it complete without a mip
    // chain.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    GLuint fbos[2];
    glGenFramebuffers(2, fbos);
    // The attachment point has to suit the format, and a combined depth-stencil format uses the
    // combined point so that one blit resolves both.
    GLenum point = info->depth ? (info->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                               : GL_COLOR_ATTACHMENT0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbos[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, point, GL_TEXTURE_2D_MULTISAMPLE, texture->name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbos[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, point, GL_TEXTURE_2D, temp, 0);
    // Blits are subject to sRGB conversion and to the scissor test; with both off, the full
    // rectangle is resolved on the stored values.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    applied.forgetBlitState();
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
  // Pack state belongs to the context, so it goes back to the default before another readback can
  // pick it up.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Writes a box of one level from memory whose rows are `pitch` bytes apart, starting at the
// box's own position in that memory when `srcAtBox` (a staging image of the same size).
void WriteLevel(const GlTexture* texture, uint32_t level, uint32_t x, uint32_t y, uint32_t w,
                uint32_t h, const uint8_t* src, uint32_t pitch, uint32_t skipX, uint32_t skipY) {
  const FormatInfo* info = GetFormatInfo(texture->desc().format);
  // Multisampled and depth textures are left untouched, and the caller gets no sign of it.
  if (texture->desc().sampleDesc.count > 1 || info->depth) return;
  Materialize(texture);
  Shared().applied.forgetActiveUnitTexture();
  glBindTexture(GL_TEXTURE_2D, texture->name);
  // Row length and skips are in texels and rows. With a pitch of 1024, 4-byte texels, skipX 3 and
  // skipY 2, reading starts at byte 2 * 1024 + 3 * 4 = 2060 of `src`. Zero skips mean `src`
  // already points at the box's first texel.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / info->bytesPerPixel);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipX);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, skipY);
  glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, info->glFormat, info->glType, src);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

// Copies w x h texels without scaling, by a direct image copy where GL 4.3 offers it and by a
// framebuffer blit otherwise. Both textures are materialized first because either path uses their
// GL objects.
void CopyTextureRegion(const GlTexture* dst, uint32_t dstLevel, uint32_t x, uint32_t y,
                       const GlTexture* src, uint32_t srcLevel, uint32_t sx, uint32_t sy,
                       uint32_t w, uint32_t h) {
  Materialize(src);
  Materialize(dst);
  if (Shared().version >= 43) {
    glCopyImageSubData(src->name, src->target(), srcLevel, sx, sy, 0, dst->name, dst->target(),
                       dstLevel, x, y, 0, w, h, 1);
    return;
  }
  const FormatInfo* info = GetFormatInfo(src->desc().format);
  // The source's format picks the planes for both sides, so source and destination must be of the
  // same kind. Depth and stencil blits also require GL_NEAREST.
  GLbitfield mask = info->depth ? GL_DEPTH_BUFFER_BIT | (info->stencil ? GL_STENCIL_BUFFER_BIT : 0)
                                : GL_COLOR_BUFFER_BIT;
  GLuint read = SingleFramebuffer(src, srcLevel);
  GLuint draw = SingleFramebuffer(dst, dstLevel);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  Shared().applied.forgetBlitState();
  {
    DrawLeakScope scope;
    // The blit takes corners rather than sizes: sx 8 with w 16 reads columns 8 up to 24.
    glBlitFramebuffer(sx, sy, sx + w, sy + h, x, y, x + w, y + h, mask, GL_NEAREST);
  }
  glEnable(GL_FRAMEBUFFER_SRGB);
}

}  // namespace qil::os::gpu::detail
