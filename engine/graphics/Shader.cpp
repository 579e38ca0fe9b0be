// Shader handles and loading a shader from a path.
#include "graphics/Shader.hpp"

#include <cstring>

#include "io/BinaryReader.hpp"
#include "io/ByteArray.hpp"
#include "io/MemoryWriter.hpp"

namespace qil {

namespace {

// Turns a path into a shader id and wraps that id in a shared handle. Create gets the bytes from
// LoadBytes, which takes finished shaders as they are and has the shader component compile the
// rest, then registers them with that component for the wanted stage. A missing component or a
// failed load ends as id 0, the null shader.
IQuillonShader* Component() {
  return QuillonEngine::Find<IQuillonShader>();
}

// The shader's bytes from `path`, compiling source text when it is neither GLSL nor DXBC.
bool LoadBytes(const String& path, ShaderStage stage, Array<uint8_t>* bytes) {
  BinaryReader reader(path);
  char magic[8] = {};
  if (!reader.isOpened() || reader.lookahead(magic, 0, 4) < 4) return false;
  // Four bytes settle DXBC, but the GLSL mark needs eight, so the start is looked at again; a file
  // of 4 to 7 bytes without the DXBC mark goes to the compiler.
  bool ready = std::memcmp(magic, "DXBC", 4) == 0 ||
               (reader.lookahead(magic, 0, 8) == 8 && std::memcmp(magic, "#version", 8) == 0);
  if (ready) {
    bytes->resize(size_t(reader.size()));
    return reader.read(bytes->data(), 0, reader.size()) == reader.size();
  }
  IQuillonShader* shader = Component();
  if (!shader) return false;
  MemoryWriter output;
  bool vertex = stage == ShaderStage::Vertex;
  if (!shader->CompileShader(path, output, uint32_t(stage), vertex ? u"VS" : u"PS", 0x48800)) {
    return false;
  }
  ByteArray compiled = output.takeByteArray();
  bytes->assign(compiled.data(), compiled.data() + compiled.size());
  return true;
}

uint32_t Create(const String& path, bool preload, ShaderStage stage) {
  IQuillonShader* shader = Component();
  Array<uint8_t> bytes;
  if (!shader || !LoadBytes(path, stage, &bytes)) return 0;
  ByteArray reader(bytes.data(), bytes.size());
  return stage == ShaderStage::Vertex ? shader->createVS(reader, preload)
                                      : shader->createPS(reader, preload);
}

}  // namespace

VertexShader::VertexShader() : VertexShader(0u) {}
// Takes over the id: wrap each id once and copy the object, since only copies share the handle
// that releases it.
VertexShader::VertexShader(uint32_t id) : handle_(std::make_shared<QuillonHandle<Handle>>(id)) {}
VertexShader::VertexShader(const String& path, bool preload)
    : VertexShader(Create(path, preload, ShaderStage::Vertex)) {}

PixelShader::PixelShader() : PixelShader(0u) {}
PixelShader::PixelShader(uint32_t id) : handle_(std::make_shared<QuillonHandle<Handle>>(id)) {}
PixelShader::PixelShader(const String& path, bool preload)
    : PixelShader(Create(path, preload, ShaderStage::Pixel)) {}

}  // namespace qil
