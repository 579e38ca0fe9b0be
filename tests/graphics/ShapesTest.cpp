// The 2D shape records: the renderer calls they make (through a renderer in the engine that
// notes each call), the nine-slice meshes of rounded rectangles and shadows, the rounded
// outlines and their polygons, and the containment tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "Renderer2DTestSupport.hpp"
#include "base/QuillonEngine.hpp"
#include "graphics/Shapes.hpp"

namespace qil {
namespace {

using test::TestRenderer2D;
using test::TestTexture;
using ::testing::ElementsAre;

// Four different component values, so a swapped channel would show in a comparison.
const Color kShapeColour(10, 20, 30, 255);

// Stands in for the real renderer: each drawing override stores its arguments in calls instead of
// drawing. The shape code under test runs in full, and the test reads what it asked for.
class NotingRenderer : public TestRenderer2D {
 public:
  // One record serves every kind of call, so some fields change meaning with the name. For a line,
  // rect holds the two end points; for a circle it holds the centre, the radius and the quality.
  // Fields a call does not use keep their defaults.
  struct Call {
    std::string name;
    Float4 rect;
    float thickness = 0;
    std::array<Color, 4> colors;
    Mesh2D mesh;
    // The texture id for a mesh, but the number of colours for a polygon.
    uint32_t texture = 0;
    Array<Vec2> points;
    // For a line string, whether it is closed. For a mesh, whether an origin or a tint was passed.
    bool closed = false;
    // The number of indices, set for the two polygon calls.
    size_t count = 0;
  };
  std::vector<Call> calls;

  // Appends a record and returns it for the caller to complete. The reference is valid only until
  // the next append, since the vector may move its elements, so it must be filled in at once. A
  // single colour is copied to all four corners.
  Call& note(const char* name, const Float4& rect = {}, float thickness = 0,
             const Color& color = Color()) {
    Call& call = calls.emplace_back();
    call.name = name;
    call.rect = rect;
    call.thickness = thickness;
    call.colors = {color, color, color, color};
    return call;
  }

  NotingRenderer() {
    // The nine-slice meshes name the textures they use.
    setCircle(TestTexture(90));
  }
  void setCircle(const Texture& t) { circle_ = t; }
  Texture getCircleTexture() override { return circle_; }
  // Differs from the circle's id of 90, so a test can tell which of the two textures a mesh was
  // drawn with.
  Texture getBoxShadowTexture() override { return TestTexture(91); }

  void addRect(const Float4& r, const Color& c) override { note("rect", r, 0, c); }
  void addRectColors(const Float4& r, const std::array<Color, 4>& c) override {
    note("rect colours", r).colors = c;
  }
  void addRectFrame(const Float4& r, float t, const Color& c) override {
    note("rect frame", r, t, c);
  }
  void addLine(const Float2& b, const Float2& e, float t, const Color& c0,
               const Color& c1) override {
    // Start and end colours alternate, so colors[0] is the start and colors[1] the end.
    note("line", {b.x, b.y, e.x, e.y}, t).colors = {c0, c1, c0, c1};
  }
  void addCircle(const Float2& c, float r, int32_t quality, const Color& color) override {
    note("circle", {c.x, c.y, r, float(quality)}, 0, color);
  }
  void addTexturedMesh(const Optional<Texture>& t, const Mesh2D& mesh, const Optional<Float2>& o,
                       const Optional<Color>& c) override {
    Call& call = note("mesh");
    call.mesh = mesh;
    // No texture is noted as id 0.
    call.texture = t ? t.value().id() : 0;
    call.closed = o.hasValue() || c.hasValue();  // both must stay empty
  }
  void addLineString(const Vec2* p, uint32_t n, const Optional<Float2>&, float t, const Color& c,
                     bool closed) override {
    Call& call = note("line string", {}, t, c);
    // The points are copied, so the record stays valid after the caller's array is gone.
    call.points.assign(p, p + n);
    call.closed = closed;
  }
  void addPolygon(const Array<Vec2>& v, const Optional<Float2>&, const Array<uint32_t>& i,
                  const Color* c, uint32_t n) override {
    // Reads the first colour, so the caller must pass at least one. The whole colour array is not
    // kept; its length goes into texture.
    Call& call = note("polygon", {}, 0, c[0]);
    call.points = v;
    call.count = i.size();
    call.texture = n;
  }
  void addPolygonIndirect(const Array<const Vec2*>& v, const Optional<Float2>&,
                          const Array<uint32_t>& i, const Color*, uint32_t) override {
    Call& call = note("polygon indirect");
    // Follows the pointers during the call and stores the values, because the vertices belong to
    // the polygon being drawn. The order is that of the references.
    for (const Vec2* p : v) call.points.push_back(*p);
    call.count = i.size();
  }

