// Stand-in for the Shader component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding.
#pragma once

#include "core/Component.hpp"

namespace qil {

class IQuillonShader : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Shader;
};

class StandInShader : public IQuillonShader {};

}  // namespace qil
