// Models read from Wavefront OBJ files: one part per shape, each with its own GPU mesh and a
// copy of its MTL material. Texture files are not loaded here; a material keeps their paths.
// Main thread only (parts hold mesh handles).
#pragma once

#include <cstdint>

#include "graphics3d/Mesh.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

struct Material {
  ColorF ambient;
  ColorF diffuse;
  ColorF specular;
  ColorF transmittance;
  ColorF emission;
  float shininess = 0;
  float ior = 0;
  float dissolve = 0;
  int32_t illum = 0;
  String name;
  // Paths of the textures named by map_Ka, map_Kd, map_Ks and map_Ns; empty when none.
  String ambientTexture;
  String diffuseTexture;
  String specularTexture;
  String normalTexture;
};

struct ModelPart {
  String name;
  Mesh mesh;
  Material material;
};

struct ModelData {
  Array<ModelPart> parts;  // one per shape, in file order
  bool loaded = false;     // parts is not empty
};

}  // namespace qil
