// Stand-in for the Texture component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonTexture : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Texture;
};

class StandInTexture : public IQuillonTexture {};

}  // namespace qil
