// The 3D renderers' frame recording: render-state changes, cameras, mesh binds and draws,
// textures, shader choices and constant uploads become 16-byte records replayed once at the
// end of the frame; the world matrix and colour of every drawn instance go into the
// InstanceBatcher, uploaded batch by batch during replay. Each renderer numbers the kinds
// itself (CommandKinds3D). Recording never touches the GPU. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "graphics/RenderStates.hpp"
#include "graphics/Shader.hpp"
#include "graphics/ShaderData.hpp"
#include "graphics/Texture.hpp"
#include "graphics3d/Mesh.hpp"
#include "graphics3d/RenderMath.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/Array.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

struct RenderCommand3D {
  // w0..w3; 64-bit state keys in w0..w1, a Rect as four int32, the stencil value in byte 0.
  std::array<uint32_t, 4> payload{};
  uint32_t kind = 0;
};

// The kind numbers of one renderer's shared records, and its selection values.
struct CommandKinds3D {
  uint32_t listStart, nextInstanceBatch, camera, meshBind, meshDraw, blend, rasterizer,
      depthStencil, stencil, scissor, vsSampler, psSampler, vsTexture, psTexture, vsSelection,
      psSelection, customVS, customPS, constant;
  int32_t vsNone, vsCustom, psNone, psCustom;
};

// The deferred renderer's kinds 0..18; shader choices VS 0 G-buffer, PS 0 untextured and
// 1 textured G-buffer.
inline constexpr CommandKinds3D kDeferredCommandKinds{0,  1,  2,  3,  4,  5,  6,  7, 8, 9, 10, 11,
                                                      12, 13, 14, 15, 16, 17, 18, 2, 1, 3, 2};
// The forward renderer's shared kinds (its own: 2 line batch, 4 ambient, 5 light, 6 fog,
// 7 input layout, 10 line draw, 25 viewport); choices VS 0 lit, 1 unlit, 2 line and PS 0
// untextured, 1 textured, 2 line.
inline constexpr CommandKinds3D kForwardCommandKinds{0,  1,  3,  8,  9,  11, 12, 13, 14, 15, 16, 17,
                                                     18, 19, 20, 21, 22, 23, 24, 4,  3,  4,  3};

class CommandList3D {
 public:
  static constexpr uint32_t kStageCount = 2;  // 0 vertex shader, 1 pixel shader
  static constexpr uint32_t kSlotCount = 8;
  static constexpr uint32_t kMaxConstantCount = 4096;
  static constexpr SamplerState kDefaultSampler = 0x10550111;  // anisotropic 16, wrap

  CommandList3D(const CommandKinds3D& kinds, BlendState blend);
  virtual ~CommandList3D() = default;

  void setBlendState(BlendState state);
  void setRasterizerState(RasterizerState state);
  void setDepthStencilState(DepthStencilState state);
  void setStencilValue(uint8_t value);
  void setScissorRect(const Rect& rect);
  // Stages 0 and 1, slots 0..7; anything else is ignored.
  void setSamplerState(uint32_t stage, uint32_t slot, SamplerState state);
  void setTexture(uint32_t stage, uint32_t slot, const Texture& texture);
  void setCamera(const Camera& camera);
  void bindMesh(const Mesh& mesh);
  // Consecutive draws of the same index range with nothing recorded in between merge into
  // one instanced draw.
  void addDraw(uint32_t firstIndex, uint32_t indexCount, int32_t vsChoice, int32_t psChoice);
  // The selection records of a draw (none while a custom shader of the stage is active);
  // true when one was recorded.
  bool select(int32_t vsChoice, int32_t psChoice);
  // False (nothing recorded) while a custom shader of that stage is already active.
  bool setCustomVS(const VertexShader& shader);
  void resetCustomVS();
  bool setCustomPS(const PixelShader& shader);
  void resetCustomPS();
  // `data` 16-byte aligned and count ≤ 4096, else nothing is recorded.
  void setConstant(uint32_t stage, uint32_t slot, const ConstantBufferBase& buffer,
                   const Float4* data, uint32_t count);
  // Starts the next frame's list with the carried-over states (see the .cpp); a list that has
  // recorded nothing since its last reset stays as it is.
  void reset();

  // Appends a record of the renderer's own kinds.
  void append(uint32_t kind, std::array<uint32_t, 4> payload = {});
  const Array<RenderCommand3D>& commands() const { return commands_; }
  const Array<Camera>& cameras() const { return cameras_; }
  const Array<Float4>& constantData() const { return constantData_; }
  Array<ConstantBufferBase>& constantBuffers() { return constantBuffers_; }
  const CommandKinds3D& kinds() const { return kinds_; }

