// What the immediate context's draw steps last applied to the process's GL context, so that a
// step whose piece of state is unchanged since the last draw makes no GL call. A piece that is
// unknown (empty, or kUnknown) is applied in full by the next draw. Code that changes GL state
// outside the steps forgets the pieces it touches; deleting a GL object forgets every piece
// that names it, since GL may hand the name out again. Internal to engine/os/gpu; GL thread.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <optional>

namespace qil::os::gpu::detail {

struct GlAppliedState {
  static constexpr GLuint kUnknown = 0xFFFFFFFF;
  static constexpr uint32_t kUniformBindings = 28;  // 14 VS blocks, then 14 PS blocks
  static constexpr uint32_t kTextureUnits = 16;     // 8 PS units, then 8 VS units
  static constexpr uint32_t kColorTargets = 8;
  static constexpr uint32_t kAttributes = 16;  // locations tracked; higher ones apply every draw

  struct ViewportGl {
    GLint x, y;
    GLsizei width, height;
    double minDepth, maxDepth;
    bool operator==(const ViewportGl&) const = default;
  };
  struct RasterizerGl {
    GLenum polygonMode;
    bool cull;
    GLenum cullFace;
    GLenum frontFace;
    bool polygonOffset;
    float offsetFactor, offsetUnits;  // set only with polygonOffset
    bool depthClamp;
    bool lineSmooth;
    bool operator==(const RasterizerGl&) const = default;
  };
  struct ScissorGl {
    bool enabled;
    GLint x, y;  // the box is set only when enabled
    GLsizei width, height;
    bool operator==(const ScissorGl&) const = default;
  };
  struct BlendGl {
    bool alphaToCoverage;
    std::array<float, 4> color;
    bool sampleMaskEnabled;
    GLbitfield sampleMask;  // set only when enabled
    bool operator==(const BlendGl&) const = default;
  };
  struct ColorTargetGl {
    bool blend;
    GLenum src, dst, srcAlpha, dstAlpha, op, opAlpha;  // set only with blend
    uint32_t writeMask;                                // RGBA bits
    bool operator==(const ColorTargetGl&) const = default;
  };
  struct DepthGl {
    bool test;
    GLenum func;  // set only with test
    bool write;
    bool operator==(const DepthGl&) const = default;
  };
  struct StencilFaceGl {
    GLenum func;
    GLint ref;
    GLuint readMask;
    GLenum fail, depthFail, pass;
    bool operator==(const StencilFaceGl&) const = default;
  };
  struct StencilGl {
    bool test;
    StencilFaceGl front, back;  // set only with test, as is the write mask
    GLuint writeMask;
    bool operator==(const StencilGl&) const = default;
  };
  struct TextureUnitGl {
    GLuint texture2D = kUnknown, texture2DMS = kUnknown, sampler = kUnknown;
  };
  struct AttributeGl {
    GLuint buffer;
    GLint components;
    GLenum type;
    bool normalized, integer;
    GLsizei stride;
    uintptr_t offset;
    GLuint divisor;
    bool operator==(const AttributeGl&) const = default;
  };

  GLuint framebuffer = kUnknown;  // GL_FRAMEBUFFER, both read and draw
  GLuint program = kUnknown;
  std::optional<ViewportGl> viewport;
  std::optional<RasterizerGl> rasterizer;
  std::optional<ScissorGl> scissor;
  std::optional<BlendGl> blend;
  std::optional<ColorTargetGl> colorTargets[kColorTargets];
  std::optional<DepthGl> depth;
  std::optional<StencilGl> stencil;
  std::array<GLuint, kUniformBindings> uniformBuffers;
  GLuint activeUnit = kUnknown;
  TextureUnitGl units[kTextureUnits];
  GLuint arrayBuffer = kUnknown;
  GLuint vertexArray = kUnknown;
  // State of the bound vertex array: attribute pointers and divisors (empty: unknown), the
  // locations known to be enabled and known to be disabled, and the element buffer.
  std::optional<AttributeGl> attributes[kAttributes];
  uint32_t enabledAttributes = 0, disabledAttributes = 0;
  GLuint elementBuffer = kUnknown;

  GlAppliedState() { uniformBuffers.fill(kUnknown); }

  void forgetAll() { *this = GlAppliedState(); }
  // The vertex array's own state, when another one is bound or it is deleted.
  void forgetVertexArrayState() {
    for (auto& a : attributes) a.reset();
    enabledAttributes = disabledAttributes = 0;
    elementBuffer = kUnknown;
  }
  // The binding of the active unit's GL_TEXTURE_2D, changed by uploads and readbacks.
  void forgetActiveUnitTexture() {
    if (activeUnit < kTextureUnits) {
      units[activeUnit].texture2D = kUnknown;
    } else {
      for (auto& u : units) u.texture2D = kUnknown;
    }
  }
  // Anything a blit or clear changes: the framebuffers, the scissor test, the colour mask of
  // target 0, the depth and stencil write masks.
  void forgetBlitState() {
    framebuffer = kUnknown;
    scissor.reset();
    colorTargets[0].reset();
    depth.reset();
    stencil.reset();
  }

  void forgetTexture(GLuint name) {
    for (auto& u : units) {
      if (u.texture2D == name) u.texture2D = kUnknown;
      if (u.texture2DMS == name) u.texture2DMS = kUnknown;
    }
  }
  void forgetSampler(GLuint name) {
    for (auto& u : units) {
      if (u.sampler == name) u.sampler = kUnknown;
    }
  }
  void forgetBuffer(GLuint name) {
    for (GLuint& b : uniformBuffers) {
      if (b == name) b = kUnknown;
    }
    if (arrayBuffer == name) arrayBuffer = kUnknown;
    if (elementBuffer == name) elementBuffer = kUnknown;
    for (auto& a : attributes) {
      if (a && a->buffer == name) a.reset();
    }
  }
  void forgetFramebuffer(GLuint name) {
    if (framebuffer == name) framebuffer = kUnknown;
  }
  void forgetProgram(GLuint name) {
    if (program == name) program = kUnknown;
  }
  void forgetVertexArray(GLuint name) {
    if (vertexArray == name) {
      vertexArray = kUnknown;
      forgetVertexArrayState();
    }
  }
};

}  // namespace qil::os::gpu::detail
