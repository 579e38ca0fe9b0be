// Support for the 2D renderer tests: a GPU context that records the map types and mapped
// memory of the recording back end, a replay device that logs what the replay binds, texture
// handles with chosen ids, a renderer whose texture formats are set by the test, and the
// bytes of a recorded frame.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/Renderer2DReplay.hpp"
#include "os/gpu/Recording.hpp"

namespace qil::test {

namespace gpu = os::gpu;

// Forwards everything to the recording context and notes each map.
class MapSpyContext : public gpu::Context {
 public:
  // One successful map call. Both pointers are plain copies that own nothing, so resource serves
  // for identity checks, and data should be read only while the mapped memory is known to be
  // alive.
  struct Map {
    const gpu::Resource* resource;
    uint32_t type;
    void* data;
  };
  // The spy shares ownership of the inner context, so the back end lives at least as long as the
  // spy. Each override calls through inner_ without a test, so it must not be null.
  explicit MapSpyContext(std::shared_ptr<gpu::Context> inner) : inner_(std::move(inner)) {}
  // Entries stand in call order and pile up for the life of the spy. A test that wants the maps of
  // one step clears this vector before that step.
  std::vector<Map> maps;

  void iaSetPrimitiveTopology(uint32_t t) override { inner_->iaSetPrimitiveTopology(t); }
  void iaSetInputLayout(const std::shared_ptr<gpu::InputLayout>& l) override {
    inner_->iaSetInputLayout(l);
  }
  void iaSetVertexBuffers(uint32_t s, uint32_t n, const std::shared_ptr<gpu::Buffer>* b,
                          const uint32_t* st, const uint32_t* o) override {
    inner_->iaSetVertexBuffers(s, n, b, st, o);
  }
  void iaSetIndexBuffer(const std::shared_ptr<gpu::Buffer>& b, gpu::Format f, uint32_t o) override {
    inner_->iaSetIndexBuffer(b, f, o);
  }
  void vsSetShader(const std::shared_ptr<gpu::VertexShader>& s) override { inner_->vsSetShader(s); }
  void psSetShader(const std::shared_ptr<gpu::PixelShader>& s) override { inner_->psSetShader(s); }
  void vsSetConstantBuffers(uint32_t s, uint32_t n,
                            const std::shared_ptr<gpu::Buffer>* b) override {
    inner_->vsSetConstantBuffers(s, n, b);
  }
  void psSetConstantBuffers(uint32_t s, uint32_t n,
                            const std::shared_ptr<gpu::Buffer>* b) override {
    inner_->psSetConstantBuffers(s, n, b);
  }
  void vsSetShaderResources(uint32_t s, uint32_t n,
                            const std::shared_ptr<gpu::ShaderResourceView>* v) override {
    inner_->vsSetShaderResources(s, n, v);
  }
  void psSetShaderResources(uint32_t s, uint32_t n,
                            const std::shared_ptr<gpu::ShaderResourceView>* v) override {
    inner_->psSetShaderResources(s, n, v);
  }
  void vsSetSamplers(uint32_t s, uint32_t n, const std::shared_ptr<gpu::SamplerState>* v) override {
    inner_->vsSetSamplers(s, n, v);
  }
  void psSetSamplers(uint32_t s, uint32_t n, const std::shared_ptr<gpu::SamplerState>* v) override {
    inner_->psSetSamplers(s, n, v);
  }
  void omSetRenderTargets(uint32_t n, const std::shared_ptr<gpu::RenderTargetView>* v,
                          const std::shared_ptr<gpu::DepthStencilView>& d) override {
    inner_->omSetRenderTargets(n, v, d);
  }
  void omSetBlendState(const std::shared_ptr<gpu::BlendState>& s, const float f[4],
                       uint32_t m) override {
    inner_->omSetBlendState(s, f, m);
  }
  void omSetDepthStencilState(const std::shared_ptr<gpu::DepthStencilState>& s,
                              uint32_t r) override {
    inner_->omSetDepthStencilState(s, r);
  }
  void rsSetState(const std::shared_ptr<gpu::RasterizerState>& s) override {
    inner_->rsSetState(s);
  }
  void rsSetViewports(uint32_t n, const gpu::Viewport* v) override { inner_->rsSetViewports(n, v); }
  void rsSetScissorRects(uint32_t n, const gpu::ScissorRect* r) override {
    inner_->rsSetScissorRects(n, r);
  }
  void setDrawLimits(const DrawLimits* limits) override { inner_->setDrawLimits(limits); }
  void clearRenderTargetView(const std::shared_ptr<gpu::RenderTargetView>& v,
                             const float c[4]) override {
    inner_->clearRenderTargetView(v, c);
  }
  void clearDepthStencilView(const std::shared_ptr<gpu::DepthStencilView>& v, uint32_t f, float d,
                             uint8_t s) override {
    inner_->clearDepthStencilView(v, f, d, s);
  }
  gpu::Result map(const std::shared_ptr<gpu::Resource>& r, uint32_t sub, uint32_t type,
                  uint32_t flags, gpu::MappedSubresource* m) override {
    // The inner context has to run first, because it fills in m->data, which the entry copies. A
    // failed map leaves no entry, so maps.size() counts successes. On success m is read, so a
    // caller has to pass a real structure. The subresource index and the flags are forwarded but
    // not kept.
    gpu::Result result = inner_->map(r, sub, type, flags, m);
    if (gpu::Succeeded(result)) maps.push_back({r.get(), type, m->data});
    return result;
  }
  // Unmapping leaves the entry in maps, so a test can still look at the map type of a buffer that
  // has since been unmapped.
  void unmap(const std::shared_ptr<gpu::Resource>& r, uint32_t sub) override {
    inner_->unmap(r, sub);
  }
  void copyResource(const std::shared_ptr<gpu::Resource>& d,
                    const std::shared_ptr<gpu::Resource>& s) override {
    inner_->copyResource(d, s);
  }
  void copySubresourceRegion(const std::shared_ptr<gpu::Resource>& d, uint32_t ds, uint32_t x,
                             uint32_t y, uint32_t z, const std::shared_ptr<gpu::Resource>& s,
                             uint32_t ss, const gpu::Box* b) override {
    inner_->copySubresourceRegion(d, ds, x, y, z, s, ss, b);
  }
  void draw(uint32_t n, uint32_t s) override { inner_->draw(n, s); }
  void drawIndexed(uint32_t n, uint32_t s, int32_t b) override { inner_->drawIndexed(n, s, b); }
  void drawIndexedInstanced(uint32_t n, uint32_t i, uint32_t s, int32_t b, uint32_t si) override {
    inner_->drawIndexedInstanced(n, i, s, b, si);
  }
  void drawInstanced(uint32_t n, uint32_t i, uint32_t s, uint32_t si) override {
    inner_->drawInstanced(n, i, s, si);
  }
  void flush() override { inner_->flush(); }

