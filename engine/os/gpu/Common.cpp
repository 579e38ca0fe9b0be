// Shared GPU-layer rules: format table, validation, staging layout, GLSL reflection, dispatch.
#include "os/gpu/Common.hpp"

#include <epoxy/gl.h>  // GL enum values of the format table

#include <cstring>
#include <regex>

#include "os/memory/LargePages.hpp"

namespace qil::os::gpu {

namespace {

// Each row holds what validation and upload need for one format. An internal format of 0 marks a
// format with no GL texture form: R32G32B32_Float can describe vertex elements, but
// ValidateTexture refuses it. A8_Unorm is kept in the red channel of a GL_R8 texture. The columns
// are positional, so a new row must follow the order given above it.
const FormatInfo kFormats[] = {
    // format, bpp, comps, depth, stencil, srgb, integer, normalized, internal, format, type
    {fmt::R32G32B32A32_Float, 16, 4, false, false, false, false, false, GL_RGBA32F, GL_RGBA,
     GL_FLOAT},
    {fmt::R32G32B32_Float, 12, 3, false, false, false, false, false, 0, 0, GL_FLOAT},
    {fmt::R16G16B16A16_Float, 8, 4, false, false, false, false, false, GL_RGBA16F, GL_RGBA,
     GL_HALF_FLOAT},
    {fmt::R32G32_Float, 8, 2, false, false, false, false, false, GL_RG32F, GL_RG, GL_FLOAT},
    {fmt::D32_Float_S8X24_Uint, 8, 2, true, true, false, false, false, GL_DEPTH32F_STENCIL8,
     GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
    {fmt::R8G8B8A8_Unorm, 4, 4, false, false, false, false, true, GL_RGBA8, GL_RGBA,
     GL_UNSIGNED_BYTE},
    {fmt::R8G8B8A8_Unorm_SRGB, 4, 4, false, false, true, false, true, GL_SRGB8_ALPHA8, GL_RGBA,
     GL_UNSIGNED_BYTE},
    {fmt::R16G16_Float, 4, 2, false, false, false, false, false, GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {fmt::R32_Float, 4, 1, false, false, false, false, false, GL_R32F, GL_RED, GL_FLOAT},
    {fmt::R32_Uint, 4, 1, false, false, false, true, false, GL_R32UI, GL_RED_INTEGER,
     GL_UNSIGNED_INT},
    {fmt::D24_Unorm_S8_Uint, 4, 2, true, true, false, false, false, GL_DEPTH24_STENCIL8,
     GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {fmt::R16_Float, 2, 1, false, false, false, false, false, GL_R16F, GL_RED, GL_HALF_FLOAT},
    {fmt::R16_Uint, 2, 1, false, false, false, true, false, GL_R16UI, GL_RED_INTEGER,
     GL_UNSIGNED_SHORT},
    {fmt::A8_Unorm, 1, 1, false, false, false, false, true, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
};

// Null means no driver was chosen, and CurrentDriver then falls back to the GL one. The pointer is
// not owned here, so whoever sets it must keep the driver alive while it is set.
Driver* gDriver = nullptr;

}  // namespace

// A linear scan that returns a pointer into the static table, so the result stays valid and must
// not be freed. A format without a row gives null, which callers have to check unless validation
// has already done so.
const FormatInfo* GetFormatInfo(Format format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

Driver& CurrentDriver() {
  return gDriver ? *gDriver : GLDriver();
}
// The free functions below look the driver up on each call, so a change takes effect from the next
// call. Passing null brings back the GL driver.
void SetDriver(Driver* driver) {
  gDriver = driver;
}

Result CreateFactory(std::shared_ptr<Factory>* out) {
  return CurrentDriver().createFactory(out);
}
Result CreateDevice(Adapter* adapter, DriverType type, uint32_t flags,
                    std::span<const FeatureLevel> levels, std::shared_ptr<Device>* device,
                    FeatureLevel* level, std::shared_ptr<Context>* context) {
  return CurrentDriver().createDevice(adapter, type, flags, levels, device, level, context);
}
Result CreateSwapChain(Device& device, const SwapChainDesc& desc, std::shared_ptr<SwapChain>* out) {
  return CurrentDriver().createSwapChain(device, desc, out);
}
bool MakeContextCurrent() {
  return CurrentDriver().makeContextCurrent();
}
void ReleaseContext() {
  CurrentDriver().releaseContext();
}
void DestroyContext() {
  CurrentDriver().destroyContext();
}
void WarmUpPresent(SwapChain& chain) {
  CurrentDriver().warmUpPresent(chain);
}
void ReleaseShaderCompiler() {
  CurrentDriver().releaseShaderCompiler();
}

namespace detail {

// Each side halves with rounding down and stops at 1, and the longer side decides the count. For
// example 5x3 goes to 2x1 and then 1x1, which is 3 levels; 256x64 takes 8 halvings, so 9 levels.
uint32_t FullChain(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++levels;
  }
  return levels;
}

// The description is changed in place: a mipLevels of 0 is replaced by the full count, and
// AllocateCpuLevels relies on that number. When initial is given it must point to one entry per
// level, counted after that replacement.
Result ValidateTexture(Texture2DDesc& desc, const SubresourceData* initial) {
  const FormatInfo* info = GetFormatInfo(desc.format);
  if (!info || info->glInternal == 0) return Result::InvalidArg;
  // Zero sizes have to be refused before FullChain, which would count them as one level. The upper
  // bound also keeps the row size computed below well inside 32 bits: 16384 texels of 16 bytes are
  // 262144 bytes.
  if (desc.width == 0 || desc.height == 0 || desc.width > 16384 || desc.height > 16384) {
    return Result::InvalidArg;
  }
  if (desc.arraySize != 1) return Result::InvalidArg;
  uint32_t full = FullChain(desc.width, desc.height);
  if (desc.mipLevels == 0) desc.mipLevels = full;
  if (desc.mipLevels > full) return Result::InvalidArg;
  uint32_t samples = desc.sampleDesc.count;
  if (samples == 0 || samples > 32) return Result::InvalidArg;
  if (samples > 1) {
    // The level count was already filled in, so a multisampled texture has to ask for exactly 1
    // level. A 64x64 texture with 4 samples and mipLevels 0 becomes 7 levels here and is refused.
    if (desc.mipLevels != 1 || initial || desc.usage != UsageDefault) return Result::InvalidArg;
    if (!(desc.bindFlags & (BindRenderTarget | BindDepthStencil))) return Result::InvalidArg;
  }
  if (desc.bindFlags & (BindVertexBuffer | BindIndexBuffer | BindConstantBuffer)) {
    return Result::InvalidArg;
  }
  // A depth binding needs a depth format and cannot be combined with a colour target binding.
  // Together with the next check, this keeps depth formats out of colour targets and colour
  // formats out of depth targets.
  if ((desc.bindFlags & BindDepthStencil) &&
      (!info->depth || (desc.bindFlags & BindRenderTarget))) {
    return Result::InvalidArg;
  }
  if ((desc.bindFlags & BindRenderTarget) && info->depth) return Result::InvalidArg;
  switch (desc.usage) {
    case UsageDefault:
      if (desc.cpuAccessFlags) return Result::InvalidArg;
      break;
    case UsageImmutable:
      // The contents can't be supplied later, so initial data is required, and the bind flags must
      // be exactly the shader resource flag.
      if (!initial || desc.cpuAccessFlags || desc.bindFlags != BindShaderResource) {
        return Result::InvalidArg;
      }
      break;
    case UsageDynamic:
      // Write access must be the sole CPU flag and there can be just one level. Having no bind
      // flags at all still passes, since the mask rejects just flags other than the shader
      // resource one.
      if (desc.cpuAccessFlags != CpuWrite || desc.mipLevels != 1 ||
          (desc.bindFlags & ~BindShaderResource)) {
        return Result::InvalidArg;
      }
      break;
    case UsageStaging:
      if (desc.bindFlags || !(desc.cpuAccessFlags & (CpuRead | CpuWrite))) {
        return Result::InvalidArg;
      }
      break;
    default:
      return Result::InvalidArg;
  }
  if (initial) {
    for (uint32_t level = 0; level < desc.mipLevels; ++level) {
      if (!initial[level].sysMem) return Result::InvalidArg;
      // The source pitch may be larger than a tight row but not smaller, because AllocateCpuLevels
      // reads a full row of texels from each pitch step.
      if (initial[level].sysMemPitch < MipSize(desc.width, level) * info->bytesPerPixel) {
        return Result::InvalidArg;
      }
    }
  }
  return Result::Ok;
}

// Unlike ValidateTexture this leaves the description as it is, and initial is a single entry
// rather than one per level.
Result ValidateBuffer(const BufferDesc& desc, const SubresourceData* initial) {
  if (desc.byteWidth == 0) return Result::InvalidArg;
  if (desc.bindFlags & BindConstantBuffer) {
    // The size must be a multiple of 16 bytes and at most 65536: 20 bytes fails, 32 passes. The
    // next check keeps a constant buffer from sharing its storage with vertex or index use.
    if (desc.byteWidth % 16 != 0 || desc.byteWidth > 65536) return Result::InvalidArg;
    if (desc.bindFlags != BindConstantBuffer) return Result::InvalidArg;
  }
  if (desc.bindFlags & ~(BindVertexBuffer | BindIndexBuffer | BindConstantBuffer)) {
    return Result::InvalidArg;
  }
  switch (desc.usage) {
    case UsageDefault:
      if (desc.cpuAccessFlags) return Result::InvalidArg;
      break;
    case UsageImmutable:
      if (!initial || !initial->sysMem || desc.cpuAccessFlags) return Result::InvalidArg;
      break;
    case UsageDynamic:
      // A dynamic buffer needs at least one bind flag, whereas a staging buffer below must have
      // none.
      if (desc.cpuAccessFlags != CpuWrite || desc.bindFlags == 0) return Result::InvalidArg;
      break;
    case UsageStaging:
      if (desc.bindFlags || !desc.cpuAccessFlags) return Result::InvalidArg;
      break;
    default:
      return Result::InvalidArg;
  }
  return Result::Ok;
}

namespace {
// The alpha flag selects the stricter rule for the two alpha factor fields, which may not name a
// colour factor.
bool BlendFactorOk(uint32_t f, bool alpha) {
  // 12 and 13 are not factors.
  if (f < BlendZero || f > BlendInvSrc1Alpha || f == BlendSrcAlphaSat + 1 ||
      f == BlendSrcAlphaSat + 2) {
    return false;
  }
  // Colour factors are not allowed in the alpha fields.
  if (alpha && (f == BlendSrcColor || f == BlendInvSrcColor || f == BlendDestColor ||
                f == BlendInvDestColor || f == BlendSrc1Color || f == BlendInvSrc1Color)) {
    return false;
  }
  return true;
}
bool BlendOpOk(uint32_t op) {
  return op >= BlendOpAdd && op <= BlendOpMax;
}
bool ComparisonOk(uint32_t f) {
  return f >= ComparisonNever && f <= ComparisonAlways;
}
bool StencilOpOk(const DepthStencilOpDesc& op) {
  auto ok = [](uint32_t v) { return v >= StencilOpKeep && v <= StencilOpDecr; };
  return ok(op.stencilFailOp) && ok(op.stencilDepthFailOp) && ok(op.stencilPassOp) &&
         ComparisonOk(op.stencilFunc);
}
}  // namespace

Result ValidateBlend(const BlendDesc& desc) {
  // Without independent blending just the first target is checked, and the other seven entries may
  // hold anything. Targets with blending off are skipped too, so their factors and operations may
  // be left at zero.
  int count = desc.independentBlendEnable ? 8 : 1;
  for (int i = 0; i < count; ++i) {
    const RenderTargetBlendDesc& rt = desc.renderTarget[i];
    if (!rt.blendEnable) continue;
    if (!BlendFactorOk(rt.srcBlend, false) || !BlendFactorOk(rt.destBlend, false) ||
        !BlendFactorOk(rt.srcBlendAlpha, true) || !BlendFactorOk(rt.destBlendAlpha, true) ||
        !BlendOpOk(rt.blendOp) || !BlendOpOk(rt.blendOpAlpha)) {
      return Result::InvalidArg;
    }
  }
  return Result::Ok;
}

Result ValidateRasterizer(const RasterizerDesc& desc) {
  if (desc.fillMode != FillWireframe && desc.fillMode != FillSolid) return Result::InvalidArg;
  if (desc.cullMode < CullNone || desc.cullMode > CullBack) return Result::InvalidArg;
  return Result::Ok;
}

// No enable flag is consulted, so the depth function and both stencil faces must hold legal codes
// even when those tests are off. ValidateBlend differs here, as it skips disabled targets.
Result ValidateDepthStencil(const DepthStencilDesc& desc) {
  if (desc.depthWriteMask > DepthWriteAll) return Result::InvalidArg;
  if (!ComparisonOk(desc.depthFunc)) return Result::InvalidArg;
  if (!StencilOpOk(desc.frontFace) || !StencilOpOk(desc.backFace)) return Result::InvalidArg;
  return Result::Ok;
}

Result ValidateSampler(const SamplerDesc& desc) {
  auto addressOk = [](uint32_t a) { return a >= AddressWrap && a <= AddressMirrorOnce; };
  if (!addressOk(desc.addressU) || !addressOk(desc.addressV) || !addressOk(desc.addressW)) {
    return Result::InvalidArg;
  }
  uint32_t f = desc.filter;
  // Any mix of the linear bits, with or without comparison; anisotropic only with all three.
  constexpr uint32_t kLinear = FilterMinLinear | FilterMagLinear | FilterMipLinear;
  constexpr uint32_t kComparisonAnisotropic = FilterComparisonBit | FilterAnisotropic;
  // The first test clears the comparison and linear bits and accepts the filter if nothing is
  // left, so linear minification with point magnification is legal. The two anisotropic filters
  // are matched as whole values.
  bool legal = (f & ~(FilterComparisonBit | kLinear)) == 0 || f == FilterAnisotropic ||
               f == kComparisonAnisotropic;
  if ((f & FilterAnisotropicBit) && (f & kLinear) != kLinear) legal = false;
  if (!legal) return Result::InvalidArg;
  // The limit and the comparison function are checked whatever the filter is, so both must be in
  // range even for a plain linear sampler. A maxAnisotropy of 0 passes.
  if (desc.maxAnisotropy > 16) return Result::InvalidArg;
  if (!ComparisonOk(desc.comparisonFunc)) return Result::InvalidArg;
  return Result::Ok;
}

// Levels this large or larger have their pages made present at once.
constexpr size_t kPresentAtOnceBytes = size_t{256} << 10;

// The description must have passed ValidateTexture: the format lookup is used without a null
// check, and the level count has to be filled in already.
void AllocateCpuLevels(const Texture2DDesc& desc, const SubresourceData* initial,
                       std::vector<Texture2D::CpuLevel>* levels) {
  const FormatInfo* info = GetFormatInfo(desc.format);
  levels->clear();
  for (uint32_t level = 0; level < desc.mipLevels; ++level) {
    Texture2D::CpuLevel cpu;
    cpu.width = MipSize(desc.width, level);
    cpu.height = MipSize(desc.height, level);
    // Rows are rounded up to a multiple of 4 bytes. Three texels of 2 bytes make 6, and (6 + 3) &
    // ~3 gives 8.
    cpu.rowPitch = (cpu.width * info->bytesPerPixel + 3) & ~3u;
    // A read-back level (a frame of the window) is filled in full: its pages are made present
    // in one request rather than a fault each as it is cleared.
    const size_t bytes = size_t(cpu.rowPitch) * cpu.height;
    // Reserving allocates without filling, so the pages can be requested before they are written.
    // The assign below fits in that capacity and keeps the same storage; without the reserve it
    // would allocate after the request.
    cpu.bytes.reserve(bytes);
    if (bytes >= kPresentAtOnceBytes) MakePagesPresent(cpu.bytes.data(), bytes);
    cpu.bytes.assign(bytes, 0);
    if (initial) {
      const uint8_t* src = static_cast<const uint8_t*>(initial[level].sysMem);
      // Rows are copied one by one because the source pitch and rowPitch can differ. Just the
      // texel bytes are copied, so the padding at the end of a row stays zero.
      for (uint32_t y = 0; y < cpu.height; ++y) {
        std::memcpy(cpu.bytes.data() + size_t(y) * cpu.rowPitch,
                    src + size_t(y) * initial[level].sysMemPitch, cpu.width * info->bytesPerPixel);
      }
    }
    levels->push_back(std::move(cpu));
  }
}

// Just the digits at the end count: "TEXCOORD12" gives "TEXCOORD" and 12, while digits in the
// middle stay in the semantic.
void SplitSemantic(const std::string& name, std::string* semantic, uint32_t* index) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  *semantic = name.substr(0, end);
  *index = end < name.size() ? uint32_t(std::stoul(name.substr(end))) : 0;
}

namespace {
// Scalars give 1 and vectors give their last digit, so "vec3" and "uvec3" both give 3. A type that
// fits neither pattern counts as 4 components.
uint32_t Components(const std::string& type) {
  if (type == "float" || type == "int" || type == "uint") return 1;
  if (type.size() == 4 && (type.rfind("vec", 1) != std::string::npos)) return type[3] - '0';
  if (type.size() >= 4) {
    char last = type.back();
    if (last >= '2' && last <= '4') return last - '0';
  }
  return 4;
}
bool IntegerType(const std::string& type) {
  return type == "int" || type == "uint" || type.rfind("ivec", 0) == 0 ||
         type.rfind("uvec", 0) == 0;
}
std::string StripComments(const std::string& src) {
  std::string out;
  out.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '/' && i + 1 < src.size() && src[i + 1] == '/') {
      while (i < src.size() && src[i] != '\n') ++i;
      // The scan stopped on the newline and the loop's own increment steps over it, so it is
      // written back here.
      out.push_back('\n');
    } else if (src[i] == '/' && i + 1 < src.size() && src[i + 1] == '*') {
      i += 2;
      while (i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/')) ++i;
      // Moves to the closing slash, which the loop's increment then passes. If the comment is
      // never closed, this reaches the end of the text and the rest is dropped.
      ++i;
      out.push_back(' ');
    } else {
      out.push_back(src[i]);
    }
  }
  return out;
}
}  // namespace

bool ReflectGlsl(const std::string& source, bool vertex, ShaderInterface* out) {
  // The check runs on the raw text, so even a comment or blank line before "#version" fails. In
  // that case the output is left untouched, while a later failure leaves it partly filled.
  if (source.rfind("#version", 0) != 0) return false;
  std::string src = StripComments(source);
  *out = {};
  // The patterns are static so that they are compiled once. Group 2 is the location and is
  // unmatched when the layout qualifier is absent; groups 3 and 4 are the type and the name.
  static const std::regex inRe(
      R"((layout\s*\(\s*location\s*=\s*(\d+)\s*\)\s*)?\bin\s+(\w+)\s+(\w+)\s*;)");
  static const std::regex outRe(
      R"((layout\s*\(\s*location\s*=\s*(\d+)\s*\)\s*)?\bout\s+(\w+)\s+(\w+)\s*;)");
  static const std::regex blockRe(R"(\buniform\s+(\w+)\s*\{)");
  // The u or i prefix is captured apart, so group 2 is the bare sampler type for integer samplers
  // too. For a multisample sampler the shorter alternative fails on the following "MS" and the
  // longer one is tried.
  static const std::regex samplerRe(R"(\buniform\s+(u|i)?(sampler2D|sampler2DMS)\s+(\w+)\s*;)");
  if (vertex) {
    for (std::sregex_iterator it(src.begin(), src.end(), inRe), end; it != end; ++it) {
      const std::smatch& m = *it;
      std::string name = m[4];
      // Inputs without the prefix are ignored rather than treated as errors, so the location rule
      // applies just to prefixed names.
      if (name.rfind("in_", 0) != 0) continue;
      if (!m[2].matched) return false;
      ShaderInput input;
      // The prefix is dropped before the split. "layout(location = 2) in vec3 in_NORMAL;" yields
      // semantic NORMAL, index 0, location 2, 3 components and not integer.
      SplitSemantic(name.substr(3), &input.semantic, &input.index);
      input.location = uint32_t(std::stoul(m[2]));
      input.components = Components(m[3]);
      input.integer = IntegerType(m[3]);
      out->inputs.push_back(input);
    }
  } else {
    uint32_t next = 0;
    for (std::sregex_iterator it(src.begin(), src.end(), outRe), end; it != end; ++it) {
      const std::smatch& m = *it;
      ShaderOutput output;
      // An output without a location takes the one after the previous output, starting at 0. An
      // output at location 2 followed by one without a location gives 2 and 3.
      output.location = m[2].matched ? uint32_t(std::stoul(m[2])) : next;
      output.components = Components(m[3]);
      next = output.location + 1;
      out->outputs.push_back(output);
    }
  }
  // Matches come in source order, and that order is the slot number, so reordering uniform blocks
  // or samplers in a shader changes the slots they use.
  for (std::sregex_iterator it(src.begin(), src.end(), blockRe), end; it != end; ++it) {
    out->blocks.push_back((*it)[1]);
  }
  for (std::sregex_iterator it(src.begin(), src.end(), samplerRe), end; it != end; ++it) {
    out->samplers.push_back({(*it)[3], (*it)[2] == "sampler2DMS"});
  }
  return true;
}

// Component counts are not compared, so a two-component format may feed a vec4 input. What must
// agree is integer against non-integer: R8G8B8A8_Unorm feeds a float input, and R32_Uint feeds int
// or uint. Depth formats and formats without a table row are refused.
bool FormatFeedsInput(Format format, const ShaderInput& input) {
  const FormatInfo* info = GetFormatInfo(format);
  if (!info || info->depth) return false;
  return info->integer == input.integer;
}

}  // namespace detail
}  // namespace qil::os::gpu
