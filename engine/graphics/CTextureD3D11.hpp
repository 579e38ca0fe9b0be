// The texture component: the "Texture" table of TextureData11 objects by id, with the yellow
// null texture under id 0. Threads as IQuillonTexture.
#pragma once

#include "base/HandleManager.hpp"
#include "graphics/IQuillonTexture.hpp"

namespace qil {

// Owns the textures of the engine's texture component and lets callers work with them through
// plain ids. An id comes from a create method, is used for queries, views, writes and binding, and
// ends with release. init comes before all of these, because device and context are empty until
// then and creation would return 0. A counter shared by the writing methods lets other code notice
// that contents may have changed.
class CTextureD3D11 : public IQuillonTexture {
 public:
  CTextureD3D11() : textures_(u"Texture") {}

  bool init() override;
  uint32_t createFromBackBuffer() override;
  uint32_t createRenderTexture(const Point& size, uint32_t format,
                               const MultisampleDesc& samples) override;
  uint32_t createDepthStencil(const Point& size, uint32_t format,
                              const MultisampleDesc& samples) override;
  uint32_t createFromMemory(uint32_t width, uint32_t height, const void* src, uint32_t size,
                            uint32_t pitch, uint32_t format) override;
  uint32_t createFromImageMips(const Array<Image>& images, TextureDesc desc) override;
  uint32_t createFromImage(const Image& image, TextureDesc desc) override;
  uint32_t createDynamic(uint32_t width, uint32_t height, const void* src, uint32_t size,
                         uint32_t pitch, uint32_t format) override;
  void release(uint32_t id) override {
    // Only an id that is present counts as a change, and the question has to come before erase,
    // after which the entry is gone.
    if (textures_.contains(id)) ++generation_;
    textures_.erase(id);
  }
  Point getSize(uint32_t id) override;
  bool hasMipMap(uint32_t id) override;
  uint32_t getFormat(uint32_t id) override;
  void clearRT(uint32_t id, const ColorF& color) override;
  void clearDS(uint32_t id, const Optional<float>& depth,
               const Optional<uint8_t>& stencil) override;
  void releaseResources(uint32_t id) override;
  bool recreateFromBackBuffer(uint32_t id) override;
  bool resizeRenderTexture(uint32_t id, const Point& size, uint32_t format,
                           const MultisampleDesc& samples) override;
  bool resizeDepthStencil(uint32_t id, const Point& size, uint32_t format,
                          const MultisampleDesc& samples) override;
  std::shared_ptr<os::gpu::Texture2D> getTexture2D(uint32_t id) override;
  std::shared_ptr<os::gpu::RenderTargetView> getRTV(uint32_t id) override;
  std::shared_ptr<os::gpu::DepthStencilView> getDSV(uint32_t id) override;
  std::shared_ptr<os::gpu::ShaderResourceView> getSRV(uint32_t id) override;
  const std::shared_ptr<os::gpu::ShaderResourceView>* getSRVPtr(uint32_t id) override;
  void setPS(uint32_t slot, uint32_t id) override;
  void setVS(uint32_t slot, uint32_t id) override;
  bool fill(uint32_t id, const void* data, uint32_t size, uint32_t pitch, uint32_t format,
            bool wait) override;
  bool fillColor(uint32_t id, const void* pixel, uint32_t bpp, bool wait) override;
  bool fillRegion(uint32_t id, const void* data, uint32_t size, uint32_t bpp, uint32_t pitch,
                  const Rect& rect, bool wait) override;
  bool fillRegionColor(uint32_t id, const void* pixel, uint32_t bpp, const Rect& rect,
                       bool wait) override;
  bool mapFont(const Texture& texture, const Rect& region, const uint8_t* bits, int32_t stride,
               int32_t glyphFormat) override;
  bool mapOutlineFont(const Texture& texture, const Rect& region, const Image& image) override;
  bool saveDDS(uint32_t id, IWriter& writer) override;
  bool saveDDS(uint32_t id, const String& path) override;

  // Keep the value and compare it later: if it is still 7, no create, clear, fill, resize or font
  // write has gone through this component since. A higher value proves no change, as failed calls
  // count too. Draws made through a view from getRTV do not move it.
  uint64_t contentGeneration() const override { return generation_; }

  const HandleManager<TextureData11>& table() const { return textures_; }

 private:
  uint32_t add(TextureData11::Ptr data);

  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  // Declared after device_ and context_, so it is destroyed before them, and the textures go while
  // this component still holds both.
  HandleManager<TextureData11> textures_;
  // Starts at 1, so a reader whose remembered value begins at 0 sees a difference at its first
  // comparison.
  uint64_t generation_ = 1;
};

}  // namespace qil
