// A thin Direct3D-11-shaped GPU layer: factory and adapters, device, immediate context and
// swap chain, with Direct3D's numeric codes (formats, usages, state enums, HRESULTs) so packed
// render states pass through unchanged. Two back ends: OpenGL 3.3 core (gl.cpp) and a recording
// one for tests (Recording.hpp). Objects are shared_ptr-owned; the thread that holds the GL
// context (see MakeContextCurrent) is the only one that may call a device or context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qil::os::gpu {

// HRESULT values of the calls the engine makes; negative as int32 means failure.
enum class Result : uint32_t {
  Ok = 0,
  Occluded = 0x087A0001,  // a success status
  Fail = 0x80004005,
  InvalidArg = 0x80070057,
  OutOfMemory = 0x8007000E,
  NotFound = 0x887A0002,
  WasStillDrawing = 0x887A000A,
};
inline bool Succeeded(Result r) {
  return static_cast<int32_t>(r) >= 0;
}
inline bool Failed(Result r) {
  return static_cast<int32_t>(r) < 0;
}

// DXGI format codes.
using Format = uint32_t;
namespace fmt {
inline constexpr Format Unknown = 0;
inline constexpr Format R32G32B32A32_Float = 2;
inline constexpr Format R32G32B32_Float = 6;
inline constexpr Format R16G16B16A16_Float = 10;
inline constexpr Format R32G32_Float = 16;
inline constexpr Format D32_Float_S8X24_Uint = 20;
inline constexpr Format R8G8B8A8_Unorm = 28;
inline constexpr Format R8G8B8A8_Unorm_SRGB = 29;
inline constexpr Format R16G16_Float = 34;
inline constexpr Format R32_Float = 41;
inline constexpr Format R32_Uint = 42;
inline constexpr Format D24_Unorm_S8_Uint = 45;
inline constexpr Format R16_Float = 54;
inline constexpr Format R16_Uint = 57;
inline constexpr Format A8_Unorm = 65;
}  // namespace fmt

// What the layer knows of a format; null from GetFormatInfo for formats it does not handle.
struct FormatInfo {
  Format format;
  uint32_t bytesPerPixel;
  uint32_t components;  // vertex-attribute component count
  bool depth;
  bool stencil;
  bool srgb;
  bool integer;                           // read as integers (index and uint formats)
  bool normalized;                        // unorm vertex attribute
  uint32_t glInternal, glFormat, glType;  // GL enums (0 for vertex-only formats)
};
const FormatInfo* GetFormatInfo(Format format);

struct SampleDesc {
  uint32_t count = 1;
  uint32_t quality = 0;
};

enum Usage : uint32_t { UsageDefault = 0, UsageImmutable = 1, UsageDynamic = 2, UsageStaging = 3 };
enum BindFlag : uint32_t {
  BindVertexBuffer = 0x1,
  BindIndexBuffer = 0x2,
  BindConstantBuffer = 0x4,
  BindShaderResource = 0x8,
  BindRenderTarget = 0x20,
  BindDepthStencil = 0x40,
};
enum CpuAccess : uint32_t { CpuWrite = 0x10000, CpuRead = 0x20000 };

struct Texture2DDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 1;  // 0: the full chain
  uint32_t arraySize = 1;
  Format format = fmt::Unknown;
  SampleDesc sampleDesc;
  uint32_t usage = UsageDefault;
  uint32_t bindFlags = 0;
  uint32_t cpuAccessFlags = 0;
  uint32_t miscFlags = 0;
};

struct BufferDesc {
  uint32_t byteWidth = 0;
  uint32_t usage = UsageDefault;
  uint32_t bindFlags = 0;
  uint32_t cpuAccessFlags = 0;
};

struct SubresourceData {
  const void* sysMem = nullptr;
  uint32_t sysMemPitch = 0;
};

struct MappedSubresource {
  void* data = nullptr;
  uint32_t rowPitch = 0;
  uint32_t depthPitch = 0;
};

enum MapType : uint32_t {
  MapRead = 1,
  MapWrite = 2,
  MapReadWrite = 3,
  MapWriteDiscard = 4,
  MapWriteNoOverwrite = 5
};
inline constexpr uint32_t MapFlagDoNotWait = 0x100000;

