// The texture component's interface (slot Texture): every GPU texture of the process by id,
// id 0 being the yellow 16 x 16 null texture. init runs on the window thread during the
// graphics component's start-up; everything else on the main thread.
#pragma once

#include <memory>

#include "base/Component.hpp"
#include "graphics/D3D11Device.hpp"
#include "graphics/TextureData11.hpp"
#include "image/Image.hpp"
#include "io/Writer.hpp"
#include "text/Array.hpp"
#include "text/Optional.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class Texture;

class IQuillonTexture : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Texture;

  virtual bool init() = 0;
  virtual uint32_t createFromBackBuffer() = 0;
  virtual uint32_t createRenderTexture(const Point& size, uint32_t format,
                                       const MultisampleDesc& samples) = 0;
  virtual uint32_t createDepthStencil(const Point& size, uint32_t format,
                                      const MultisampleDesc& samples) = 0;
  virtual uint32_t createFromMemory(uint32_t width, uint32_t height, const void* src, uint32_t size,
                                    uint32_t pitch, uint32_t format) = 0;
  virtual uint32_t createFromImageMips(const Array<Image>& images, TextureDesc desc) = 0;
  virtual uint32_t createFromImage(const Image& image, TextureDesc desc) = 0;
  virtual uint32_t createDynamic(uint32_t width, uint32_t height, const void* src, uint32_t size,
                                 uint32_t pitch, uint32_t format) = 0;
  virtual void release(uint32_t id) = 0;
  virtual Point getSize(uint32_t id) = 0;
  virtual bool hasMipMap(uint32_t id) = 0;
  virtual uint32_t getFormat(uint32_t id) = 0;
  virtual void clearRT(uint32_t id, const ColorF& color) = 0;
  virtual void clearDS(uint32_t id, const Optional<float>& depth,
                       const Optional<uint8_t>& stencil) = 0;
  virtual void releaseResources(uint32_t id) = 0;
  virtual bool recreateFromBackBuffer(uint32_t id) = 0;
  virtual bool resizeRenderTexture(uint32_t id, const Point& size, uint32_t format,
                                   const MultisampleDesc& samples) = 0;
  virtual bool resizeDepthStencil(uint32_t id, const Point& size, uint32_t format,
                                  const MultisampleDesc& samples) = 0;
  virtual std::shared_ptr<os::gpu::Texture2D> getTexture2D(uint32_t id) = 0;
  virtual std::shared_ptr<os::gpu::RenderTargetView> getRTV(uint32_t id) = 0;
  virtual std::shared_ptr<os::gpu::DepthStencilView> getDSV(uint32_t id) = 0;
  virtual std::shared_ptr<os::gpu::ShaderResourceView> getSRV(uint32_t id) = 0;
  // The stored view itself, for binding arrays; null for an unknown id.
  virtual const std::shared_ptr<os::gpu::ShaderResourceView>* getSRVPtr(uint32_t id) = 0;
  virtual void setPS(uint32_t slot, uint32_t id) = 0;
  virtual void setVS(uint32_t slot, uint32_t id) = 0;
  virtual bool fill(uint32_t id, const void* data, uint32_t size, uint32_t pitch, uint32_t format,
                    bool wait) = 0;
  virtual bool fillColor(uint32_t id, const void* pixel, uint32_t bpp, bool wait) = 0;
  virtual bool fillRegion(uint32_t id, const void* data, uint32_t size, uint32_t bpp,
                          uint32_t pitch, const Rect& rect, bool wait) = 0;
  virtual bool fillRegionColor(uint32_t id, const void* pixel, uint32_t bpp, const Rect& rect,
                               bool wait) = 0;
  virtual bool mapFont(const Texture& texture, const Rect& region, const uint8_t* bits,
                       int32_t stride, int32_t glyphFormat) = 0;
  virtual bool mapOutlineFont(const Texture& texture, const Rect& region, const Image& image) = 0;
  virtual bool saveDDS(uint32_t id, IWriter& writer) = 0;
  // The same into a file (see TextureData11::saveDDS).
  virtual bool saveDDS(uint32_t id, const String& path) = 0;
  // Grows with every operation here that may change a texture's pixels (clears, fills, font
  // uploads, creation, resizing, release), so a frame can tell whether the textures it
  // samples are as they were. Draws and the back end's own copies do not count.
  virtual uint64_t contentGeneration() const { return 0; }
};

}  // namespace qil
