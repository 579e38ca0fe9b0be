// OBJ and MTL text through tinyobjloader, turned into per-shape meshes and materials.
#include "graphics3d/ObjReader.hpp"

#include <tiny_obj_loader.h>  // tinyobj::LoadObj, LoadMtl, MaterialReader

#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <tuple>

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/fs/File.hpp"

namespace qil {

namespace {

// A library name that stays in the model's folder or below: relative, and never climbing
// above where it starts by its ".." steps.
bool StaysBelow(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view step(name.data() + start, end - start);
    if (step == "..") {
      if (--depth < 0) return false;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// Where a library that exists really lies once its links are followed, when that is within
// the real `folder` or below; "" when it lies outside or does not exist.
std::string RealPathBelow(const std::string& folder, const std::string& file) {
  const std::string realFolder = os::RealPath(folder);
  const std::string realFile = os::RealPath(file);
  if (realFolder.empty() || realFile.empty()) return {};
  const std::string prefix = realFolder == "/" ? realFolder : realFolder + "/";
  return realFile.compare(0, prefix.size(), prefix) == 0 ? realFile : std::string();
}

// Opens each library as base + name: the reader's own file reader would split its folder
// at ':' as a search list, which breaks folders whose names hold one. A model's libraries
// come from its own folder and below, and only as regular files: neither their names nor
// the links they pass through may lead elsewhere.
class LibraryReader : public tinyobj::MaterialReader {
 public:
  explicit LibraryReader(std::string base) : base_(std::move(base)) {}
  bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* names, std::string* warn, std::string* err) override {
    if (!StaysBelow(name)) return refuse(name, warn);
    // A library that does not exist is missing, not outside.
    std::string real;
    if (!base_.empty() && os::Stat(base_ + name).exists) {
      real = RealPathBelow(base_, base_ + name);
      if (real.empty()) return refuse(name, warn);
    }
    std::string text;
    if (!real.empty() && ReadWhole(real, text)) {
      std::istringstream in(text);
      tinyobj::LoadMtl(names, materials, &in, warn, err);
      return true;
    }
    if (warn) *warn += "Material file [ " + name + " ] not found in a path : " + base_ + "\n";
    return false;
  }

 private:
  static bool refuse(const std::string& name, std::string* warn) {
    Logger::Write(LogLevel::Warning,
                  u"OBJ ファイル: モデルのフォルダーの外にあるマテリアルファイル \"" +
                      FromUTF8(name) + u"\" は読み込みません。");
    if (warn) *warn += "Material file [ " + name + " ] lies outside the model's folder\n";
    return false;
  }
  static bool ReadWhole(const std::string& path, std::string& text) {
    os::File file;
    if (!file.open(path, os::File::Mode::Read)) return false;
    const int64_t size = file.size();
    if (size < 0) return false;
    text.resize(size_t(size));
    text.resize(size_t(file.read(text.data(), size)));
    return true;
  }

  std::string base_;
};

ColorF Rgb(const tinyobj::real_t c[3]) {
  return ColorF(c[0], c[1], c[2], 1.0);
}

String TexturePath(const std::string& base, const std::string& name) {
  return name.empty() ? String() : FromUTF8(base + name);
}

Material Convert(const tinyobj::material_t& m, const std::string& base) {
  Material out;
  out.name = FromUTF8(m.name);
  out.ambient = Rgb(m.ambient);
  out.diffuse = Rgb(m.diffuse);
  out.specular = Rgb(m.specular);
  out.transmittance = Rgb(m.transmittance);
  out.emission = Rgb(m.emission);
  out.shininess = m.shininess;
  out.ior = m.ior;
  out.dissolve = m.dissolve;
  out.illum = m.illum;
  out.ambientTexture = TexturePath(base, m.ambient_texname);
  out.diffuseTexture = TexturePath(base, m.diffuse_texname);
  out.specularTexture = TexturePath(base, m.specular_texname);
  // map_Ns, which the reader keeps as the specular highlight texture.
  out.normalTexture = TexturePath(base, m.specular_highlight_texname);
  return out;
}

// One shape's triangles as a vertex list with one vertex per distinct corner. The reader
// hands out-of-range indices over with only a warning: a triangle with a bad position is
// dropped, a bad normal or texture coordinate counts as absent.
MeshData BuildMesh(const tinyobj::attrib_t& attrib, const tinyobj::mesh_t& mesh) {
  const size_t positions = attrib.vertices.size() / 3;
  const size_t normals = attrib.normals.size() / 3;
  const size_t texcoords = attrib.texcoords.size() / 2;
  auto valid = [](int index, size_t count) { return index >= 0 && size_t(index) < count; };
  MeshData data;
  std::map<std::tuple<int, int, int>, uint32_t> corners;
  bool everyNormal = true;
  size_t offset = 0;
  for (unsigned char faceVertices : mesh.num_face_vertices) {
    const size_t begin = offset;
    offset += faceVertices;
    if (faceVertices != 3 || offset > mesh.indices.size()) continue;
    bool usable = true;
    for (size_t k = begin; k < offset; ++k) {
      if (!valid(mesh.indices[k].vertex_index, positions)) usable = false;
    }
    if (!usable) continue;
    for (size_t k = begin; k < offset; ++k) {
      const tinyobj::index_t& corner = mesh.indices[k];
      const int n = valid(corner.normal_index, normals) ? corner.normal_index : -1;
      const int t = valid(corner.texcoord_index, texcoords) ? corner.texcoord_index : -1;
      if (n < 0) everyNormal = false;
      auto [it, added] =
          corners.try_emplace({corner.vertex_index, n, t}, uint32_t(data.vertices.size()));
      if (added) {
        MeshVertex v;
        const size_t p = size_t(corner.vertex_index) * 3;
        v.position = {attrib.vertices[p], attrib.vertices[p + 1], attrib.vertices[p + 2]};
        if (n >= 0) {
          const size_t q = size_t(n) * 3;
          v.normal = {attrib.normals[q], attrib.normals[q + 1], attrib.normals[q + 2]};
        }
        if (t >= 0) {
          const size_t q = size_t(t) * 2;
          v.texcoord = {attrib.texcoords[q], 1.0f - attrib.texcoords[q + 1]};
        }
        data.vertices.push_back(v);
      }
      data.indices.push_back(it->second);
    }
  }
  if (!everyNormal) data.computeNormals();
  return data;
}

}  // namespace

ObjContents ReadObj(std::istream& obj, const std::string& materialBase) {
  ObjContents contents;
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  LibraryReader libraries(materialBase);
  const bool ok =
      tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &obj, &libraries, true, true);
  if (!ok || !err.empty()) {
    contents.error = FromUTF8(err.empty() ? std::string("OBJ data could not be read\n") : err);
    return contents;
  }
  for (const tinyobj::material_t& m : materials) {
    contents.materials.push_back(Convert(m, materialBase));
  }
  for (const tinyobj::shape_t& shape : shapes) {
    ObjShape out;
    out.mesh = BuildMesh(attrib, shape.mesh);
    if (out.mesh.indices.empty()) continue;
    out.name = FromUTF8(shape.name);
    if (!contents.materials.empty() && !shape.mesh.material_ids.empty()) {
      const int id = shape.mesh.material_ids[0];
      if (id == -1) {
        out.materialMissing = true;
      } else if (id >= 0 && size_t(id) < contents.materials.size()) {
        out.material = id;
      }
    }
    contents.shapes.push_back(std::move(out));
  }
  return contents;
}

ObjContents ReadObjFile(const String& path) {
  const std::string file = NarrowPath(path);
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ObjContents contents;
    contents.error = FromUTF8("Cannot open file [" + file + "]\n");
    return contents;
  }
  return ReadObj(in, NarrowPath(FileSystem::ParentPath(path)) + "/");
}

}  // namespace qil
