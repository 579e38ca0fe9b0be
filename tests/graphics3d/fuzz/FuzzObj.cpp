// libFuzzer entry for the OBJ reading of the model component: the input up to its first NUL
// byte is the OBJ text, the rest the text of the material library "f.mtl" beside it.
// Crashes, sanitizer reports, meshes whose indices leave their vertex lists and any difference
// from the reference reading through tinyobjloader end the run. Faces of more corners than the
// reader clips ear by ear are split otherwise (the reference takes cubic time on them), so
// inputs with one are not compared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "graphics3d/ObjReader.hpp"
#include "graphics3d/ObjReference.hpp"
#include "support/TempDirectory.hpp"

namespace {

// The scratch folder of this process, with a "/" at the end: in $TMPDIR (else /tmp), removed
// with its file as the fuzzer ends through exit.
const std::string& Folder() {
  static const qil::test::TempDirectory folder("qil-fuzz-obj");
  if (folder.path().empty()) std::abort();
  static const std::string path = folder.file("");
  return path;
}

// Whether some line holds more words than a face may have corners to be clipped ear by ear.
bool HasHugeFace(const std::string& text) {
  size_t words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      words = 0;
      inWord = false;
    } else if (c == ' ' || c == '\t') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      if (++words > 1024) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string obj = input.substr(0, split);
  const std::string mtl = split == std::string::npos ? std::string() : input.substr(split + 1);
  std::ofstream(Folder() + "f.mtl", std::ios::binary | std::ios::trunc) << mtl;
  const qil::ObjContents contents = qil::ReadObj(obj, Folder());
  for (const qil::ObjShape& shape : contents.shapes) {
    if (shape.mesh.indices.empty() || shape.mesh.indices.size() % 3 != 0) std::abort();
    for (uint32_t index : shape.mesh.indices) {
      if (index >= shape.mesh.vertices.size()) std::abort();
    }
    if (shape.material >= int32_t(contents.materials.size())) std::abort();
  }
  if (!HasHugeFace(obj)) {
    const std::string difference =
        qil::test::ObjDifference(contents, qil::test::ReadObjReference(obj, Folder()));
    if (!difference.empty()) {
      std::fprintf(stderr, "the reference reads it otherwise: %s\n", difference.c_str());
      std::abort();
    }
  }
  return 0;
}
