// The engine's small value types: integer and floating-point points and rectangles, the 3D
// vector, 8-bit and floating-point colours, the input key record, and Clamp. Plain records
// copied by value; no invariants are enforced. Any thread.
#pragma once

#include <array>
#include <cmath>  // std::pow in ColorF::gamma
#include <cstdint>

namespace qil {

struct Color;
struct ColorF;
struct Vec2;
struct Rect;

// Also an integer size (x = width, y = height).
struct Point {
  int32_t x = 0;
  int32_t y = 0;
  // The point lies in the rectangle, half-open: r.x <= x < r.x + r.w, r.y <= y < r.y + r.h.
  constexpr bool intersects(const Rect& r) const;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Vec2 {
  double x = 0;
  double y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// A point or direction in 3D: the renderers' world space, the depth cameras' camera space
// (metres, y up).
struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Top-left corner and size; contains() is half-open: x <= px < x + w, y <= py < y + h.
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  constexpr bool contains(Point p) const { return p.intersects(*this); }
  // This frame's pointer and left button (the input component, engine/platform; main
  // thread): the pointer lies in the rectangle, and with it the button went down, is down,
  // went up.
  bool mouseOver() const;
  bool leftJustPressed() const;
  bool leftPressed() const;
  bool leftJustReleased() const;
  // Drawing through the 2D renderer (engine/graphics/Shapes.cpp; main thread). Four colours
  // run top-left, top-right, bottom-right, bottom-left. The frame reaches from innerThickness
  // inside the edge to outerThickness outside it.
  const Rect& draw(const Color& color) const;
  const Rect& draw(const std::array<Color, 4>& colors) const;
  const Rect& drawFrame(double innerThickness, double outerThickness, const Color& color) const;
  void drawShadow(const Vec2& offset, double blurRadius, double spread, const ColorF& color) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

constexpr bool Point::intersects(const Rect& r) const {
  return int64_t{r.x} <= x && x < int64_t{r.x} + r.w && int64_t{r.y} <= y && y < int64_t{r.y} + r.h;
}

struct RectF {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  constexpr bool contains(Vec2 p) const {
    return x <= p.x && p.x < x + w && y <= p.y && p.y < y + h;
  }
  // Drawing through the 2D renderer (engine/graphics/Shapes.cpp; main thread).
  const RectF& draw(const Color& color) const;
  void drawShadow(const Vec2& offset, double blurRadius, double spread, const ColorF& color) const;
  friend bool operator==(const RectF&, const RectF&) = default;
};

// Bytes in the order r, g, b, a; a default Color is all zero.
struct Color {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;

  constexpr Color() = default;
  // (gray, gray, gray, 255); the low 8 bits of `gray` are kept.
  constexpr explicit Color(uint32_t gray) : Color(gray, 255) {}
  // The low 8 bits of each argument are kept.
  constexpr Color(uint32_t gray, uint32_t alpha)
      : r(static_cast<uint8_t>(gray)),
        g(static_cast<uint8_t>(gray)),
        b(static_cast<uint8_t>(gray)),
        a(static_cast<uint8_t>(alpha)) {}
  constexpr Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
      : r(red), g(green), b(blue), a(alpha) {}
  friend bool operator==(const Color&, const Color&) = default;
};
static_assert(sizeof(Color) == 4);

// Channels normally in 0..1.
struct ColorF {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;

  constexpr ColorF() = default;
  constexpr ColorF(double rgb, double alpha) : r(rgb), g(rgb), b(rgb), a(alpha) {}
  constexpr ColorF(double red, double green, double blue, double alpha = 1.0)
      : r(red), g(green), b(blue), a(alpha) {}
  // Each channel divided by 255.
  constexpr ColorF(const Color& c)
      : r(c.r / 255.0), g(c.g / 255.0), b(c.b / 255.0), a(c.a / 255.0) {}

  // Each channel clamped to 0..1, then the integer part of channel * 255 + 0.5.
  constexpr Color toColor() const { return Color(ToByte(r), ToByte(g), ToByte(b), ToByte(a)); }
  // The colour channels raised to 1/g, alpha kept; g = 0 gives (0, 0, 0, a). With g = 1/2.2 a
  // gamma-encoded colour becomes linear light, with g = 2.2 it goes back.
  ColorF gamma(double g) const {
    if (g == 0) return ColorF(0, 0, 0, a);
    const double e = 1.0 / g;
    return ColorF(std::pow(r, e), std::pow(this->g, e), std::pow(b, e), a);
  }
  friend bool operator==(const ColorF&, const ColorF&) = default;

 private:
  static constexpr uint8_t ToByte(double channel) {
    // NaN fails both tests and is taken as 0.
    const double c = channel >= 1.0 ? 1.0 : (channel > 0.0 ? channel : 0.0);
    return static_cast<uint8_t>(c * 255 + 0.5);
  }
};

// One input key: device 0 keyboard (Windows virtual-key codes), 1 joystick, 2 XInput pad;
// user index 255 means none; the fourth byte is always 0. The left mouse button is {0, 0, 1}.
struct Key {
  uint8_t device = 0;
  uint8_t user = 0;
  uint8_t code = 0;
  uint8_t reserved = 0;
  // This frame's state against the last frame's (the input component, engine/platform; main
  // thread): went down, is down, went up.
  bool justPressed() const;
  bool pressed() const;
  bool justReleased() const;
  friend bool operator==(const Key&, const Key&) = default;
};
static_assert(sizeof(Key) == 4);

// `min` when value < min, else `max` when max < value, else `value`. Returns the chosen value
// (by value, so no reference to a temporary argument can outlive the call).
constexpr int32_t Clamp(const int32_t& value, const int32_t& min, const int32_t& max) {
  return value < min ? min : (max < value ? max : value);
}

}  // namespace qil