 private:
  Texture circle_;
};

// Builds an engine whose 2D renderer slot makes a NotingRenderer. Shapes find their renderer
// through the engine, so the tests call draw() without passing one.
class Shapes : public ::testing::Test {
 protected:
  Shapes() : engine_(Table()) {}
  static ComponentTable Table() {
    ComponentTable table{};
    table[SlotIndex(ComponentSlot::Renderer2D)] = [] { return MakeComponent<NotingRenderer>(); };
    return table;
  }
  NotingRenderer& renderer() {
    // The downcast holds because the factory in Table() puts a NotingRenderer in this slot.
    return *static_cast<NotingRenderer*>(engine_.get<IQuillonRenderer2D>());
  }
  // Needs at least one noted call: back() on an empty vector is undefined. Tests that expect no
  // call check calls.empty() instead.
  const NotingRenderer::Call& last() { return renderer().calls.back(); }

  QuillonEngine engine_;
};

TEST_F(Shapes, RectanglesCallTheRendererWithEdges) {
  Rect{10, 20, 30, 40}.draw(kShapeColour);
  EXPECT_EQ(last().name, "rect");
  // The renderer takes edges, not a size: 10 + 30 = 40 and 20 + 40 = 60.
  EXPECT_EQ(last().rect, (Float4{10, 20, 40, 60}));
  Rect{1, 2, 3, 4}.draw({Color(1), Color(2), Color(3), Color(4)});
  EXPECT_EQ(last().name, "rect colours");
  EXPECT_EQ(last().colors[2], Color(3));
  Rect{10, 20, 30, 40}.drawFrame(2, 3, kShapeColour);
  // The inner thickness of 2 moves each edge inwards, from 10 to 12 and from 40 to 38. The
  // thickness passed on is the inner and outer parts together, 2 + 3 = 5.
  EXPECT_EQ(last().rect, (Float4{12, 22, 38, 58}));
  EXPECT_EQ(last().thickness, 5);
  RectF{0.5, 1.5, 2, 3}.draw(kShapeColour);
  EXPECT_EQ(last().rect, (Float4{0.5f, 1.5f, 2.5f, 4.5f}));
}

TEST_F(Shapes, LinesCirclesAndQuads) {
  Line{{0, 0}, {5, 5}}.draw(kShapeColour);
  EXPECT_EQ(last().name, "line");
  // Without an explicit thickness a line is 1 wide, with the same colour at both ends.
  EXPECT_EQ(last().thickness, 1);
  EXPECT_EQ(last().colors[1], kShapeColour);
  Line{{0, 0}, {5, 5}}.draw(3.5, kShapeColour);
  EXPECT_EQ(last().thickness, 3.5f);
  Circle{1, 2, 3}.draw(kShapeColour);
  EXPECT_EQ(last().rect, (Float4{1, 2, 3, 0}));  // quality 0
}

TEST_F(Shapes, ContainmentIsHalfOpen) {
  struct Case {
    double x, y;
    bool inside;
  };
  // The left and top edges belong to the rectangle, the right and bottom ones do not. With x from
  // 10 to 10 + 30, 10 and 39.9 are inside and 40 is outside, so adjacent rectangles do not both
  // claim a point on their shared edge.
  const Case cases[] = {{10, 20, true},  {39.9, 59.9, true}, {40, 30, false},
                        {20, 60, false}, {9.9, 30, false},   {20, 19.9, false}};
  for (const Case& c : cases) {
    EXPECT_EQ((RectF{10, 20, 30, 40}.contains({c.x, c.y})), c.inside) << c.x << "," << c.y;
  }
  const Rect r{10, 20, 30, 40};
  EXPECT_TRUE(r.contains({10, 20}));
  EXPECT_TRUE((Rect{10, 20, 30, 40}.contains({39, 59})));
  EXPECT_FALSE((Rect{10, 20, 30, 40}.contains({40, 59})));
}

TEST_F(Shapes, NineSliceLayout) {
  // Four x and four y positions give 16 vertices, stored row by row. Vertex 6 is row 1, column 2,
  // hence position (2, 11). The nine cells take two triangles each, 9 * 6 = 54 indices.
  const Mesh2D m = shape2d::NineSlice({0, 1, 2, 3}, {10, 11, 12, 13}, {0, 0.5f, 0.5f, 1},
                                      {0, 0.5f, 0.5f, 0.5f}, kShapeColour);
  ASSERT_EQ(m.vertices.size(), 16u);
  ASSERT_EQ(m.indices.size(), 54u);
  EXPECT_EQ(m.vertices[6].pos, (Float2{2, 11}));
  EXPECT_EQ(m.vertices[15].tex, (Float2{1, 0.5f}));
  EXPECT_THAT(std::vector<uint32_t>(m.indices.begin(), m.indices.begin() + 6),
              ElementsAre(0, 1, 4, 4, 1, 5));
  // The last cell has its top left corner at vertex 10, and its other corners are 11, 14 and 15.
  EXPECT_THAT(std::vector<uint32_t>(m.indices.end() - 6, m.indices.end()),
              ElementsAre(10, 11, 14, 14, 11, 15));
}

TEST_F(Shapes, RoundRectThroughTheCircleTexture) {
  struct Case {
    RoundRect rr;
    std::array<float, 4> xs;
  };
  // The xs are the left edge, the left edge plus the radius, the right edge minus the radius, and
  // the right edge. A radius of 40 is cut to 50 / 2 = 25, which gives 35 and 85. A negative radius
  // counts as 0, so the inner and outer positions meet.
  const Case cases[] = {
      {{10, 20, 100, 50, 8}, {10, 18, 102, 110}},
      {{10, 20, 100, 50, 40}, {10, 35, 85, 110}},  // clamped to half the height
      {{10, 20, 100, 50, 0}, {10, 10, 110, 110}},  // a plain rectangle
      {{10, 20, 100, 50, -5}, {10, 10, 110, 110}},
      {{10, 20, 100, 50, 64}, {10, 35, 85, 110}},  // exactly 64 keeps the texture
  };
  for (const Case& c : cases) {
    renderer().calls.clear();
    c.rr.draw(kShapeColour);
    ASSERT_EQ(renderer().calls.size(), 1u) << c.rr.r;
    const auto& call = last();
    EXPECT_EQ(call.name, "mesh");
    EXPECT_EQ(call.texture, 90u);
    EXPECT_FALSE(call.closed);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(call.mesh.vertices[i].pos.x, c.xs[i]) << c.rr.r;
    // Vertex 5 is the inner end of the top left corner and samples the middle of the circle.
    // Vertex 15 is the outer bottom right corner of the texture.
    EXPECT_EQ(call.mesh.vertices[5].tex, (Float2{0.5f, 0.5f}));
    EXPECT_EQ(call.mesh.vertices[15].tex, (Float2{1, 1}));
  }
  RoundRect{0, 0, 100, 50, 8}.drawTopRounded(kShapeColour);
  // The lower row stays at the middle of the texture, v = 0.5, so the bottom corners are filled
  // squarely.
  EXPECT_EQ(last().mesh.vertices[15].tex, (Float2{1, 0.5f}));
}

TEST_F(Shapes, LargeCornersOnScreenBecomeAPolygon) {
  RoundRect{0, 0, 300, 200, 65}.draw(kShapeColour);
  EXPECT_EQ(last().name, "polygon");
  // Each corner contributes n points, 4 * n in total. A fan over N points has N - 2 triangles,
  // hence the index count.
  const size_t n = shape2d::CornerPointCount(65, 1);
  EXPECT_EQ(last().points.size(), 4 * n);
  EXPECT_EQ(last().count, 3 * (4 * n - 2));
  EXPECT_EQ(last().texture, 1u);  // one colour
  // The decision depends on the size on screen: a radius of 40 at scale 2 covers 80 units. The
  // transform stays set, so the next case also counts its points at scale 2.
  renderer().setTransform(Mat3x2::Scale(2));
  RoundRect{0, 0, 300, 200, 40}.draw(kShapeColour);
  EXPECT_EQ(last().name, "polygon");
  RoundRect{0, 0, 300, 200, 65}.drawTopRounded(kShapeColour);
  EXPECT_EQ(last().name, "polygon");
  // Two rounded corners at the top plus one point for each square corner at the bottom.
  EXPECT_EQ(last().points.size(), 2 * shape2d::CornerPointCount(65, 2) + 2);
}

TEST_F(Shapes, CornerPointCounts) {
  EXPECT_EQ(shape2d::CornerPointCount(1, 1), 3u);
  EXPECT_EQ(shape2d::CornerPointCount(6, 1), 5u);
  EXPECT_EQ(shape2d::CornerPointCount(12, 1), 8u);
  EXPECT_EQ(shape2d::CornerPointCount(13, 1), 8u);
  // The second argument is the scale, so this is a corner with a radius of 100 on screen.
  EXPECT_EQ(shape2d::CornerPointCount(50, 2), 26u);
  // The count does not grow in step with the radius: 50 at scale 2 gives 26 points, while 1000
  // gives 64.
  EXPECT_EQ(shape2d::CornerPointCount(1000, 1), 64u);
}

TEST_F(Shapes, OutlineDropsTheDuplicatePointsOfAPill) {
  struct Case {
    RoundRect rr;
    size_t points;
  };
  const size_t n = shape2d::CornerPointCount(10, 1);
  // Where a side has no straight part, the end of one arc is the start of the next and is kept
  // once. The 100 x 20 pill shares one point at each end, so an end has 2 * n - 1. The circle
  // shares all four joints, so 4 * n - 4 remain.
  const Case cases[] = {
      {{0, 0, 100, 50, 10}, 4 * n},
      {{0, 0, 100, 20, 10}, 2 * (2 * n - 1)},  // tall: the sides have no straight part
      {{0, 0, 20, 20, 10}, 2 * (2 * n - 2)},   // a circle
  };
  for (const Case& c : cases) {
    const Array<Vec2> outline = shape2d::RoundRectOutline(c.rr, 0, 1);
    EXPECT_EQ(outline.size(), c.points);
    for (size_t i = 0; i < outline.size(); ++i) {
      // The modulo compares the last point with the first as well, because the outline is closed.
      const Vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
      EXPECT_FALSE(a.x == b.x && a.y == b.y) << "duplicate at " << i;
    }
  }
  const Array<Vec2> outline = shape2d::RoundRectOutline({0, 0, 100, 50, 10}, 0, 1);
  // The outline starts with the top right corner: its arc runs from (100 - 10, 0) to (100, 10),
  // the n points at indices 0 to n - 1.
  EXPECT_EQ(outline.front(), (Vec2{90, 0}));
  EXPECT_EQ(outline[n - 1], (Vec2{100, 10}));
}

// The outline kept for a rectangle is the outline of that very rectangle, band offset and
// scale; one differing in any of them gets its own.
TEST_F(Shapes, AKeptOutlineIsTheOutlineOfItsOwnRectangle) {
  // Most entries change one value of the first: width, height, radius, offset, scale, x or y. The
  // first is repeated directly after itself and again at the end, so it is also asked for after
  // the others have been through the cache.
  struct Case {
    RoundRect rr;
    double offset, k;
  } cases[] = {
      {{0, 0, 100, 50, 10}, 0, 1},   {{0, 0, 100, 50, 10}, 0, 1}, {{0, 0, 101, 50, 10}, 0, 1},
      {{0, 0, 100, 51, 10}, 0, 1},   {{0, 0, 100, 50, 12}, 0, 1}, {{0, 0, 100, 50, 10}, 1, 1},
      {{0, 0, 100, 50, 10}, 0, 2.5}, {{3, 0, 100, 50, 10}, 0, 1}, {{0, 0.5, 100, 50, 10}, 0, 1},
      {{0, 0, 100, 50, 30}, 0, 1},   {{0, 0, 100, 50, 10}, 0, 1},
  };
  // The second round asks for the same outlines when earlier ones may already be kept, in an order
  // where neighbours differ.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.rr.w) + " x " + std::to_string(c.rr.h) + " r " +
                   std::to_string(c.rr.r) + " at " + std::to_string(c.rr.x) + ", offset " +
                   std::to_string(c.offset) + ", scale " + std::to_string(c.k));
      const Array<Vec2> kept = shape2d::CachedRoundRectOutline(c.rr, c.offset, c.k);
      // The uncached function is the reference, so a key that left out one of the values would
      // show up here as a wrong outline.
      EXPECT_EQ(kept, shape2d::RoundRectOutline(c.rr, c.offset, c.k));
    }
  }
}

