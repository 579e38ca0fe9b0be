// The cursor component (slot 39): what the pointer looks like over the client area (the
// system arrow, the system hand, or nothing where the engine draws its own picture) and
// moving the pointer. onSetCursor runs on the window thread; the rest on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/Component.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// A part of a texture with its drawing size (graphics/Texture.hpp); the layers above the
// platform draw it.
class TextureRegion;

struct CursorStyle {
  static constexpr int32_t kArrow = 0;
  static constexpr int32_t kHand = 1;
  static constexpr int32_t kCustom = 2;  // the system cursor hidden; the engine draws a picture

  int32_t style = kArrow;
  // The picture of a custom cursor and its drawing size; copies share it and its texture.
  std::shared_ptr<const TextureRegion> region;
  // The pixel of the picture that lies under the pointer.
  Point hotSpot{};
};

// Draws a region with its top-left corner at a position, modulated by a colour. Main thread.
using CursorPainter =
    std::function<void(const TextureRegion& region, const Vec2& pos, const Color& color)>;

class IQuillonCursor : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Cursor;

  virtual bool init() = 0;
  // Client position; only while the window has the focus.
  virtual void setPos(const Point& clientPos) = 0;
  virtual const CursorStyle& getStyle() const = 0;
  virtual void setStyle(const CursorStyle& style) = 0;
  // Window thread: applies the style to the pointer over the client area.
  virtual void onSetCursor() = 0;
  // Once per frame, after the GUI: the custom picture at the pointer.
  virtual void draw() = 0;
  // How draw reaches the 2D renderer; set by the engine before the first frame. Without one
  // nothing is drawn.
  virtual void setPainter(CursorPainter painter) { (void)painter; }
};

}  // namespace qil
