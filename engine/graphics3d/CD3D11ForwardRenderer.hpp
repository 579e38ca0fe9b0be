// The forward renderer over the graphics component's 3D scene target and depth, its state
// caches and shaders: the command list with the forward records, the line store and the
// replay. Main thread only.
#pragma once

#include <array>
#include <memory>

#include "graphics/InputLayout.hpp"
#include "graphics3d/IForwardRenderer.hpp"
#include "graphics3d/RecordedStates3D.hpp"

namespace qil {

// A light as the lit mesh shader reads it: the position of a point light or the direction
// (towards the light, as given) of a directional one, the bits of 1.0f for a point light and
// of 0.0f for a directional one, the colour as given and (k0, k1, k2, 0).
struct ShaderLight {
  Float3 position;
  uint32_t type = 0;
  Float4 diffuseColor;
  Float4 attenuation;
};
static_assert(sizeof(ShaderLight) == 48);

// Type none gives all zero; any type but none and directional is a point light.
ShaderLight ToShaderLight(const Light& light);

// The lit mesh shaders' vertex-stage block and the pixel-stage fog block, byte for byte.
struct ForwardVSConstants {
  Mat4x4 viewProjection;
  Float4 ambientColor;
  std::array<ShaderLight, 4> lights{};
};
static_assert(sizeof(ForwardVSConstants) == 272);
static_assert(offsetof(ForwardVSConstants, ambientColor) == 64);
static_assert(offsetof(ForwardVSConstants, lights) == 80);

struct ForwardPSConstants {
  Float3 cameraPosition;
  uint32_t fogType = 0;
  Float4 fogParam;
  Float4 fogColor;  // linear rgb, alpha as given
};
static_assert(sizeof(ForwardPSConstants) == 48);
static_assert(offsetof(ForwardPSConstants, fogType) == 12);
static_assert(offsetof(ForwardPSConstants, fogColor) == 32);

// The forward renderer's record kinds besides the shared ones.
namespace forward_kind {
inline constexpr uint32_t kNextLineBatch = 2, kAmbient = 4, kLight = 5, kFog = 6, kLayout = 7,
                          kLineDraw = 10, kViewport = 25;
}

// The forward command list: the shared records plus fog, ambient light, lights, input layout,
// viewport and line draws. Its reset also carries the fog, ambient light and the four light
// slots over and records the full-target viewport and the next line batch.
class ForwardCommandList3D : public CommandList3D {
 public:
  ForwardCommandList3D();

  // Starts the next list; the viewport becomes (0, 0, targetSize).
  void reset(Point targetSize);

  // Layout 1 meshes, 2 lines; recorded when it differs from the current one.
  void selectLayout(int32_t layout);
  // Adds 2 indices to the last record when it is a line draw and no selection was recorded,
  // else records a line draw of 2 indices; forgets the bound mesh.
  void addLineDraw();
  void setFog(const Fog& fog);
  Fog getFog() const;
  // Linear rgb and alpha; recorded on change.
  void setAmbient(const Float4& linear);
  const Float4& ambient() const { return ambient_; }
  void setLight(uint32_t slot, const ShaderLight& light);
  void setViewport(const Rect& viewport);
  const Rect& viewport() const { return viewport_; }

  const Array<Fog>& fogs() const { return fogs_; }
  const Array<ShaderLight>& shaderLights() const { return shaderLights_; }

 protected:
  void resetSceneRecords() override;
  void resetTailRecords() override;

 private:
  int32_t layoutSelection_ = 0;
  Array<Fog> fogs_;
  Array<ShaderLight> shaderLights_;
  std::array<ShaderLight, 4> lightSlots_{};
  Float4 ambient_;
  Rect viewport_{0, 0, 640, 480};
  Point targetSize_{640, 480};
};

struct LineVertex {
  float x = 0, y = 0, z = 0;
  Color color;
};
static_assert(sizeof(LineVertex) == 16);

// The lines of one frame: CPU arrays (none until the first line, then 1024, doubled as
// needed, at most 4,194,304 vertices a frame) uploaded batch by batch into GPU rings of 16,384
// vertices and 131,072 indices, wrapping with a discarding map; the write positions carry over to
// the next frame.
class LineBatcher {
 public:
  static constexpr uint32_t kVertexCapacity = 16384;
  static constexpr uint32_t kIndexCapacity = 131072;
  static constexpr uint32_t kFrameLimit = 4194304;
  static constexpr uint32_t kFirstCapacity = 1024;

  LineBatcher();

