// An engine for graphics tests: the capturing logger, settings from a map, and the real
// graphics, texture, shader and input-layout components, on the recording GPU back end or on
// the headless GL one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "graphics/CD3D11.hpp"
#include "graphics/CD3D11InputLayout.hpp"
#include "graphics/CD3D11Shader.hpp"
#include "graphics/CTextureD3D11.hpp"
#include "io/IQuillonConfig.hpp"
#include "os/gpu/Recording.hpp"
#include "support/CapturingLogger.hpp"

namespace qil::test {

class MapConfig : public IQuillonConfig {
 public:
  static std::map<std::u16string, std::u16string>& Values() {
    static std::map<std::u16string, std::u16string> values;
    return values;
  }
  bool init() override { return true; }
  String get(const String& key) override {
    auto it = Values().find(key.str());
    return it == Values().end() ? String() : String(it->second);
  }
  bool setInt(const String&, int32_t) override { return false; }
  bool setDouble(const String&, double) override { return false; }
  bool setBool(const String&, bool) override { return false; }
  bool setString(const String&, const String&) override { return false; }
  void registerSetting(const String&, const String&, SettingValidator) override {}
  INIReader getINI() override { return INIReader(); }
};

inline ComponentTable GraphicsTable() {
  ComponentTable table{};
  table[SlotIndex(ComponentSlot::Config)] = [] { return MakeComponent<MapConfig>(); };
  table[SlotIndex(ComponentSlot::Graphics)] = [] { return MakeComponent<CD3D11>(); };
  table[SlotIndex(ComponentSlot::Texture)] = [] { return MakeComponent<CTextureD3D11>(); };
  table[SlotIndex(ComponentSlot::Shader)] = [] { return MakeComponent<CD3D11Shader>(); };
  table[SlotIndex(ComponentSlot::InputLayout)] = [] { return MakeComponent<CD3D11InputLayout>(); };
  return table;
}

// Selects the GL back end and tries a headless context on it: empty when one can be made,
// else why not (the tests that read back rendered pixels skip then).
inline std::string HeadlessGLMissing() {
  os::gpu::SetDriver(nullptr);
  std::shared_ptr<os::gpu::Device> probe;
  std::shared_ptr<os::gpu::Context> context;
  const os::gpu::FeatureLevel levels[] = {os::gpu::Level11_0};
  if (os::gpu::Failed(os::gpu::CreateDevice(nullptr, os::gpu::DriverType::Warp, 0, levels, &probe,
                                            nullptr, &context))) {
    return "no GL context: " + os::gpu::LastErrorText();
  }
  return {};
}

// The engine with the graphics components; `driver` null means the GL back end.
class GraphicsEngine {
 public:
  // `extend` may add components (the full-screen passes, the 2D renderer) to the table.
  explicit GraphicsEngine(os::gpu::Driver* driver,
                          std::map<std::u16string, std::u16string> settings = {},
                          const std::function<void(ComponentTable&)>& extend = {}) {
    MapConfig::Values() = std::move(settings);
    os::gpu::SetDriver(driver);
    ComponentTable table = GraphicsTable();
    if (extend) extend(table);
    engine_ = std::make_unique<LoggerEngine>(table);
  }
  ~GraphicsEngine() {
    engine_.reset();
    os::gpu::SetDriver(nullptr);
  }
  QuillonEngine& engine() { return engine_->engine(); }
  CapturingLogger& logger() { return engine_->logger(); }
  CD3D11& graphics() { return *static_cast<CD3D11*>(engine_->engine().get<IQuillonGraphics>()); }
  CTextureD3D11& textures() {
    return *static_cast<CTextureD3D11*>(engine_->engine().get<IQuillonTexture>());
  }
  CD3D11Shader& shaders() {
    return *static_cast<CD3D11Shader*>(engine_->engine().get<IQuillonShader>());
  }
  IQuillonInputLayout& layouts() { return *engine_->engine().get<IQuillonInputLayout>(); }

 private:
  std::unique_ptr<LoggerEngine> engine_;
};

}  // namespace qil::test
