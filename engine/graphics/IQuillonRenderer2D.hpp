// The 2D renderer's interface (slot Renderer2D): every 2D drawing of the process is recorded
// here as vertices, indices and state commands, and replayed once per frame by `flush` into
// the 2D render target. init runs on the window thread during the graphics component's
// start-up; everything else on the main thread. Textures and shaders handed in are kept
// alive by the renderer until the frame they were recorded in has been replayed.
#pragma once

#include <array>
#include <cstdint>

#include "base/Component.hpp"
#include "graphics/DrawList2D.hpp"
#include "graphics/IQuillonShader.hpp"
#include "graphics/RenderStates.hpp"
#include "graphics/Renderer2DTypes.hpp"
#include "graphics/Texture.hpp"
#include "text/Array.hpp"
#include "text/Optional.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class VertexShader;
class PixelShader;
class ConstantBufferBase;

class IQuillonRenderer2D : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Renderer2D;

  virtual bool init() = 0;
  // Always false: the 2D pass is flushed every frame.
  virtual bool isEmpty() = 0;
  // Replays the frame into the 2D target and starts the next one.
  virtual void flush() = 0;
  // Drops the frame without drawing it.
  virtual void discard() = 0;
  // True when the frame recorded so far equals the last frame `flush` replayed, command for
  // command, vertex for vertex and constant for constant, and draws into no render texture
  // of its own: replaying it would draw the same pixels into the 2D target again.
  virtual bool isUnchanged() { return false; }
  // The pixels of the default target where the frame recorded so far can differ from the last
  // frame `flush` replayed (empty when none can), found from the triangles whose vertices
  // changed; false when that cannot be told (other commands, indices or constants, a custom
  // vertex shader, a render texture of its own): then anything can change.
  virtual bool changedArea(Rect* area) {
    (void)area;
    return false;
  }
  // As flush, leaving out the draws that reach no pixel of `area` (the caller limits the
  // context's draws to it).
  virtual void flushWithin(const Rect& area) {
    (void)area;
    flush();
  }
  // The frame recorded so far must be drawn into the 2D target to give its pixels: a blend
  // state reads the target's alpha for its colours, or it draws into a render texture.
  virtual bool needsTarget2D() { return true; }

  virtual void setTransform(const Mat3x2& transform) = 0;
  virtual Mat3x2 getTransform() = 0;
  virtual void setZ(uint16_t z) = 0;
  virtual uint16_t getZ() = 0;
  // |T(1, 1) - T(0, 0)| / sqrt(2) of the current transform.
  virtual float getMaxScaling() = 0;
  virtual void setBlendState(BlendState state) = 0;
  virtual BlendState getBlendState() = 0;
  virtual void setRasterizerState(RasterizerState state) = 0;
  virtual RasterizerState getRasterizerState() = 0;
  virtual void setDepthStencilState(DepthStencilState state) = 0;
  virtual DepthStencilState getDepthStencilState() = 0;
  virtual void setStencilValue(uint8_t value) = 0;
  virtual uint8_t getStencilValue() = 0;
  // Slots 0..7; other slots and stages are ignored.
  virtual void setSamplerState(ShaderStage stage, uint32_t slot, SamplerState state) = 0;
  virtual std::array<SamplerState, 8> getSamplerStates(ShaderStage stage) = 0;
  virtual void setScissorRect(const Rect& rect) = 0;
  virtual Rect getScissorRect() = 0;
  virtual void setTexture(ShaderStage stage, uint32_t slot, const Texture& texture) = 0;
  virtual void setRenderTarget(const RenderTexture& target) = 0;
  virtual RenderTexture getRenderTarget() = 0;
  // False while a custom vertex shader is current.
  virtual bool setCustomVS(const VertexShader& shader) = 0;
  virtual void resetCustomVS() = 0;
  // n quads (6n indices) whose corners the custom vertex shader builds from the vertex id;
  // false for more than 10000 quads or without a custom vertex shader.
  virtual bool addShaderQuadsTextured(uint32_t quads, const Texture& texture) = 0;
  virtual bool addShaderQuads(uint32_t quads) = 0;
  // False while a custom pixel shader is current.
  virtual bool setCustomPS(const PixelShader& shader) = 0;
  virtual void resetCustomPS() = 0;
  // `data` must be 16-byte aligned and count at most 4096 float4 values, else nothing happens.
  virtual void setConstant(ShaderStage stage, uint32_t slot, const ConstantBufferBase& buffer,
                           const void* data, uint32_t count) = 0;

  // Shapes. Rectangles are {left, top, right, bottom}; corner colours run top-left,
  // top-right, bottom-right, bottom-left; angles of pies and arcs are radians clockwise from
  // straight up. A shape that does not fit the frame is dropped.
  virtual void addTriangleColors(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Color& c0,
                                 const Color& c1, const Color& c2) = 0;
  virtual void addTriangle(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Color& color) = 0;
  virtual void addLine(const Float2& begin, const Float2& end, float thickness,
                       const Color& beginColor, const Color& endColor) = 0;
  virtual void addRectColors(const Float4& rect, const std::array<Color, 4>& colors) = 0;
  virtual void addRect(const Float4& rect, const Color& color) = 0;
  // A band of `thickness` outside the rectangle.
  virtual void addRectFrame(const Float4& rect, float thickness, const Color& color) = 0;
  // quality 0: textured up to a scaled radius of 64; 1: always triangles; 2: always textured.
  virtual void addCircle(const Float2& center, float r, int32_t quality, const Color& color) = 0;
  virtual void addCircleFrame(const Float2& center, float innerR, float thickness,
                              const Color& color) = 0;
  virtual void addCirclePie(const Float2& center, float r, float startAngle, float angle,
                            const Color& color) = 0;
  virtual void addCircleArc(const Float2& center, float innerR, float startAngle, float angle,
                            float thickness, const Color& color) = 0;
  virtual void addEllipse(const Float2& center, float a, float b, const Color& color) = 0;
  virtual void addEllipseFrame(const Float2& center, float innerA, float innerB, float thickness,
                               const Color& color) = 0;
  virtual void addQuadColors(const std::array<Float2, 4>& corners,
                             const std::array<Color, 4>& colors) = 0;
  virtual void addQuad(const std::array<Float2, 4>& corners, const Color& color) = 0;
  virtual void addLineString(const Vec2* points, uint32_t count, const Optional<Float2>& offset,
                             float thickness, const Color& color, bool closed) = 0;
  // Vertices read through pointers (polygons with holes); colourCount 1 gives every vertex
  // colour 0, otherwise vertex k takes colour k.
  virtual void addPolygonIndirect(const Array<const Vec2*>& vertices,
                                  const Optional<Float2>& offset, const Array<uint32_t>& indices,
                                  const Color* colors, uint32_t colorCount) = 0;
  virtual void addPolygon(const Array<Vec2>& vertices, const Optional<Float2>& offset,
                          const Array<uint32_t>& indices, const Color* colors,
                          uint32_t colorCount) = 0;
  // uv is {u0, v0, u1, v1}.
  virtual void addTexturedQuad(const Texture& texture, const std::array<Float2, 4>& corners,
                               const Float4& uv, const Color& color) = 0;
  virtual void addTexturedRect(const Texture& texture, const Float4& rect, const Float4& uv,
                               const Color& color) = 0;
  virtual void addTexturedSubMesh(const Optional<Texture>& texture, const Mesh2D& mesh,
                                  uint32_t firstIndex, uint32_t indexCount,
                                  const Optional<Float2>& offset, const Optional<Color>& color) = 0;
  virtual void addTexturedMesh(const Optional<Texture>& texture, const Mesh2D& mesh,
                               const Optional<Float2>& offset, const Optional<Color>& color) = 0;

  virtual Texture getCircleTexture() = 0;
  virtual Texture getBoxShadowTexture() = 0;

  // Draw lists: the shapes added from beginDrawList to endDrawList are drawn and also kept in
  // the list; endDrawList is true when the list holds them all, nothing else having been set
  // or drawn meanwhile. addDrawList draws a complete list again as drawing its shapes now
  // would, and is false, drawing nothing, for a list that is not complete or that was recorded
  // under another transform, target, target size, scissor or culling. The defaults keep
  // nothing.
  virtual void beginDrawList(DrawList2D& list) { list.clear(); }
  virtual bool endDrawList() { return false; }
  virtual bool addDrawList(const DrawList2D& list) {
    (void)list;
    return false;
  }
};

}  // namespace qil