TEST_F(Shapes, FrameIsAClosedLineStringAtTheMiddleOfTheBand) {
  RoundRect{0, 0, 100, 50, 10}.drawFrame(1, 3, kShapeColour);
  EXPECT_EQ(last().name, "line string");
  EXPECT_TRUE(last().closed);
  // The two parts of the band add up, 1 + 3 = 4. The line runs along the middle, (3 - 1) / 2 = 1
  // outside the edge, so the first point moves from y = 0 to y = -1 while its x stays at 90.
  EXPECT_EQ(last().thickness, 4);
  EXPECT_EQ(last().points.front(), (Vec2{90, -1}));  // radius 10 + (3 - 1) / 2
  renderer().calls.clear();
  // With neither width nor height there is no frame. With just one of them zero, the frame is
  // still drawn, as the next case shows.
  RoundRect{5, 5, 0, 0, 10}.drawFrame(1, 1, kShapeColour);
  EXPECT_TRUE(renderer().calls.empty());
  RoundRect{5, 5, 0, 10, 10}.drawFrame(1, 1, kShapeColour);
  EXPECT_EQ(renderer().calls.size(), 1u);
}

TEST_F(Shapes, AsPolygonFansTheOutline) {
  // A radius of zero or less gives an empty polygon, not a plain rectangle.
  EXPECT_TRUE((RoundRect{0, 0, 10, 10, 0}.asPolygon().isEmpty()));
  EXPECT_TRUE((RoundRect{0, 0, 10, 10, -3}.asPolygon().isEmpty()));
  const Polygon p = RoundRect{0, 0, 100, 50, 10}.asPolygon();
  const size_t N = p.vertices().size();
  EXPECT_EQ(p.indices().size(), 3 * (N - 2));
  // Each triangle of the fan starts at vertex 0, so the last one joins it to the final two points
  // of the outline.
  EXPECT_THAT(std::vector<uint32_t>(p.indices().end() - 3, p.indices().end()),
              ElementsAre(0, N - 2, N - 1));
  EXPECT_EQ(p.boundingRect(), (RectF{0, 0, 100, 50}));
  p.draw(kShapeColour);
  EXPECT_EQ(last().name, "polygon");
  renderer().calls.clear();
  // A polygon without vertices must not reach the renderer. The list was cleared first so that the
  // earlier polygon does not count.
  Polygon().draw(kShapeColour);
  EXPECT_TRUE(renderer().calls.empty());
}

