// The model component.
#include "graphics3d/CModel.hpp"

#include "base/Logger.hpp"
#include "graphics3d/ObjReader.hpp"

namespace qil {

// Loads models from OBJ files into a table and serves them by id. load() makes one GPU mesh per
// shape and returns 0 on failure, the id of the empty model stored here. Lookups of an unknown id
// end at that model.
bool CModel::init() {
  models_.setNull(std::make_shared<ModelData>());
  if (!models_.get(0)) {
    Logger::Write(LogLevel::Fail, u"CModel: Null Model の作成に失敗しました。");
    return false;
  }
  return true;
}

uint32_t CModel::load(const String& path) {
  if (path.empty()) {
    Logger::Write(LogLevel::Fail, u"CModel: 空のファイルパスです。");
    return 0;
  }
  ObjContents contents = ReadObjFile(path);
  auto model = std::make_shared<ModelData>();
  // After a read error the shapes are ignored, so the model has no parts and load() returns 0.
  if (!contents.error.empty()) {
    Logger::Write(LogLevel::Fail, contents.error);
  } else {
    for (ObjShape& shape : contents.shapes) {
      ModelPart part;
      part.name = shape.name;
      part.mesh = Mesh(shape.mesh);
      if (shape.materialMissing) {
        Logger::Write(LogLevel::Fail, u"OBJ ファイル: Material が見つかりません。");
      } else if (shape.material >= 0) {
        part.material = contents.materials[size_t(shape.material)];
      }
      model->parts.push_back(std::move(part));
    }
  }
  model->loaded = !model->parts.empty();
  if (!model->loaded) {
    Logger::Write(LogLevel::Fail, u"CModel: Model の作成に失敗しました。");
    return 0;
  }
  return models_.add(std::move(model));
}

void CModel::release(uint32_t id) {
  models_.erase(id);
}

// The reference points into the table's model, so don't keep it past release() of that id. Before
// init, empty_ is returned.
const ModelData& CModel::getModelData(uint32_t id) {
  if (auto model = models_.get(id)) return *model;
  if (auto null = models_.get(0)) return *null;
  return empty_;
}

}  // namespace qil
