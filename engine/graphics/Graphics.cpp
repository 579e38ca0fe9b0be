// The Graphics group: thin calls into the graphics component.
#include "graphics/Graphics.hpp"

#include "base/QuillonEngine.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/IQuillonGraphics.hpp"

namespace qil {
namespace Graphics {

void SetBackgroundColor(const Color& color) {
  IQuillonGraphics* graphics = QuillonEngine::Find<IQuillonGraphics>();
  D3D11RenderTargetSet* targets = graphics ? graphics->getRenderTargets() : nullptr;
  if (targets) targets->setClearColor(ColorF(color));
}

}  // namespace Graphics
}  // namespace qil
