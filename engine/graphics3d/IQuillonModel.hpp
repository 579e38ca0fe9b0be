// The model component's interface (slot Model): models loaded from OBJ files behind ids;
// id 0 is the Null model (no parts). Initialised at the end of the graphics init.
// Main thread only.
#pragma once

#include <cstdint>

#include "base/Component.hpp"
#include "graphics3d/Model.hpp"

namespace qil {

class IQuillonModel : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Model;

  virtual bool init() = 0;
  // Reads the OBJ file with its material libraries and uploads every shape; 0 after a fail
  // line when nothing could be read.
  virtual uint32_t load(const String& path) = 0;
  virtual void release(uint32_t id) = 0;
  // The model of `id`; an unknown id gives the Null model.
  virtual const ModelData& getModelData(uint32_t id) = 0;
};

}  // namespace qil