struct Box {
  uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
};
struct Viewport {
  float topLeftX = 0, topLeftY = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};
struct ScissorRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// View descriptions; a null description means "the whole resource in its own format".
enum ViewDimension : uint32_t {
  SrvTexture2D = 4,
  SrvTexture2DMS = 6,
  RtvTexture2D = 4,
  RtvTexture2DMS = 6,
  DsvTexture2D = 3,
  DsvTexture2DMS = 5,
};
// As a view's mipLevels: every level from mostDetailedMip down.
inline constexpr uint32_t AllMipLevels = 0xFFFFFFFF;
struct ShaderResourceViewDesc {
  Format format = fmt::Unknown;
  uint32_t viewDimension = SrvTexture2D;
  uint32_t mostDetailedMip = 0;
  uint32_t mipLevels = 1;
};
struct RenderTargetViewDesc {
  Format format = fmt::Unknown;
  uint32_t viewDimension = RtvTexture2D;
  uint32_t mipSlice = 0;
};
struct DepthStencilViewDesc {
  Format format = fmt::Unknown;
  uint32_t viewDimension = DsvTexture2D;
  uint32_t flags = 0;
  uint32_t mipSlice = 0;
};

// Render-state codes with Direct3D's values; the descriptions hold them as plain numbers, so
// that packed render states unpack straight into them.
enum BlendFactor : uint32_t {
  BlendZero = 1,
  BlendOne = 2,
  BlendSrcColor = 3,
  BlendInvSrcColor = 4,
  BlendSrcAlpha = 5,
  BlendInvSrcAlpha = 6,
  BlendDestAlpha = 7,
  BlendInvDestAlpha = 8,
  BlendDestColor = 9,
  BlendInvDestColor = 10,
  BlendSrcAlphaSat = 11,
  BlendBlendFactor = 14,
  BlendInvBlendFactor = 15,
  BlendSrc1Color = 16,
  BlendInvSrc1Color = 17,
  BlendSrc1Alpha = 18,
  BlendInvSrc1Alpha = 19,
};
enum BlendOp : uint32_t {
  BlendOpAdd = 1,
  BlendOpSubtract = 2,
  BlendOpRevSubtract = 3,
  BlendOpMin = 4,
  BlendOpMax = 5,
};
enum ColorWriteEnable : uint32_t {
  ColorWriteRed = 0x1,
  ColorWriteGreen = 0x2,
  ColorWriteBlue = 0x4,
  ColorWriteAlpha = 0x8,
  ColorWriteAll = 0xF,
};
enum FillMode : uint32_t { FillWireframe = 2, FillSolid = 3 };
enum CullMode : uint32_t { CullNone = 1, CullFront = 2, CullBack = 3 };
enum ComparisonFunc : uint32_t {
  ComparisonNever = 1,
  ComparisonLess = 2,
  ComparisonEqual = 3,
  ComparisonLessEqual = 4,
  ComparisonGreater = 5,
  ComparisonNotEqual = 6,
  ComparisonGreaterEqual = 7,
  ComparisonAlways = 8,
};
enum DepthWriteMask : uint32_t { DepthWriteZero = 0, DepthWriteAll = 1 };
enum StencilOp : uint32_t {
  StencilOpKeep = 1,
  StencilOpZero = 2,
  StencilOpReplace = 3,
  StencilOpIncrSat = 4,
  StencilOpDecrSat = 5,
  StencilOpInvert = 6,
  StencilOpIncr = 7,
  StencilOpDecr = 8,
};
// A filter is a set of bits: linear minification, magnification and mip selection,
// anisotropic (which implies all three) and comparison; the named values are the usual sets.
enum Filter : uint32_t {
  FilterMipLinear = 0x01,
  FilterMagLinear = 0x04,
  FilterMinLinear = 0x10,
  FilterAnisotropicBit = 0x40,
  FilterComparisonBit = 0x80,
  FilterMinMagMipPoint = 0x00,
  FilterMinMagMipLinear = 0x15,
  FilterAnisotropic = 0x55,
};
enum TextureAddressMode : uint32_t {
  AddressWrap = 1,
  AddressMirror = 2,
  AddressClamp = 3,
  AddressBorder = 4,
  AddressMirrorOnce = 5,
};
// The sample mask that keeps every sample.
inline constexpr uint32_t kSampleMaskAll = 0xFFFFFFFF;

