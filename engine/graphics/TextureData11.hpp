// The GPU objects behind one texture id: the texture, the staging copy of dynamic textures,
// the views its kind needs and its description. Built by the factories below, held by the
// texture component's table through shared pointers. Main thread (the null texture is made
// during start-up on the window thread).
#pragma once

#include <memory>

#include "graphics/D3D11Device.hpp"
#include "image/Image.hpp"
#include "io/Writer.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/Array.hpp"
#include "text/Optional.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// 0 plain, 1 plain sRGB, 2 mipped, 3 mipped sRGB.
enum class TextureDesc : uint32_t { Unmipped = 0, UnmippedSRGB = 1, Mipped = 2, MippedSRGB = 3 };

inline uint32_t TextureDescFormat(TextureDesc desc) {
  return (uint32_t(desc) & 1) ? os::gpu::fmt::R8G8B8A8_Unorm_SRGB : os::gpu::fmt::R8G8B8A8_Unorm;
}
inline bool TextureDescMipped(TextureDesc desc) {
  return uint32_t(desc) >= 2;
}

// Levels while halving both sides until either reaches 1 (256 x 64 gives 7, 1 x n gives 1).
uint32_t MipChainLength(uint32_t width, uint32_t height);
// 29, 72, 75, 78, 91, 93 and 99.
bool IsSRGBFormat(uint32_t format);

class TextureData11 {
 public:
  using Ptr = std::shared_ptr<TextureData11>;

  static Ptr createFromBackBuffer(os::gpu::Device& device, os::gpu::SwapChain& swapChain);
  static Ptr createRenderTexture(os::gpu::Device& device, Point size, uint32_t format,
                                 const MultisampleDesc& samples);
  static Ptr createDepthStencil(os::gpu::Device& device, Point size, uint32_t format,
                                const MultisampleDesc& samples);
  static Ptr createFromMemory(os::gpu::Device& device, uint32_t width, uint32_t height,
                              const void* pixels, uint32_t size, uint32_t pitch, uint32_t format);
  static Ptr createFromImageMips(os::gpu::Device& device, const Array<Image>& images,
                                 TextureDesc desc);
  static Ptr createFromImage(os::gpu::Device& device, const Image& image, TextureDesc desc);
  static Ptr createDynamic(os::gpu::Device& device, uint32_t width, uint32_t height,
                           const void* pixels, uint32_t size, uint32_t pitch, uint32_t format);

  void releaseResources();
  bool recreateFromBackBuffer(os::gpu::Device& device, os::gpu::SwapChain& swapChain);
  bool resizeRenderTexture(os::gpu::Device& device, Point size, uint32_t format,
                           const MultisampleDesc& samples);
  bool resizeDepthStencil(os::gpu::Device& device, Point size, uint32_t format,
                          const MultisampleDesc& samples);

  void clearRT(os::gpu::Context& context, const ColorF& color);
  void clearDS(os::gpu::Context& context, const Optional<float>& depth,
               const Optional<uint8_t>& stencil);

  bool fill(os::gpu::Context& context, const void* data, uint32_t size, uint32_t pitch,
            uint32_t format, bool wait);
  bool fillColor(os::gpu::Context& context, const void* pixel, uint32_t bpp, bool wait);
  bool fillRegion(os::gpu::Context& context, const void* data, uint32_t size, uint32_t bpp,
                  uint32_t pitch, const Rect& rect, bool wait);
  bool fillRegionColor(os::gpu::Context& context, const void* pixel, uint32_t bpp, const Rect& rect,
                       bool wait);
  bool mapFontBits(os::gpu::Context& context, const Rect& region, const uint8_t* bits,
                   int32_t pitch);
  bool mapFontGray(os::gpu::Context& context, const Rect& region, const uint8_t* levels,
                   int32_t pitch, int32_t glyphFormat);
  bool mapOutlineFont(os::gpu::Context& context, const Rect& region, const Image& image);
  // Level 0 of a one-sample texture in formats 2, 10, 16, 28, 29, 34, 41 or 54, through a
  // read-back copy: the float formats with their FourCC, 28 and 29 as 32-bit RGBA. False (and
  // one log line) for other textures, a failed read-back or a writer that did not take it all.
  bool saveDDS(os::gpu::Device& device, os::gpu::Context& context, IWriter& writer);
  // The same into a file once the texels are read back in full: the float formats through
  // Grid::saveDDS, 28 and 29 through Image::saveDDS, either of which replaces the file only
  // with a complete one. False without a log line for a null texture or an empty path; false
  // when the file cannot be written.
  bool saveDDS(os::gpu::Device& device, os::gpu::Context& context, const String& path);

  bool isSRGB() const { return IsSRGBFormat(desc.format); }

  std::shared_ptr<os::gpu::Texture2D> texture;
  std::shared_ptr<os::gpu::Texture2D> stagingTexture;
  std::shared_ptr<os::gpu::RenderTargetView> renderTargetView;
  std::shared_ptr<os::gpu::DepthStencilView> depthStencilView;
  std::shared_ptr<os::gpu::ShaderResourceView> shaderResourceView;
  os::gpu::Texture2DDesc desc{0, 0, 0, 0, 0, {0, 0}, 0, 0, 0, 0};
  os::gpu::RenderTargetViewDesc rtvDesc{0, 0, 0};
  os::gpu::DepthStencilViewDesc dsvDesc{0, 0, 0, 0};
  os::gpu::ShaderResourceViewDesc srvDesc{0, 0, 0, 0};
  bool initialized = false;

 private:
  void moveFrom(TextureData11&& other);
  // Maps the staging copy for writing; false when the map fails.
  bool mapStaging(os::gpu::Context& context, bool wait, os::gpu::MappedSubresource* mapped);
  void copyBox(os::gpu::Context& context, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
};

}  // namespace qil
