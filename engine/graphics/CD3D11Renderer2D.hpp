// The 2D renderer component (slot Renderer2D): records shapes into the sprite batcher and
// the command list during the frame and replays them once per frame into the 2D target.
// Constructed with the engine, initialised by the graphics component on the window thread;
// used on the main thread. Recording needs no GPU, so the shape operations work (and can be
// tested) before init.
#pragma once

#include <memory>

#include "graphics/CommandList2D.hpp"
#include "graphics/IQuillonRenderer2D.hpp"
#include "graphics/Renderer2DReplay.hpp"
#include "graphics/SpriteBatcher.hpp"
#include "graphics/Tessellation.hpp"

namespace qil {

class CD3D11Renderer2D : public IQuillonRenderer2D {
 public:
  CD3D11Renderer2D();
  ~CD3D11Renderer2D() override;

  bool init() override;
  // The start-up after the device, the layouts and the textures exist: creates the GPU
  // buffers and records the first frame's state. `init` calls it with the engine's device.
  bool start(std::unique_ptr<IRenderer2DDevice> device, os::gpu::Device& gpu, const Texture& circle,
             const Texture& boxShadow);

  bool isEmpty() override { return false; }
  void flush() override;
  void discard() override;
  bool isUnchanged() override;
  bool changedArea(Rect* area) override;
  void flushWithin(const Rect& area) override;
  bool needsTarget2D() override;

  void setTransform(const Mat3x2& transform) override {
    interrupt();
    commands_.setTransform(transform);
  }
  Mat3x2 getTransform() override { return commands_.transform(); }
  void setZ(uint16_t z) override {
    interrupt();
    commands_.setZ(z);
  }
  uint16_t getZ() override { return commands_.z(); }
  float getMaxScaling() override { return commands_.maxScaling(); }
  void setBlendState(BlendState s) override {
    interrupt();
    commands_.setBlendState(s);
  }
  BlendState getBlendState() override { return commands_.blendState(); }
  void setRasterizerState(RasterizerState s) override {
    interrupt();
    commands_.setRasterizerState(s);
  }
  RasterizerState getRasterizerState() override { return commands_.rasterizerState(); }
  void setDepthStencilState(DepthStencilState s) override {
    interrupt();
    commands_.setDepthStencilState(s);
  }
  DepthStencilState getDepthStencilState() override { return commands_.depthStencilState(); }
  void setStencilValue(uint8_t v) override {
    interrupt();
    commands_.setStencilValue(v);
  }
  uint8_t getStencilValue() override { return commands_.stencilValue(); }
  void setSamplerState(ShaderStage stage, uint32_t slot, SamplerState state) override {
    interrupt();
    commands_.setSamplerState(stage, slot, state);
  }
  std::array<SamplerState, 8> getSamplerStates(ShaderStage stage) override {
    return commands_.samplers(stage);
  }
  void setScissorRect(const Rect& rect) override {
    interrupt();
    commands_.setScissorRect(rect);
  }
  Rect getScissorRect() override { return commands_.scissorRect(); }
  void setTexture(ShaderStage stage, uint32_t slot, const Texture& texture) override {
    interrupt();
    commands_.setTexture(stage, slot, texture);
  }
  void setRenderTarget(const RenderTexture& target) override {
    interrupt();
    commands_.setRenderTarget(target);
  }
  RenderTexture getRenderTarget() override { return commands_.renderTarget(); }
  bool setCustomVS(const VertexShader& shader) override;
  void resetCustomVS() override {
    interrupt();
    commands_.resetCustomVS();
  }
  bool addShaderQuadsTextured(uint32_t quads, const Texture& texture) override;
  bool addShaderQuads(uint32_t quads) override;
  bool setCustomPS(const PixelShader& shader) override;
  void resetCustomPS() override {
    interrupt();
    commands_.resetCustomPS();
  }
  void setConstant(ShaderStage stage, uint32_t slot, const ConstantBufferBase& buffer,
                   const void* data, uint32_t count) override;

