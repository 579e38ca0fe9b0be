// The 3D steps of the graphics component's start-up.
#include "graphics3d/Graphics3DPasses.hpp"

#include "graphics/CD3D11.hpp"
#include "graphics/CFullScreenTriangle.hpp"
#include "graphics3d/IDeferredRenderer.hpp"
#include "graphics3d/IForwardRenderer.hpp"
#include "graphics3d/IQuillonMesh.hpp"
#include "graphics3d/IQuillonModel.hpp"
#include "graphics3d/IQuillonPrimitive.hpp"

namespace qil {

// A table without the component (test engines) has nothing to start.
bool Graphics3DFramePasses::initMesh() {
  // An empty slot counts as success, so only a mesh component that exists and whose init fails
  // gives false here; the other init methods follow the same pattern.
  IQuillonMesh* meshes = QuillonEngine::Find<IQuillonMesh>();
  return !meshes || meshes->init();
}

bool Graphics3DFramePasses::initPrimitive() {
  // Needs initMesh to have run, because the unit meshes are created through the mesh component.
  IQuillonPrimitive* primitives = QuillonEngine::Find<IQuillonPrimitive>();
  return !primitives || primitives->init();
}

bool Graphics3DFramePasses::initModel() {
  IQuillonModel* models = QuillonEngine::Find<IQuillonModel>();
  return !models || models->init();
}

bool Graphics3DFramePasses::initDeferred() {
  IDeferredRenderer* renderer = QuillonEngine::Find<IDeferredRenderer>();
  return !renderer || renderer->init();
}

bool Graphics3DFramePasses::deferredIsEmpty() {
  // Without a renderer the pass reports empty, which agrees with flush, discard and the draw
  // methods doing nothing in that case.
  IDeferredRenderer* renderer = QuillonEngine::Find<IDeferredRenderer>();
  return !renderer || renderer->isEmpty();
}

void Graphics3DFramePasses::deferredFlush() {
  if (IDeferredRenderer* renderer = QuillonEngine::Find<IDeferredRenderer>()) renderer->flush();
}

void Graphics3DFramePasses::deferredDiscard() {
  if (IDeferredRenderer* renderer = QuillonEngine::Find<IDeferredRenderer>()) renderer->discard();
}

void Graphics3DFramePasses::deferredLighting() {
  if (IDeferredRenderer* renderer = QuillonEngine::Find<IDeferredRenderer>()) {
    renderer->drawLighting();
  }
}

void Graphics3DFramePasses::deferredComposite() {
  if (IDeferredRenderer* renderer = QuillonEngine::Find<IDeferredRenderer>()) {
    renderer->drawComposite();
  }
}

bool Graphics3DFramePasses::initForward() {
  IForwardRenderer* renderer = QuillonEngine::Find<IForwardRenderer>();
  return !renderer || renderer->init();
}

bool Graphics3DFramePasses::forwardIsEmpty() {
  IForwardRenderer* renderer = QuillonEngine::Find<IForwardRenderer>();
  return !renderer || renderer->isEmpty();
}

void Graphics3DFramePasses::forwardFlush() {
  if (IForwardRenderer* renderer = QuillonEngine::Find<IForwardRenderer>()) renderer->flush();
}

void Graphics3DFramePasses::forwardDiscard() {
  if (IForwardRenderer* renderer = QuillonEngine::Find<IForwardRenderer>()) renderer->discard();
}

// Hands the deferred renderer's current mode to the full-screen pass on each resolve, so a mode
// set while recording a frame takes effect in that frame's resolve.
void Graphics3DFramePasses::resolveScene3D() {
  IDeferredRenderer* renderer = QuillonEngine::Find<IDeferredRenderer>();
  // The cast yields null both for an empty slot and for another implementation of the interface;
  // the mode is then not passed on.
  auto* passes =
      dynamic_cast<CFullScreenTriangle*>(QuillonEngine::Find<IQuillonFullScreenTriangle>());
  if (renderer && passes) passes->setAntiAliasing(renderer->getAntiAliasing());
  // Runs even when no mode was handed over, so the 3D scene still reaches the base class's
  // resolve.
  BuiltInFramePasses::resolveScene3D();
}

void Graphics3DFramePasses::resize3D(const Point& size) {
  // The renderers are looked up separately, so either one is resized when the other is absent.
  if (IDeferredRenderer* renderer = QuillonEngine::Find<IDeferredRenderer>())
    renderer->resize(size);
  if (IForwardRenderer* renderer = QuillonEngine::Find<IForwardRenderer>()) renderer->resize(size);
}

std::unique_ptr<IQuillonComponent> MakeGraphicsComponent() {
  auto graphics = std::make_unique<CD3D11>();
  // The component takes ownership of the passes before it is returned, so the engine receives it
  // with the 3D steps already attached.
  graphics->setFramePasses(std::make_unique<Graphics3DFramePasses>());
  return graphics;
}

}  // namespace qil