 private:
  std::shared_ptr<gpu::Context> inner_;
};

// A replay device that writes one line per call ("PS 2", "blend 22082629", ...).
class LoggingReplayDevice : public IRenderer2DDevice {
 public:
  // Keeps references to the context and to the log, so both must outlive the device. The log
  // pointer is dereferenced here and has to be non-null. The lines go into the test's own vector,
  // which the test may clear between two replays.
  LoggingReplayDevice(gpu::Context& context, std::vector<std::string>* log)
      : context_(context), log_(*log) {}
  // Sizes of render textures by id; the default target (id 0 here) is 640 x 480.
  std::map<uint32_t, Point> sizes;
  // One pair per writeSpriteConstants call, in call order. The values are kept here and not in the
  // log, so a test can compare them as numbers.
  std::vector<std::pair<Float4, Float4>> constants;

  gpu::Context& context() override { return context_; }
  void bindSpriteLayout() override { log_.push_back("sprite layout"); }
  void bindNullLayout() override { log_.push_back("null layout"); }
  // The size is fixed at 640 x 480 and appears again in targetSize, so the two have to change
  // together.
  Point bindDefaultTarget() override {
    log_.push_back("default target");
    return {640, 480};
  }
  RenderTexture defaultTarget() override { return RenderTexture(); }
  bool isDefaultTarget(uint32_t id) override { return id == 0; }
  // The size comes from the table the test filled. Asking for an id that is not in it adds a
  // default entry, so set sizes[id] before the replay when the size matters.
  Point bindRenderTarget(uint32_t id) override {
    log_.push_back("target " + std::to_string(id));
    return sizes[id];
  }
  // Reported to the renderer (so it drops shapes outside) only when the test asks.
  bool reportTargetSizes = false;
  Point targetSize(uint32_t id) override {
    // Until the test sets the flag, every target reports 0 x 0, whatever the table holds. Binding
    // is not affected: bindRenderTarget still returns the size from the table.
    if (!reportTargetSizes) return {0, 0};
    return id == 0 ? Point{640, 480} : sizes[id];
  }
  // Adds no log line, so a log comparison sees where the constants are bound but not when they
  // were written.
  void writeSpriteConstants(const Float4& c0, const Float4& c1) override {
    constants.push_back({c0, c1});
  }
  void bindSpriteConstants() override { log_.push_back("sprite constants"); }
  void setBlendState(BlendState s) override { log_.push_back("blend " + Hex(s)); }
  void setRasterizerState(RasterizerState s) override { log_.push_back("rasterizer " + Hex(s)); }
  void setDepthStencilState(DepthStencilState s) override {
    log_.push_back("depth-stencil " + Hex(s));
  }
  void setStencilValue(uint8_t v) override { log_.push_back("stencil " + std::to_string(v)); }
  // The order is x, y, width, height: a Rect{1, 2, 3, 4} is logged as "scissor 1,2,3,4", not as
  // two corners.
  void setScissorRect(const Rect& r) override {
    log_.push_back("scissor " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                   std::to_string(r.w) + "," + std::to_string(r.h));
  }
  // The vertex stage is written as "VS" and any other stage as "PS". The sampler state follows the
  // slot in hexadecimal, as the blend and rasterizer states do.
  void setSampler(ShaderStage stage, uint32_t slot, SamplerState s) override {
    log_.push_back(std::string(stage == ShaderStage::Vertex ? "VS" : "PS") + " sampler " +
                   std::to_string(slot) + " " + Hex(s));
  }
  void setTexture(ShaderStage stage, uint32_t slot, uint32_t id) override {
    log_.push_back(std::string(stage == ShaderStage::Vertex ? "VS" : "PS") + " texture " +
                   std::to_string(slot) + " " + std::to_string(id));
  }
  void setStandardVS(uint32_t i) override { log_.push_back("VS " + std::to_string(i)); }
  void setStandardPS(uint32_t i) override { log_.push_back("PS " + std::to_string(i)); }
  void setCustomVS(uint32_t id) override { log_.push_back("custom VS " + std::to_string(id)); }
  void setCustomPS(uint32_t id) override { log_.push_back("custom PS " + std::to_string(id)); }
  // Logs the stage as its integer value, then the slot, the count and the x of the first element.
  // With slot 0, two elements and a first x of 1.5 the line ends in "0 2 1.500000", since
  // std::to_string prints six decimals. The data is read only when count is not zero, so a null
  // pointer is fine with count 0. The buffer object itself is not logged.
  void uploadConstants(ShaderStage stage, uint32_t slot, const ConstantBufferBase*,
                       const Float4* data, uint32_t count) override {
    log_.push_back("constants " + std::to_string(int(stage)) + " " + std::to_string(slot) + " " +
                   std::to_string(count) + (count ? " " + std::to_string(data[0].x) : ""));
  }