TEST_F(Shapes, PolygonWithHolesDrawsThroughVertexReferences) {
  // Indices run over the outer points first and then the holes. With three outer points, index 3
  // names the first hole point, (5, 5).
  const Polygon p({{0, 0}, {10, 0}, {10, 10}}, {0, 1, 3}, {0, 0, 10, 10}, {{{5, 5}, {6, 5}}});
  // Drawing from a copy checks that the outer and hole points both survive copying, in the order
  // the indices rely on.
  const Polygon copy = p;
  copy.draw(kShapeColour);
  EXPECT_EQ(last().name, "polygon indirect");
  EXPECT_THAT(last().points,
              ElementsAre(Vec2{0, 0}, Vec2{10, 0}, Vec2{10, 10}, Vec2{5, 5}, Vec2{6, 5}));
}

TEST_F(Shapes, BoxShadow) {
  // Negative blur: nothing.
  EXPECT_TRUE(shape2d::BoxShadowMesh({0, 0, 10, 10}, {0, 0}, -1, 0, kShapeColour).vertices.empty());
  // Blur 0: a rectangle grown by the spread, every cell sampling the middle.
  Mesh2D m = shape2d::BoxShadowMesh({10, 20, 30, 40}, {1, 2}, 0, 3, kShapeColour);
  // The offset moves the box to (11, 22) and the spread of 3 takes it to (8, 19). Vertex 5 falls
  // on the same place because the corner size is 0.
  EXPECT_EQ(m.vertices[0].pos, (Float2{8, 19}));
  EXPECT_EQ(m.vertices[5].pos, (Float2{8, 19}));
  // The far corner grows the other way: 10 + 30 + 1 + 3 = 44 and 20 + 40 + 2 + 3 = 65.
  EXPECT_EQ(m.vertices[15].pos, (Float2{44, 65}));
  // s = 20 / 2 + 2, m = min(W / 2, H / 2, 20).
  m = shape2d::BoxShadowMesh({0, 0, 100, 30}, {0, 5}, 20, 2, kShapeColour);
  // Here s is 12, so the corner is at 0 - 12 and 5 - 12. The grown box is 124 x 54, so m = min(62,
  // 27, 20) = 20, which puts the inner lines at x = 8 and y = 13.
  EXPECT_EQ(m.vertices[0].pos, (Float2{-12, -7}));
  EXPECT_EQ(m.vertices[1].pos.x, 8);
  EXPECT_EQ(m.vertices[4].pos.y, 13);
  // A negative spread larger than the box gives no negative corner size.
  m = shape2d::BoxShadowMesh({0, 0, 10, 10}, {0, 0}, 2, -20, kShapeColour);
  // Here s = 2 / 2 - 20 = -19, and the width becomes 10 - 38 = -28. The corner size must stop at
  // 0, or the inner vertices would cross over the outer ones.
  EXPECT_EQ(m.vertices[1].pos, m.vertices[0].pos);

  Rect{0, 0, 100, 30}.drawShadow({0, 5}, 20, 2, ColorF(0.5, 0.5));
  EXPECT_EQ(last().name, "mesh");
  EXPECT_EQ(last().texture, 91u);
  // The floating-point colour is converted to bytes for the mesh: 0.5 * 255 = 127.5, rounded up to
  // 128.
  EXPECT_EQ(last().mesh.vertices[0].color, Color(128, 128));
  renderer().calls.clear();
  // The empty mesh of a negative blur must lead to no renderer call at all, not to a call with an
  // empty mesh.
  RectF{0, 0, 1, 1}.drawShadow({0, 0}, -1, 0, ColorF(1, 1));
  EXPECT_TRUE(renderer().calls.empty());
}

}  // namespace
}  // namespace qil
