// The shape operations of the 2D renderer: each reserves room for the whole shape, writes its
// vertices and batch-relative indices, then records one draw. Curves take their segment count
// from the on-screen radius (the transform's maximum scaling).
#include "graphics/Tessellation.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "graphics/CD3D11Renderer2D.hpp"

namespace qil {

namespace tessellation {

// Turns lines, rectangles, circles, arcs, polygons and meshes into triangles for the 2D renderer.
// An add method first tests its bounding box, so a hidden shape takes no buffer room, then
// reserves, writes untransformed positions, offsets its indices by baseIndex and calls commit. The
// transform, scissor and target held by commands_ at the moment of the call decide culling and
// segment counts. Line strings take a longer way: LineStringCache builds or reuses an outline, and
// the box of that outline is tested. Shapes made of quads share the corner order in kQ6.
uint32_t SegmentCount(double R) {
  if (R <= 1) return 4;
  if (R <= 6) return 7;
  if (R <= 8) return 11;
  return uint32_t(std::min(R * 0.225 + 18, 255.0));
}

// An angle of half a turn or more gets the full count and a smaller one its share: R = 100 gives
// 40, so a 45 degree arc gets 10. The minimum of 3 keeps the division by n - 1 in addCirclePie
// away from zero.
uint32_t ArcSegmentCount(double R, double angle) {
  const double f = std::min(2 * std::abs(angle) / (2 * std::numbers::pi), 1.0);
  return std::max(uint32_t(SegmentCount(R) * f), 3u);
}

// Unlike SegmentCount it has no steps for small radii: the range is 18 to 255, with R = 100 giving
// 22.5 + 18 = 40 and the cap reached at about R = 1053. The comparisons come before the
// conversion, so the value converted fits the integer.
uint32_t CircleSegmentCount(double R) {
  // NaN and negative radii take the smallest count the formula gives.
  const double n = R * 0.225 + 18;
  return n >= 255 ? 255u : (n > 18 ? uint32_t(n) : 18u);
}

}  // namespace tessellation

namespace {

using tessellation::ArcSegmentCount;
using tessellation::CircleSegmentCount;
using tessellation::SegmentCount;

// Corners 0 and 1 lie on one side, 2 and 3 on the opposite one with 3 diagonally across from 0,
// and the triangles share the edge 1-2. The same order joins two successive point pairs of a band.
constexpr uint32_t kQ6[6] = {0, 1, 2, 2, 1, 3};
constexpr double kTwoPi = 2 * std::numbers::pi;

struct D2 {
  double x = 0, y = 0;
};
D2 operator+(D2 a, D2 b) {
  return {a.x + b.x, a.y + b.y};
}
D2 operator-(D2 a, D2 b) {
  return {a.x - b.x, a.y - b.y};
}
D2 operator*(D2 a, double s) {
  return {a.x * s, a.y * s};
}
double Dot(D2 a, D2 b) {
  return a.x * b.x + a.y * b.y;
}
double Length2(D2 a) {
  return Dot(a, a);
}
// Needs a non-zero vector; a zero one divides 0 by 0 and yields NaN.
D2 Unit(D2 a) {
  const double l = std::sqrt(Length2(a));
  return {a.x / l, a.y / l};
}
D2 LeftNormal(D2 d) {
  return Unit(D2{-d.y, d.x});
}
D2 ToD2(const Vec2& v) {
  return {v.x, v.y};
}

Vertex2D V(float x, float y, const Color& c) {
  return Vertex2D{{x, y}, {0, 0}, c};
}
Vertex2D V(float x, float y, float u, float v, const Color& c) {
  return Vertex2D{{x, y}, {u, v}, c};
}

void WriteQuadIndices(uint32_t* out, uint32_t base) {
  for (uint32_t j = 0; j < 6; ++j) out[j] = base + kQ6[j];
}

double ClampAngle(float angle) {
  return std::clamp(double(angle), -kTwoPi, kTwoPi);
}

// The box around points; NaN coordinates make it unknown.
struct Bounds {
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  bool unknown = false;
  void add(float x, float y) {
    // std::min and std::max keep the old bound when the new value is NaN, so the box alone would
    // hide the bad point; the flag makes callers skip culling.
    if (std::isnan(x) || std::isnan(y)) unknown = true;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  void add(const Vec2& p) { add(float(p.x), float(p.y)); }
  void add(const Float2& p) { add(p.x, p.y); }
};

}  // namespace

// True means the transformed box lies wholly off the target or the scissor rectangle. What can't
// be decided (no device, an empty target, a NaN corner) gives false, so in doubt the shape is
// drawn.
bool CD3D11Renderer2D::outside(float left, float top, float right, float bottom) const {
  if (!culling_ || !device_) return false;
  const Point size = device_->targetSize(commands_.renderTarget().id());
  if (size.x <= 0 || size.y <= 0) return false;
  double minX = 0, minY = 0, maxX = size.x, maxY = size.y;
  if ((commands_.rasterizerState() >> 5) & 1) {  // the scissor test is on
    const Rect& r = commands_.scissorRect();
    minX = std::max(minX, double(r.x));
    minY = std::max(minY, double(r.y));
    maxX = std::min(maxX, double(r.x) + r.w);
    maxY = std::min(maxY, double(r.y) + r.h);
  }
  const Mat3x2& m = commands_.transform();
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // Infinite edges take the general path, where infinity times a zero factor becomes NaN and
  // returns false; the shortcut leaves that product out and would miss it.
  if (m.m12 == 0 && m.m21 == 0 && std::isfinite(left) && std::isfinite(top) &&
      std::isfinite(right) && std::isfinite(bottom)) {
    // Without rotation or shear the corners' other coordinate adds a zero: the same bounds
    // from the two edges of each axis.
    const double xa = double(left) * m.m11 + m.m31, xb = double(right) * m.m11 + m.m31;
    const double ya = double(top) * m.m22 + m.m32, yb = double(bottom) * m.m22 + m.m32;
    if (std::isnan(xa) || std::isnan(xb) || std::isnan(ya) || std::isnan(yb)) return false;
    // A negative scale swaps the edges: with m11 = -1 and m31 = 100, an x range of 10 to 30
    // becomes 90 and 70.
    x0 = std::min(xa, xb), x1 = std::max(xa, xb);
    y0 = std::min(ya, yb), y1 = std::max(ya, yb);
  } else {
    for (const Float2 corner :
         {Float2{left, top}, Float2{right, top}, Float2{left, bottom}, Float2{right, bottom}}) {
      const double x = double(corner.x) * m.m11 + double(corner.y) * m.m21 + m.m31;
      const double y = double(corner.x) * m.m12 + double(corner.y) * m.m22 + m.m32;
      if (std::isnan(x) || std::isnan(y)) return false;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  // A pixel of margin covers rounding and the samples of multisampled targets.
  constexpr double kMargin = 1;
  return x1 < minX - kMargin || x0 > maxX + kMargin || y1 < minY - kMargin || y0 > maxY + kMargin;
}

void CD3D11Renderer2D::addTriangleColors(const Vec2& p0, const Vec2& p1, const Vec2& p2,
                                         const Color& c0, const Color& c1, const Color& c2) {
  Bounds box;
  box.add(p0);
  box.add(p1);
  box.add(p2);
  if (!box.unknown && outside(box.left, box.top, box.right, box.bottom)) return;
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(3, 3, commands_, &r)) return;
  r.vertices[0] = V(float(p0.x), float(p0.y), c0);
  r.vertices[1] = V(float(p1.x), float(p1.y), c1);
  r.vertices[2] = V(float(p2.x), float(p2.y), c2);
  for (uint32_t i = 0; i < 3; ++i) r.indices[i] = r.baseIndex + i;
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addTriangle(const Vec2& p0, const Vec2& p1, const Vec2& p2,
                                   const Color& color) {
  addTriangleColors(p0, p1, p2, color, color, color);
}

void CD3D11Renderer2D::addLine(const Float2& begin, const Float2& end, float thickness,
                               const Color& beginColor, const Color& endColor) {
  // The ends reach half the thickness out along and across the line.
  const float reach = std::abs(thickness);
  if (outside(std::min(begin.x, end.x) - reach, std::min(begin.y, end.y) - reach,
              std::max(begin.x, end.x) + reach, std::max(begin.y, end.y) + reach)) {
    return;
  }
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(4, 6, commands_, &r)) return;
  const D2 b{begin.x, begin.y}, e{end.x, end.y};
  const D2 d = e - b;
  // u runs along the line and p across it, both half the thickness long. From (0, 0) to (10, 0) at
  // thickness 2, u is (1, 0) and p is (0, -1), so the corners are (-1, -1), (-1, 1), (11, -1) and
  // (11, 1): the line grows by half its thickness at both ends.
  const D2 u = d * (thickness * 0.5 / std::sqrt(Length2(d)));
  const D2 p{u.y, -u.x};
  const D2 q[4] = {b + p - u, b - p - u, e + p + u, e - p + u};
  for (int i = 0; i < 4; ++i) {
    r.vertices[i] = V(float(q[i].x), float(q[i].y), i < 2 ? beginColor : endColor);
  }
  WriteQuadIndices(r.indices, r.baseIndex);
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addRectColors(const Float4& rect, const std::array<Color, 4>& colors) {
  if (outside(std::min(rect.x, rect.z), std::min(rect.y, rect.w), std::max(rect.x, rect.z),
              std::max(rect.y, rect.w))) {
    return;
  }
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(4, 6, commands_, &r)) return;
  r.vertices[0] = V(rect.x, rect.y, colors[0]);
  r.vertices[1] = V(rect.z, rect.y, colors[1]);
  // The colours go round the rectangle while the vertices go row by row, so the last two colours
  // change places.
  r.vertices[2] = V(rect.x, rect.w, colors[3]);
  r.vertices[3] = V(rect.z, rect.w, colors[2]);
  WriteQuadIndices(r.indices, r.baseIndex);
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addRect(const Float4& rect, const Color& color) {
  addRectColors(rect, {color, color, color, color});
}

// For a positive t the frame lies outside rect: even vertices are the outer corners, odd ones the
// corners of rect. A rect from 10 to 20 with t = 2 has its outer edges at 8 and 22. kIndices holds
// two triangles a side, in the order left, top, right, bottom.
void CD3D11Renderer2D::addRectFrame(const Float4& rect, float t, const Color& color) {
  static constexpr uint32_t kIndices[24] = {0, 1, 2, 3, 2, 1, 0, 4, 1, 5, 1, 4,
                                            5, 4, 7, 6, 7, 4, 3, 7, 2, 6, 2, 7};
  const float reach = std::abs(t);
  if (outside(std::min(rect.x, rect.z) - reach, std::min(rect.y, rect.w) - reach,
              std::max(rect.x, rect.z) + reach, std::max(rect.y, rect.w) + reach)) {
    return;
  }
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(8, 24, commands_, &r)) return;
  const float l = rect.x, top = rect.y, rt = rect.z, b = rect.w;
  r.vertices[0] = V(l - t, top - t, color);
  r.vertices[1] = V(l, top, color);
  r.vertices[2] = V(l - t, b + t, color);
  r.vertices[3] = V(l, b, color);
  r.vertices[4] = V(rt + t, top - t, color);
  r.vertices[5] = V(rt, top, color);
  r.vertices[6] = V(rt + t, b + t, color);
  r.vertices[7] = V(rt, b, color);
  for (uint32_t i = 0; i < 24; ++i) r.indices[i] = r.baseIndex + kIndices[i];
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addCircle(const Float2& c, float radius, int32_t quality,
                                 const Color& color) {
  const double s = commands_.maxScaling();
  const double R = std::abs(radius) * s;
  if (outsideAround(c, std::abs(radius), std::abs(radius))) return;
  SpriteBatcher::Reservation r;
  // R is the radius on screen: a radius of 20 at scaling 4 gives 80, so quality 0 draws a fan
  // instead of the textured quad. Quality 2 takes the quad whatever the size, and values other
  // than 0 and 2 take the fan.
  if ((quality == 0 && R <= 64) || quality == 2) {
    if (!batcher_.reserve(4, 6, commands_, &r)) return;
    const float a = std::abs(radius);
    r.vertices[0] = V(c.x - a, c.y - a, 0, 0, color);
    r.vertices[1] = V(c.x + a, c.y - a, 1, 0, color);
    r.vertices[2] = V(c.x - a, c.y + a, 0, 1, color);
    r.vertices[3] = V(c.x + a, c.y + a, 1, 1, color);
    WriteQuadIndices(r.indices, r.baseIndex);
    commit(r, kPSTexture, &circleTexture_);
    return;
  }
  const uint32_t n = CircleSegmentCount(R);
  if (!batcher_.reserve(n + 1, 3 * n, commands_, &r)) return;
  r.vertices[0] = V(c.x, c.y, color);
  for (uint32_t k = 1; k <= n; ++k) {
    const double theta = (k - 1) * kTwoPi / n;
    r.vertices[k] =
        V(float(c.x + radius * std::cos(theta)), float(c.y - radius * std::sin(theta)), color);
  }
  for (uint32_t k = 0; k < n; ++k) {
    r.indices[3 * k] = r.baseIndex + k + 1;
    r.indices[3 * k + 1] = r.baseIndex;
    // The remainder closes the fan: with n = 40, the last triangle (k = 39) runs from point 40
    // back to point 1.
    r.indices[3 * k + 2] = r.baseIndex + (k + 1) % n + 1;
  }
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addEllipse(const Float2& c, float a, float b, const Color& color) {
  if (outsideAround(c, std::abs(a), std::abs(b))) return;
  // The longer half-axis sets the count: 100 by 20 at scaling 1 gives 40.
  const uint32_t n =
      CircleSegmentCount(std::max(std::abs(a), std::abs(b)) * double(commands_.maxScaling()));
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(n + 1, 3 * n, commands_, &r)) return;
  r.vertices[0] = V(c.x, c.y, color);
  for (uint32_t k = 1; k <= n; ++k) {
    const double theta = (k - 1) * kTwoPi / n;
    r.vertices[k] = V(float(c.x + a * std::cos(theta)), float(c.y - b * std::sin(theta)), color);
  }
  for (uint32_t k = 0; k < n; ++k) {
    r.indices[3 * k] = r.baseIndex + k + 1;
    r.indices[3 * k + 1] = r.baseIndex;
    r.indices[3 * k + 2] = r.baseIndex + (k + 1) % n + 1;
  }
  commit(r, kPSColor);
}

// n is the number of point pairs, inner at even and outer at odd positions, and also the number of
// quads. Both callers take it from SegmentCount, which returns at least 4, so the division by n
// holds.
void CD3D11Renderer2D::addFrameRing(const Float2& c, float a, float b, float t, uint32_t n,
                                    const Color& color) {
  if (outsideAround(c, std::abs(a) + std::abs(t), std::abs(b) + std::abs(t))) return;
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(2 * n, 6 * n, commands_, &r)) return;
  for (uint32_t k = 0; k < n; ++k) {
    // The cast must come before the subtraction: k is unsigned, and 0 - 1 would wrap to a huge
    // angle. The first pair thus sits one step before angle 0.
    const double theta = (double(k) - 1) * kTwoPi / n;
    const double cs = std::cos(theta), sn = std::sin(theta);
    r.vertices[2 * k] = V(float(c.x + a * cs), float(c.y - b * sn), color);
    r.vertices[2 * k + 1] = V(float(c.x + (a + t) * cs), float(c.y - (b + t) * sn), color);
  }
  for (uint32_t k = 0; k < n; ++k) {
    for (uint32_t j = 0; j < 6; ++j) {
      // The remainder ties the last quad to the first pair: with n = 40 and k = 39, 78 to 81
      // become 78, 79, 0 and 1.
      r.indices[6 * k + j] = r.baseIndex + (2 * k + kQ6[j]) % (2 * n);
    }
  }
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addEllipseFrame(const Float2& c, float a, float b, float t,
                                       const Color& color) {
  const double s = commands_.maxScaling();
  // The count follows the outer edge, where for a positive t the chords are longest.
  addFrameRing(c, a, b, t, SegmentCount(std::max(std::abs(a + t), std::abs(b + t)) * s), color);
}

void CD3D11Renderer2D::addCircleFrame(const Float2& c, float innerR, float t, const Color& color) {
  addFrameRing(c, innerR, innerR, t, SegmentCount((innerR + t) * double(commands_.maxScaling())),
               color);
}

void CD3D11Renderer2D::addCirclePie(const Float2& c, float radius, float start, float angle,
                                    const Color& color) {
  if (angle == 0) return;
  if (outsideAround(c, std::abs(radius), std::abs(radius))) return;
  const double A = ClampAngle(angle);
  const uint32_t n = ArcSegmentCount(radius * double(commands_.maxScaling()), A);
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(n + 1, 3 * (n - 1), commands_, &r)) return;
  r.vertices[0] = V(c.x, c.y, color);
  for (uint32_t k = 0; k < n; ++k) {
    // Angles start at the top and grow clockwise, and the points run from the far end back to
    // start. With start 0, a quarter turn, radius 100 and scaling 1, n is 20: k = 0 lies at (c.x +
    // 100, c.y) and k = 19 at (c.x, c.y - 100).
    const double phi = start + A - k * A / (n - 1);
    r.vertices[k + 1] =
        V(float(c.x + radius * std::sin(phi)), float(c.y - radius * std::cos(phi)), color);
  }
  for (uint32_t k = 0; k + 1 < n; ++k) {
    r.indices[3 * k] = r.baseIndex + k + 1;
    r.indices[3 * k + 1] = r.baseIndex;
    r.indices[3 * k + 2] = r.baseIndex + k + 2;
  }
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addCircleArc(const Float2& c, float innerR, float start, float angle,
                                    float t, const Color& color) {
  const float reach = std::abs(innerR) + std::abs(t);
  if (outsideAround(c, reach, reach)) return;
  const double A = ClampAngle(angle);
  // The count comes from the outer radius, whatever the angle, and is at least 4, so n - 1 can't
  // be zero below.
  const uint32_t n = SegmentCount((innerR + t) * double(commands_.maxScaling()));
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(2 * n, 6 * (n - 1), commands_, &r)) return;
  for (uint32_t k = 0; k < n; ++k) {
    const double phi = start + A - k * A / (n - 1);
    const double sn = std::sin(phi), cs = std::cos(phi);
    r.vertices[2 * k] = V(float(c.x + innerR * sn), float(c.y - innerR * cs), color);
    r.vertices[2 * k + 1] =
        V(float(c.x + (innerR + t) * sn), float(c.y - (innerR + t) * cs), color);
  }
  // Pair k joins pair k + 1 with no wrap. A full turn still closes, as the first and last pairs
  // then lie at the same place.
  for (uint32_t k = 0; k + 1 < n; ++k) WriteQuadIndices(r.indices + 6 * k, r.baseIndex + 2 * k);
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addQuadColors(const std::array<Float2, 4>& p,
                                     const std::array<Color, 4>& colors) {
  Bounds box;
  for (const Float2& corner : p) box.add(corner);
  if (!box.unknown && outside(box.left, box.top, box.right, box.bottom)) return;
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(4, 6, commands_, &r)) return;
  r.vertices[0] = V(p[0].x, p[0].y, colors[0]);
  r.vertices[1] = V(p[1].x, p[1].y, colors[1]);
  // The corners come in order round the quad, but kQ6 wants slot 3 opposite slot 0, so p[3] goes
  // to slot 2. A square (0, 0), (10, 0), (10, 10), (0, 10) then splits along the line from (10, 0)
  // to (0, 10).
  r.vertices[2] = V(p[3].x, p[3].y, colors[3]);
  r.vertices[3] = V(p[2].x, p[2].y, colors[2]);
  WriteQuadIndices(r.indices, r.baseIndex);
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addQuad(const std::array<Float2, 4>& p, const Color& color) {
  addQuadColors(p, {color, color, color, color});
}

namespace {

// The points of a line string with near points merged (each compared with its input
// predecessor) and, closed, a last point near the first dropped.
Array<D2> MergedPoints(const Vec2* points, uint32_t count, double eps, bool closed) {
  // Needs at least two points, which LineStringBandOf ensures. eps is compared with squared
  // lengths: at scaling 1 it is 0.01, a distance of 0.1. Points at x = 0, 0.05, 0.10 and 0.15
  // leave just the first, though the last is 0.15 away from it, because the single steps are
  // short.
  Array<D2> P;
  P.reserve(count);
  P.push_back(ToD2(points[0]));
  for (uint32_t k = 1; k + 1 < count; ++k) {
    if (Length2(ToD2(points[k]) - ToD2(points[k - 1])) >= eps) P.push_back(ToD2(points[k]));
  }
  if (Length2(ToD2(points[count - 1]) - ToD2(points[count - 2])) >= eps) {
    P.push_back(ToD2(points[count - 1]));
  }
  // Without this the closing segment could have almost no length, and its direction would mean
  // nothing. The size test keeps at least one point, and the caller rejects a lone one.
  if (closed && P.size() >= 2 && Length2(P.back() - P.front()) <= eps) P.pop_back();
  return P;
}

// Whether the corner at `cur` is sharp; then `w` is the unit bisector pointing along the
// next segment.
bool SharpCorner(D2 prev, D2 cur, D2 next, D2* w) {
  // The product is the cosine of the angle between the two segments at cur, so above 0.55 means
  // narrower than about 57 degrees; a right angle gives 0. *w stays unwritten when false is
  // returned.
  if (Dot(Unit(prev - cur), Unit(next - cur)) <= 0.55) return false;
  const D2 m = Unit(Unit(next - cur) + Unit(cur - prev));
  *w = Dot(m, next - cur) >= 0 ? m : m * -1.0;
  return true;
}

// The points with a second point just behind each sharp corner along its bisector (P holds
// at least two points).
Array<D2> WithSharpCorners(const Array<D2>& P, double eps, bool closed) {
  const size_t n = P.size();
  Array<D2> Q;
  Q.reserve(2 * n);
  Q.push_back(P[0]);
  // An open string has no corner at its ends. A closed one also has a corner at n - 1, whose next
  // point is P[0]; the corner at P[0] itself comes last, below.
  const size_t lastCorner = closed ? n - 1 : n - 2;
  for (size_t k = 1; k <= lastCorner; ++k) {
    const D2 prev = P[k - 1], cur = P[k], next = P[(k + 1) % n];
    Q.push_back(cur);
    D2 w;
    // The extra point splits one hard turn into two halves. A 45 degree corner turns the line by
    // 135 degrees, and a single mitre there would be 2.6 times the half thickness; two turns of
    // 67.5 degrees need about 1.2 times.
    if (SharpCorner(prev, cur, next, &w)) Q.push_back(cur + w * eps);
  }
  if (!closed) {
    Q.push_back(P[n - 1]);
  } else {
    D2 w;
    // The extra point goes before P[0], hence the minus, because the end of Q leads into P[0] in a
    // closed string.
    if (SharpCorner(P[n - 1], P[0], P[1], &w)) Q.push_back(P[0] - w * eps);
  }
  return Q;
}

// Half the band across point j of Q: the end normals of an open string, else the mitre.
D2 MitreAt(const Array<D2>& Q, uint32_t j, double h, bool closed) {
  const uint32_t m = uint32_t(Q.size());
  if (!closed && j == 0) return LeftNormal(Q[1] - Q[0]) * h;
  if (!closed && j == m - 1) return LeftNormal(Q[m - 1] - Q[m - 2]) * h;
  const D2 prev = Q[(j + m - 1) % m], cur = Q[j], next = Q[(j + 1) % m];
  const D2 d1 = cur - prev, e = next - cur;
  const D2 t = Unit(Unit(e) + Unit(d1));
  const D2 mn{-t.y, t.x};
  // The mitre is stretched until its part along the segment normal is h, which keeps the width of
  // the band even. For h = 1 and a turn from (1, 0) to (0, 1), mn is (-0.71, 0.71), the product is
  // 0.71 and the result (-1, 1).
  return mn * (h / Dot(mn, LeftNormal(d1)));
}

}  // namespace

namespace tessellation {

bool LineStringBandOf(const Vec2* points, uint32_t count, const Optional<Float2>& offset,
                      float thickness, float maxScaling, bool closed, LineStringBand* band) {
  if (!points || count < 2) return false;
  const double eps = 0.01 / maxScaling;
  const Array<D2> P = MergedPoints(points, count, eps, closed);
  if (P.size() < 2) return false;
  const Array<D2> Q = WithSharpCorners(P, eps, closed);
  const uint32_t m = uint32_t(Q.size());
  // An open string of three points without sharp corners gives 2 quads and 6 outline points; a
  // closed one gives 3 quads from the same number of points.
  band->quads = m - 1 + (closed ? 1 : 0);
  const double h = thickness * 0.5;
  const D2 shift = offset ? D2{offset.value().x, offset.value().y} : D2{};
  band->outline.resize(2 * size_t(m));
  for (uint32_t j = 0; j < m; ++j) {
    const D2 N = MitreAt(Q, j, h, closed);
    const D2 a = Q[j] - N + shift, b = Q[j] + N + shift;
    band->outline[2 * j] = Float2{float(a.x), float(a.y)};
    band->outline[2 * j + 1] = Float2{float(b.x), float(b.y)};
  }
  Bounds box;
  for (const Float2& p : band->outline) box.add(p);
  band->box = Float4{box.left, box.top, box.right, box.bottom};
  band->unbounded = box.unknown;
  return true;
}

void LineStringIndices(uint32_t quads, uint32_t outlinePoints, uint32_t base, uint32_t* out) {
  for (uint32_t q = 0; q < quads; ++q) {
    // The remainder comes before base is added, or a closed string would wrap to the wrong vertex.
    // With 6 points, quad 2 has 4, 5, 0, 0, 5, 1; in an open string the remainder changes nothing.
    for (uint32_t j = 0; j < 6; ++j) out[6 * q + j] = base + (2 * q + kQ6[j]) % outlinePoints;
  }
}

namespace {

template <class T>
uint64_t MixBytes(uint64_t h, const T& value) {
  uint64_t word = 0;
  static_assert(sizeof(T) <= sizeof(word));
  std::memcpy(&word, &value, sizeof(T));
  return HashMix(h, word);
}

}  // namespace

const LineStringBand* LineStringCache::find(const Vec2* points, uint32_t count,
                                            const Optional<Float2>& offset, float thickness,
                                            float maxScaling, bool closed) {
  if (!points || count < 2) return nullptr;
  uint64_t h = kHashSeed;
  for (uint32_t i = 0; i < count; ++i) h = MixBytes(MixBytes(h, points[i].x), points[i].y);
  const Float2 shift = offset ? offset.value() : Float2{};
  // hasValue goes in as well, since no offset and an offset of (0, 0) give the same shift.
  h = MixBytes(MixBytes(MixBytes(h, shift.x), shift.y), offset.hasValue());
  h = MixBytes(MixBytes(MixBytes(h, thickness), maxScaling), closed);
  // A hash has a single slot, so a colliding string replaces the earlier one. The returned pointer
  // therefore holds until a later find refills that slot.
  Slot& slot = slots_[(h >> 32) % kSlots];
  // Compared bit for bit, as the band is made from the bits.
  const bool same = slot.used && slot.hash == h && slot.points.size() == count &&
                    std::memcmp(slot.points.data(), points, count * sizeof(Vec2)) == 0 &&
                    slot.hasOffset == offset.hasValue() &&
                    std::memcmp(&slot.offset, &shift, sizeof(Float2)) == 0 &&
                    std::memcmp(&slot.thickness, &thickness, sizeof(float)) == 0 &&
                    std::memcmp(&slot.maxScaling, &maxScaling, sizeof(float)) == 0 &&
                    slot.closed == closed;
  if (!same) {
    ++made_;
    slot.used = true;
    slot.hash = h;
    slot.points.assign(points, points + count);
    slot.hasOffset = offset.hasValue();
    slot.offset = shift;
    slot.thickness = thickness;
    slot.maxScaling = maxScaling;
    slot.closed = closed;
    // A string that gives no band is stored too, with drawn false, so asking again returns null
    // without another build.
    slot.drawn = LineStringBandOf(points, count, offset, thickness, maxScaling, closed, &slot.band);
  }
  return slot.drawn ? &slot.band : nullptr;
}

}  // namespace tessellation

void CD3D11Renderer2D::addLineString(const Vec2* points, uint32_t count,
                                     const Optional<Float2>& offset, float thickness,
                                     const Color& color, bool closed) {
  const tessellation::LineStringBand* band =
      lineStrings_.find(points, count, offset, thickness, commands_.maxScaling(), closed);
  if (!band) return;
  const Float4& box = band->box;
  if (!band->unbounded && outside(box.x, box.y, box.z, box.w)) return;
  const uint32_t n = uint32_t(band->outline.size());
  SpriteBatcher::Reservation r;
  // Without sharp corners a kept point takes two vertices, so 32,768 points just fill a batch;
  // with one more the whole string is left out.
  if (!batcher_.reserve(n, 6 * band->quads, commands_, &r)) return;
  for (uint32_t k = 0; k < n; ++k) {
    r.vertices[k] = V(band->outline[k].x, band->outline[k].y, color);
  }
  tessellation::LineStringIndices(band->quads, n, r.baseIndex, r.indices);
  commit(r, kPSColor);
}

namespace {

// Colour k, or colour 0 for a single colour; missing colours read as transparent black.
Color PolygonColor(const Color* colors, uint32_t colorCount, size_t k) {
  if (!colors || colorCount == 0) return Color();
  if (colorCount == 1) return colors[0];
  // Points beyond the last colour repeat it: with 3 colours, point 5 takes colors[2].
  return k < colorCount ? colors[k] : colors[colorCount - 1];
}

}  // namespace

void CD3D11Renderer2D::addPolygonIndirect(const Array<const Vec2*>& vertices,
                                          const Optional<Float2>& offset,
                                          const Array<uint32_t>& indices, const Color* colors,
                                          uint32_t colorCount) {
  const Float2 shift = offset ? offset.value() : Float2{};
  Bounds box;
  for (const Vec2* p : vertices) {
    if (p) box.add(float(p->x) + shift.x, float(p->y) + shift.y);
  }
  if (!box.unknown && outside(box.left, box.top, box.right, box.bottom)) return;
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(uint32_t(vertices.size()), uint32_t(indices.size()), commands_, &r)) {
    return;
  }
  for (size_t k = 0; k < vertices.size(); ++k) {
    // A null entry still takes up a vertex, so the indices after it keep their meaning.
    const Vec2 p = vertices[k] ? *vertices[k] : Vec2{};
    r.vertices[k] =
        V(float(p.x) + shift.x, float(p.y) + shift.y, PolygonColor(colors, colorCount, k));
  }
  for (size_t i = 0; i < indices.size(); ++i) r.indices[i] = r.baseIndex + indices[i];
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addPolygon(const Array<Vec2>& vertices, const Optional<Float2>& offset,
                                  const Array<uint32_t>& indices, const Color* colors,
                                  uint32_t colorCount) {
  const Float2 shift = offset ? offset.value() : Float2{};
  Bounds box;
  for (const Vec2& p : vertices) box.add(float(p.x) + shift.x, float(p.y) + shift.y);
  if (!box.unknown && outside(box.left, box.top, box.right, box.bottom)) return;
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(uint32_t(vertices.size()), uint32_t(indices.size()), commands_, &r)) {
    return;
  }
  for (size_t k = 0; k < vertices.size(); ++k) {
    r.vertices[k] = V(float(vertices[k].x) + shift.x, float(vertices[k].y) + shift.y,
                      PolygonColor(colors, colorCount, k));
  }
  // The caller must keep the indices below vertices.size(), since they are offset here without a
  // range check.
  for (size_t i = 0; i < indices.size(); ++i) r.indices[i] = r.baseIndex + indices[i];
  commit(r, kPSColor);
}

void CD3D11Renderer2D::addTexturedQuad(const Texture& texture, const std::array<Float2, 4>& p,
                                       const Float4& uv, const Color& color) {
  Bounds box;
  for (const Float2& corner : p) box.add(corner);
  if (!box.unknown && outside(box.left, box.top, box.right, box.bottom)) return;
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(4, 6, commands_, &r)) return;
  // uv gives the corner p[0] by x and y and the opposite corner p[2] by z and w; slots 2 and 3
  // hold p[3] and p[2], as kQ6 needs.
  r.vertices[0] = V(p[0].x, p[0].y, uv.x, uv.y, color);
  r.vertices[1] = V(p[1].x, p[1].y, uv.z, uv.y, color);
  r.vertices[2] = V(p[3].x, p[3].y, uv.x, uv.w, color);
  r.vertices[3] = V(p[2].x, p[2].y, uv.z, uv.w, color);
  WriteQuadIndices(r.indices, r.baseIndex);
  commit(r, textureSelection(texture), &texture);
}

void CD3D11Renderer2D::addTexturedRect(const Texture& texture, const Float4& rect, const Float4& uv,
                                       const Color& color) {
  addTexturedQuad(texture,
                  {Float2{rect.x, rect.y}, Float2{rect.z, rect.y}, Float2{rect.z, rect.w},
                   Float2{rect.x, rect.w}},
                  uv, color);
}

void CD3D11Renderer2D::addTexturedSubMesh(const Optional<Texture>& texture, const Mesh2D& mesh,
                                          uint32_t firstIndex, uint32_t indexCount,
                                          const Optional<Float2>& offset,
                                          const Optional<Color>& color) {
  const size_t total = mesh.indices.size();
  if (total == 0 || firstIndex >= total) return;
  // The range is cut at the end of the mesh: 12 indices, firstIndex 6 and indexCount 100 give 6.
  const uint32_t count = uint32_t(std::min<size_t>(indexCount, total - firstIndex));
  const Float2 shift = offset ? offset.value() : Float2{};
  Bounds box;
  // The box covers the whole mesh, as its vertices are copied in full even when the range uses
  // few. That copy is also what lets the mesh's indices be used with just baseIndex added.
  for (const Vertex2D& v : mesh.vertices) box.add(v.pos.x + shift.x, v.pos.y + shift.y);
  if (!box.unknown && outside(box.left, box.top, box.right, box.bottom)) return;
  SpriteBatcher::Reservation r;
  if (!batcher_.reserve(uint32_t(mesh.vertices.size()), count, commands_, &r)) return;
  for (size_t k = 0; k < mesh.vertices.size(); ++k) {
    Vertex2D v = mesh.vertices[k];
    if (offset) {
      v.pos.x += offset.value().x;
      v.pos.y += offset.value().y;
    }
    if (color) v.color = color.value();
    r.vertices[k] = v;
  }
  for (uint32_t i = 0; i < count; ++i) r.indices[i] = r.baseIndex + mesh.indices[firstIndex + i];
  if (texture) {
    commit(r, textureSelection(texture.value()), &texture.value());
  } else {
    commit(r, kPSColor);
  }
}

void CD3D11Renderer2D::addTexturedMesh(const Optional<Texture>& texture, const Mesh2D& mesh,
                                       const Optional<Float2>& offset,
                                       const Optional<Color>& color) {
  addTexturedSubMesh(texture, mesh, 0, uint32_t(mesh.indices.size()), offset, color);
}

}  // namespace qil
