// The deferred renderer's interface (slot DeferredRenderer): lit, optionally textured mesh
// instances drawn in a G-buffer pass, a light-accumulation pass over up to 128 lights with
// fog, and a composite pass into the 3D scene target. Recording calls collect the frame;
// the graphics component's render step runs the passes. Main thread only.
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
#include "text/Optional.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IDeferredRenderer : public IQuillonComponent, public IRenderStates3D {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::DeferredRenderer;
  static constexpr uint32_t kLightCount = 128;

  virtual bool init() = 0;
  // True while no mesh instance was added since the last reset.
  virtual bool isEmpty() = 0;
  virtual void flush() = 0;
  virtual void discard() = 0;
  virtual void drawLighting() = 0;
  virtual void drawComposite() = 0;
  // One instance of indices [first, first + count) of the mesh (clamped to the mesh); the
  // colour is gamma-encoded and its alpha is not used.
  virtual void addMesh(const Mesh& mesh, uint32_t firstIndex, uint32_t indexCount,
                       const Optional<Texture>& texture, const Mat4x4& world,
                       const ColorF& color) = 0;
  virtual void resize(const Point& size) = 0;
  virtual void setCamera(const Camera& camera) = 0;
  virtual const CameraConstants& getCameraConstants() = 0;
  virtual void setFog(const Fog& fog) = 0;
  virtual const Fog& getFog() = 0;
  virtual void setAmbientLight(const ColorF& color) = 0;
  virtual const ColorF& getAmbientLight() = 0;
  // Slots 0..127; a larger index is ignored (set) or reads a zero light (get).
  virtual void setLight(uint32_t index, const Light& light) = 0;
  virtual const Light& getLight(uint32_t index) = 0;
  // The resolve into the 2D target: 0 plain copy, 1 edge anti-aliasing, other values the
  // edge anti-aliasing with the longer search.
  virtual void setAntiAliasing(int32_t mode) = 0;
  virtual int32_t getAntiAliasing() = 0;
};

}  // namespace qil
