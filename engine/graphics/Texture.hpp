// Texture handles: copies share one id of the texture component, released when the last copy
// goes while the engine and the component still exist. The default handle is the null
// texture (id 0). Main thread.
#pragma once

#include <memory>

#include "base/QuillonHandle.hpp"
#include "graphics/IQuillonTexture.hpp"

namespace qil {

class TextureRegion;

class Texture {
 public:
  struct Handle {
    using Owner = IQuillonTexture;
    static void Release(Owner& owner, uint32_t id) { owner.release(id); }
  };

  Texture();
  Texture(const Array<Image>& mips, TextureDesc desc);
  explicit Texture(const Image& image, TextureDesc desc = TextureDesc::Unmipped);
  virtual ~Texture();
  Texture(const Texture&) = default;
  Texture& operator=(const Texture&) = default;

  uint32_t id() const { return handle_->id; }
  bool isEmpty() const { return id() == 0; }
  Point size() const;
  int32_t width() const { return size().x; }
  int32_t height() const { return size().y; }
  uint32_t format() const;

  TextureRegion region(double x, double y, double w, double h) const;
  TextureRegion region(double w, double h) const;
  TextureRegion resized(double w, double h) const;
  TextureRegion repeated(double w, double h) const;

  friend bool operator==(const Texture& a, const Texture& b) { return a.id() == b.id(); }

 protected:
  explicit Texture(uint32_t id);

  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

class RenderTexture : public Texture {
 public:
  RenderTexture() = default;
  RenderTexture(const Point& size, uint32_t format, const MultisampleDesc& samples = {});
  void releaseResources();
  void clear(const ColorF& color);
  bool resize(const Point& size, uint32_t format, const MultisampleDesc& samples = {});

 protected:
  explicit RenderTexture(uint32_t id) : Texture(id) {}
};

class SwapChainTexture : public RenderTexture {
 public:
  // The swap chain's back buffer.
  SwapChainTexture();
};

class DepthStencilTexture : public Texture {
 public:
  DepthStencilTexture() = default;
  DepthStencilTexture(const Point& size, uint32_t format, const MultisampleDesc& samples = {});
};

class DynamicTexture : public Texture {
 public:
  DynamicTexture() = default;
  // Reports one asset creation to the profiler.
  DynamicTexture(uint32_t width, uint32_t height, uint32_t format);
  // Creates an RGBA8 texture of the image's size first when empty.
  bool fill(const Image& image);
};

// Part of a texture with its drawing size.
class TextureRegion {
 public:
  TextureRegion() = default;
  TextureRegion(Texture texture, float left, float top, float right, float bottom, double width,
                double height)
      : texture(std::move(texture)),
        uvLeft(left),
        uvTop(top),
        uvRight(right),
        uvBottom(bottom),
        width(width),
        height(height) {}
  TextureRegion scaled(double sx, double sy) const {
    TextureRegion r = *this;
    r.width *= sx;
    r.height *= sy;
    return r;
  }
  TextureRegion scaled(const Vec2& s) const { return scaled(s.x, s.y); }

  // One textured rectangle through the 2D renderer, from `pos` to `pos` plus the drawing size,
  // modulated by `color`; returns {pos.x, pos.y, width, height}. Main thread.
  RectF draw(const Vec2& pos, const Color& color = Color(255, 255, 255, 255)) const;

  Texture texture;
  float uvLeft = 0, uvTop = 0, uvRight = 1, uvBottom = 1;
  double width = 0, height = 0;
};

}  // namespace qil
