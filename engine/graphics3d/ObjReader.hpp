// The OBJ reading behind the model component, without the GPU: the file's shapes turned into
// per-shape triangle lists (one vertex per distinct position/normal/texcoord corner) and its
// materials. Every index the file gives is checked, and so is every file name it gives: a
// material library or texture comes only from the model's folder or below. Any thread; no
// engine needed.
#pragma once

#include <string>
#include <string_view>

#include "graphics3d/Mesh.hpp"
#include "graphics3d/Model.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace tinyobj {
struct material_t;
}

namespace qil {

struct ObjShape {
  String name;
  MeshData mesh;
  // Index into ObjContents::materials; -1 for none.
  int32_t material = -1;
  // The first triangle names no material while the file has materials.
  bool materialMissing = false;
};

struct ObjContents {
  Array<ObjShape> shapes;  // shapes with at least one triangle, in file order
  Array<Material> materials;
  String error;  // the reader's error text; empty on success
};

// Reads the OBJ `text`; material libraries are opened as `materialBase` + their name, and
// texture paths become `materialBase` + the texture name. `materialBase` empty: no libraries.
ObjContents ReadObj(std::string_view text, const std::string& materialBase);
// Reads the file at `path` (UTF-8 bytes), streamed: the reader holds a block of the file, the
// vertex data and the meshes it builds, never the whole text. The folder for libraries and
// textures is the file's folder followed by one more "/".
ObjContents ReadObjFile(const String& path);
// A material as the reader makes it of one that tinyobjloader read from a library, its textures
// named as above (a name leading out of the model's folder gives none). For the reader's tests.
Material MaterialOf(const tinyobj::material_t& material, const std::string& materialBase);

}  // namespace qil
