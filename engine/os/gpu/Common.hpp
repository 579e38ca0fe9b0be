// Rules both GPU back ends share: Direct3D's argument validation, staging memory layout and
// the GLSL interface reflection (inputs, outputs, uniform blocks, samplers).
// Internal to engine/os/gpu. Pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "os/gpu/Gpu.hpp"

namespace qil::os::gpu::detail {

// Number of levels of a full mip chain (halving until both sides are 1).
uint32_t FullChain(uint32_t width, uint32_t height);

// Checks a texture description the way Direct3D does; fills in mipLevels 0.
Result ValidateTexture(Texture2DDesc& desc, const SubresourceData* initial);
Result ValidateBuffer(const BufferDesc& desc, const SubresourceData* initial);
Result ValidateBlend(const BlendDesc& desc);
Result ValidateRasterizer(const RasterizerDesc& desc);
Result ValidateDepthStencil(const DepthStencilDesc& desc);
Result ValidateSampler(const SamplerDesc& desc);

// Allocates the CPU levels of a staging texture, copying initial data when given.
void AllocateCpuLevels(const Texture2DDesc& desc, const SubresourceData* initial,
                       std::vector<Texture2D::CpuLevel>* levels);

// The interface of a GLSL 330 shader as the layer's naming rules give it:
// vertex inputs "in_<SEMANTIC><index>" with explicit locations, colour outputs with their
// locations and component counts, uniform blocks (slot = order of declaration) and sampler
// uniforms (texture slot = order of declaration).
struct ShaderInput {
  std::string semantic;
  uint32_t index = 0;
  uint32_t location = 0;
  uint32_t components = 4;
  bool integer = false;
};
struct ShaderOutput {
  uint32_t location = 0;
  uint32_t components = 4;
};
struct ShaderSampler {
  std::string name;
  bool multisample = false;
};
struct ShaderInterface {
  std::vector<ShaderInput> inputs;
  std::vector<ShaderOutput> outputs;
  std::vector<std::string> blocks;
  std::vector<ShaderSampler> samplers;
};
// False when the text is not GLSL (no "#version" first) or an input has no explicit location.
bool ReflectGlsl(const std::string& source, bool vertex, ShaderInterface* out);

// Splits "TEXCOORD1" into ("TEXCOORD", 1); a name without digits has index 0.
void SplitSemantic(const std::string& name, std::string* semantic, uint32_t* index);

// Whether an element format can feed an input of that kind.
bool FormatFeedsInput(Format format, const ShaderInput& input);

}  // namespace qil::os::gpu::detail
