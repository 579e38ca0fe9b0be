// The 2D renderer's shape operations, checked on the recorded vertices, indices and commands:
// segment counts, vertex and index counts per shape and size, positions, colours, uvs and
// the pixel-shader selections.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <set>

#include "Renderer2DTestSupport.hpp"
#include "graphics/Tessellation.hpp"

namespace qil {
namespace {

using test::TestRenderer2D;
using test::TestTexture;
using ::testing::ElementsAre;
using K = D3D11CommandKind;
// Draws shapes into a test renderer and compares what each draw added with hand-worked numbers.
// Record takes the batch and command totals, runs the draw and copies out everything appended
// since, so several shapes can share a renderer. Recorded indices are batch-wide;
// Shape::ownIndices rebases them where shapes from different places in a batch are compared. A
// table covers the counts, one fresh renderer per case, and the later tests pin down positions,
// index order, colours and shader choice. Two tests draw line strings repeatedly to hold cached
// bands against freshly made or earlier ones.
constexpr double kPi = std::numbers::pi;

const Color kA(10, 20, 30, 255), kB(40, 50, 60, 255), kC(70, 80, 90, 255), kD(1, 2, 3, 4);

// What one shape operation appended to the frame.
struct Shape {
  std::vector<Vertex2D> vertices;
  std::vector<uint32_t> indices;
  std::vector<Command2D> commands;
  uint32_t firstVertex = 0;  // in the renderer's batch
  // The indices counted from the shape's own first vertex.
  std::vector<uint32_t> ownIndices() const {
    // Works on a copy so the recorded indices stay batch-wide: 4, 5, 6 with firstVertex 4 become
    // 0, 1, 2. An index below firstVertex would wrap round to a huge number.
    std::vector<uint32_t> own = indices;
    for (uint32_t& i : own) i -= firstVertex;
    return own;
  }
};

Shape Record(TestRenderer2D& r, const std::function<void(TestRenderer2D&)>& draw) {
  // These totals have to be read before the draw, since they mark where the shape's own data
  // begins.
  const uint32_t v0 = r.batcher().totalVertices(), i0 = r.batcher().totalIndices();
  const size_t c0 = r.commandList().commands().size();
  draw(r);
  Shape s;
  // The pointers are fetched after the draw and the data is copied, so a Shape stays valid when
  // later draws extend the batch.
  s.vertices.assign(r.batcher().vertices() + v0,
                    r.batcher().vertices() + r.batcher().totalVertices());
  s.indices.assign(r.batcher().indices() + i0, r.batcher().indices() + r.batcher().totalIndices());
  s.commands.assign(r.commandList().commands().begin() + c0, r.commandList().commands().end());
  s.firstVertex = v0;
  return s;
}

// The pixel-shader selection of the shape's draw (the last selection recorded so far).
int32_t Selection(const TestRenderer2D& r) {
  return r.commandList().psSelection();
}

TEST(Tessellation, SegmentCounts) {
  using namespace tessellation;
  EXPECT_EQ(SegmentCount(1), 4u);
  EXPECT_EQ(SegmentCount(6), 7u);
  EXPECT_EQ(SegmentCount(8), 11u);
  // The count does not grow evenly: size 8 gives 11 segments and size 9 already gives 20.
  EXPECT_EQ(SegmentCount(9), 20u);
  EXPECT_EQ(SegmentCount(100), 40u);
  EXPECT_EQ(SegmentCount(2000), 255u);
  EXPECT_EQ(ArcSegmentCount(100, kPi), 40u);
  EXPECT_EQ(ArcSegmentCount(100, 2 * kPi), 40u);
  // From a half turn upwards an arc gets the full 40 segments; below that the count shrinks with
  // the angle, so a quarter turn gets 20. The sign of the angle does not matter.
  EXPECT_EQ(ArcSegmentCount(100, kPi / 2), 20u);
  EXPECT_EQ(ArcSegmentCount(100, -kPi / 2), 20u);
  // In proportion to the angle this arc would get far less than one segment; 3 is the floor that
  // still leaves something to draw.
  EXPECT_EQ(ArcSegmentCount(100, 1e-4), 3u);
  EXPECT_EQ(CircleSegmentCount(10), 20u);
  EXPECT_EQ(CircleSegmentCount(0.5), 18u);
  EXPECT_EQ(CircleSegmentCount(2000), 255u);
}

// Each shape kind at a few sizes and scales, with the vertices and indices it makes.
struct CountCase {
  const char* name;
  // Goes into the transform before the draw, because the choice between a textured quad and a fan
  // depends on the size on screen: radius 2000 at 0.03 is 60 and takes the quad.
  float scaling;
  std::function<void(TestRenderer2D&)> draw;
  size_t vertices, indices;
};
const Float2 kCentre{100, 100};
const Vec2 kSquare[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Vec2 kOpen2[2] = {{0, 0}, {10, 0}};
// The third point is about (1.34, 5), so the path turns back at (10, 0) and leaves 30 degrees
// between its two segments.
const Vec2 kSharp30[3] = {{0, 0}, {10, 0}, {10 - 10 * std::cos(kPi / 6), 10 * std::sin(kPi / 6)}};
// Here the third point is about (5, 8.66), which opens the corner to 60 degrees.
const Vec2 kCorner60[3] = {{0, 0}, {10, 0}, {10 - 10 * std::cos(kPi / 3), 10 * std::sin(kPi / 3)}};
// A full fan of n segments has n + 1 vertices and 3n indices: 255 segments give 256 and 765. A pie
// with n rim points has one triangle fewer, so 40 points give 41 and 117. Closed bands have 2n
// vertices and 6n indices, as the circle frame's 40 and 120 show for n = 20. Open bands lack the
// last quad: the 60-degree string has three pairs and two quads, 6 and 12, while the 30-degree one
// gains a pair and has 8 and 18.
const CountCase kCountCases[] = {
    {"triangle", 1,
     [](auto& r) {
       r.addTriangle({0, 0}, {1, 0}, {0, 1}, kA);
     },
     3, 3},
    {"line", 1,
     [](auto& r) {
       r.addLine({0, 0}, {10, 0}, 2, kA, kB);
     },
     4, 6},
    {"rect", 1,
     [](auto& r) {
       r.addRect({0, 0, 1, 1}, kA);
     },
     4, 6},
    {"rect frame", 1,
     [](auto& r) {
       r.addRectFrame({0, 0, 5, 5}, 1, kA);
     },
     8, 24},
    {"circle r10 textured", 1, [](auto& r) { r.addCircle(kCentre, 10, 0, kA); }, 4, 6},
    {"circle r10 quality 1", 1, [](auto& r) { r.addCircle(kCentre, 10, 1, kA); }, 21, 60},
    {"circle r2000", 1, [](auto& r) { r.addCircle(kCentre, 2000, 0, kA); }, 256, 765},
    {"circle r2000 at 0.03", 0.03f, [](auto& r) { r.addCircle(kCentre, 2000, 0, kA); }, 4, 6},
    {"circle r65 quality 0", 1, [](auto& r) { r.addCircle(kCentre, 65, 0, kA); }, 33, 96},
    {"circle r3 quality 2", 1, [](auto& r) { r.addCircle(kCentre, 300, 2, kA); }, 4, 6},
    {"circle frame", 1, [](auto& r) { r.addCircleFrame(kCentre, 8, 1, kA); }, 40, 120},
    {"pie pi", 1, [](auto& r) { r.addCirclePie(kCentre, 100, 0, float(kPi), kA); }, 41, 117},
    {"pie pi/2", 1, [](auto& r) { r.addCirclePie(kCentre, 100, 0, float(kPi / 2), kA); }, 21, 57},
    {"pie tiny", 1, [](auto& r) { r.addCirclePie(kCentre, 100, 0, 1e-4f, kA); }, 4, 6},
    {"pie 0", 1, [](auto& r) { r.addCirclePie(kCentre, 100, 0, 0, kA); }, 0, 0},
    {"arc 0", 1, [](auto& r) { r.addCircleArc(kCentre, 90, 0, 0, 10, kA); }, 80, 234},
    {"ellipse", 1, [](auto& r) { r.addEllipse(kCentre, 10, 40, kA); }, 28, 81},
    {"ellipse frame", 1, [](auto& r) { r.addEllipseFrame(kCentre, 5, 7, 1, kA); }, 22, 66},
    {"quad", 1,
     [](auto& r) {
       r.addQuad({Float2{0, 0}, {1, 0}, {1, 1}, {0, 1}}, kA);
     },
     4, 6},
    {"open string", 1, [](auto& r) { r.addLineString(kOpen2, 2, {}, 2, kA, false); }, 4, 6},
    {"closed square", 1, [](auto& r) { r.addLineString(kSquare, 4, {}, 2, kA, true); }, 8, 24},
    {"30 degrees", 1, [](auto& r) { r.addLineString(kSharp30, 3, {}, 2, kA, false); }, 8, 18},
    {"60 degrees", 1, [](auto& r) { r.addLineString(kCorner60, 3, {}, 2, kA, false); }, 6, 12},
    {"one point", 1, [](auto& r) { r.addLineString(kOpen2, 1, {}, 2, kA, false); }, 0, 0},
    {"no points", 1, [](auto& r) { r.addLineString(nullptr, 5, {}, 2, kA, false); }, 0, 0},
};

TEST(Tessellation, VertexAndIndexCountsPerShapeAndSize) {
  for (const CountCase& k : kCountCases) {
    SCOPED_TRACE(k.name);
    // A fresh renderer starts its batch at vertex 0, which the index check below relies on when it
    // compares indices with the shape's own vertex count.
    TestRenderer2D r;
    r.setTransform(Mat3x2::Scale(k.scaling));
    const Shape s = Record(r, k.draw);
    EXPECT_EQ(s.vertices.size(), k.vertices);
    EXPECT_EQ(s.indices.size(), k.indices);
    for (uint32_t i : s.indices) EXPECT_LT(i, s.vertices.size());
  }
}

TEST(Tessellation, IndicesCountFromTheBatchBase) {
  TestRenderer2D r;
  r.addRect({0, 0, 1, 1}, kA);
  const Shape s = Record(r, [](auto& r) { r.addTriangle({0, 0}, {1, 0}, {0, 1}, kA); });
  // The rectangle already holds vertices 0 to 3, so the triangle's indices start at 4.
  EXPECT_THAT(s.indices, ElementsAre(4, 5, 6));
}

TEST(Tessellation, LineHasSquareCapsOfHalfItsThickness) {
  TestRenderer2D r;
  const Shape s = Record(r, [](auto& r) { r.addLine({0, 0}, {10, 0}, 2, kA, kB); });
  ASSERT_EQ(s.vertices.size(), 4u);
  // Half the thickness, 1, is added along the line as well as across it: x runs from 0 - 1 to 10 +
  // 1. Vertices 0 and 1 belong to the start and carry its colour, 2 and 3 to the end.
  EXPECT_EQ(s.vertices[0].pos, (Float2{-1, -1}));
  EXPECT_EQ(s.vertices[1].pos, (Float2{-1, 1}));
  EXPECT_EQ(s.vertices[2].pos, (Float2{11, -1}));
  EXPECT_EQ(s.vertices[3].pos, (Float2{11, 1}));
  EXPECT_EQ(s.vertices[1].color, kA);
  EXPECT_EQ(s.vertices[2].color, kB);
  EXPECT_THAT(s.indices, ElementsAre(0, 1, 2, 2, 1, 3));
}

TEST(Tessellation, CornerColoursOfRectanglesAndQuads) {
  TestRenderer2D r;
  // Colours run top-left, top-right, bottom-right, bottom-left; vertices TL, TR, BL, BR.
  Shape s = Record(r, [](auto& r) { r.addRectColors({1, 2, 3, 4}, {kA, kB, kC, kD}); });
  EXPECT_EQ(s.vertices[0].pos, (Float2{1, 2}));
  // The four numbers are two corners, not a position and a size; otherwise this vertex would be at
  // (4, 6).
  EXPECT_EQ(s.vertices[3].pos, (Float2{3, 4}));
  EXPECT_EQ(s.vertices[1].color, kB);
  EXPECT_EQ(s.vertices[2].color, kD);
  EXPECT_EQ(s.vertices[3].color, kC);
  s = Record(r, [](auto& r) {
    r.addQuadColors({Float2{0, 0}, {5, 0}, {6, 6}, {0, 5}}, {kA, kB, kC, kD});
  });
  // Quad points are given round the outline, but vertex 2 must be bottom-left for the shared index
  // pattern, so the last two points change places together with their colours.
  EXPECT_EQ(s.vertices[2].pos, (Float2{0, 5}));
  EXPECT_EQ(s.vertices[2].color, kD);
  EXPECT_EQ(s.vertices[3].pos, (Float2{6, 6}));
  EXPECT_EQ(s.vertices[3].color, kC);
}

TEST(Tessellation, RectFrameIsABandOutsideTheRectangle) {
  TestRenderer2D r;
  const Shape s = Record(r, [](auto& r) { r.addRectFrame({10, 20, 30, 40}, 2, kA); });
  // Vertices come in pairs, outer then inner. The outer corner is moved out by the thickness, (10
  // - 2, 20 - 2) = (8, 18), and the inner one stays on the rectangle, as vertices 3 and 7 show.
  EXPECT_EQ(s.vertices[0].pos, (Float2{8, 18}));
  EXPECT_EQ(s.vertices[3].pos, (Float2{10, 40}));
  EXPECT_EQ(s.vertices[6].pos, (Float2{32, 42}));
  EXPECT_EQ(s.vertices[7].pos, (Float2{30, 40}));
  EXPECT_THAT(std::vector<uint32_t>(s.indices.begin(), s.indices.begin() + 6),
              ElementsAre(0, 1, 2, 3, 2, 1));
}

TEST(Tessellation, SmallCircleIsOneTexturedQuad) {
  TestRenderer2D r;
  // A negative radius draws the same quad as a positive one: 50 - 10 to 50 + 10 across and 60 - 10
  // to 60 + 10 down.
  const Shape s = Record(r, [](auto& r) { r.addCircle({50, 60}, -10, 0, kA); });
  EXPECT_EQ(s.vertices[0].pos, (Float2{40, 50}));
  EXPECT_EQ(s.vertices[3].pos, (Float2{60, 70}));
  EXPECT_EQ(s.vertices[1].tex, (Float2{1, 0}));
  EXPECT_EQ(s.vertices[2].tex, (Float2{0, 1}));
  // The round outline comes from a texture stretched over the quad, so the texture shader is
  // needed although the caller passed no texture.
  EXPECT_EQ(Selection(r), kPSTexture);
}

TEST(Tessellation, TessellatedCircleFansFromTheCentre) {
  TestRenderer2D r;
  // Quality 1 forces a fan at a radius that quality 0 draws as a textured quad.
  const Shape s = Record(r, [](auto& r) { r.addCircle({0, 0}, 10, 1, kA); });
  const uint32_t n = 20;
  EXPECT_EQ(s.vertices[0].pos, (Float2{0, 0}));
  EXPECT_EQ(s.vertices[1].pos, (Float2{10, 0}));
  // Counter-clockwise on screen: a quarter turn later the point is above the centre.
  EXPECT_NEAR(s.vertices[1 + n / 4].pos.y, -10, 1e-4);
  // The closing triangle returns to rim vertex 1 instead of adding a duplicate point, which keeps
  // the total at n + 1 vertices.
  EXPECT_THAT(std::vector<uint32_t>(s.indices.end() - 3, s.indices.end()), ElementsAre(n, 0, 1));
  EXPECT_EQ(Selection(r), kPSColor);
}

TEST(Tessellation, PieRunsClockwiseFromStraightUp) {
  TestRenderer2D r;
  const Shape s = Record(r, [](auto& r) { r.addCirclePie({0, 0}, 100, 0, float(kPi / 2), kA); });
  // Vertex 1 at start + angle (right of the centre), the last at the start (above it).
  EXPECT_NEAR(s.vertices[1].pos.x, 100, 1e-3);
  EXPECT_NEAR(s.vertices[1].pos.y, 0, 1e-3);
  EXPECT_NEAR(s.vertices.back().pos.x, 0, 1e-3);
  EXPECT_NEAR(s.vertices.back().pos.y, -100, 1e-3);
  // The rim is stored from the end angle back to the start, and each triangle names a rim vertex,
  // the centre and the next rim vertex, the same order as in the circle.
  EXPECT_THAT(std::vector<uint32_t>(s.indices.begin(), s.indices.begin() + 3),
              ElementsAre(1, 0, 2));
}

TEST(Tessellation, ClosedSquareGetsMitersAndNoExtraPoints) {
  TestRenderer2D r;
  const Vec2 square[5] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.01}};  // last merges away
  const Shape s = Record(r, [&](auto& r) { r.addLineString(square, 5, {}, 2, kA, true); });
  // Four remaining points make four pairs; had the fifth been kept, there would be ten vertices.
  ASSERT_EQ(s.vertices.size(), 8u);
  // A set compares the pair without fixing which vertex is the outer one. At a right angle the
  // miter reaches half the thickness along both axes, so the corner at (0, 0) gets (-1, -1) and
  // (1, 1).
  std::set<std::pair<float, float>> corner0 = {{s.vertices[0].pos.x, s.vertices[0].pos.y},
                                               {s.vertices[1].pos.x, s.vertices[1].pos.y}};
  EXPECT_EQ(corner0, (std::set<std::pair<float, float>>{{-1, -1}, {1, 1}}));
  // The last quad joins the last pair to the first.
  EXPECT_THAT(std::vector<uint32_t>(s.indices.end() - 6, s.indices.end()),
              ElementsAre(6, 7, 0, 0, 7, 1));
}

TEST(Tessellation, SharpCornerGetsAPointJustAfterIt) {
  TestRenderer2D r;
  const Vec2 p[3] = {{0, 0}, {10, 0}, {10 - 10 * std::cos(kPi / 6), 10 * std::sin(kPi / 6)}};
  const Shape s = Record(r, [&](auto& r) { r.addLineString(p, 3, {}, 0, kA, false); });
  // Three given points plus the extra one make four pairs; the extra pair follows the corner's and
  // so begins at vertex 4.
  ASSERT_EQ(s.vertices.size(), 8u);
  // With zero thickness both vertices of a pair lie on the point itself.
  const Float2 extra = s.vertices[4].pos;
  EXPECT_NEAR(std::hypot(extra.x - 10, extra.y), 0.01, 1e-4);
  EXPECT_GT(extra.y, 0);  // along the bisector, towards the next segment
}

TEST(Tessellation, LineStringOffsetMovesEveryVertex) {
  TestRenderer2D r;
  const Vec2 p[2] = {{0, 0}, {10, 0}};
  const Shape s = Record(r, [&](auto& r) { r.addLineString(p, 2, Float2{5, 7}, 2, kA, false); });
  // Vertex 2j is the point minus the left normal (pointing down the screen here).
  EXPECT_EQ(s.vertices[0].pos, (Float2{5, 6}));
  EXPECT_EQ(s.vertices[1].pos, (Float2{5, 8}));
}

// A line string's band is made once and drawn again while the same string comes again;
// whatever it is made from differs, and the string is drawn as a renderer that never saw the
// first one draws it.
TEST(Tessellation, ALineStringBandIsReusedOnlyForTheSameString) {
  // Bundles everything a band could depend on, so each case can change one ingredient and leave
  // the rest equal.
  struct LineString {
    std::vector<Vec2> points = {{0, 0}, {40, 0}, {40, 30}, {5, 28}};
    Optional<Float2> offset = Float2{1, 2};
    float thickness = 3;
    Color color = kA;
    bool closed = true;
    float scale = 1;
    void draw(TestRenderer2D& r) const {
      // The scale is set on every draw, because it is one of the things that decide whether a
      // stored band still fits.
      r.setTransform(Mat3x2{scale, 0, 0, scale, 0, 0});
      r.addLineString(points.data(), uint32_t(points.size()), offset, thickness, color, closed);
    }
  };
  struct Case {
    const char* name;
    std::function<void(LineString&)> change;
    // True only for an unchanged string and for a new colour: colour is applied when the band is
    // drawn and is not part of it.
    bool reused;
  } cases[] = {
      {"the same string", [](auto&) {}, true},
      {"another colour", [](auto& s) { s.color = kB; }, true},
      {"a point moved a little", [](auto& s) { s.points[2].y += 0.001; }, false},
      {"a point fewer", [](auto& s) { s.points.pop_back(); }, false},
      {"a sharp corner more",
       [](auto& s) {
         s.points.push_back({38, 2});
       },
       false},
      {"another offset",
       [](auto& s) {
         s.offset = Float2{1, 3};
       },
       false},
      {"no offset", [](auto& s) { s.offset = Optional<Float2>(); }, false},
      {"another thickness", [](auto& s) { s.thickness = 4; }, false},
      {"open", [](auto& s) { s.closed = false; }, false},
      {"scaled", [](auto& s) { s.scale = 2; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineString first;
    LineString second;
    c.change(second);
    TestRenderer2D seen, unseen;
    first.draw(seen);
    // Read after the first draw, so the difference below counts only bands made for the second
    // string.
    const uint64_t made = seen.lineStrings().made();
    const Shape cached = Record(seen, [&](auto& r) { second.draw(r); });
    const Shape fresh = Record(unseen, [&](auto& r) { second.draw(r); });
    // The unseen renderer has no stored band, so its result is the reference. A band wrongly
    // reused would differ here, and a new colour missed on reuse would too.
    EXPECT_EQ(cached.vertices, fresh.vertices);
    // The seen renderer already holds the first string's vertices, so the raw indices differ by
    // that base.
    EXPECT_EQ(cached.ownIndices(), fresh.ownIndices());
    EXPECT_EQ(seen.lineStrings().made(), made + (c.reused ? 0 : 1));
  }
}

// More strings than the cache keeps, drawn twice over: every one draws as it did the first
// time, whichever band it finds in its slot.
TEST(Tessellation, LineStringsCrowdingTheCacheStillDrawTheirOwnBands) {
  // One renderer serves both rounds, so the second round meets whatever bands the first left
  // behind.
  TestRenderer2D r;
  std::vector<Shape> first;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) {
      SCOPED_TRACE(i);
      // Each string has its own width, from 10 to 309, so a band taken from another string would
      // show in the positions.
      const Vec2 p[3] = {{0, 0}, {double(10 + i), 0}, {double(10 + i), 5}};
      const Shape s = Record(r, [&](auto& r) { r.addLineString(p, 3, {}, 2, kA, false); });
      if (round == 0) {
        first.push_back(s);
      } else {
        EXPECT_EQ(s.vertices, first[size_t(i)].vertices);
        // Each string adds three pairs, so by the second round it starts 300 * 6 = 1800 vertices
        // further on; only rebased indices can match.
        EXPECT_EQ(s.ownIndices(), first[size_t(i)].ownIndices());
      }
    }
  }
}

TEST(Tessellation, PolygonColoursAndOffset) {
  TestRenderer2D r;
  const Array<Vec2> v = {{0, 0}, {1, 0}, {0, 1}};
  const Color colours[3] = {kA, kB, kC};
  Shape s = Record(r, [&](auto& r) { r.addPolygon(v, Float2{1, 1}, {0, 1, 2}, colours, 3); });
  EXPECT_EQ(s.vertices[1].color, kB);
  EXPECT_EQ(s.vertices[2].pos, (Float2{1, 2}));
  // With a count of 1 the single colour passed, here the third of the array, covers all vertices.
  s = Record(r, [&](auto& r) { r.addPolygon(v, {}, {0, 1, 2}, colours + 2, 1); });
  EXPECT_EQ(s.vertices[0].color, kC);
  EXPECT_EQ(s.vertices[2].color, kC);
  const Vec2 a{3, 4};
  // Vertices are reached through pointers, and the same point may be named more than once; each
  // mention still makes its own vertex.
  s = Record(r, [&](auto& r) { r.addPolygonIndirect({&a, &a, &a}, {}, {2, 1, 0}, colours, 1); });
  EXPECT_EQ(s.vertices[1].pos, (Float2{3, 4}));
  // Two earlier polygons of three vertices put the base at 6, so 2, 1, 0 become 8, 7, 6.
  EXPECT_THAT(s.indices, ElementsAre(8, 7, 6));
}

TEST(Tessellation, TexturedShapesChooseTheShaderByFormat) {
  TestRenderer2D r;
  // Gives texture 8 its format in the test renderer; texture 7 is left at the default and so takes
  // the ordinary texture shader.
  r.formats[8] = 65;  // alpha only (font atlas)
  Shape s = Record(r, [](auto& r) {
    r.addTexturedRect(TestTexture(7), {0, 0, 10, 20}, {0.25f, 0.5f, 0.75f, 1}, kA);
  });
  EXPECT_EQ(Selection(r), kPSTexture);
  // The texture rectangle is also two corners: vertex 1, top-right, takes the right edge 0.75 and
  // the top edge 0.5.
  EXPECT_EQ(s.vertices[1].tex, (Float2{0.75f, 0.5f}));
  EXPECT_EQ(s.vertices[2].pos, (Float2{0, 20}));
  EXPECT_EQ(s.vertices[2].tex, (Float2{0.25f, 1}));
  EXPECT_EQ(r.commandList().textureId(ShaderStage::Pixel, 0), 7u);
  s = Record(r, [](auto& r) { r.addTexturedRect(TestTexture(8), {0, 0, 1, 1}, {0, 0, 1, 1}, kA); });
  EXPECT_EQ(Selection(r), kPSAlphaTexture);
}

TEST(Tessellation, MeshesAndSubMeshes) {
  TestRenderer2D r;
  Mesh2D mesh;
  mesh.vertices = {
      {{0, 0}, {0, 0}, kA}, {{1, 0}, {1, 0}, kA}, {{0, 1}, {0, 1}, kA}, {{1, 1}, {1, 1}, kA}};
  mesh.indices = {0, 1, 2, 2, 1, 3};
  Shape s = Record(r, [&](auto& r) { r.addTexturedMesh({}, mesh, Float2{2, 3}, kB); });
  EXPECT_EQ(s.vertices[3].pos, (Float2{3, 4}));
  // The colour argument replaces the mesh's own kA, while texture coordinates are kept even though
  // no texture is bound.
  EXPECT_EQ(s.vertices[3].color, kB);
  EXPECT_EQ(s.vertices[3].tex, (Float2{1, 1}));
  EXPECT_EQ(Selection(r), kPSColor);

  s = Record(r,
             [&](auto& r) { r.addTexturedSubMesh(Texture(TestTexture(3)), mesh, 4, 9, {}, {}); });
  EXPECT_EQ(s.vertices.size(), 4u);
  // Nine indices from position 4 are asked for but the mesh has six, so the range is cut to the
  // last two, 1 and 3. All four vertices are still copied.
  EXPECT_THAT(s.indices, ElementsAre(5, 7));  // two left; the base is 4
  EXPECT_EQ(Selection(r), kPSTexture);

  // Start 6 is just past the last index, so nothing is left to draw and neither vertices nor a
  // command may appear.
  s = Record(r, [&](auto& r) { r.addTexturedSubMesh({}, mesh, 6, 1, {}, {}); });
  EXPECT_TRUE(s.vertices.empty());
  EXPECT_TRUE(s.commands.empty());
  s = Record(r, [&](auto& r) { r.addTexturedMesh({}, Mesh2D{}, {}, {}); });
  EXPECT_TRUE(s.commands.empty());
}

TEST(Tessellation, ShapesThatDoNotFitTheFrameAreDropped) {
  TestRenderer2D r;
  for (int i = 0; i < 64; ++i) {
    // Each polygon brings 65536 vertices but only three indices, so it is the vertex space that
    // runs out: 64 of them ask for 4194304 vertices.
    r.addPolygon(Array<Vec2>(65536), {}, {0, 1, 2}, &kA, 1);
  }
  const Shape s = Record(r, [](auto& r) { r.addRect({0, 0, 1, 1}, kA); });
  EXPECT_TRUE(s.vertices.empty());
  // A dropped shape must leave no command either, or a draw would refer to vertices that were
  // never stored.
  EXPECT_TRUE(s.commands.empty());
}

}  // namespace
}  // namespace qil
