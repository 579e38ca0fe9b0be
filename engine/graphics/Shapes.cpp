// The shape records' drawing: thin adapters to the 2D renderer, and the meshes built here
// (box shadows, rounded rectangles and their outlines).
#include "graphics/Shapes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

#include "base/QuillonEngine.hpp"
#include "graphics/IQuillonRenderer2D.hpp"
#include "graphics/Tessellation.hpp"

namespace qil {

namespace {

// Turns shape records into calls on the 2D renderer, which is looked up at each draw; without it a
// draw does nothing. Simple shapes only convert their numbers to float. Rounded rectangles become
// either a nine-slice mesh over a texture or, with large corners, a fan of triangles over a
// computed outline, and box shadows use the same nine-slice builder. The outlines are built from
// quarter arcs whose point count follows the on-screen radius, and those for frames are kept in a
// map between calls.
IQuillonRenderer2D* Renderer() {
  return QuillonEngine::Find<IQuillonRenderer2D>();
}

Float2 F(const Vec2& v) {
  return Float2(v);
}

// Both middle entries are 0.5, so the corner cells take a quarter of the texture each while the
// cells between them stretch its centre line.
constexpr std::array<float, 4> kSliceUV = {0, 0.5f, 0.5f, 1};
// Staying at 0.5 below the top band makes the lower corner cells sample the circle's middle row
// instead of its curved lower half, which leaves the bottom corners square.
constexpr std::array<float, 4> kTopRoundedV = {0, 0.5f, 0.5f, 0.5f};

}  // namespace

// ---- Rect and RectF (declared in text/ValueTypes.hpp).

const Rect& Rect::draw(const Color& color) const {
  if (IQuillonRenderer2D* r = Renderer()) {
    // The sums are made in 64 bits, as x + w can overflow a 32-bit int near the ends of its range.
    r->addRect({float(x), float(y), float(int64_t{x} + w), float(int64_t{y} + h)}, color);
  }
  return *this;
}

const Rect& Rect::draw(const std::array<Color, 4>& colors) const {
  if (IQuillonRenderer2D* r = Renderer()) {
    r->addRectColors({float(x), float(y), float(int64_t{x} + w), float(int64_t{y} + h)}, colors);
  }
  return *this;
}

const Rect& Rect::drawFrame(double inner, double outer, const Color& color) const {
  if (IQuillonRenderer2D* r = Renderer()) {
    // The rectangle passed is the frame's inner edge, with the whole band as thickness: a 100 x 50
    // Rect at (10, 20) with inner 1 and outer 2 gives (11, 21, 109, 69) and thickness 3.
    r->addRectFrame({float(x + inner), float(y + inner), float(double(x) + w - inner),
                     float(double(y) + h - inner)},
                    float(inner + outer), color);
  }
  return *this;
}

void Rect::drawShadow(const Vec2& offset, double blurRadius, double spread,
                      const ColorF& color) const {
  RectF{double(x), double(y), double(w), double(h)}.drawShadow(offset, blurRadius, spread, color);
}

const RectF& RectF::draw(const Color& color) const {
  if (IQuillonRenderer2D* r = Renderer()) {
    r->addRect({float(x), float(y), float(x + w), float(y + h)}, color);
  }
  return *this;
}

void RectF::drawShadow(const Vec2& offset, double blurRadius, double spread,
                       const ColorF& color) const {
  IQuillonRenderer2D* r = Renderer();
  if (!r) return;
  Mesh2D mesh = shape2d::BoxShadowMesh(*this, offset, blurRadius, spread, color.toColor());
  // A negative blur radius gives an empty mesh, and then nothing is recorded.
  if (mesh.indices.empty()) return;
  r->addTexturedMesh(r->getBoxShadowTexture(), mesh, {}, {});
}

// ---- Polygon.

Polygon::PolygonDetail::PolygonDetail(const Array<Vec2>& outer, const Array<Array<Vec2>>& holes,
                                      const Array<uint32_t>& indices, const RectF& boundingRect)
    : outer(outer), holes(holes), indices(indices), boundingRect(boundingRect) {
  // Without holes the indices number the outer vertices directly, so no reference list is needed.
  if (this->holes.empty()) return;
  // The parameters hide the members of the same name. The pointers have to lead into the members'
  // own copies, because the arguments may be gone once the constructor returns; hence this-> here
  // and below.
  for (const Vec2& v : this->outer) vertexReferences.push_back(&v);
  for (const Array<Vec2>& hole : this->holes) {
    for (const Vec2& v : hole) vertexReferences.push_back(&v);
  }
}

// Even the empty polygon has a detail, so the accessors can follow the pointer without a null
// check.
Polygon::Polygon() : detail_(std::make_shared<const PolygonDetail>()) {}

Polygon::Polygon(const Array<Vec2>& outer, const Array<uint32_t>& indices,
                 const RectF& boundingRect, const Array<Array<Vec2>>& holes)
    : detail_(std::make_shared<const PolygonDetail>(outer, holes, indices, boundingRect)) {}

const Polygon& Polygon::draw(const Color& color) const {
  IQuillonRenderer2D* r = Renderer();
  if (!r || detail_->outer.empty()) return *this;
  // The indices count through the outer vertices alone or, with holes, through the joined
  // reference list, so each case needs its own renderer call.
  if (detail_->holes.empty()) {
    r->addPolygon(detail_->outer, {}, detail_->indices, &color, 1);
  } else {
    r->addPolygonIndirect(detail_->vertexReferences, {}, detail_->indices, &color, 1);
  }
  return *this;
}

// ---- Circles, ellipses, lines, quads.

const Circle& Circle::draw(const Color& color) const {
  if (IQuillonRenderer2D* rd = Renderer()) rd->addCircle({float(x), float(y)}, float(r), 0, color);
  return *this;
}

const Ellipse& Ellipse::draw(const Color& color) const {
  if (IQuillonRenderer2D* r = Renderer()) {
    r->addEllipse({float(x), float(y)}, float(a), float(b), color);
  }
  return *this;
}

const Line& Line::draw(const Color& color) const {
  return draw(1.0, color);
}

const Line& Line::draw(double thickness, const Color& color) const {
  if (IQuillonRenderer2D* r = Renderer()) {
    r->addLine(F(begin), F(end), float(thickness), color, color);
  }
  return *this;
}

const Quad& Quad::draw(const Color& color) const {
  if (IQuillonRenderer2D* r = Renderer()) r->addQuad({F(p0), F(p1), F(p2), F(p3)}, color);
  return *this;
}

// ---- Rounded rectangles.

namespace {

// The clamped corner radius; a negative radius gives square corners.
double ClampedRadius(const RoundRect& rr) {
  // A 100 x 40 rectangle with radius 30 gets min(50, 20, 30) = 20; radius -5 gets 0.
  return std::max(0.0, std::min({rr.w / 2, rr.h / 2, rr.r}));
}

double MaxScaling() {
  IQuillonRenderer2D* r = Renderer();
  // Scale 1 lets asPolygon build an outline even when there is no renderer.
  return r ? r->getMaxScaling() : 1.0;
}

// Quarter-circle offsets from straight up to straight right.
Array<Vec2> QuarterArc(double R, double k) {
  // At least 3 points come back, so the division by n - 1 below is never by zero. With R = 1 and k
  // = 1 the three are (0, -1), (0.71, -0.71) and (1, 0), y growing downwards.
  const uint32_t n = shape2d::CornerPointCount(R, k);
  Array<Vec2> q(n);
  for (uint32_t i = 0; i < n; ++i) {
    const double theta = i * (std::numbers::pi / 2) / (n - 1);
    q[i] = {std::sin(theta) * R, -std::cos(theta) * R};
  }
  return q;
}

void DrawRoundRect(const RoundRect& rr, const Color& color, bool topOnly) {
  IQuillonRenderer2D* r = Renderer();
  if (!r) return;
  const double k = r->getMaxScaling();
  // The radius is tested as given, before clamping: 40 at scale 2 is 80 pixels and takes the
  // polygon way, 30 at scale 2 is 60 and takes the texture.
  if (k * rr.r > 64) {
    const Array<Vec2> outline =
        topOnly ? shape2d::TopRoundedOutline(rr, k) : shape2d::RoundRectOutline(rr, 0, k);
    shape2d::FanPolygon(outline, {rr.x, rr.y, rr.w, rr.h}).draw(color);
    return;
  }
  const double s = ClampedRadius(rr);
  // With s = 0 the outer cells have no width or height and the middle cell covers the whole
  // rectangle, sampling only the texture's centre, which gives a plain rectangle.
  const Mesh2D mesh = shape2d::NineSlice({rr.x, rr.x + s, rr.x + rr.w - s, rr.x + rr.w},
                                         {rr.y, rr.y + s, rr.y + rr.h - s, rr.y + rr.h}, kSliceUV,
                                         topOnly ? kTopRoundedV : kSliceUV, color);
  r->addTexturedMesh(r->getCircleTexture(), mesh, {}, {});
}

}  // namespace

const RoundRect& RoundRect::draw(const Color& color) const {
  DrawRoundRect(*this, color, false);
  return *this;
}

const RoundRect& RoundRect::drawTopRounded(const Color& color) const {
  DrawRoundRect(*this, color, true);
  return *this;
}

const RoundRect& RoundRect::drawFrame(double inner, double outer, const Color& color) const {
  IQuillonRenderer2D* r = Renderer();
  // Only a rectangle with neither width nor height is skipped; one with a single zero side still
  // gets its frame.
  if (!r || (w == 0 && h == 0)) return *this;
  // The line runs along the middle of the band: inner 1 and outer 3 give offset 1 and thickness 4,
  // which reaches from 1 inside the edge to 3 outside it.
  const Array<Vec2>& outline =
      shape2d::CachedRoundRectOutline(*this, (outer - inner) / 2, r->getMaxScaling());
  // Four arcs of at most 64 points make at most 256, so the count fits in 16 bits.
  r->addLineString(outline.data(), uint16_t(outline.size()), {}, float(inner + outer), color, true);
  return *this;
}

Polygon RoundRect::asPolygon() const {
  // The clamped radius is also 0 when the width or height is 0, so such rectangles give the empty
  // polygon too.
  if (ClampedRadius(*this) <= 0) return Polygon();
  return shape2d::FanPolygon(shape2d::RoundRectOutline(*this, 0, MaxScaling()), {x, y, w, h});
}

namespace shape2d {

namespace {

// What an outline is made from, compared and hashed byte for byte.
struct OutlineKey {
  // Seven doubles leave no padding between or after them, which comparing and hashing the raw
  // bytes relies on. A field of another size could bring in padding with undefined bytes.
  double x, y, w, h, r, offset, k;
  friend bool operator==(const OutlineKey& a, const OutlineKey& b) {
    // Equality has to go by the same bytes as the hash. So 0.0 and -0.0 make different keys, which
    // costs only a second entry, and a NaN still matches itself.
    return std::memcmp(&a, &b, sizeof(OutlineKey)) == 0;
  }
};

struct OutlineKeyHash {
  size_t operator()(const OutlineKey& key) const {
    uint64_t words[sizeof(OutlineKey) / 8];
    std::memcpy(words, &key, sizeof(OutlineKey));
    uint64_t h = tessellation::kHashSeed;
    for (const uint64_t w : words) h = tessellation::HashMix(h, w);
    return size_t(h);
  }
};

// The outlines made lately; emptied when it holds kOutlines.
constexpr size_t kOutlines = 256;
std::unordered_map<OutlineKey, Array<Vec2>, OutlineKeyHash>& Outlines() {
  static std::unordered_map<OutlineKey, Array<Vec2>, OutlineKeyHash> outlines;
  return outlines;
}

}  // namespace

const Array<Vec2>& CachedRoundRectOutline(const RoundRect& rr, double offset, double k) {
  const OutlineKey key{rr.x, rr.y, rr.w, rr.h, rr.r, offset, k};
  auto& outlines = Outlines();
  auto it = outlines.find(key);
  if (it != outlines.end()) return it->second;
  // Emptying comes before the insertion, so the reference returned now is good, but those from
  // earlier calls are lost. Inserting alone would not move the other entries.
  if (outlines.size() >= kOutlines) outlines.clear();
  return outlines.emplace(key, RoundRectOutline(rr, offset, k)).first->second;
}

uint32_t CornerPointCount(double R, double k) {
  // This is the radius in screen pixels: 12 gives 8 points, 100 gives 26, and from 290 on the
  // count stays at 64.
  const double d = k * R;
  if (d <= 1) return 3;
  if (d <= 6) return 5;
  if (d <= 12) return 8;
  return uint32_t(std::min(d * 0.2 + 6, 64.0));
}

Array<Vec2> RoundRectOutline(const RoundRect& rr, double offset, double k) {
  const double a = ClampedRadius(rr);
  // The offset changes only the arc radius, while the centres stay at the clamped radius inside
  // the edges. With radius 10 and offset 2 the arcs have radius 12 and end 2 outside the
  // rectangle.
  const double R = offset + a;
  const double rcx = rr.x + rr.w - a, lcx = rr.x + a, tcy = rr.y + a, bcy = rr.y + rr.h - a;
  // At offset 0 a rectangle 40 high with radius 20 has no straight sides, so the upper and lower
  // arcs meet in one point; tall is then 1 and drops the double. In the same way wide drops the
  // shared top and bottom points.
  const uint32_t tall = rr.h / 2 == R ? 1 : 0, wide = rr.w / 2 == R ? 1 : 0;
  const Array<Vec2> q = QuarterArc(R, k);
  const uint32_t n = uint32_t(q.size());
  Array<Vec2> points;
  points.reserve(4 * n);
  // The four passes go top right, bottom right, bottom left, top left. Every second one walks the
  // quarter arc backwards, so that each begins where the one before it ended.
  for (uint32_t i = 0; i + tall < n; ++i) points.push_back({rcx + q[i].x, tcy + q[i].y});
  // The test comes before the decrement, so the body sees n - 1 down to wide and the unsigned
  // index is not used after wrapping.
  for (uint32_t i = n; i-- > wide;) points.push_back({rcx + q[i].x, bcy - q[i].y});
  for (uint32_t i = 0; i + tall < n; ++i) points.push_back({lcx - q[i].x, bcy - q[i].y});
  for (uint32_t i = n; i-- > wide;) points.push_back({lcx - q[i].x, tcy + q[i].y});
  return points;
}

Array<Vec2> TopRoundedOutline(const RoundRect& rr, double k) {
  const double a = ClampedRadius(rr);
  const double rcx = rr.x + rr.w - a, lcx = rr.x + a, tcy = rr.y + a;
  const uint32_t tall = rr.h / 2 == a ? 1 : 0, wide = rr.w / 2 == a ? 1 : 0;
  const Array<Vec2> q = QuarterArc(a, k);
  const uint32_t n = uint32_t(q.size());
  Array<Vec2> points;
  points.reserve(2 * n + 2);
  for (uint32_t i = 0; i + tall < n; ++i) points.push_back({rcx + q[i].x, tcy + q[i].y});
  points.push_back({rr.x + rr.w, rr.y + rr.h});
  points.push_back({rr.x, rr.y + rr.h});
  // When the width is twice the radius, both arcs share their top point; stopping at wide = 1
  // leaves out the one that would repeat the first point.
  for (uint32_t i = n; i-- > wide;) points.push_back({lcx - q[i].x, tcy + q[i].y});
  return points;
}

Polygon FanPolygon(const Array<Vec2>& outline, const RectF& boundingRect) {
  // This also keeps size() - 2 below from wrapping around to a huge reservation.
  if (outline.size() < 3) return Polygon();
  Array<uint32_t> indices;
  indices.reserve((outline.size() - 2) * 3);
  // Four points give the triangles 0, 1, 2 and 0, 2, 3. A fan fills the outline correctly only
  // when all of it can be seen from point 0, as with the convex outlines built here.
  for (uint32_t k = 1; k + 1 < outline.size(); ++k) {
    indices.insert(indices.end(), {0, k, k + 1});
  }
  return Polygon(outline, indices, boundingRect);
}

Mesh2D NineSlice(const std::array<double, 4>& xs, const std::array<double, 4>& ys,
                 const std::array<float, 4>& u, const std::array<float, 4>& v, const Color& color) {
  Mesh2D mesh;
  mesh.vertices.resize(16);
  for (uint32_t i = 0; i < 16; ++i) {
    // The low two bits of i pick the column and the next two the row: vertex 6 is column 2 of row
    // 1.
    mesh.vertices[i] = {{float(xs[i & 3]), float(ys[i >> 2])}, {u[i & 3], v[i >> 2]}, color};
  }
  mesh.indices.reserve(54);
  for (uint32_t band = 0; band < 3; ++band) {
    for (uint32_t c = 0; c < 3; ++c) {
      // This is the cell's top-left vertex, and the row below starts 4 further on. Band 1, column
      // 2 has base 6 and the triangles 6, 7, 10 and 10, 7, 11.
      const uint32_t base = 4 * band + c;
      mesh.indices.insert(mesh.indices.end(),
                          {base, base + 1, base + 4, base + 4, base + 1, base + 5});
    }
  }
  return mesh;
}

Mesh2D BoxShadowMesh(const RectF& rect, const Vec2& offset, double blurRadius, double spread,
                     const Color& color) {
  if (blurRadius < 0) return {};
  // Each side grows by half the blur plus the spread. With blur 10 and spread 2, s is 7, so a 100
  // x 50 rectangle gives a 114 x 64 shadow with corner cells of min(57, 32, 10) = 10.
  const double s = blurRadius * 0.5 + spread;
  const double X = rect.x + offset.x - s, Y = rect.y + offset.y - s;
  const double W = rect.w + 2 * s, H = rect.h + 2 * s;
  // A shadow smaller than nothing keeps its cells from folding over.
  const double m = std::max(0.0, std::min({W / 2, H / 2, blurRadius}));
  return NineSlice({X, X + m, X + W - m, X + W}, {Y, Y + m, Y + H - m, Y + H}, kSliceUV, kSliceUV,
                   color);
}

}  // namespace shape2d
}  // namespace qil
