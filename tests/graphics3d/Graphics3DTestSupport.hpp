// An engine for the 3D tests: the graphics test engine with the graphics component starting
// the mesh, primitive, model and both renderer components and the full-screen passes, on the
// recording GPU back end or headless GL.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/GraphicsTestSupport.hpp"
#include "graphics3d/CD3D11DeferredRenderer.hpp"
#include "graphics3d/CD3D11ForwardRenderer.hpp"
#include "graphics3d/CMeshD3D11.hpp"
#include "graphics3d/CModel.hpp"
#include "graphics3d/CPrimitive.hpp"
#include "graphics3d/Graphics3DPasses.hpp"

namespace qil::test {

class Graphics3DEngine : public GraphicsEngine {
 public:
  explicit Graphics3DEngine(os::gpu::Driver* driver)
      : GraphicsEngine(driver, {}, [](ComponentTable& table) {
          table[SlotIndex(ComponentSlot::Graphics)] = MakeGraphicsComponent;
          table[SlotIndex(ComponentSlot::Mesh)] = MakeComponent<CMeshD3D11>;
          table[SlotIndex(ComponentSlot::Primitive)] = MakeComponent<CPrimitive>;
          table[SlotIndex(ComponentSlot::Model)] = MakeComponent<CModel>;
          table[SlotIndex(ComponentSlot::DeferredRenderer)] = MakeComponent<CD3D11DeferredRenderer>;
          table[SlotIndex(ComponentSlot::ForwardRenderer)] = MakeComponent<CD3D11ForwardRenderer>;
          table[SlotIndex(ComponentSlot::FullScreenTriangle)] = MakeComponent<CFullScreenTriangle>;
        }) {}

  CMeshD3D11& meshes() { return *static_cast<CMeshD3D11*>(QuillonEngine::Find<IQuillonMesh>()); }
  IQuillonPrimitive& primitives() { return *QuillonEngine::Find<IQuillonPrimitive>(); }
  IQuillonModel& models() { return *QuillonEngine::Find<IQuillonModel>(); }
  CD3D11DeferredRenderer& deferred() {
    return *static_cast<CD3D11DeferredRenderer*>(QuillonEngine::Find<IDeferredRenderer>());
  }
  CD3D11ForwardRenderer& forward() {
    return *static_cast<CD3D11ForwardRenderer*>(QuillonEngine::Find<IForwardRenderer>());
  }
};

}  // namespace qil::test
