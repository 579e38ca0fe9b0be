// An engine for the font component's tests: the capturing logger, the real graphics and texture
// components on the recording GPU back end (textures hold CPU memory, so the atlas can be read
// back), a 2D renderer that records the textured rectangles it is given, and CFont.
#pragma once

#include <memory>
#include <vector>

#include "../graphics/GraphicsTestSupport.hpp"
#include "font/CFont.hpp"
#include "graphics/CD3D11Renderer2D.hpp"

namespace qil::test {

class RecordingRenderer2D : public CD3D11Renderer2D {
 public:
  struct Quad {
    uint32_t texture;
    Float4 rect;
    Float4 uv;
    Color color;
  };
  // Nothing to start: the font component only adds textured rectangles.
  bool init() override { return true; }
  void addTexturedRect(const Texture& texture, const Float4& rect, const Float4& uv,
                       const Color& color) override {
    quads.push_back({texture.id(), rect, uv, color});
  }
  std::vector<Quad> quads;
};

class FontEngine {
 public:
  // `system` replaces the FreeType layer when given.
  explicit FontEngine(std::unique_ptr<os::FontSystem> system = nullptr) {
    MapConfig::Values() = {};
    os::gpu::SetDriver(&driver_);
    ComponentTable table = GraphicsTable();
    table[SlotIndex(ComponentSlot::Renderer2D)] = [] {
      return MakeComponent<RecordingRenderer2D>();
    };
    auto shared = std::make_shared<std::unique_ptr<os::FontSystem>>(std::move(system));
    table[SlotIndex(ComponentSlot::Font)] = [shared]() -> std::unique_ptr<IQuillonComponent> {
      if (*shared) return std::make_unique<CFont>(std::move(*shared));
      return MakeComponent<CFont>();
    };
    engine_ = std::make_unique<LoggerEngine>(table);
    graphicsReady_ = engine_->engine().get<IQuillonGraphics>()->init();
    if (graphicsReady_) engine_->logger().clear();
  }
  ~FontEngine() {
    engine_.reset();
    os::gpu::SetDriver(nullptr);
  }

  bool graphicsReady() const { return graphicsReady_; }
  CapturingLogger& logger() { return engine_->logger(); }
  CFont& fonts() { return *static_cast<CFont*>(engine_->engine().get<IQuillonFont>()); }
  RecordingRenderer2D& renderer() {
    return *static_cast<RecordingRenderer2D*>(engine_->engine().get<IQuillonRenderer2D>());
  }
  IQuillonTexture& textures() { return *engine_->engine().get<IQuillonTexture>(); }
  os::gpu::RecordingDriver& driver() { return driver_; }

  // The atlas texels of a font (one byte per pixel for A8, four for RGBA8), rows packed.
  std::vector<uint8_t> atlasTexels(uint32_t fontId) {
    auto data = fonts().fontData(fontId);
    std::vector<uint8_t> out;
    if (!data || data->atlas.isEmpty()) return out;
    auto t = textures().getTexture2D(data->atlas.id());
    auto& level = t->cpuLevels()[0];
    const uint32_t bpp = os::gpu::GetFormatInfo(t->desc().format)->bytesPerPixel;
    for (uint32_t y = 0; y < level.height; ++y) {
      const uint8_t* row = level.bytes.data() + size_t(y) * level.rowPitch;
      out.insert(out.end(), row, row + size_t(level.width) * bpp);
    }
    return out;
  }

 private:
  os::gpu::RecordingDriver driver_;
  std::unique_ptr<LoggerEngine> engine_;
  bool graphicsReady_ = false;
};

}  // namespace qil::test
