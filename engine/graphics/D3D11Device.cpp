// Device creation with its fallbacks, the adapter list and the multisample probe.
#include "graphics/D3D11Device.hpp"

#include <algorithm>

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "io/IQuillonConfig.hpp"
#include "text/Format.hpp"

namespace qil {

namespace gpu = os::gpu;

// Creates the Direct3D 11 device through a chain of fallbacks and finds out which multisampling it
// can use. create has AdapterSelector list the adapters, reads an optional adapter index and
// driver type from the configuration, then calls attempt until one call succeeds. Each attempt
// drops the device and context of the one before, so total failure leaves both empty.
// ProbeMultisample needs a finished create, because it reads the device and the hardware flag.
String FeatureLevelName(uint32_t level) {
  switch (level) {
    case gpu::Level11_0:
      return u"11_0";
    case gpu::Level10_1:
      return u"10_1";
    case gpu::Level10_0:
      return u"10_0";
    default:
      return u"UNKNOWN";
  }
}

bool AdapterSelector::init() {
  std::shared_ptr<gpu::Factory> factory;
  if (gpu::Failed(gpu::CreateFactory(&factory))) {
    Logger::Write(LogLevel::Fail, u"failed : CreateDXGIFactory1()");
    return false;
  }
  Logger::Write(LogLevel::Info, u"グラフィックスアダプター:");
  adapters_.clear();
  for (uint32_t i = 0;; ++i) {
    Entry entry;
    // The first failure ends the list, which is also how running past the last adapter shows.
    if (gpu::Failed(factory->enumAdapters(i, &entry.adapter))) break;
    // An adapter whose description can't be read stays in the list with a blank one.
    if (gpu::Failed(entry.adapter->getDesc(&entry.desc))) entry.desc = {};
    Logger::Write(LogLevel::Info,
                  u"[" + Format(i) + u"] " + String(entry.desc.description) + u" (VRAM: " +
                      FormatByteSize(int64_t(entry.desc.dedicatedVideoMemory)) + u", System: " +
                      FormatByteSize(int64_t(entry.desc.dedicatedSystemMemory)) + u", Shared: " +
                      FormatByteSize(int64_t(entry.desc.sharedSystemMemory)) + u")");
    adapters_.push_back(std::move(entry));
  }
  // From here on the position follows memory size, not enumeration. If adapters with 2 GB and 8 GB
  // were logged as 0 and 1, entry 0 is now the 8 GB one, and create applies the configured index
  // to this order.
  std::stable_sort(adapters_.begin(), adapters_.end(), [](const Entry& a, const Entry& b) {
    return a.desc.dedicatedVideoMemory > b.desc.dedicatedVideoMemory;
  });
  return true;
}

namespace {

// An unsigned integer in C notation (decimal, "0x" hex, leading-"0" octal); text without
// digits is absent.
Optional<uint32_t> ParseCUnsigned(const String& text) {
  // "0x1F" gives 31, "017" gives 15 and "12abc" gives 12, as reading stops at the first character
  // that is no digit of the base. "0x" alone is absent.
  std::string s = ToUTF8(text);
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < s.size() && s[i] == '0') {
    // The leading 0 isn't skipped, so the loop counts it as a digit and a plain "0" gives 0
    // instead of being absent.
    base = 8;
  }
  uint64_t value = 0;
  bool digits = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) break;
    digits = true;
    // Clamping at each step makes large numbers stop at 0xFFFFFFFF and keeps the 64-bit product
    // from overflowing.
    value = std::min<uint64_t>(value * base + d, 0xFFFFFFFFull);
  }
  if (!digits) return {};
  return uint32_t(value);
}

String ConfigText(const String& key) {
  IQuillonConfig* config = QuillonEngine::Find<IQuillonConfig>();
  return config ? config->get(key) : String();
}

bool PreferredVendor(uint32_t vendor) {
  return vendor == 0x1002 || vendor == 0x10DE || vendor == 0x8086;
}

}  // namespace

bool D3D11Device::attempt(gpu::Adapter* adapter, gpu::DriverType type, uint32_t flags) {
  // Dropped first, so a failed attempt can't leave objects from an earlier one behind.
  context_.reset();
  device_.reset();
  // Highest first, the order in which Direct3D 11 tries them.
  static const gpu::FeatureLevel levels[] = {gpu::Level11_0, gpu::Level10_1, gpu::Level10_0};
  gpu::FeatureLevel level{};
  if (gpu::Failed(gpu::CreateDevice(adapter, type, flags, levels, &device_, &level, &context_))) {
    context_.reset();
    device_.reset();
    return false;
  }
  featureLevel_ = level;
  return true;
}