struct RenderTargetBlendDesc {
  bool blendEnable = false;
  uint32_t srcBlend = BlendOne, destBlend = BlendZero, blendOp = BlendOpAdd;
  uint32_t srcBlendAlpha = BlendOne, destBlendAlpha = BlendZero, blendOpAlpha = BlendOpAdd;
  uint8_t renderTargetWriteMask = ColorWriteAll;
};
struct BlendDesc {
  bool alphaToCoverageEnable = false;
  bool independentBlendEnable = false;
  RenderTargetBlendDesc renderTarget[8];
};
struct RasterizerDesc {
  uint32_t fillMode = FillSolid;
  uint32_t cullMode = CullBack;
  bool frontCounterClockwise = false;
  int32_t depthBias = 0;
  float depthBiasClamp = 0;
  float slopeScaledDepthBias = 0;
  bool depthClipEnable = true;
  bool scissorEnable = false;
  bool multisampleEnable = false;
  bool antialiasedLineEnable = false;
};
struct DepthStencilOpDesc {
  uint32_t stencilFailOp = StencilOpKeep, stencilDepthFailOp = StencilOpKeep,
           stencilPassOp = StencilOpKeep, stencilFunc = ComparisonAlways;
};
struct DepthStencilDesc {
  bool depthEnable = true;
  uint32_t depthWriteMask = DepthWriteAll;
  uint32_t depthFunc = ComparisonLess;
  bool stencilEnable = false;
  uint8_t stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
  DepthStencilOpDesc frontFace, backFace;
};
struct SamplerDesc {
  uint32_t filter = FilterMinMagMipLinear;
  uint32_t addressU = AddressClamp, addressV = AddressClamp, addressW = AddressClamp;
  float mipLodBias = 0;
  uint32_t maxAnisotropy = 1;
  uint32_t comparisonFunc = ComparisonNever;
  float borderColor[4] = {0, 0, 0, 0};
  float minLod = 0;
  float maxLod = 3.402823466e+38f;
};

enum InputClassification : uint32_t { InputPerVertexData = 0, InputPerInstanceData = 1 };
inline constexpr uint32_t AppendAlignedElement = 0xFFFFFFFF;
struct InputElementDesc {
  const char* semanticName = "";
  uint32_t semanticIndex = 0;
  Format format = fmt::Unknown;
  uint32_t inputSlot = 0;
  uint32_t alignedByteOffset = 0;  // AppendAlignedElement: right after the previous element
  uint32_t inputSlotClass = InputPerVertexData;
  uint32_t instanceDataStepRate = 0;
};

enum class DriverType : uint32_t {
  Unknown = 0,
  Hardware = 1,
  Reference = 2,
  Null = 3,
  Software = 4,
  Warp = 5
};
enum FeatureLevel : uint32_t { Level10_0 = 0xa000, Level10_1 = 0xa100, Level11_0 = 0xb000 };
inline constexpr uint32_t CreateSingleThreaded = 0x1;
inline constexpr uint32_t CreatePreventThreadingOptimizations = 0x8;

enum PrimitiveTopology : uint32_t {
  TopologyUndefined = 0,
  TopologyPointList = 1,
  TopologyLineList = 2,
  TopologyLineStrip = 3,
  TopologyTriangleList = 4,
  TopologyTriangleStrip = 5
};
enum ClearFlag : uint32_t { ClearDepth = 1, ClearStencil = 2 };

struct AdapterDesc {
  std::u16string description;
  uint32_t vendorId = 0, deviceId = 0, subSysId = 0, revision = 0;
  uint64_t dedicatedVideoMemory = 0, dedicatedSystemMemory = 0, sharedSystemMemory = 0;
};

struct ModeDesc {
  uint32_t width = 0, height = 0;
  uint32_t refreshNumerator = 0, refreshDenominator = 1;
  Format format = fmt::R8G8B8A8_Unorm;
};

