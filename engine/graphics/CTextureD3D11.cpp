// The texture component.
#include "graphics/CTextureD3D11.hpp"

#include "base/Logger.hpp"
#include "graphics/D3D11SwapChain.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics/Texture.hpp"

namespace qil {

namespace gpu = os::gpu;

namespace {
// Creates, clears, fills, resizes and binds GPU textures that live in a table under ids. The
// create methods check their input, let TextureData11 build the object and pass it to add, which
// stores it or logs and returns 0. The remaining methods look the id up and forward to the object
// found, giving up quietly when the entry, device or context they need is absent. init has to
// succeed first, as it fetches device and context and sets the null texture. Calls that may alter
// a texture also advance generation_, which tells readers that cached results may be stale.
IQuillonGraphics* Graphics() {
  return QuillonEngine::Find<IQuillonGraphics>();
}
}  // namespace

bool CTextureD3D11::init() {
  IQuillonGraphics* graphics = Graphics();
  D3D11Device* device = graphics ? graphics->getDevice() : nullptr;
  if (device) {
    device_ = device->device();
    context_ = device->context();
  }
  TextureData11::Ptr null;
  // Without a device null stays empty, so a missing device and a failed creation share the error
  // path below.
  if (device_) {
    null = TextureData11::createFromImage(*device_, Image(16, 16, Color{255, 255, 0, 255}),
                                          TextureDesc::Unmipped);
  }
  if (!null) {
    Logger::Write(LogLevel::Fail, u"CTextureD3D11: Null Texture(Yellow) の作成に失敗しました。");
    return false;
  }
  textures_.setNull(std::move(null));
  return true;
}

uint32_t CTextureD3D11::add(TextureData11::Ptr data) {
  // Advanced before the check, so a failed creation counts as a change too. That costs a reader
  // one needless refresh, whereas a missed step would leave it with stale content.
  ++generation_;
  // An object can come back without being usable, so the initialized flag is tested as well as the
  // pointer.
  if (!data || !data->initialized) {
    Logger::Write(LogLevel::Fail, u"CTextureD3D11: Texture の作成に失敗しました。");
    return 0;
  }
  return textures_.add(std::move(data));
}

uint32_t CTextureD3D11::createFromBackBuffer() {
  IQuillonGraphics* graphics = Graphics();
  D3D11SwapChain* chain = graphics ? graphics->getSwapChain() : nullptr;
  // Passing null to add keeps the log message and the 0 result in one place; the other create
  // methods do the same when there is no device.
  if (!device_ || !chain || !chain->swapChain()) return add(nullptr);
  return add(TextureData11::createFromBackBuffer(*device_, *chain->swapChain()));
}

uint32_t CTextureD3D11::createRenderTexture(const Point& size, uint32_t format,
                                            const MultisampleDesc& samples) {
  return add(device_ ? TextureData11::createRenderTexture(*device_, size, format, samples)
                     : nullptr);
}

uint32_t CTextureD3D11::createDepthStencil(const Point& size, uint32_t format,
                                           const MultisampleDesc& samples) {
  return add(device_ ? TextureData11::createDepthStencil(*device_, size, format, samples)
                     : nullptr);
}

uint32_t CTextureD3D11::createFromMemory(uint32_t width, uint32_t height, const void* src,
                                         uint32_t size, uint32_t pitch, uint32_t format) {
  // A null src is refused only when size claims there are bytes to read; null with size 0 goes on
  // to the factory. A refusal here never reaches add, so generation_ stays as it is.
  if (!src && size != 0) {
    Logger::Write(LogLevel::Fail,
                  u"CTextureD3D11: 空の src から Texture を作成することはできません。");
    return 0;
  }
  return add(
      device_ ? TextureData11::createFromMemory(*device_, width, height, src, size, pitch, format)
              : nullptr);
}

uint32_t CTextureD3D11::createFromImageMips(const Array<Image>& images, TextureDesc desc) {
  // Only the list itself is tested here; the images in it are passed on unchecked.
  if (images.empty()) {
    Logger::Write(LogLevel::Fail,
                  u"CTextureD3D11: 空の Image から Texture を作成することはできません。");
    return 0;
  }
  return add(device_ ? TextureData11::createFromImageMips(*device_, images, desc) : nullptr);
}

uint32_t CTextureD3D11::createFromImage(const Image& image, TextureDesc desc) {
  if (image.isEmpty()) {
    Logger::Write(LogLevel::Fail,
                  u"CTextureD3D11: 空の Image から Texture を作成することはできません。");
    return 0;
  }
  return add(device_ ? TextureData11::createFromImage(*device_, image, desc) : nullptr);
}

uint32_t CTextureD3D11::createDynamic(uint32_t width, uint32_t height, const void* src,
                                      uint32_t size, uint32_t pitch, uint32_t format) {
  // Same rule as in createFromMemory: null is accepted together with size 0.
  if (!src && size != 0) {
    Logger::Write(LogLevel::Fail,
                  u"CTextureD3D11: 空の src から Texture を作成することはできません。");
    return 0;
  }
  return add(device_
                 ? TextureData11::createDynamic(*device_, width, height, src, size, pitch, format)
                 : nullptr);
}

Point CTextureD3D11::getSize(uint32_t id) {
  auto data = textures_.get(id);
  return data ? Point{int32_t(data->desc.width), int32_t(data->desc.height)} : Point{0, 0};
}
bool CTextureD3D11::hasMipMap(uint32_t id) {
  auto data = textures_.get(id);
  // One level is just the base image, so a mip chain starts at two.
  return data && data->desc.mipLevels > 1;
}
uint32_t CTextureD3D11::getFormat(uint32_t id) {
  auto data = textures_.get(id);
  return data ? data->desc.format : 0;
}

void CTextureD3D11::clearRT(uint32_t id, const ColorF& color) {
  // Advanced even if the id is not found or there is no context, as in the other methods that
  // write.
  ++generation_;
  if (auto data = textures_.get(id); data && context_) data->clearRT(*context_, color);
}
void CTextureD3D11::clearDS(uint32_t id, const Optional<float>& depth,
                            const Optional<uint8_t>& stencil) {
  ++generation_;
  if (auto data = textures_.get(id); data && context_) data->clearDS(*context_, depth, stencil);
}
void CTextureD3D11::releaseResources(uint32_t id) {
  ++generation_;
  // The entry keeps its place and id and gives up only its resources, so handles holding the id
  // need no change when a later call rebuilds it.
  if (auto data = textures_.get(id)) data->releaseResources();
}
bool CTextureD3D11::recreateFromBackBuffer(uint32_t id) {
  ++generation_;
  auto data = textures_.get(id);
  IQuillonGraphics* graphics = Graphics();
  D3D11SwapChain* chain = graphics ? graphics->getSwapChain() : nullptr;
  if (!data || !device_ || !chain || !chain->swapChain()) return false;
  // Rebuilds the object already in the table, so the id stays the same across the change of back
  // buffer.
  return data->recreateFromBackBuffer(*device_, *chain->swapChain());
}
bool CTextureD3D11::resizeRenderTexture(uint32_t id, const Point& size, uint32_t format,
                                        const MultisampleDesc& samples) {
  ++generation_;
  auto data = textures_.get(id);
  // The tests run left to right, so the resize is reached only with both an entry and a device;
  // false covers either one missing as well as a failed resize.
  return data && device_ && data->resizeRenderTexture(*device_, size, format, samples);
}
bool CTextureD3D11::resizeDepthStencil(uint32_t id, const Point& size, uint32_t format,
                                       const MultisampleDesc& samples) {
  ++generation_;
  auto data = textures_.get(id);
  return data && device_ && data->resizeDepthStencil(*device_, size, format, samples);
}

std::shared_ptr<gpu::Texture2D> CTextureD3D11::getTexture2D(uint32_t id) {
  auto data = textures_.get(id);
  // The caller receives a share of the ownership, so the texture outlives a release of the id for
  // as long as the caller holds it. The three view getters below work the same way.
  return data ? data->texture : nullptr;
}
std::shared_ptr<gpu::RenderTargetView> CTextureD3D11::getRTV(uint32_t id) {
  auto data = textures_.get(id);
  return data ? data->renderTargetView : nullptr;
}
std::shared_ptr<gpu::DepthStencilView> CTextureD3D11::getDSV(uint32_t id) {
  auto data = textures_.get(id);
  return data ? data->depthStencilView : nullptr;
}
std::shared_ptr<gpu::ShaderResourceView> CTextureD3D11::getSRV(uint32_t id) {
  auto data = textures_.get(id);
  return data ? data->shaderResourceView : nullptr;
}
// Unlike getSRV this gives no ownership: the pointer leads to the field inside the table's object.
// It shows later changes to that field and must not be kept beyond the release of the id.
const std::shared_ptr<gpu::ShaderResourceView>* CTextureD3D11::getSRVPtr(uint32_t id) {
  auto data = textures_.get(id);
  return data ? &data->shaderResourceView : nullptr;  // the table keeps the data alive
}

void CTextureD3D11::setPS(uint32_t slot, uint32_t id) {
  auto data = textures_.get(id);
  // The context takes an array of views, here the one field with a count of 1. An object without a
  // view passes an empty pointer; with no object at all the call is skipped and the slot is left
  // alone.
  if (data && context_) context_->psSetShaderResources(slot, 1, &data->shaderResourceView);
}
void CTextureD3D11::setVS(uint32_t slot, uint32_t id) {
  auto data = textures_.get(id);
  if (data && context_) context_->vsSetShaderResources(slot, 1, &data->shaderResourceView);
}

bool CTextureD3D11::fill(uint32_t id, const void* data, uint32_t size, uint32_t pitch,
                         uint32_t format, bool wait) {
  ++generation_;
  auto t = textures_.get(id);
  // False can mean no entry, no context or a failed write; the generation has moved on in all
  // three cases.
  return t && context_ && t->fill(*context_, data, size, pitch, format, wait);
}
bool CTextureD3D11::fillColor(uint32_t id, const void* pixel, uint32_t bpp, bool wait) {
  ++generation_;
  auto t = textures_.get(id);
  return t && context_ && t->fillColor(*context_, pixel, bpp, wait);
}
bool CTextureD3D11::fillRegion(uint32_t id, const void* data, uint32_t size, uint32_t bpp,
                               uint32_t pitch, const Rect& rect, bool wait) {
  ++generation_;
  auto t = textures_.get(id);
  return t && context_ && t->fillRegion(*context_, data, size, bpp, pitch, rect, wait);
}
bool CTextureD3D11::fillRegionColor(uint32_t id, const void* pixel, uint32_t bpp, const Rect& rect,
                                    bool wait) {
  ++generation_;
  auto t = textures_.get(id);
  return t && context_ && t->fillRegionColor(*context_, pixel, bpp, rect, wait);
}

bool CTextureD3D11::mapFont(const Texture& texture, const Rect& region, const uint8_t* bits,
                            int32_t stride, int32_t glyphFormat) {
  ++generation_;
  auto t = textures_.get(texture.id());
  if (!t || !context_) return false;
  if (t->desc.usage != gpu::UsageDefault) {
    Logger::Write(LogLevel::Fail,
                  u"failed: CTextureD3D11::mapFont() Texture usage が Dyanmic ではありません。");
    return false;
  }
  // A8_Unorm has a single 8-bit alpha channel, so such a texture holds glyph coverage without
  // colour. mapOutlineFont takes a whole image and asks for a four-channel format instead.
  if (t->desc.format != gpu::fmt::A8_Unorm) {
    Logger::Write(LogLevel::Fail,
                  u"failed: CTextureD3D11::mapFont() TextureFormat が A8_Unorm ではありません。");
    return false;
  }
  if (!t->stagingTexture) return false;  // an A8 render texture has no staging copy
  // Format 1 selects the bit path. Every other value takes the gray path, which receives the
  // format as well.
  return glyphFormat == 1 ? t->mapFontBits(*context_, region, bits, stride)
                          : t->mapFontGray(*context_, region, bits, stride, glyphFormat);
}

bool CTextureD3D11::mapOutlineFont(const Texture& texture, const Rect& region, const Image& image) {
  ++generation_;
  auto t = textures_.get(texture.id());
  if (!t || !context_) return false;
  if (t->desc.usage != gpu::UsageDefault) {
    Logger::Write(
        LogLevel::Fail,
        u"failed: CTextureD3D11::mapOutlineFont() Texture usage が Dyanmic ではありません。");
    return false;
  }
  if (t->desc.format != gpu::fmt::R8G8B8A8_Unorm) {
    Logger::Write(LogLevel::Fail,
                  u"failed: CTextureD3D11::mapOutlineFont() TextureFormat が R8G8B8A8_Unorm "
                  u"ではありません。");
    return false;
  }
  // Glyphs are written by way of the staging texture. Its absence returns false without a log
  // entry, unlike the two checks above.
  if (!t->stagingTexture) return false;
  return t->mapOutlineFont(*context_, region, image);
}

bool CTextureD3D11::saveDDS(uint32_t id, IWriter& writer) {
  // Saving leaves generation_ alone, since it is not meant to alter the texture. It needs the
  // device as well as the context, where the fills need only the context.
  auto t = textures_.get(id);
  return t && device_ && context_ && t->saveDDS(*device_, *context_, writer);
}

bool CTextureD3D11::saveDDS(uint32_t id, const String& path) {
  auto t = textures_.get(id);
  return t && device_ && context_ && t->saveDDS(*device_, *context_, path);
}

}  // namespace qil
