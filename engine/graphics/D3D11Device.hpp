// The device record of the graphics component: the GPU device, its immediate context, the
// feature level and whether it runs on hardware; plus the adapter list and the multisample
// probe that device creation and start-up use. Created on the window thread during start-up,
// used by the main thread afterwards.
#pragma once

#include <memory>
#include <vector>

#include "os/gpu/Gpu.hpp"
#include "text/String.hpp"

namespace qil {

struct MultisampleDesc {
  uint32_t count = 1;
  uint32_t quality = 0;
};

// "11_0", "10_1", "10_0" or "UNKNOWN".
String FeatureLevelName(uint32_t level);

// The adapters, sorted stably by dedicated video memory, largest first.
class AdapterSelector {
 public:
  struct Entry {
    std::shared_ptr<os::gpu::Adapter> adapter;
    os::gpu::AdapterDesc desc;
  };
  // Enumerates, logs one line per adapter (enumeration index), sorts; false after a fail line.
  bool init();
  const std::vector<Entry>& adapters() const { return adapters_; }

 private:
  std::vector<Entry> adapters_;
};

class D3D11Device {
 public:
  // Tries the configured adapter, the default hardware adapter, then WARP, twice each.
  bool create();
  const std::shared_ptr<os::gpu::Device>& device() const { return device_; }
  const std::shared_ptr<os::gpu::Context>& context() const { return context_; }
  uint32_t featureLevel() const { return featureLevel_; }
  bool isHardware() const { return hardware_; }

 private:
  bool attempt(os::gpu::Adapter* adapter, os::gpu::DriverType type, uint32_t flags);

  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  uint32_t featureLevel_ = 0;
  bool hardware_ = false;
};

// Fills `desc` with the largest usable sample count: up to 4 on hardware, else 1.
void ProbeMultisample(const D3D11Device& device, MultisampleDesc& desc);

}  // namespace qil