inline constexpr uint32_t UsageShaderInput = 0x10;
inline constexpr uint32_t UsageRenderTargetOutput = 0x20;
inline constexpr uint32_t SwapEffectDiscard = 0;
inline constexpr uint32_t SwapChainAllowModeSwitch = 2;
// Present flag: the back buffer still holds the picture the window shows. The window is
// repainted from it only when something damaged it (exposed, shown, resized, display
// change); otherwise nothing is drawn, and frames are still paced.
inline constexpr uint32_t PresentUnchanged = 0x100;
// Present1's parameters: the rectangles of the back buffer (its pixels, row 0 the top, as a
// scissor rectangle) that changed since the last present; everything else still holds the
// picture the window shows. No rectangles: all of it changed.
struct PresentParameters {
  uint32_t dirtyRectsCount = 0;
  const ScissorRect* dirtyRects = nullptr;
};
struct SwapChainDesc {
  ModeDesc bufferDesc;
  SampleDesc sampleDesc;
  uint32_t bufferUsage = UsageShaderInput | UsageRenderTargetOutput;
  uint32_t bufferCount = 1;
  void* outputWindow = nullptr;  // the native window (an SDL_Window*), null for headless
  bool windowed = true;
  uint32_t swapEffect = SwapEffectDiscard;
  uint32_t flags = 0;
};

// ---- Objects. Each back end derives its own; the engine only reads what is declared here.

class DeviceChild {
 public:
  virtual ~DeviceChild() = default;
};

class Resource : public DeviceChild {
 public:
  enum class Kind { Buffer, Texture2D };
  virtual Kind kind() const = 0;
};

class Texture2D : public Resource {
 public:
  Kind kind() const override { return Kind::Texture2D; }
  const Texture2DDesc& desc() const { return desc_; }

  // Staging textures live in CPU memory in both back ends: one block per mip, rows `pitch` apart.
  struct CpuLevel {
    std::vector<uint8_t> bytes;
    uint32_t rowPitch = 0;
    uint32_t width = 0, height = 0;
  };
  std::vector<CpuLevel>& cpuLevels() { return cpu_; }

 protected:
  Texture2DDesc desc_;
  std::vector<CpuLevel> cpu_;
};

class Buffer : public Resource {
 public:
  Kind kind() const override { return Kind::Buffer; }
  const BufferDesc& desc() const { return desc_; }

 protected:
  BufferDesc desc_;
};

class ShaderResourceView : public DeviceChild {
 public:
  const ShaderResourceViewDesc& desc() const { return desc_; }
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }

 protected:
  ShaderResourceViewDesc desc_;
  std::shared_ptr<Texture2D> texture_;
};
class RenderTargetView : public DeviceChild {
 public:
  const RenderTargetViewDesc& desc() const { return desc_; }
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }

 protected:
  RenderTargetViewDesc desc_;
  std::shared_ptr<Texture2D> texture_;
};
class DepthStencilView : public DeviceChild {
 public:
  const DepthStencilViewDesc& desc() const { return desc_; }
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }

 protected:
  DepthStencilViewDesc desc_;
  std::shared_ptr<Texture2D> texture_;
};

class VertexShader : public DeviceChild {};
class PixelShader : public DeviceChild {};
class InputLayout : public DeviceChild {};

class BlendState : public DeviceChild {
 public:
  const BlendDesc& desc() const { return desc_; }

 protected:
  BlendDesc desc_;
};
class RasterizerState : public DeviceChild {
 public:
  const RasterizerDesc& desc() const { return desc_; }

 protected:
  RasterizerDesc desc_;
};
class DepthStencilState : public DeviceChild {
 public:
  const DepthStencilDesc& desc() const { return desc_; }

 protected:
  DepthStencilDesc desc_;
};
class SamplerState : public DeviceChild {
 public:
  const SamplerDesc& desc() const { return desc_; }

 protected:
  SamplerDesc desc_;
};

// ---- Device, context, swap chain.

class Context;

