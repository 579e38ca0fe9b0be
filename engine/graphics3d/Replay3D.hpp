// What the deferred and the forward renderer share: the mesh input layout, and the replay of
// the 3D command records they treat alike:
// mesh binding and instanced draws, render states, samplers, textures, custom shaders and
// shader constants. Each renderer handles its own records (camera, selections, lights, ...)
// and hands every other record here.
#pragma once

#include <cstdint>

#include "graphics/InputLayout.hpp"
#include "graphics3d/CommandList3D.hpp"
#include "os/gpu/Gpu.hpp"

namespace qil {

class IQuillonGraphics;
class IQuillonShader;
class IQuillonTexture;
class IQuillonMesh;

// A payload word read as the signed value it was recorded from.
inline int32_t Signed(uint32_t word) {
  return static_cast<int32_t>(word);
}

// What one replay pass carries from record to record.
struct SharedReplay {
  IQuillonGraphics& graphics;
  IQuillonShader& shaders;
  IQuillonTexture& textures;
  IQuillonMesh& meshes;
  os::gpu::Context& context;
  CommandList3D& commands;
  uint32_t baseInstance = 0;
  uint32_t drawCalls = 0;
  uint32_t constantIndex = 0;
};

// The input layout of instanced meshes: position, normal and texture coordinates per vertex,
// a world matrix and a colour per instance.
Array<InputElementDesc> MeshInstanceElements();

// Replays `c` when it is one of the shared records; false when it is not.
bool ReplaySharedRecord(const RenderCommand3D& c, const CommandKinds3D& k, SharedReplay& r);

}  // namespace qil
