// The primitive component: the seven unit meshes of IQuillonPrimitive. Main thread only.
#pragma once

#include <array>

#include "graphics3d/IQuillonPrimitive.hpp"

namespace qil {

class CPrimitive : public IQuillonPrimitive {
 public:
  bool init() override;
  const Mesh& getMesh(int32_t index) override;

 private:
  std::array<Mesh, 7> meshes_;
  Mesh null_;
};

}  // namespace qil