class Device {
 public:
  virtual ~Device() = default;
  virtual Result createTexture2D(const Texture2DDesc& desc, const SubresourceData* initial,
                                 std::shared_ptr<Texture2D>* out) = 0;
  virtual Result createBuffer(const BufferDesc& desc, const SubresourceData* initial,
                              std::shared_ptr<Buffer>* out) = 0;
  virtual Result createShaderResourceView(const std::shared_ptr<Texture2D>& texture,
                                          const ShaderResourceViewDesc* desc,
                                          std::shared_ptr<ShaderResourceView>* out) = 0;
  virtual Result createRenderTargetView(const std::shared_ptr<Texture2D>& texture,
                                        const RenderTargetViewDesc* desc,
                                        std::shared_ptr<RenderTargetView>* out) = 0;
  virtual Result createDepthStencilView(const std::shared_ptr<Texture2D>& texture,
                                        const DepthStencilViewDesc* desc,
                                        std::shared_ptr<DepthStencilView>* out) = 0;
  // The "bytecode" is GLSL 330 core text beginning with "#version".
  virtual Result createVertexShader(const void* code, size_t size,
                                    std::shared_ptr<VertexShader>* out) = 0;
  virtual Result createPixelShader(const void* code, size_t size,
                                   std::shared_ptr<PixelShader>* out) = 0;
  // Every input the shader declares needs an element; extra elements are allowed.
  virtual Result createInputLayout(std::span<const InputElementDesc> elements, const void* vsCode,
                                   size_t vsSize, std::shared_ptr<InputLayout>* out) = 0;
  virtual Result createBlendState(const BlendDesc& desc, std::shared_ptr<BlendState>* out) = 0;
  virtual Result createRasterizerState(const RasterizerDesc& desc,
                                       std::shared_ptr<RasterizerState>* out) = 0;
  virtual Result createDepthStencilState(const DepthStencilDesc& desc,
                                         std::shared_ptr<DepthStencilState>* out) = 0;
  virtual Result createSamplerState(const SamplerDesc& desc,
                                    std::shared_ptr<SamplerState>* out) = 0;
  virtual Result checkMultisampleQualityLevels(Format format, uint32_t sampleCount,
                                               uint32_t* levels) = 0;
  virtual FeatureLevel featureLevel() const = 0;
  virtual std::shared_ptr<Context> immediateContext() = 0;
};

