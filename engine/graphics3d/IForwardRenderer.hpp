// The forward renderer's interface (slot ForwardRenderer): meshes lit per vertex by four
// lights, camera-facing billboards and coloured 3D lines, drawn in one blended pass into the 3D
// scene target after the deferred renderer's composite, sharing its depth buffer. Fog, ambient
// light, lights and viewport are recorded with the draws, so they may change between them.
// Recording calls collect the frame; the graphics component's render step replays it. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>

#include "base/Component.hpp"
#include "graphics/RenderStates.hpp"
#include "graphics/Shader.hpp"
#include "graphics/ShaderData.hpp"
#include "graphics/Texture.hpp"
#include "graphics3d/CommandList3D.hpp"
#include "graphics3d/IRenderStates3D.hpp"
#include "graphics3d/Mesh.hpp"
#include "graphics3d/RenderMath.hpp"
#include "text/Array.hpp"
#include "text/Optional.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// One camera-facing instance of addBillboards: the centre (w becomes the fourth element of
// the instance matrix's last row), the size, and the colour as given (gamma-encoded).
struct Billboard {
  float x = 0, y = 0, z = 0, w = 1;
  float width = 1, height = 1;
  uint32_t unused[2] = {0, 0};
  Float4 color{1, 1, 1, 1};
};
static_assert(sizeof(Billboard) == 48);

class IForwardRenderer : public IQuillonComponent, public IRenderStates3D {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::ForwardRenderer;
  static constexpr uint32_t kLightCount = 4;

  virtual bool init() = 0;
  // True while neither a mesh instance nor a line was added since the last reset.
  virtual bool isEmpty() = 0;
  virtual void flush() = 0;
  virtual void discard() = 0;
  // One lit instance of indices [first, first + count) of the mesh (clamped to the mesh); the
  // colour is gamma-encoded, its alpha times the ambient alpha blends the mesh over the scene.
  virtual void addMesh(const Mesh& mesh, uint32_t firstIndex, uint32_t indexCount,
                       const Optional<Texture>& texture, const Mat4x4& world,
                       const ColorF& color) = 0;
  // One line segment, its colour running from `beginColor` to `endColor`; lines get no fog.
  virtual void addLine(const Vec3& begin, const Vec3& end, const Color& beginColor,
                       const Color& endColor) = 0;
  // Records [first, first + count) of `records` (clamped) as camera-facing instances of the
  // first six indices of `mesh` (a quad).
  virtual void addBillboards(const Mesh& mesh, const Array<Billboard>& records, uint64_t first,
                             uint64_t count, const Optional<Texture>& texture) = 0;
  virtual void resize(const Point& size) = 0;
  virtual void setCamera(const Camera& camera) = 0;
  // The viewport of the forward pass, in target pixels; the same rectangle records nothing.
  virtual void setViewport(const Rect& viewport) = 0;
  virtual Rect getViewport() = 0;
  virtual const CameraConstants& getCameraConstants() = 0;
  virtual void setFog(const Fog& fog) = 0;
  virtual Fog getFog() = 0;
  virtual void setAmbientLight(const ColorF& color) = 0;
  virtual ColorF getAmbientLight() = 0;
  // Slots 0..3; a larger index is ignored (set) or reads a light of type none (get).
  virtual void setLight(uint32_t index, const Light& light) = 0;
  virtual Light getLight(uint32_t index) = 0;
};

}  // namespace qil
