// The OBJ reading as it was done through tinyobjloader's LoadObj (the whole file held as the
// library's per-face lists, then one map look-up per corner): the reference the streaming
// reader is compared with, shape for shape, vertex for vertex and error for error. Material
// libraries are read as base + name when that is a regular file and the name is not absolute,
// with no other rule; texture paths are base + name. Test code only; any thread.
#pragma once

#include <string>

#include "graphics3d/ObjReader.hpp"

namespace qil::test {

ObjContents ReadObjReference(const std::string& text, const std::string& materialBase);
// The file read as the model component read it: through an std::ifstream, with the file's
// folder and one more "/" for its libraries.
ObjContents ReadObjReferenceFile(const std::string& path);

// Empty when both readings agree (texture paths aside, which only the reader checks);
// otherwise what differs first.
std::string ObjDifference(const ObjContents& got, const ObjContents& want);

}  // namespace qil::test