class Context {
 public:
  virtual ~Context() = default;
  // Input assembly.
  virtual void iaSetPrimitiveTopology(uint32_t topology) = 0;
  virtual void iaSetInputLayout(const std::shared_ptr<InputLayout>& layout) = 0;
  virtual void iaSetVertexBuffers(uint32_t startSlot, uint32_t count,
                                  const std::shared_ptr<Buffer>* buffers, const uint32_t* strides,
                                  const uint32_t* offsets) = 0;
  virtual void iaSetIndexBuffer(const std::shared_ptr<Buffer>& buffer, Format format,
                                uint32_t offset) = 0;
  // Shader stages.
  virtual void vsSetShader(const std::shared_ptr<VertexShader>& shader) = 0;
  virtual void psSetShader(const std::shared_ptr<PixelShader>& shader) = 0;
  virtual void vsSetConstantBuffers(uint32_t slot, uint32_t count,
                                    const std::shared_ptr<Buffer>* buffers) = 0;
  virtual void psSetConstantBuffers(uint32_t slot, uint32_t count,
                                    const std::shared_ptr<Buffer>* buffers) = 0;
  virtual void vsSetShaderResources(uint32_t slot, uint32_t count,
                                    const std::shared_ptr<ShaderResourceView>* views) = 0;
  virtual void psSetShaderResources(uint32_t slot, uint32_t count,
                                    const std::shared_ptr<ShaderResourceView>* views) = 0;
  virtual void vsSetSamplers(uint32_t slot, uint32_t count,
                             const std::shared_ptr<SamplerState>* samplers) = 0;
  virtual void psSetSamplers(uint32_t slot, uint32_t count,
                             const std::shared_ptr<SamplerState>* samplers) = 0;
  // Output merger and rasterizer.
  virtual void omSetRenderTargets(uint32_t count, const std::shared_ptr<RenderTargetView>* views,
                                  const std::shared_ptr<DepthStencilView>& depth) = 0;
  virtual void omSetBlendState(const std::shared_ptr<BlendState>& state, const float factor[4],
                               uint32_t sampleMask) = 0;
  virtual void omSetDepthStencilState(const std::shared_ptr<DepthStencilState>& state,
                                      uint32_t stencilRef) = 0;
  virtual void rsSetState(const std::shared_ptr<RasterizerState>& state) = 0;
  virtual void rsSetViewports(uint32_t count, const Viewport* viewports) = 0;
  virtual void rsSetScissorRects(uint32_t count, const ScissorRect* rects) = 0;
  // Limits every later draw and clear, until called with nullptr (not a Direct3D call; a
  // drawing layer uses it to redraw a part of the picture a target already holds): draws and
  // clears stay inside `clip` when `clipped` (the bound target's pixels, as a scissor
  // rectangle), and draws leave the targets' alpha as it is when `keepAlpha`.
  struct DrawLimits {
    bool clipped = false;
    ScissorRect clip;
    bool keepAlpha = false;
  };
  virtual void setDrawLimits(const DrawLimits* limits) = 0;
  // Clears ignore the scissor and every write mask, as in Direct3D (the draw limits' clip
  // holds for them).
  virtual void clearRenderTargetView(const std::shared_ptr<RenderTargetView>& view,
                                     const float color[4]) = 0;
  virtual void clearDepthStencilView(const std::shared_ptr<DepthStencilView>& view, uint32_t flags,
                                     float depth, uint8_t stencil) = 0;
  // Memory.
  virtual Result map(const std::shared_ptr<Resource>& resource, uint32_t subresource,
                     uint32_t mapType, uint32_t mapFlags, MappedSubresource* mapped) = 0;
  virtual void unmap(const std::shared_ptr<Resource>& resource, uint32_t subresource) = 0;
  virtual void copyResource(const std::shared_ptr<Resource>& dst,
                            const std::shared_ptr<Resource>& src) = 0;
  virtual void copySubresourceRegion(const std::shared_ptr<Resource>& dst, uint32_t dstSub,
                                     uint32_t x, uint32_t y, uint32_t z,
                                     const std::shared_ptr<Resource>& src, uint32_t srcSub,
                                     const Box* box) = 0;
  // Draws.
  virtual void draw(uint32_t vertexCount, uint32_t startVertex) = 0;
  virtual void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
  virtual void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount,
                                    uint32_t startIndex, int32_t baseVertex,
                                    uint32_t startInstance) = 0;
  virtual void drawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                             uint32_t startInstance) = 0;
  virtual void flush() = 0;
};

class SwapChain {
 public:
  virtual ~SwapChain() = default;
  // Ok, Occluded (window hidden or minimised; nothing shown) or a failure.
  virtual Result present(uint32_t syncInterval, uint32_t flags) = 0;
  // As present, told which parts of the back buffer changed; a swap chain may show only those
  // parts again. Null parameters: all of it changed.
  virtual Result present1(uint32_t syncInterval, uint32_t flags,
                          const PresentParameters* /*parameters*/) {
    return present(syncInterval, flags);
  }
  virtual Result getBuffer(uint32_t index, std::shared_ptr<Texture2D>* out) = 0;
  virtual Result resizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format,
                               uint32_t flags) = 0;
  virtual Result resizeTarget(const ModeDesc& mode) = 0;
  virtual Result setFullscreenState(bool fullscreen) = 0;
  virtual Result makeWindowAssociation(void* window, uint32_t flags) = 0;
  virtual Result getDisplayModeList(Format format, std::vector<ModeDesc>* modes) = 0;
  virtual const SwapChainDesc& desc() const = 0;
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual Result getDesc(AdapterDesc* desc) = 0;
};

class Factory {
 public:
  virtual ~Factory() = default;
  // NotFound past the last adapter.
  virtual Result enumAdapters(uint32_t index, std::shared_ptr<Adapter>* out) = 0;
};

