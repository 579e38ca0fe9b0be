// The 3D steps of the graphics component's start-up.
#include "graphics3d/Graphics3DPasses.hpp"

#include "graphics/CD3D11.hpp"
#include "graphics3d/IQuillonMesh.hpp"
#include "graphics3d/IQuillonModel.hpp"
#include "graphics3d/IQuillonPrimitive.hpp"

namespace qil {

// A table without the component (test engines) has nothing to start.
bool Graphics3DFramePasses::initMesh() {
  IQuillonMesh* meshes = QuillonEngine::Find<IQuillonMesh>();
  return !meshes || meshes->init();
}

bool Graphics3DFramePasses::initPrimitive() {
  IQuillonPrimitive* primitives = QuillonEngine::Find<IQuillonPrimitive>();
  return !primitives || primitives->init();
}

bool Graphics3DFramePasses::initModel() {
  IQuillonModel* models = QuillonEngine::Find<IQuillonModel>();
  return !models || models->init();
}

std::unique_ptr<IQuillonComponent> MakeGraphicsComponent() {
  auto graphics = std::make_unique<CD3D11>();
  graphics->setFramePasses(std::make_unique<Graphics3DFramePasses>());
  return graphics;
}

}  // namespace qil
