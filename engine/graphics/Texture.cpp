// Texture handles and regions.
#include "graphics/Texture.hpp"

#include "base/IQuillonProfiler.hpp"
#include "graphics/IQuillonRenderer2D.hpp"

namespace qil {

namespace {
// Looked up again on each call, so a missing component shows up as null here; callers then fall
// back to id 0, a zero size or doing nothing.
IQuillonTexture* Component() {
  return QuillonEngine::Find<IQuillonTexture>();
}
}  // namespace

Texture::Texture() : Texture(0u) {}
// The ids made by the other constructors end up in a fresh shared handle here; copying a Texture
// shares that handle instead of making a new id.
Texture::Texture(uint32_t id) : handle_(std::make_shared<QuillonHandle<Handle>>(id)) {}
Texture::Texture(const Array<Image>& mips, TextureDesc desc)
    : Texture(Component() ? Component()->createFromImageMips(mips, desc) : 0u) {}
Texture::Texture(const Image& image, TextureDesc desc)
    : Texture(Component() ? Component()->createFromImage(image, desc) : 0u) {}
Texture::~Texture() = default;

Point Texture::size() const {
  IQuillonTexture* c = Component();
  return c ? c->getSize(id()) : Point{0, 0};
}
uint32_t Texture::format() const {
  IQuillonTexture* c = Component();
  return c ? c->getFormat(id()) : 0;
}

TextureRegion Texture::region(double x, double y, double w, double h) const {
  Point s = size();
  // A zero dimension divides as 1, which keeps the division finite for the null texture. On a
  // 64x64 texture, region(16, 0, 32, 32) gives u 0.25 to 0.75 and v 0 to 0.5.
  double W = s.x ? s.x : 1, H = s.y ? s.y : 1;
  return TextureRegion(*this, float(x / W), float(y / H), float((x + w) / W), float((y + h) / H), w,
                       h);
}
TextureRegion Texture::region(double w, double h) const {
  Point s = size();
  double W = s.x ? s.x : 1, H = s.y ? s.y : 1;
  return TextureRegion(*this, 0, 0, float(w / W), float(h / H), w, h);
}
// Takes the whole texture, u and v from 0 to 1, and changes only the drawing size, so the picture
// stretches.
TextureRegion Texture::resized(double w, double h) const {
  return TextureRegion(*this, 0, 0, 1, 1, w, h);
}
// A size beyond the texture's gives coordinates above 1: 160 wide on a 64 wide texture ends at u
// 2.5. They repeat the picture only under a wrapping sampler.
TextureRegion Texture::repeated(double w, double h) const {
  return region(w, h);
}

RectF TextureRegion::draw(const Vec2& pos, const Color& color) const {
  if (IQuillonRenderer2D* renderer = QuillonEngine::Find<IQuillonRenderer2D>()) {
    renderer->addTexturedRect(
        texture, Float4{float(pos.x), float(pos.y), float(pos.x + width), float(pos.y + height)},
        Float4{uvLeft, uvTop, uvRight, uvBottom}, color);
  }
  // The rectangle is returned even when there is no renderer and nothing was drawn, so layout code
  // can rely on it.
  return RectF{pos.x, pos.y, width, height};
}

RenderTexture::RenderTexture(const Point& size, uint32_t format, const MultisampleDesc& samples)
    : Texture(Component() ? Component()->createRenderTexture(size, format, samples) : 0u) {}
void RenderTexture::releaseResources() {
  if (IQuillonTexture* c = Component()) c->releaseResources(id());
}
void RenderTexture::clear(const ColorF& color) {
  if (IQuillonTexture* c = Component()) c->clearRT(id(), color);
}
// The id stays the same, so copies of this handle refer to the resized texture too.
bool RenderTexture::resize(const Point& size, uint32_t format, const MultisampleDesc& samples) {
  IQuillonTexture* c = Component();
  return c && c->resizeRenderTexture(id(), size, format, samples);
}

SwapChainTexture::SwapChainTexture()
    : RenderTexture(Component() ? Component()->createFromBackBuffer() : 0u) {}

DepthStencilTexture::DepthStencilTexture(const Point& size, uint32_t format,
                                         const MultisampleDesc& samples) {
  if (IQuillonTexture* c = Component()) {
    // The base constructor has already set the null handle; it is replaced only when there is a
    // component to create the texture.
    handle_ = std::make_shared<QuillonHandle<Handle>>(c->createDepthStencil(size, format, samples));
  }
}

DynamicTexture::DynamicTexture(uint32_t width, uint32_t height, uint32_t format) {
  if (IQuillonTexture* c = Component()) {
    handle_ = std::make_shared<QuillonHandle<Handle>>(
        c->createDynamic(width, height, nullptr, 0, 0, format));
  }
  if (auto* profiler = QuillonEngine::Find<IQuillonProfiler>()) profiler->reportAssetCreation();
}

bool DynamicTexture::fill(const Image& image) {
  // The assignment gives this object a new handle; copies taken while it was empty keep the null
  // one.
  if (isEmpty()) {
    *this = DynamicTexture(image.width(), image.height(), os::gpu::fmt::R8G8B8A8_Unorm);
    if (isEmpty()) return false;
  }
  IQuillonTexture* c = Component();
  // Rows are tightly packed at 4 bytes a pixel: a 100x50 image passes 20000 bytes with a pitch of
  // 400.
  return c && c->fill(id(), image.data(), image.width() * image.height() * 4, image.width() * 4,
                      format(), true);
}

}  // namespace qil