  void addTriangleColors(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Color& c0,
                         const Color& c1, const Color& c2) override;
  void addTriangle(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Color& color) override;
  void addLine(const Float2& begin, const Float2& end, float thickness, const Color& beginColor,
               const Color& endColor) override;
  void addRectColors(const Float4& rect, const std::array<Color, 4>& colors) override;
  void addRect(const Float4& rect, const Color& color) override;
  void addRectFrame(const Float4& rect, float thickness, const Color& color) override;
  void addCircle(const Float2& center, float r, int32_t quality, const Color& color) override;
  void addCircleFrame(const Float2& center, float innerR, float thickness,
                      const Color& color) override;
  void addCirclePie(const Float2& center, float r, float startAngle, float angle,
                    const Color& color) override;
  void addCircleArc(const Float2& center, float innerR, float startAngle, float angle,
                    float thickness, const Color& color) override;
  void addEllipse(const Float2& center, float a, float b, const Color& color) override;
  void addEllipseFrame(const Float2& center, float innerA, float innerB, float thickness,
                       const Color& color) override;
  void addQuadColors(const std::array<Float2, 4>& corners,
                     const std::array<Color, 4>& colors) override;
  void addQuad(const std::array<Float2, 4>& corners, const Color& color) override;
  void addLineString(const Vec2* points, uint32_t count, const Optional<Float2>& offset,
                     float thickness, const Color& color, bool closed) override;
  void addPolygonIndirect(const Array<const Vec2*>& vertices, const Optional<Float2>& offset,
                          const Array<uint32_t>& indices, const Color* colors,
                          uint32_t colorCount) override;
  void addPolygon(const Array<Vec2>& vertices, const Optional<Float2>& offset,
                  const Array<uint32_t>& indices, const Color* colors,
                  uint32_t colorCount) override;
  void addTexturedQuad(const Texture& texture, const std::array<Float2, 4>& corners,
                       const Float4& uv, const Color& color) override;
  void addTexturedRect(const Texture& texture, const Float4& rect, const Float4& uv,
                       const Color& color) override;
  void addTexturedSubMesh(const Optional<Texture>& texture, const Mesh2D& mesh, uint32_t firstIndex,
                          uint32_t indexCount, const Optional<Float2>& offset,
                          const Optional<Color>& color) override;
  void addTexturedMesh(const Optional<Texture>& texture, const Mesh2D& mesh,
                       const Optional<Float2>& offset, const Optional<Color>& color) override;

  Texture getCircleTexture() override { return circleTexture_; }
  Texture getBoxShadowTexture() override { return boxShadowTexture_; }

  void beginDrawList(DrawList2D& list) override;
  bool endDrawList() override;
  bool addDrawList(const DrawList2D& list) override;

  // Shapes wholly outside the target (and the scissor rectangle while the scissor test is
  // on) are dropped before they are tessellated; on by default.
  void setCulling(bool on) { culling_ = on; }

  const CommandList2D& commandList() const { return commands_; }
  const SpriteBatcher& batcher() const { return batcher_; }
  const tessellation::LineStringCache& lineStrings() const { return lineStrings_; }
  // Indexed draws of the last flush.
  int32_t lastDrawCount() const { return lastDrawCount_; }

 protected:
  // The texture's format code (65: alpha only); asks the texture component.
  virtual uint32_t textureFormat(const Texture& texture) const;

 private:
  // The pixel-shader selection of a texture by its format.
  int32_t textureSelection(const Texture& texture) const;
  void startFrame();
  // n (inner, outer) point pairs around the ellipse of semi-axes a, b, joined into a ring.
  void addFrameRing(const Float2& center, float a, float b, float thickness, uint32_t n,
                    const Color& color);
  // The shape written into `r` becomes a draw of all its indices, with `texture` on pixel slot
  // 0 when given, and a shape of the draw list being recorded.
  void commit(const SpriteBatcher::Reservation& r, int32_t ps, const Texture* texture = nullptr);
  // The shape into the draw list being recorded.
  void recordShape(const SpriteBatcher::Reservation& r, int32_t ps, const Texture* texture);
  // The shape `vertices` (`n`) and `indices` (`m`, counting from `first`) drawn again.
  void replayShape(const Vertex2D* vertices, uint32_t n, const uint32_t* indices, uint32_t m,
                   uint32_t first, int32_t ps, const Texture* texture);
  // What the draw list being recorded, if any, cannot hold was drawn or set.
  void interrupt() {
    if (recording_) recording_->interrupted_ = true;
  }
  DrawList2D::Context drawContext() const;

  // A copy of the last replayed frame, for isUnchanged.
  struct ReplayedFrame {
    bool valid = false;
    Array<Command2D> commands;
    Array<Vertex2D> vertices;
    Array<uint32_t> indices;
    Array<Float4> constants;
    Array<uint32_t> batchStarts;  // each batch's first vertex and first index, in pairs
  };
  void rememberFrame();
  // The same commands, indices, constants and batches as the last replayed frame, with as many
  // vertices and no custom vertex shader: only vertices can differ.
  bool onlyVerticesDiffer() const;
  // changedArea for a frame whose draws differ from the last one's in more than vertices
  // (a shape inserted, dropped or moved to another place in the list).
  bool shiftedArea(Rect* area) const;
  void replay(const DrawParts* parts);
  // True when the box {left, top, right, bottom} in the shape's coordinates, through the
  // current transform, misses every pixel the next draw can reach. NaN never misses.
  bool outside(float left, float top, float right, float bottom) const;
  bool outsideAround(const Float2& center, float rx, float ry) const {
    return outside(center.x - rx, center.y - ry, center.x + rx, center.y + ry);
  }

  SpriteBatcher batcher_;
  CommandList2D commands_;
  ReplayedFrame replayed_;
  tessellation::LineStringCache lineStrings_;
  // flushWithin's parts of the draws, and changedArea's flags of the vertices that changed,
  // kept for their room.
  DrawParts drawParts_;
  Array<uint8_t> changedVertices_;
  std::unique_ptr<IRenderer2DDevice> device_;
  Texture circleTexture_;
  Texture boxShadowTexture_;
  int32_t lastDrawCount_ = 0;
  bool culling_ = true;
  // The draw list between beginDrawList and endDrawList.
  DrawList2D* recording_ = nullptr;
};

}  // namespace qil