// A back end: the entry points behind the free functions below.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual Result createFactory(std::shared_ptr<Factory>* out) = 0;
  virtual Result createDevice(Adapter* adapter, DriverType type, uint32_t flags,
                              std::span<const FeatureLevel> levels, std::shared_ptr<Device>* device,
                              FeatureLevel* level, std::shared_ptr<Context>* context) = 0;
  virtual Result createSwapChain(Device& device, const SwapChainDesc& desc,
                                 std::shared_ptr<SwapChain>* out) = 0;
  virtual bool makeContextCurrent() = 0;
  virtual void releaseContext() = 0;
  virtual void destroyContext() = 0;
  // Does the work of a present once without showing anything (see WarmUpPresent).
  virtual void warmUpPresent(SwapChain& chain) { (void)chain; }
  // Lets the shader compiler's own data go (see ReleaseShaderCompiler).
  virtual void releaseShaderCompiler() {}
};

// The OpenGL back end, the default.
Driver& GLDriver();
// The driver the free functions use; tests install a recording one (null restores GL).
Driver& CurrentDriver();
void SetDriver(Driver* driver);

Result CreateFactory(std::shared_ptr<Factory>* out);
Result CreateDevice(Adapter* adapter, DriverType type, uint32_t flags,
                    std::span<const FeatureLevel> levels, std::shared_ptr<Device>* device,
                    FeatureLevel* level, std::shared_ptr<Context>* context);
Result CreateSwapChain(Device& device, const SwapChainDesc& desc, std::shared_ptr<SwapChain>* out);

// The GL context belongs to one thread at a time. It is created on the thread that first
// needs it (start-up, window thread), released there with ReleaseContext, made current on the
// main thread with MakeContextCurrent, and handed back the same way for teardown.
bool MakeContextCurrent();
void ReleaseContext();
// Ends the GL context once every GPU object is gone (the graphics component's destruction,
// while the window system still runs); the next device makes a new one.
void DestroyContext();

// Start-up: copies one pixel of the swap chain's back buffer into the window the way present
// does, without showing it, so that a driver that generates the code of that copy at its first
// use (a software rasteriser) has done so before the first frame. Headless: nothing.
void WarmUpPresent(SwapChain& chain);

// Once the shaders in use are made (after start-up): the driver may let go of what its shader
// compiler keeps between compiles (a GLSL compiler's tables of built-in functions, several MB in
// a software rasteriser). A shader made later still compiles; the compiler builds its tables
// again then. Call on the thread that holds the context; without a context nothing happens.
void ReleaseShaderCompiler();

// Start-up, before any other thread of the process exists (it sets the environment): Mesa's
// software rasteriser draws on the thread that asks, with no threads of its own, unless
// LP_NUM_THREADS already says how many. A frame of an editor mostly changes a few strips, and
// handing those to rasteriser threads and waiting for them cost a playing editor more than
// drawing them (its default, a thread per core, several times the drawing; two threads still
// half as much again as none); a whole window's redraw stays well within a frame on one.
// Other drivers do not read it.
void PrepareDriverThreads();

// Start-up: begins loading the GL driver's libraries (the larger part of making the first GL
// window) on a thread of its own, so that work before the window overlaps it. The handles are
// kept for the process's life; nothing else changes, and a library that is missing is left to
// the window's own loading to report. `prepareThread`, when not null, runs first on that thread
// (the caller's preparation of the memory the loading fills). Once per process; any thread.
void PreloadDriver(void (*prepareThread)());

// Before the first GL window or context: the GL driver's libraries as PreloadDriver loads them,
// loaded now if they are not yet (waiting for PreloadDriver's thread when it is loading them)
// and kept for the process's life. The driver keeps blocks in its own globals that it never
// frees; when the last display closes, the GL libraries unload it and those blocks would be
// lost (the leak checker reports them). Once per process; any thread.
void KeepDriverLoaded();

// The window the GL back end renders to (an SDL_Window* made with SDL_WINDOW_OPENGL). Set it
// before the first factory or device is created; without one the back end renders headless
// through an EGL surfaceless context (tests).
void SetOutputWindow(void* window);

// The last error text of the GL back end (shader compile and link logs), for log lines.
std::string LastErrorText();
void ClearLastErrorText();

// Size of one mip level's side.
inline uint32_t MipSize(uint32_t size, uint32_t level) {
  uint32_t s = size >> level;
  return s ? s : 1;
}

}  // namespace qil::os::gpu
