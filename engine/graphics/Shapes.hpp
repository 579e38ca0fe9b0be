// The 2D shape records and their drawing: circles, ellipses, lines, quads, rounded rectangles
// and triangulated polygons (Rect and RectF draw through the members declared with them in
// text/ValueTypes.hpp). Each draw converts to the 2D renderer's floats and records one
// renderer call; a rounded rectangle's frame keeps its outline for the next frames. Main
// thread. A Polygon shares one immutable detail between its copies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "graphics/Renderer2DTypes.hpp"
#include "text/Array.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class Polygon {
 public:
  struct PolygonDetail {
    PolygonDetail() = default;
    PolygonDetail(const Array<Vec2>& outer, const Array<Array<Vec2>>& holes,
                  const Array<uint32_t>& indices, const RectF& boundingRect);
    // The vertex references point into the detail itself.
    PolygonDetail(const PolygonDetail&) = delete;
    PolygonDetail& operator=(const PolygonDetail&) = delete;
    Array<Vec2> outer;
    Array<Array<Vec2>> holes;
    // Only with at least one hole: every outer vertex, then every hole's vertices; the
    // indices of a polygon with holes number this list.
    Array<const Vec2*> vertexReferences;
    Array<uint32_t> indices;  // three per triangle
    RectF boundingRect;
  };

  // The empty polygon.
  Polygon();
  Polygon(const Array<Vec2>& outer, const Array<uint32_t>& indices, const RectF& boundingRect,
          const Array<Array<Vec2>>& holes = {});

  const Array<Vec2>& vertices() const { return detail_->outer; }
  const Array<Array<Vec2>>& holes() const { return detail_->holes; }
  const Array<uint32_t>& indices() const { return detail_->indices; }
  const RectF& boundingRect() const { return detail_->boundingRect; }
  bool isEmpty() const { return detail_->outer.empty(); }

  const Polygon& draw(const Color& color) const;

 private:
  std::shared_ptr<const PolygonDetail> detail_;
};

struct Circle {
  double x = 0;
  double y = 0;
  double r = 0;
  const Circle& draw(const Color& color) const;
};

struct Ellipse {
  double x = 0;
  double y = 0;
  double a = 0;  // semi-axis along x
  double b = 0;  // semi-axis along y
  const Ellipse& draw(const Color& color) const;
};

struct Line {
  Vec2 begin;
  Vec2 end;
  // One pixel thick.
  const Line& draw(const Color& color) const;
  const Line& draw(double thickness, const Color& color) const;
};

// Corners p0..p3 go around the quad (top-left, top-right, bottom-right, bottom-left).
struct Quad {
  Vec2 p0, p1, p2, p3;
  const Quad& draw(const Color& color) const;
};

struct RoundRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double r = 0;  // corner radius; clamped to half the smaller side when drawn
  // Through the circle texture, or as a polygon when the corners are larger than 64 pixels
  // on screen. r <= 0 draws a plain rectangle.
  const RoundRect& draw(const Color& color) const;
  // Square bottom corners (window title bars).
  const RoundRect& drawTopRounded(const Color& color) const;
  // A band from innerThickness inside the rounded edge to outerThickness outside it.
  const RoundRect& drawFrame(double innerThickness, double outerThickness,
                             const Color& color) const;
  // A fan-triangulated outline; the empty polygon when the clamped radius is <= 0.
  Polygon asPolygon() const;
};

// The mesh builders behind the shapes, exposed for tests.
namespace shape2d {

// Points per quarter circle of arc radius R at maximum scale k: 3, 5, 8, then
// min(k*R*0.2 + 6, 64).
uint32_t CornerPointCount(double R, double k);
// The outline of a rounded rectangle, clockwise on screen, at offset o from its edge.
Array<Vec2> RoundRectOutline(const RoundRect& rr, double offset, double k);
// The same with square bottom corners.
Array<Vec2> TopRoundedOutline(const RoundRect& rr, double k);
// RoundRectOutline made once for each rectangle, radius, offset and scale and kept while they
// come again (the frames of the GUI's windows and buttons, drawn every frame). Main thread;
// the reference holds until the next call.
const Array<Vec2>& CachedRoundRectOutline(const RoundRect& rr, double offset, double k);
// Fan from point 0: N - 2 triangles.
Polygon FanPolygon(const Array<Vec2>& outline, const RectF& boundingRect);
// 16 vertices (xs[i & 3], ys[i >> 2]) with uv (u[i & 3], v[i >> 2]) and 54 indices.
Mesh2D NineSlice(const std::array<double, 4>& xs, const std::array<double, 4>& ys,
                 const std::array<float, 4>& u, const std::array<float, 4>& v, const Color& color);
// The box-shadow mesh of a rectangle; empty for a negative blur radius.
Mesh2D BoxShadowMesh(const RectF& rect, const Vec2& offset, double blurRadius, double spread,
                     const Color& color);

}  // namespace shape2d
}  // namespace qil
