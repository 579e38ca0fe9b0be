// The model component: models loaded from OBJ files in a table. Main thread only.
#pragma once

#include "base/HandleManager.hpp"
#include "graphics3d/IQuillonModel.hpp"

namespace qil {

class CModel : public IQuillonModel {
 public:
  bool init() override;
  uint32_t load(const String& path) override;
  void release(uint32_t id) override;
  const ModelData& getModelData(uint32_t id) override;

 private:
  HandleManager<ModelData> models_{u"Model"};
  ModelData empty_;
};

}  // namespace qil