bool D3D11Device::create() {
  Logger::Write(LogLevel::Info, u"d3d11.dll をロードしました。");
  AdapterSelector selector;
  if (!selector.init()) {
    Logger::Write(LogLevel::Fail, u"failed : adapterSelector.init()");
    return false;
  }
  std::shared_ptr<gpu::Adapter> selected;
  bool vendorFlag = false;
  Optional<uint32_t> index = ParseCUnsigned(ConfigText(u"D3D11.uAdapterIndex"));
  // An index past the end is ignored, and creation goes on with the default adapter.
  if (index.hasValue() && index.value() < selector.adapters().size()) {
    Logger::Write(LogLevel::Info, u"ユーザによって指定されたグラフィックスアダプター: [" +
                                      Format(index.value()) + u"]");
    selected = selector.adapters()[index.value()].adapter;
    vendorFlag = PreferredVendor(selector.adapters()[index.value()].desc.vendorId);
  }
  const bool forceWarp = ConfigText(u"D3D11.eDriverType") == String(u"WARP");
  // The message says "Hardware" if either the flag or `selected` is set, whereas hardware_ takes
  // the flag alone. A chosen adapter of another vendor is thus logged as hardware while
  // isHardware() returns false.
  auto done = [&](bool hardware) {
    hardware_ = hardware;
    Logger::Write(LogLevel::Info, String(hardware || selected
                                             ? u"Direct3D 11 driver type: Hardware (feature level: "
                                             : u"Direct3D 11 driver type: WARP (feature level: ") +
                                      FeatureLevelName(featureLevel_) + u")");
    return true;
  };
  if (!forceWarp) {
    if (selected) {
      Logger::Write(LogLevel::Info, u"グラフィックスデバイスを作成します。");
      for (uint32_t flags :
           {0u, gpu::CreateSingleThreaded | gpu::CreatePreventThreadingOptimizations}) {
        // Direct3D 11 accepts an explicit adapter only with the Unknown driver type.
        if (attempt(selected.get(), gpu::DriverType::Unknown, flags)) return done(vendorFlag);
      }
    }
    selected.reset();
    Logger::Write(LogLevel::Info,
                  u"デフォルトのグラフィックスアダプターのグラフィックスデバイスを作成します。");
    for (int i = 0; i < 2; ++i) {
      if (attempt(nullptr, gpu::DriverType::Hardware, 0)) return done(true);
    }
  }
  // Needed when WARP is forced although an adapter index is configured: with `selected` still set,
  // done would log the WARP device as hardware.
  selected.reset();
  Logger::Write(LogLevel::Info, u"D3D_DRIVER_TYPE_WARP デバイスの作成を試みます。");
  for (int i = 0; i < 2; ++i) {
    if (attempt(nullptr, gpu::DriverType::Warp, 0)) return done(false);
  }
  Logger::Write(LogLevel::Fail, u"D3D11 デバイスの作成に失敗しました。");
  return false;
}

// Leaves `desc` untouched when there is no device.
void ProbeMultisample(const D3D11Device& device, MultisampleDesc& desc) {
  if (!device.device()) return;
  const uint32_t maxCount = device.isHardware() ? 4 : 1;
  MultisampleDesc found{0, 0};
  for (uint32_t count = 1; count <= 32; ++count) {
    uint32_t colorLevels = 0, depthLevels = 0;
    if (gpu::Failed(device.device()->checkMultisampleQualityLevels(gpu::fmt::R8G8B8A8_Unorm, count,
                                                                   &colorLevels)) ||
        gpu::Failed(device.device()->checkMultisampleQualityLevels(gpu::fmt::D24_Unorm_S8_Uint,
                                                                   count, &depthLevels)) ||
        depthLevels == 0 || count > maxCount) {
      continue;
    }
    // Later counts overwrite earlier ones, so the largest accepted one remains. The quality is
    // capped at the last depth level: a count of 4 with 3 depth levels gives min(4, 2) = 2.
    found = {count, std::min(count, depthLevels - 1)};
  }
  // If 3 is the largest accepted count, the result falls back to a single sample, not to 2.
  desc = (found.count == 0 || found.count == 3) ? MultisampleDesc{1, 0} : found;
}

}  // namespace qil