  BlendState getBlendState() const { return blend_; }
  RasterizerState getRasterizerState() const { return rasterizer_; }
  DepthStencilState getDepthStencilState() const { return depthStencil_; }
  uint8_t getStencilValue() const { return stencil_; }
  const Rect& getScissorRect() const { return scissor_; }
  // Stage 0 the vertex-shader samplers, any other value the pixel-shader ones.
  const std::array<SamplerState, kSlotCount>& getSamplerStates(uint32_t stage) const;
  // The last camera recorded, or the default camera.
  Camera getCamera() const;

 protected:
  // Reset step 3 (records between the camera and the states) and the records before the
  // final next-instance-batch record; nothing for the deferred renderer.
  virtual void resetSceneRecords() {}
  virtual void resetTailRecords() {}
  // The reset's records, whatever the list holds; endReset() then marks the list as just reset
  // (a list with records of its own after the reset's calls it once they are in).
  void recordReset();
  void endReset() { resetSize_ = commands_.size(); }
  // Nothing recorded since the last reset. (A draw that extends the record before it instead of
  // adding one needs a draw there, and a reset ends with none.)
  bool untouchedSinceReset() const { return resetSize_ != 0 && commands_.size() == resetSize_; }
  // A recorded line draw breaks the current mesh binding.
  void forgetMesh() { currentMeshId_ = 0xFFFFFFFFu; }
  // The last record (a list always holds its start record after a reset), or null.
  RenderCommand3D* lastRecord() { return commands_.empty() ? nullptr : &commands_.back(); }

 private:
  static std::array<uint32_t, 4> Key(uint64_t value) {
    return {uint32_t(value), uint32_t(value >> 32), 0, 0};
  }

  CommandKinds3D kinds_;
  Array<RenderCommand3D> commands_;
  Array<Camera> cameras_;
  BlendState blend_;
  RasterizerState rasterizer_ = 0x0F;
  DepthStencilState depthStencil_;
  uint8_t stencil_ = 0;
  Rect scissor_;
  std::array<std::array<SamplerState, kSlotCount>, kStageCount> samplers_;
  std::array<std::array<uint32_t, kSlotCount>, kStageCount> textureIds_{};
  Array<Texture> keptTextures_;
  int32_t vsSelection_, psSelection_;
  VertexShader customVS_;
  PixelShader customPS_;
  uint32_t currentMeshId_ = 0;
  Array<Mesh> keptMeshes_;
  Array<Float4> constantData_;
  Array<ConstantBufferBase> constantBuffers_;
  // The records the last reset left; 0 before the first.
  size_t resetSize_ = 0;
};

// The per-instance data of one frame: CPU arrays (none until the first instance, then 4096,
// doubled as needed, at most 4,194,304 instances a frame) uploaded into GPU buffers of 65,536
// instances, batch by batch, appending behind the previous batch and wrapping with a discarding
// map; the write position carries over to the next frame.
class InstanceBatcher {
 public:
  static constexpr uint32_t kBatchCapacity = 65536;
  static constexpr uint32_t kFrameLimit = 4194304;
  static constexpr uint32_t kFirstCapacity = 4096;

  InstanceBatcher();

  bool init(os::gpu::Device& device);
  struct Slots {
    Mat4x4* matrices = nullptr;
    Float4* colors = nullptr;
    explicit operator bool() const { return matrices != nullptr; }
  };
  // Room for n instances (n ≤ 65,536, the frame total ≤ 4,194,304), starting a new batch
  // (and recording it in `list`) when the current one would overflow; empty slots on failure.
  Slots add(uint32_t n, CommandList3D& list);
  // Vertex-buffer slots 1 (matrices, stride 64) and 2 (colours, stride 16).
  void bind(os::gpu::Context& context);
  // Uploads the next batch; returns its first instance in the GPU buffers. A batch whose map
  // fails is skipped (its draws read stale instances) and later batches stay in step.
  uint32_t uploadNextBatch(os::gpu::Context& context);
  void clear();
  bool isEmpty() const { return total_ == 0; }

  uint32_t total() const { return total_; }
  const Array<uint32_t>& batchStarts() const { return batchStarts_; }
  uint32_t gpuOffset() const { return gpuOffset_; }
  size_t capacity() const { return matrices_.size(); }
  const std::shared_ptr<os::gpu::Buffer>& matrixBuffer() const { return matrixBuffer_; }

 private:
  std::shared_ptr<os::gpu::Buffer> matrixBuffer_;
  std::shared_ptr<os::gpu::Buffer> colorBuffer_;
  Array<Mat4x4> matrices_;
  Array<Float4> colors_;
  uint32_t gpuOffset_ = 0;
  uint32_t total_ = 0;
  uint32_t batchCount_ = 0;
  uint32_t readIndex_ = 0;
  Array<uint32_t> batchStarts_{0};
};

}  // namespace qil