  // Lower-case digits without prefix or leading zeros: 255 gives "ff" and 0 gives "0". A 64-bit
  // value needs at most 16 digits and the terminator, which fits the 24 characters. Expected log
  // lines in tests must be spelled the same way.
  static std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(v));
    return text;
  }

 private:
  // Not owned: the context is handed back by context() for the replay to draw with.
  gpu::Context& context_;
  std::vector<std::string>& log_;
};

// Texture handles with a chosen id (no texture component behind them).
class TestTexture : public RenderTexture {
 public:
  // The id goes straight to the base class, so a test can pick the number that it later looks for
  // in a recorded call or uses as a key in TestRenderer2D::formats.
  explicit TestTexture(uint32_t id) : RenderTexture(id) {}
};

// A renderer whose texture formats come from a table (the format code 65 is alpha only).
class TestRenderer2D : public CD3D11Renderer2D {
 public:
  // Format code by texture id. The table is read at each lookup, so an entry has to be in place
  // before the draw call that depends on it.
  std::map<uint32_t, uint32_t> formats;

 protected:
  // A texture that is not listed gets format 28, so a test names just the ids that need another
  // format. The lookup uses find because operator[] would insert an entry and cannot be used in a
  // const method.
  uint32_t textureFormat(const Texture& texture) const override {
    auto it = formats.find(texture.id());
    return it == formats.end() ? 28 : it->second;
  }
};

// The frame the renderer recorded so far: its commands, vertices and indices, byte for byte.
struct FrameBytes {
  // Independent copies, so a frame taken earlier keeps its contents when the renderer goes on
  // recording or starts again.
  std::vector<uint8_t> commands, vertices, indices;
  // Compares the three vectors by length and then byte by byte. Two frames are equal only when
  // they have the same commands in the same order with the same geometry.
  friend bool operator==(const FrameBytes&, const FrameBytes&) = default;
};

// Copies the object representation of n items, where n counts items and not bytes: three uint32_t
// give 12 bytes. Padding inside T is copied too and takes part in comparisons, and a pointer
// member would compare by address. With n of 0 the result is empty.
template <class T>
std::vector<uint8_t> BytesOf(const T* items, size_t n) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(items);
  return std::vector<uint8_t>(bytes, bytes + n * sizeof(T));
}

// The braces fill FrameBytes in member order: commands, vertices, indices. The inner calls pass a
// pointer and a count and so pick the template above. To compare two ways of drawing, take the
// bytes of the first before the renderer is reused for the second.
inline FrameBytes BytesOf(const CD3D11Renderer2D& r) {
  const auto& commands = r.commandList().commands();
  return {BytesOf(commands.data(), commands.size()),
          BytesOf(r.batcher().vertices(), r.batcher().totalVertices()),
          BytesOf(r.batcher().indices(), r.batcher().totalIndices())};
}

}  // namespace qil::test