  bool init(os::gpu::Device& device);
  struct Slots {
    LineVertex* vertices = nullptr;
    uint32_t* indices = nullptr;
    uint32_t base = 0;  // the batch-relative number of the first vertex
    explicit operator bool() const { return vertices != nullptr; }
  };
  // Room for `vertices` vertices and `indices` indices (each at most a batch), starting a new
  // batch (and recording it in `list`) when the current one would overflow; empty on failure.
  Slots add(uint32_t vertices, uint32_t indices, CommandList3D& list);
  struct Placement {
    int32_t baseVertex = 0;
    uint32_t startIndex = 0;
  };
  // Uploads the next batch; where its vertices and indices now lie in the GPU buffers. A batch
  // whose map fails is skipped and later batches stay in step.
  Placement uploadNextBatch(os::gpu::Context& context);
  // Vertex-buffer slot 0 the line vertices (stride 16), slots 1 and 2 nothing; the line index
  // buffer with 32-bit indices.
  void bind(os::gpu::Context& context);
  void clear();
  bool isEmpty() const { return totalVertices_ == 0; }

  uint32_t totalVertices() const { return totalVertices_; }
  uint32_t totalIndices() const { return totalIndices_; }
  size_t batchCount() const { return batchStarts_.size(); }
  size_t vertexCapacity() const { return vertices_.size(); }
  size_t indexCapacity() const { return indices_.size(); }

 private:
  struct Start {
    uint32_t vertex = 0, index = 0;
  };
  std::shared_ptr<os::gpu::Buffer> vertexBuffer_;
  std::shared_ptr<os::gpu::Buffer> indexBuffer_;
  Array<LineVertex> vertices_;
  Array<uint32_t> indices_;
  uint32_t gpuIndexOffset_ = 0, gpuVertexOffset_ = 0;
  uint32_t totalVertices_ = 0, totalIndices_ = 0;
  uint32_t batchVertices_ = 0, batchIndices_ = 0;
  uint32_t readIndex_ = 0;
  Array<Start> batchStarts_{Start{}};
};

class CD3D11ForwardRenderer : public RecordedStates3D<IForwardRenderer, ForwardCommandList3D> {
 public:
  CD3D11ForwardRenderer();
  ~CD3D11ForwardRenderer() override;

  bool init() override;
  bool isEmpty() override { return instances_.isEmpty() && lines_.isEmpty(); }
  void flush() override;
  void discard() override;
  void addMesh(const Mesh& mesh, uint32_t firstIndex, uint32_t indexCount,
               const Optional<Texture>& texture, const Mat4x4& world, const ColorF& color) override;
  void addLine(const Vec3& begin, const Vec3& end, const Color& beginColor,
               const Color& endColor) override;
  void addBillboards(const Mesh& mesh, const Array<Billboard>& records, uint64_t first,
                     uint64_t count, const Optional<Texture>& texture) override;
  void resize(const Point& size) override;
  void setCamera(const Camera& camera) override;
  void setViewport(const Rect& viewport) override { commands_.setViewport(viewport); }
  Rect getViewport() override { return commands_.viewport(); }
  const CameraConstants& getCameraConstants() override { return cameraConstants_; }
  void setFog(const Fog& fog) override { commands_.setFog(fog); }
  Fog getFog() override { return commands_.getFog(); }
  void setAmbientLight(const ColorF& color) override;
  ColorF getAmbientLight() override;
  void setLight(uint32_t index, const Light& light) override;
  Light getLight(uint32_t index) override;

  const InstanceBatcher& instances() const { return instances_; }
  const LineBatcher& lines() const { return lines_; }
  // Mesh and line draws of the last flush.
  uint32_t lastDrawCalls() const { return lastDrawCalls_; }

 private:
  struct Replay;
  void replay();
  // The records only the forward renderer makes (lines, ambient, lights, fog, layouts,
  // viewport); false for any other.
  bool replayForwardRecord(Replay& r, const RenderCommand3D& c);
  // The records both renderers make: instance batches, camera, shader choices and the shared
  // states and draws.
  void replayCommonRecord(Replay& r, const RenderCommand3D& c);
  void reset();

  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  InputLayout meshLayout_;
  InputLayout lineLayout_;
  InstanceBatcher instances_;
  LineBatcher lines_;
  ConstantBufferBase meshVSConstants_, meshPSConstants_;
  CameraConstants cameraConstants_;
  std::array<Light, 4> lights_;
  double aspect_ = 4.0 / 3.0;
  uint32_t lastDrawCalls_ = 0;
};

}  // namespace qil
