// The OBJ reading through tinyobjloader's LoadObj, kept as the streaming reader's reference; its
// materials are made as the reader makes them (MaterialOf).
#include "graphics3d/ObjReference.hpp"

#include <sys/stat.h>

#include <tiny_obj_loader.h>  // tinyobj::LoadObj, LoadMtl, MaterialReader

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace qil::test {
namespace {

// Reads an OBJ stream whole through tinyobjloader and turns the result into the model component's
// own types. The text and the file entry points both end in ReadStream, which lets LoadObj call
// the library reader below for `mtllib` lines, converts the materials, and then builds one indexed
// mesh for each shape from the vertex arrays all shapes share. A failed reading returns its error
// text with no materials or shapes. ObjDifference stands apart and compares two finished results.
class PlainLibraryReader : public tinyobj::MaterialReader {
 public:
  explicit PlainLibraryReader(std::string base) : base_(std::move(base)) {}
  bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* names, std::string* warn, std::string* err) override {
    struct stat info {};
    const std::string path = base_ + name;
    // An absolute name is refused as the model component refuses it, though base + name, its
    // slashes run together, may lie in the folder.
    if (!base_.empty() && !name.starts_with('/') && ::stat(path.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      tinyobj::LoadMtl(names, materials, &in, warn, err);
      return true;
    }
    // This goes to `warn`, which ReadStream does not pass on, so a missing library does not by
    // itself become an error.
    if (warn) *warn += "Material file [ " + name + " ] not found\n";
    return false;
  }

 private:
  std::string base_;
};

// Corners with the same position, normal and texture coordinate share one vertex, numbered in
// order of first use. Two triangles A B C and A C D give four vertices and the indices 0 1 2 0 2
// 3.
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
    // The offset moves on before any `continue`, so a skipped face does not shift the next one:
    // counts 3, 2, 3 begin at 0, 3 and 5.
    offset += faceVertices;
    if (faceVertices != 3 || offset > mesh.indices.size()) continue;
    bool usable = true;
    // The whole face is checked before a corner is added; otherwise a dropped triangle could leave
    // vertices no index uses.
    for (size_t k = begin; k < offset; ++k) {
      if (!valid(mesh.indices[k].vertex_index, positions)) usable = false;
    }
    if (!usable) continue;
    for (size_t k = begin; k < offset; ++k) {
      const tinyobj::index_t& corner = mesh.indices[k];
      // A missing index and one out of range both become -1, so they give the same key and the
      // same vertex.
      const int n = valid(corner.normal_index, normals) ? corner.normal_index : -1;
      const int t = valid(corner.texcoord_index, texcoords) ? corner.texcoord_index : -1;
      if (n < 0) everyNormal = false;
      // The number offered is the size before the push_back below, so the two must stay together
      // for the map to match the vertex array.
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
          // The vertical coordinate is flipped: 0.75 in the file becomes 0.25.
          v.texcoord = {attrib.texcoords[q], 1.0f - attrib.texcoords[q + 1]};
        }
        data.vertices.push_back(v);
      }
      data.indices.push_back(it->second);
    }
  }
  // One kept corner without a usable normal is enough to have the normals computed for the mesh.
  // Corners of skipped faces do not count.
  if (!everyNormal) data.computeNormals();
  return data;
}

ObjContents ReadStream(std::istream& obj, const std::string& materialBase) {
  ObjContents contents;
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  PlainLibraryReader libraries(materialBase);
  // The first `true` asks for triangulation, which BuildMesh relies on, since it keeps only faces
  // of three corners.
  const bool ok =
      tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &obj, &libraries, true, true);
  // Error text counts as failure even when LoadObj returns true, and a failure without text gets
  // one, so `error` is not left empty.
  if (!ok || !err.empty()) {
    contents.error = FromUTF8(err.empty() ? std::string("OBJ data could not be read\n") : err);
    return contents;
  }
  for (const tinyobj::material_t& m : materials) {
    // The order is kept, so the ids LoadObj gave the faces still index this list below.
    contents.materials.push_back(MaterialOf(m, materialBase));
  }
  for (const tinyobj::shape_t& shape : shapes) {
    ObjShape out;
    out.mesh = BuildMesh(attrib, shape.mesh);
    if (out.mesh.indices.empty()) continue;
    out.name = FromUTF8(shape.name);
    if (!contents.materials.empty() && !shape.mesh.material_ids.empty()) {
      // The first face decides for the whole shape, even if BuildMesh left that face out.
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

}  // namespace

ObjContents ReadObjReference(const std::string& text, const std::string& materialBase) {
  std::istringstream obj(text);
  return ReadStream(obj, materialBase);
}

ObjContents ReadObjReferenceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ObjContents contents;
    contents.error = FromUTF8("Cannot open file [" + path + "]\n");
    return contents;
  }
  const size_t slash = path.find_last_of('/');
  // For "d/x.obj" the base is "d//", which names the same folder as "d/".
  return ReadStream(in,
                    (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "/");
}

std::string ObjDifference(const ObjContents& got, const ObjContents& want) {
  if (got.error != want.error) {
    return "error \"" + ToUTF8(got.error) + "\" instead of \"" + ToUTF8(want.error) + "\"";
  }
  // Counts are compared before elements, here and for shapes and vertices, so that indexing `want`
  // stays in range.
  if (got.materials.size() != want.materials.size()) return "material count";
  for (size_t i = 0; i < got.materials.size(); ++i) {
    const Material &g = got.materials[i], &w = want.materials[i];
    if (g.name != w.name || g.diffuse != w.diffuse || g.ambient != w.ambient ||
        g.shininess != w.shininess) {
      return "material " + std::to_string(i);
    }
  }
  if (got.shapes.size() != want.shapes.size()) {
    return std::to_string(got.shapes.size()) + " shapes instead of " +
           std::to_string(want.shapes.size());
  }
  for (size_t i = 0; i < got.shapes.size(); ++i) {
    const ObjShape &g = got.shapes[i], &w = want.shapes[i];
    const std::string shape = "shape " + std::to_string(i) + ": ";
    if (g.name != w.name) return shape + "name \"" + ToUTF8(g.name) + "\"";
    if (g.material != w.material || g.materialMissing != w.materialMissing) {
      return shape + "material";
    }
    if (g.mesh.indices != w.mesh.indices) return shape + "indices";
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ, while NaNs with the
    // same bits agree.
    if (g.mesh.vertices.size() != w.mesh.vertices.size() ||
        std::memcmp(g.mesh.vertices.data(), w.mesh.vertices.data(),
                    g.mesh.vertices.size() * sizeof(MeshVertex)) != 0) {
      return shape + "vertices";
    }
  }
  return {};
}

}  // namespace qil::test
