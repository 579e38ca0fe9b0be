// Texture factories, in-place rebuilds, clears, CPU and glyph uploads, DDS export.
#include "graphics/TextureData11.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/Logger.hpp"
#include "image/DDSIO.hpp"
#include "image/Grid.hpp"

namespace qil {

namespace gpu = os::gpu;

namespace {

// The sRGB DXGI formats beside R8G8B8A8_Unorm_SRGB, which the GPU layer does not make but a
// texture description may still name.
constexpr gpu::Format BC1_Unorm_SRGB = 72;
constexpr gpu::Format BC2_Unorm_SRGB = 75;
constexpr gpu::Format BC3_Unorm_SRGB = 78;
constexpr gpu::Format B8G8R8A8_Unorm_SRGB = 91;
constexpr gpu::Format B8G8R8X8_Unorm_SRGB = 93;
constexpr gpu::Format BC7_Unorm_SRGB = 99;

// One texture of a target's size, format and samples, bound as the flags say.
gpu::Texture2DDesc TargetDesc(Point size, uint32_t format, const MultisampleDesc& samples,
                              uint32_t bindFlags) {
  // Negative sizes become 0; cast straight to unsigned they would turn into huge dimensions.
  gpu::Texture2DDesc d{};
  d.width = uint32_t(std::max(size.x, 0));
  d.height = uint32_t(std::max(size.y, 0));
  d.format = format;
  d.sampleDesc = {samples.count, samples.quality};
  d.bindFlags = bindFlags;
  return d;
}

void Fail(const char16_t* text) {
  Logger::Write(LogLevel::Fail, text);
}

// Lower-case hex without leading zeros, built from the last digit forwards. The unsigned cast
// makes the shift bring in zeros, so the loop ends for failure codes with the top bit set, and
// do-while gives "0" for zero.
String Hex(gpu::Result r) {
  static const char16_t digits[] = u"0123456789abcdef";
  uint32_t v = uint32_t(r);
  String out;
  do {
    out = String(1, digits[v & 0xF]) + out;
    v >>= 4;
  } while (v);
  return out;
}

// Immutable textures take their pixels at creation and cannot be written afterwards, so the
// factories using this description have no staging texture to fill through.
gpu::Texture2DDesc ImmutableDesc(uint32_t w, uint32_t h, uint32_t levels, uint32_t format) {
  gpu::Texture2DDesc d;
  d.width = w;
  d.height = h;
  d.mipLevels = levels;
  d.format = format;
  d.usage = gpu::UsageImmutable;
  d.bindFlags = gpu::BindShaderResource;
  return d;
}

// Views all levels from level 0 in the texture's own format, so data.desc and data.texture must be
// set before the call. It logs its own failure; callers just return null.
bool MakeSrv(gpu::Device& device, TextureData11& data) {
  data.srvDesc = {data.desc.format, gpu::SrvTexture2D, 0, data.desc.mipLevels};
  if (gpu::Failed(
          device.createShaderResourceView(data.texture, &data.srvDesc, &data.shaderResourceView))) {
    Fail(u"failed: CreateShaderResourceView");
    return false;
  }
  return true;
}

}  // namespace

// Counts the base level and stops as soon as either side reaches 1, not when both do. 256x64 goes
// 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, which makes 7 levels. A side of 0 or 1 gives 1 level.
uint32_t MipChainLength(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  while (width > 1 && height > 1) {
    width = std::max(width / 2, 1u);
    height = std::max(height / 2, 1u);
    ++levels;
  }
  return levels;
}

bool IsSRGBFormat(uint32_t format) {
  switch (format) {
    case gpu::fmt::R8G8B8A8_Unorm_SRGB:
    case BC1_Unorm_SRGB:
    case BC2_Unorm_SRGB:
    case BC3_Unorm_SRGB:
    case B8G8R8A8_Unorm_SRGB:
    case B8G8R8X8_Unorm_SRGB:
    case BC7_Unorm_SRGB:
      return true;
    default:
      return false;
  }
}

// The swap chain owns the size and format here, so the description is read back from the buffer
// instead of being filled in. `initialized` is set only at the end; an early return drops the
// half-built object together with whatever it already holds.
TextureData11::Ptr TextureData11::createFromBackBuffer(gpu::Device& device,
                                                       gpu::SwapChain& swapChain) {
  auto data = std::make_shared<TextureData11>();
  if (gpu::Failed(swapChain.getBuffer(0, &data->texture))) {
    Fail(u"スワップチェーンからのバックバッファ取得に失敗しました。");
    return nullptr;
  }
  data->desc = data->texture->desc();
  // A null view description makes the view take the resource's own format and whole extent.
  if (gpu::Failed(device.createRenderTargetView(data->texture, nullptr, &data->renderTargetView))) {
    Fail(u"レンダリングターゲットビューの作成に失敗しました。");
    return nullptr;
  }
  if (gpu::Failed(
          device.createShaderResourceView(data->texture, nullptr, &data->shaderResourceView))) {
    Fail(u"シェーダリソースビューの作成に失敗しました。");
    return nullptr;
  }
  data->srvDesc = data->shaderResourceView->desc();
  data->initialized = true;
  return data;
}

TextureData11::Ptr TextureData11::createRenderTexture(gpu::Device& device, Point size,
                                                      uint32_t format,
                                                      const MultisampleDesc& samples) {
  auto data = std::make_shared<TextureData11>();
  // A reference, so the description used for creation is also the one stored for later size,
  // format and read-back checks.
  gpu::Texture2DDesc& d = data->desc;
  d = TargetDesc(size, format, samples, gpu::BindRenderTarget | gpu::BindShaderResource);
  if (gpu::Failed(device.createTexture2D(d, nullptr, &data->texture))) {
    Fail(u"レンダーテクスチャの作成に失敗しました。");
    return nullptr;
  }
  // Direct3D requires the view dimension to match the texture's sampling, so both views below
  // switch to their multisampled form together. A count of 0 or 1 selects the plain form.
  bool ms = samples.count > 1;
  data->rtvDesc = {format, ms ? uint32_t(gpu::RtvTexture2DMS) : uint32_t(gpu::RtvTexture2D), 0};
  if (gpu::Failed(
          device.createRenderTargetView(data->texture, &data->rtvDesc, &data->renderTargetView))) {
    Fail(u"レンダリングターゲットビューの作成に失敗しました。");
    return nullptr;
  }
  data->srvDesc = {format, ms ? uint32_t(gpu::SrvTexture2DMS) : uint32_t(gpu::SrvTexture2D), 0,
                   d.mipLevels};
  if (gpu::Failed(device.createShaderResourceView(data->texture, &data->srvDesc,
                                                  &data->shaderResourceView))) {
    Fail(u"failed: CreateShaderResourceView");
    return nullptr;
  }
  data->initialized = true;
  return data;
}

// Bound for depth-stencil use only: no render target or shader view is made, so clearRT returns at
// once on such a texture while clearDS works.
TextureData11::Ptr TextureData11::createDepthStencil(gpu::Device& device, Point size,
                                                     uint32_t format,
                                                     const MultisampleDesc& samples) {
  auto data = std::make_shared<TextureData11>();
  gpu::Texture2DDesc& d = data->desc;
  d = TargetDesc(size, format, samples, gpu::BindDepthStencil);
  if (gpu::Failed(device.createTexture2D(d, nullptr, &data->texture))) {
    Fail(u"深度ステンシルテクスチャの作成に失敗しました。");
    return nullptr;
  }
  data->dsvDesc = {format,
                   samples.count < 2 ? uint32_t(gpu::DsvTexture2D) : uint32_t(gpu::DsvTexture2DMS),
                   0, 0};
  if (gpu::Failed(
          device.createDepthStencilView(data->texture, &data->dsvDesc, &data->depthStencilView))) {
    Fail(u"深度ステンシルビューの作成に失敗しました。");
    return nullptr;
  }
  data->initialized = true;
  return data;
}

TextureData11::Ptr TextureData11::createFromMemory(gpu::Device& device, uint32_t width,
                                                   uint32_t height, const void* pixels,
                                                   uint32_t size, uint32_t pitch, uint32_t format) {
  // The product is taken in 64 bits because 32 would wrap: 70000 rows of 65536 bytes would come
  // out as 292552704 and pass for a far too small buffer. This rejection writes no log line.
  if (pixels && uint64_t(height) * pitch > size) return nullptr;
  auto data = std::make_shared<TextureData11>();
  data->desc = ImmutableDesc(width, height, 1, format);
  gpu::SubresourceData init{pixels, pitch};
  if (gpu::Failed(device.createTexture2D(data->desc, pixels ? &init : nullptr, &data->texture))) {
    Fail(u"failed: CreateTexture2D");
    return nullptr;
  }
  if (!MakeSrv(device, *data)) return nullptr;
  data->initialized = true;
  return data;
}

// Makes a pair of equal textures: one the GPU samples, and a staging one the CPU can map. The fill
// and font methods write into the staging texture and then copy to the other, and they refuse to
// work when there is no staging texture.
TextureData11::Ptr TextureData11::createDynamic(gpu::Device& device, uint32_t width,
                                                uint32_t height, const void* pixels, uint32_t size,
                                                uint32_t pitch, uint32_t format) {
  if (pixels && uint64_t(height) * pitch > size) return nullptr;
  auto data = std::make_shared<TextureData11>();
  gpu::Texture2DDesc& d = data->desc;
  d = {};
  d.width = width;
  d.height = height;
  d.format = format;
  d.bindFlags = gpu::BindShaderResource;
  gpu::SubresourceData init{pixels, pitch};
  gpu::Result r = device.createTexture2D(d, pixels ? &init : nullptr, &data->texture);
  if (gpu::Failed(r)) {
    Logger::Write(LogLevel::Fail,
                  u"fail: CreateTexture2D D3D11_USAGE_DEFAULT. Error code: " + Hex(r));
    return nullptr;
  }
  // Copied from the first description so that size and format match, which the later copies
  // between the two need. Staging textures cannot be bound to the pipeline, so the bind flags must
  // be cleared.
  gpu::Texture2DDesc staging = d;
  staging.usage = gpu::UsageStaging;
  staging.bindFlags = 0;
  staging.cpuAccessFlags = gpu::CpuWrite;
  // The same starting pixels go into both textures, so a later partial update starts from matching
  // contents.
  r = device.createTexture2D(staging, pixels ? &init : nullptr, &data->stagingTexture);
  if (gpu::Failed(r)) {
    Logger::Write(LogLevel::Fail,
                  u"fail: CreateTexture2D D3D11_USAGE_STAGING. Error code: " + Hex(r));
    return nullptr;
  }
  if (!MakeSrv(device, *data)) return nullptr;
  data->initialized = true;
  return data;
}

TextureData11::Ptr TextureData11::createFromImageMips(gpu::Device& device,
                                                      const Array<Image>& images,
                                                      TextureDesc desc) {
  if (images.empty()) return nullptr;
  // Every image is checked, even those beyond the level count that will not be uploaded; a single
  // empty one rejects the whole set.
  for (const Image& image : images) {
    if (image.isEmpty()) return nullptr;
  }
  const Image& first = images[0];
  uint32_t levels = 1;
  if (TextureDescMipped(desc)) {
    // The smaller of the chain length and the images given: three images for a 256x256 base make 3
    // levels out of a possible 9, and surplus images are ignored. An unmipped description uses the
    // first image alone.
    levels =
        std::min<uint32_t>(MipChainLength(first.width(), first.height()), uint32_t(images.size()));
  }
  auto data = std::make_shared<TextureData11>();
  data->desc = ImmutableDesc(first.width(), first.height(), levels, TextureDescFormat(desc));
  std::vector<gpu::SubresourceData> init;
  for (uint32_t i = 0; i < levels; ++i) {
    // Each image must have its level's size.
    if (images[i].width() != gpu::MipSize(first.width(), i) ||
        images[i].height() != gpu::MipSize(first.height(), i)) {
      Fail(levels == 1 ? u"fail: CreateTexture2D" : u"failed: mipped CreateTexture2D");
      return nullptr;
    }
    // Only pointers are stored, with 4 bytes a pixel as pitch. Texture creation reads each level
    // at its computed size, so a smaller image that slipped past the check above would be read
    // beyond its end.
    init.push_back({images[i].data(), images[i].width() * 4});
  }
  if (gpu::Failed(device.createTexture2D(data->desc, init.data(), &data->texture))) {
    Fail(levels == 1 ? u"fail: CreateTexture2D" : u"failed: mipped CreateTexture2D");
    return nullptr;
  }
  if (!MakeSrv(device, *data)) return nullptr;
  data->initialized = true;
  return data;
}

TextureData11::Ptr TextureData11::createFromImage(gpu::Device& device, const Image& image,
                                                  TextureDesc desc) {
  if (image.isEmpty()) return nullptr;
  uint32_t levels = TextureDescMipped(desc) ? MipChainLength(image.width(), image.height()) : 1;
  auto data = std::make_shared<TextureData11>();
  data->desc = ImmutableDesc(image.width(), image.height(), levels, TextureDescFormat(desc));
  std::vector<Image> mips;
  // Holds the levels below the base; it has to live until the texture is created because `init`
  // points into these images. An 8x8 image has 4 levels, so 3 entries land here: 4x4, 2x2 and 1x1.
  mips.reserve(levels);
  std::vector<gpu::SubresourceData> init{{image.data(), image.width() * 4}};
  for (uint32_t i = 1; i < levels; ++i) {
    // Each level is halved from the one before it, not from the full image, so the order of the
    // loop matters.
    mips.push_back(i == 1 ? image.halved() : mips.back().halved());
  }
  // Pointers are taken only after the last image has been added, when no further insertion can
  // move the images.
  for (const Image& mip : mips) init.push_back({mip.data(), mip.width() * 4});
  if (gpu::Failed(device.createTexture2D(data->desc, init.data(), &data->texture))) {
    Fail(levels == 1 ? u"failed: CreateTexture2D" : u"failed: mipped CreateTexture2D");
    return nullptr;
  }
  if (!MakeSrv(device, *data)) return nullptr;
  data->initialized = true;
  return data;
}

// Replaces the contents while the object stays at its address, so whoever holds a pointer to it
// sees the new resources. A field added to the class must be added here too, or a rebuild would
// leave its old value behind.
void TextureData11::moveFrom(TextureData11&& other) {
  texture = std::move(other.texture);
  stagingTexture = std::move(other.stagingTexture);
  renderTargetView = std::move(other.renderTargetView);
  depthStencilView = std::move(other.depthStencilView);
  shaderResourceView = std::move(other.shaderResourceView);
  desc = other.desc;
  rtvDesc = other.rtvDesc;
  dsvDesc = other.dsvDesc;
  srvDesc = other.srvDesc;
  initialized = other.initialized;
}

void TextureData11::releaseResources() {
  // Moving from a default-constructed object drops the references to the textures and views and
  // also resets the descriptions and `initialized`.
  moveFrom(TextureData11());
}

// The old buffer is still held while the new one is fetched. DXGI will not resize a swap chain
// while its buffers are referenced, so releaseResources has to come before such a resize and this
// call after it.
bool TextureData11::recreateFromBackBuffer(gpu::Device& device, gpu::SwapChain& swapChain) {
  Ptr fresh = createFromBackBuffer(device, swapChain);
  moveFrom(fresh ? std::move(*fresh) : TextureData11());
  return initialized;
}

bool TextureData11::resizeRenderTexture(gpu::Device& device, Point size, uint32_t format,
                                        const MultisampleDesc& samples) {
  Ptr fresh = createRenderTexture(device, size, format, samples);
  // Old and new textures exist side by side until this move. On failure the object is emptied
  // rather than left with its former texture.
  moveFrom(fresh ? std::move(*fresh) : TextureData11());
  return initialized;
}

bool TextureData11::resizeDepthStencil(gpu::Device& device, Point size, uint32_t format,
                                       const MultisampleDesc& samples) {
  Ptr fresh = createDepthStencil(device, size, format, samples);
  moveFrom(fresh ? std::move(*fresh) : TextureData11());
  return initialized;
}

void TextureData11::clearRT(gpu::Context& context, const ColorF& color) {
  if (!renderTargetView) return;
  ColorF c = color;
  // Clearing through an sRGB view encodes the linear value it is given, so the colour is first
  // raised to about 2.2 to come out as asked: 0.5 becomes roughly 0.218. Alpha is not encoded and
  // stays as it is.
  if (isSRGB()) {
    const double exponent = 1.0 / 0.45454545454545453;
    c.r = std::pow(c.r, exponent);
    c.g = std::pow(c.g, exponent);
    c.b = std::pow(c.b, exponent);
  }
  const float values[4] = {float(c.r), float(c.g), float(c.b), float(c.a)};
  context.clearRenderTargetView(renderTargetView, values);
}

void TextureData11::clearDS(gpu::Context& context, const Optional<float>& depth,
                            const Optional<uint8_t>& stencil) {
  if (!depth.hasValue() && !stencil.hasValue()) return;
  if (!depthStencilView) return;
  // Only the planes with a value are flagged. With just a stencil value, the 0.0 passed for depth
  // is ignored and the stored depth survives.
  uint32_t flags =
      (depth.hasValue() ? gpu::ClearDepth : 0u) | (stencil.hasValue() ? gpu::ClearStencil : 0u);
  context.clearDepthStencilView(depthStencilView, flags, depth.valueOr(0.0f),
                                stencil.valueOr(uint8_t(0)));
}

// Without `wait` the map fails instead of blocking while the GPU still uses the staging texture,
// and the caller returns false with nothing written. After a success the texture must be unmapped
// before any copy from it.
bool TextureData11::mapStaging(gpu::Context& context, bool wait, gpu::MappedSubresource* mapped) {
  return gpu::Succeeded(
      context.map(stagingTexture, 0, gpu::MapWrite, wait ? 0 : gpu::MapFlagDoNotWait, mapped));
}

void TextureData11::copyBox(gpu::Context& context, uint32_t x0, uint32_t y0, uint32_t x1,
                            uint32_t y1) {
  // The right, bottom and back edges are exclusive, so a depth of 0 to 1 is the single slice of a
  // 2D texture. Source and destination positions are equal because the staging texture mirrors the
  // whole target.
  gpu::Box box{x0, y0, 0, x1, y1, 1};
  context.copySubresourceRegion(texture, 0, x0, y0, 0, stagingTexture, 0, &box);
}

bool TextureData11::fill(gpu::Context& context, const void* data, uint32_t size, uint32_t pitch,
                         uint32_t format, bool wait) {
  if (!stagingTexture || !data || format != desc.format || uint64_t(desc.height) * pitch > size) {
    return false;
  }
  gpu::MappedSubresource m;
  if (!mapStaging(context, wait, &m)) return false;
  // A source row longer than the mapped row would run into the next one, and past the mapping on
  // the last. The unmap is needed on this exit too, since a mapped texture cannot be copied or
  // mapped again.
  if (m.rowPitch < pitch) {
    context.unmap(stagingTexture, 0);
    return false;
  }
  auto* dst = static_cast<uint8_t*>(m.data);
  auto* src = static_cast<const uint8_t*>(data);
  // Drivers may pad rows. If 400-byte source rows meet a mapped pitch of 512, each row has to be
  // placed on its own; only equal pitches allow one block copy.
  if (m.rowPitch == pitch) {
    std::memcpy(dst, src, size_t(pitch) * desc.height);
  } else {
    for (uint32_t y = 0; y < desc.height; ++y) {
      std::memcpy(dst + size_t(y) * m.rowPitch, src + size_t(y) * pitch, pitch);
    }
  }
  context.unmap(stagingTexture, 0);
  context.copyResource(texture, stagingTexture);
  return true;
}

// `pixel` points to one texel of `bpp` bytes, which is repeated over the texture. The row check is
// done in 64 bits before writing, so the last texel of a row stays inside the mapped row.
bool TextureData11::fillColor(gpu::Context& context, const void* pixel, uint32_t bpp, bool wait) {
  if (!stagingTexture || !pixel || bpp == 0) return false;
  gpu::MappedSubresource m;
  if (!mapStaging(context, wait, &m)) return false;
  if (m.rowPitch < uint64_t(bpp) * desc.width) {
    context.unmap(stagingTexture, 0);
    return false;
  }
  for (uint32_t y = 0; y < desc.height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(m.data) + size_t(y) * m.rowPitch;
    for (uint32_t x = 0; x < desc.width; ++x) std::memcpy(row + size_t(x) * bpp, pixel, bpp);
  }
  context.unmap(stagingTexture, 0);
  context.copyResource(texture, stagingTexture);
  return true;
}

namespace {
// The rectangle clipped to the texture; false when nothing is left of it.
bool Clip(const Rect& rect, uint32_t width, uint32_t height, uint32_t* x0, uint32_t* y0,
          uint32_t* x1, uint32_t* y1) {
  // 64-bit sums keep x + w from overflowing. With a width of 10, x = -5 and w = 20 clip to 0 up to
  // 10; a negative w puts right before left and counts as empty.
  int64_t left = std::max<int64_t>(rect.x, 0), top = std::max<int64_t>(rect.y, 0);
  int64_t right = std::min<int64_t>(width, int64_t(rect.x) + rect.w);
  int64_t bottom = std::min<int64_t>(height, int64_t(rect.y) + rect.h);
  // Either side empty after clipping means nothing to do (also when both sides are negative).
  if (right - left <= 0 || bottom - top <= 0) return false;
  *x0 = uint32_t(left);
  *y0 = uint32_t(top);
  *x1 = uint32_t(right);
  *y1 = uint32_t(bottom);
  return true;
}
}  // namespace

bool TextureData11::fillRegion(gpu::Context& context, const void* data, uint32_t size, uint32_t bpp,
                               uint32_t pitch, const Rect& rect, bool wait) {
  // `data` is an image of the entire texture, not just of the rectangle: a 100x50 texture at 4
  // bytes a texel needs a pitch of 400 and a size of 20000. Any other shape is refused.
  if (!stagingTexture || !data || bpp == 0 || pitch == 0 || desc.width != pitch / bpp ||
      desc.height != size / pitch) {
    return false;
  }
  // A rectangle with nothing inside the texture counts as success and returns before the map, so
  // it never waits for the GPU.
  if (rect.x > int64_t(desc.width) || rect.y > int64_t(desc.height)) return true;
  uint32_t x0, y0, x1, y1;
  if (!Clip(rect, desc.width, desc.height, &x0, &y0, &x1, &y1)) return true;
  gpu::MappedSubresource m;
  if (!mapStaging(context, wait, &m)) return false;
  auto* src = static_cast<const uint8_t*>(data);
  for (uint32_t y = y0; y < y1; ++y) {
    // The same x and y index source and destination, each with its own pitch. For x0 = 10, y0 = 20
    // and a pitch of 400, reading starts at byte 8040. The rest of the staging texture keeps its
    // earlier contents.
    std::memcpy(static_cast<uint8_t*>(m.data) + size_t(y) * m.rowPitch + size_t(x0) * bpp,
                src + size_t(y) * pitch + size_t(x0) * bpp, size_t(x1 - x0) * bpp);
  }
  context.unmap(stagingTexture, 0);
  copyBox(context, x0, y0, x1, y1);
  return true;
}

bool TextureData11::fillRegionColor(gpu::Context& context, const void* pixel, uint32_t bpp,
                                    const Rect& rect, bool wait) {
  if (!stagingTexture || !pixel || bpp == 0) return false;
  if (rect.x > int64_t(desc.width) || rect.y > int64_t(desc.height)) return true;
  uint32_t x0, y0, x1, y1;
  if (!Clip(rect, desc.width, desc.height, &x0, &y0, &x1, &y1)) return true;
  gpu::MappedSubresource m;
  if (!mapStaging(context, wait, &m)) return false;
  // The whole row is measured, not just the rectangle's part, which also covers any clipped x
  // range.
  if (m.rowPitch < uint64_t(bpp) * desc.width) {
    context.unmap(stagingTexture, 0);
    return false;
  }
  for (uint32_t y = y0; y < y1; ++y) {
    uint8_t* row = static_cast<uint8_t*>(m.data) + size_t(y) * m.rowPitch;
    for (uint32_t x = x0; x < x1; ++x) std::memcpy(row + size_t(x) * bpp, pixel, bpp);
  }
  context.unmap(stagingTexture, 0);
  copyBox(context, x0, y0, x1, y1);
  return true;
}

namespace {
// The region inside the texture, or false (nothing to write).
bool GlyphRegion(const Rect& r, const gpu::Texture2DDesc& d) {
  // Glyph regions are not clipped: one that sticks out by a single texel is refused, because the
  // writers below index the mapped memory with it directly.
  return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && int64_t(r.x) + r.w <= d.width &&
         int64_t(r.y) + r.h <= d.height;
}
}  // namespace

// Expands one bit a pixel, leftmost pixel in the highest bit, to a byte of 0 or 255 in a texture
// of one byte a texel. Glyph uploads always wait for the GPU, so a busy staging texture delays
// them instead of dropping the glyph.
bool TextureData11::mapFontBits(gpu::Context& context, const Rect& region, const uint8_t* bits,
                                int32_t pitch) {
  if (!stagingTexture || !GlyphRegion(region, desc) || !bits) return false;
  gpu::MappedSubresource m;
  if (!mapStaging(context, true, &m)) return false;
  for (int32_t i = 0; i < region.h; ++i) {
    uint8_t* dst = static_cast<uint8_t*>(m.data) + size_t(region.y + i) * m.rowPitch + region.x;
    // The offset is signed, so a negative pitch walks upwards through rows stored bottom first.
    const uint8_t* src = bits + ptrdiff_t(i) * pitch;
    for (int32_t j = 0; j < region.w; ++j) {
      // Pixel 10 is read from byte 1, shifted right by 5.
      dst[j] = (src[j / 8] >> (7 - (j % 8))) & 1 ? 0xFF : 0;
    }
  }
  context.unmap(stagingTexture, 0);
  copyBox(context, region.x, region.y, region.x + region.w, region.y + region.h);
  return true;
}

bool TextureData11::mapFontGray(gpu::Context& context, const Rect& region, const uint8_t* levels,
                                int32_t pitch, int32_t glyphFormat) {
  if (!stagingTexture || !GlyphRegion(region, desc) || !levels) return false;
  // The highest grey level of the source, which is mapped to 255. For format 5, level 8 gives 8 *
  // 255 / 16 = 127 and level 16 gives 255; the multiplication comes first so that integer division
  // does not lose the steps.
  const uint32_t max = glyphFormat == 4 ? 4 : glyphFormat == 5 ? 16 : 64;
  gpu::MappedSubresource m;
  if (!mapStaging(context, true, &m)) return false;
  for (int32_t i = 0; i < region.h; ++i) {
    uint8_t* dst = static_cast<uint8_t*>(m.data) + size_t(region.y + i) * m.rowPitch + region.x;
    const uint8_t* src = levels + ptrdiff_t(i) * pitch;
    for (int32_t j = 0; j < region.w; ++j) dst[j] = uint8_t(uint32_t(src[j]) * 255 / max);
  }
  context.unmap(stagingTexture, 0);
  copyBox(context, region.x, region.y, region.x + region.w, region.y + region.h);
  return true;
}

bool TextureData11::mapOutlineFont(gpu::Context& context, const Rect& region, const Image& image) {
  // The image may be larger than the region, in which case its top left part is used. An empty
  // image fails here, as a valid region is at least 1x1.
  if (!stagingTexture || !GlyphRegion(region, desc) || image.width() < uint32_t(region.w) ||
      image.height() < uint32_t(region.h)) {
    return false;
  }
  gpu::MappedSubresource m;
  if (!mapStaging(context, true, &m)) return false;
  for (int32_t i = 0; i < region.h; ++i) {
    // The destination counts in bytes, 4 a texel, while image.data() steps in whole pixels, so the
    // source offset has no factor of 4.
    std::memcpy(
        static_cast<uint8_t*>(m.data) + size_t(region.y + i) * m.rowPitch + size_t(region.x) * 4,
        image.data() + size_t(i) * image.width(), size_t(region.w) * 4);
  }
  context.unmap(stagingTexture, 0);
  copyBox(context, region.x, region.y, region.x + region.w, region.y + region.h);
  return true;
}

namespace {

// Must agree with the switch in ReadBack: the two 8-bit formats fall into its default branch, so a
// format added here without its own case would be read as 4-byte colours.
bool SavableFormat(uint32_t f) {
  return f == gpu::fmt::R32G32B32A32_Float || f == gpu::fmt::R16G16B16A16_Float ||
         f == gpu::fmt::R32G32_Float || f == gpu::fmt::R8G8B8A8_Unorm ||
         f == gpu::fmt::R8G8B8A8_Unorm_SRGB || f == gpu::fmt::R16G16_Float ||
         f == gpu::fmt::R32_Float || f == gpu::fmt::R16_Float;
}

// Level 0 of the texture read back through a staging copy into a grid of the format's texel
// type (an image for 8-bit RGBA), which `save` gets once the copy is unmapped; false (and one
// log line) for a texture that cannot be saved or a failed read-back, else what `save` gives.
template <class Save>
bool ReadBack(TextureData11& data, gpu::Device& device, gpu::Context& context, Save&& save) {
  const gpu::Texture2DDesc& desc = data.desc;
  const uint32_t f = desc.format;
  // A multisampled texture cannot be copied into a one-sample staging copy.
  if (!SavableFormat(f) || desc.sampleDesc.count > 1) {
    Fail(u"TextureData11::saveDDS() : 保存に対応していないフォーマットです。");
    return false;
  }
  // Starts from the source's description to keep size and format, then overrides what a
  // CPU-readable staging texture may not have: bind flags, extra levels, array slices and misc
  // flags.
  gpu::Texture2DDesc d = desc;
  d.mipLevels = 1;
  d.arraySize = 1;
  d.sampleDesc = {1, 0};
  d.usage = gpu::UsageStaging;
  d.bindFlags = 0;
  d.cpuAccessFlags = gpu::CpuRead;
  d.miscFlags = 0;
  std::shared_ptr<gpu::Texture2D> staging;
  if (gpu::Failed(device.createTexture2D(d, nullptr, &staging))) {
    Fail(u"TextureData11::saveDDS() : device->CreateTexture2D() failed.");
    return false;
  }
  // Level 0 only: a whole-resource copy needs matching level counts.
  if (desc.mipLevels == 1) {
    context.copyResource(staging, data.texture);
  } else {
    context.copySubresourceRegion(staging, 0, 0, 0, 0, data.texture, 0, nullptr);
  }
  gpu::MappedSubresource m;
  // With no flags the map blocks until the GPU has finished the copy queued above.
  if (gpu::Failed(context.map(staging, 0, gpu::MapRead, 0, &m))) {
    Fail(u"TextureData11::saveDDS() : context->Map) failed.");
    return false;
  }
  // Copies out the texels without row padding and then unmaps. The paths that never reach it,
  // those with an empty grid or image, unmap for themselves, so each route does so exactly once
  // before returning or saving.
  const auto readBack = [&](void* texels, size_t texelSize) {
    const size_t rowSize = size_t(d.width) * texelSize;
    if (m.rowPitch == rowSize) {
      std::memcpy(texels, m.data, rowSize * d.height);
    } else {
      for (uint32_t y = 0; y < d.height; ++y) {
        std::memcpy(static_cast<uint8_t*>(texels) + y * rowSize,
                    static_cast<uint8_t*>(m.data) + size_t(y) * m.rowPitch, rowSize);
      }
    }
    context.unmap(staging, 0);
  };
  // The argument carries only its type, which sets the grid's element and the row size; its value
  // is unused.
  const auto saveGrid = [&](auto texel) {
    using Texel = decltype(texel);
    Grid<Texel> grid(d.width, d.height);
    if (grid.isEmpty()) {
      context.unmap(staging, 0);
      return false;
    }
    readBack(grid.data(), sizeof(Texel));
    return save(grid);
  };
  switch (f) {
    case gpu::fmt::R32G32B32A32_Float:
      return saveGrid(TexelRGBA32F{});
    case gpu::fmt::R16G16B16A16_Float:
      return saveGrid(TexelRGBA16F{});
    case gpu::fmt::R32G32_Float:
      return saveGrid(TexelRG32F{});
    case gpu::fmt::R16G16_Float:
      return saveGrid(TexelRG16F{});
    case gpu::fmt::R32_Float:
      return saveGrid(TexelR32F{});
    case gpu::fmt::R16_Float:
      return saveGrid(TexelR16F{});
    default: {
      Image image(d.width, d.height);
      if (image.isEmpty()) {
        context.unmap(staging, 0);
        return false;
      }
      readBack(image.data(), sizeof(Color));
      return save(image);
    }
  }
}

}  // namespace

bool TextureData11::saveDDS(gpu::Device& device, gpu::Context& context, IWriter& writer) {
  if (!texture) return false;
  return ReadBack(*this, device, context, [&writer](const auto& texels) {
    // The lambda is instantiated for the image and for every grid type, so the choice has to be
    // made at compile time: each branch calls an encoder meant for its own type.
    if constexpr (std::is_same_v<std::decay_t<decltype(texels)>, Image>) {
      return ddsIO::Encode(texels, writer, DDSFormat::Uncompressed);
    } else {
      return WriteDDS(texels, writer);
    }
  });
}

bool TextureData11::saveDDS(gpu::Device& device, gpu::Context& context, const String& path) {
  if (!texture || path.empty()) return false;
  // The file is opened only once the texels are read back in full, so a failed read-back
  // leaves an existing file as it was; the save itself replaces it only with a complete file.
  return ReadBack(*this, device, context, [&path](const auto& texels) {
    // As in the writer overload, only the 8-bit formats arrive as an Image and need the
    // uncompressed format named; grids save in their own texel type.
    if constexpr (std::is_same_v<std::decay_t<decltype(texels)>, Image>) {
      return texels.saveDDS(path, DDSFormat::Uncompressed);
    } else {
      return texels.saveDDS(path);
    }
  });
}

}  // namespace qil
