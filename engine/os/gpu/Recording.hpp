// The recording back end of the GPU layer, for tests: every device, context and swap-chain call
// is appended to a call list, failures can be injected per call name, and the context keeps
// what is bound so tests can look. Textures hold CPU memory, so uploads, copies and staging
// readback behave as on a GPU; draws and clears draw nothing (clears are recorded).
// Install with SetDriver(&driver); one thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "os/gpu/Gpu.hpp"

namespace qil::os::gpu {

class RecordingDriver : public Driver {
 public:
  RecordingDriver();
  ~RecordingDriver() override;

  // Calls in order by their interface name ("createTexture2D", "psSetShader", "present", ...).
  std::vector<std::string> calls;
  int count(std::string_view name) const;
  void clearCalls() { calls.clear(); }

  // The next `times` calls of `name` fail with `result` (times < 0: every call).
  void failNext(const std::string& name, int times = 1, Result result = Result::Fail);

  // Staging maps with MapFlagDoNotWait report WasStillDrawing while this is set.
  bool mapBusy = false;
  Result presentResult = Result::Ok;
  // The flags of each present, in order.
  std::vector<uint32_t> presentFlags;
  // The adapters the factory enumerates (one software adapter by default).
  std::vector<AdapterDesc> adapters;
  // Decides each createDevice attempt (adapter index or -1, type, flags); Ok by default.
  std::function<Result(int adapter, DriverType type, uint32_t flags)> onCreateDevice;
  // Answers checkMultisampleQualityLevels; by default 1 level for counts 1, 2, 4 and 8.
  std::function<Result(Format format, uint32_t count, uint32_t* levels)> onCheckMultisample;
  FeatureLevel featureLevel = Level11_0;

  // What the context has bound, for assertions.
  struct Bound {
    uint32_t topology = 0;
    std::shared_ptr<InputLayout> layout;
    std::shared_ptr<VertexShader> vs;
    std::shared_ptr<PixelShader> ps;
    std::shared_ptr<Buffer> vsCb[14], psCb[14];
    std::shared_ptr<ShaderResourceView> vsSrv[8], psSrv[8];
    std::shared_ptr<SamplerState> vsSampler[16], psSampler[16];
    std::shared_ptr<RenderTargetView> rtvs[8];
    uint32_t rtvCount = 0;
    std::shared_ptr<DepthStencilView> dsv;
    std::shared_ptr<BlendState> blend;
    uint32_t sampleMask = 0;
    std::shared_ptr<DepthStencilState> depthStencil;
    uint32_t stencilRef = 0;
    std::shared_ptr<RasterizerState> rasterizer;
    Viewport viewport;
    ScissorRect scissor;
    Context::DrawLimits limits;
    std::shared_ptr<Buffer> vertexBuffer;
    uint32_t vertexStride = 0;
    std::shared_ptr<Buffer> indexBuffer;
  };
  Bound bound;
  struct Clear {
    std::shared_ptr<Texture2D> texture;
    float color[4];
    uint32_t flags;
    float depth;
    uint8_t stencil;
  };
  std::vector<Clear> clears;
  struct Draw {
    std::string kind;
    uint32_t count, start;
    int32_t base;
  };
  std::vector<Draw> draws;
  // The description of every texture made (swap-chain buffers included), in order.
  std::vector<Texture2DDesc> textures;

  // Driver
  Result createFactory(std::shared_ptr<Factory>* out) override;
  Result createDevice(Adapter* adapter, DriverType type, uint32_t flags,
                      std::span<const FeatureLevel> levels, std::shared_ptr<Device>* device,
                      FeatureLevel* level, std::shared_ptr<Context>* context) override;
  Result createSwapChain(Device& device, const SwapChainDesc& desc,
                         std::shared_ptr<SwapChain>* out) override;
  bool makeContextCurrent() override;
  void releaseContext() override;
  void destroyContext() override;
  void warmUpPresent(SwapChain& chain) override;

  // Used by the recording objects: logs the call and answers an injected failure.
  Result record(const std::string& name);

 private:
  std::map<std::string, std::pair<int, Result>> failures_;
};

}  // namespace qil::os::gpu
