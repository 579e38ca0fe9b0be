// The forward renderer, and what it shares with the deferred one (depth, fog, the resolve), on
// the headless GL back end (Mesa llvmpipe): frames read back and compared with the lighting,
// fog and blending formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "graphics/D3D11SwapChain.hpp"
#include "graphics3d/Graphics3DTestSupport.hpp"
#include "image/Image.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;

float Decode(double encoded) {
  return std::pow(float(encoded), 2.2f);
}

class ForwardGl : public test::Renderer3DGLFixture {
 protected:
  // A light from straight in front (towards −Z), `strength` long, in both renderers; no
  // ambient light.
  void frontLight(double strength) {
    const Light light{ColorF(1, 1, 1, 1), {}, {0, 0, -strength}, {}, LightType::Directional};
    forward().setLight(0, light);
    deferred().setLight(0, light);
    forward().setAmbientLight(ColorF(0, 0, 0, 1));
    deferred().setAmbientLight(ColorF(0, 0, 0, 1));
  }
};

TEST_F(ForwardGl, LitBoxFacesHaveTheirVertexLightingBrightness) {
  forward().addMesh(box(), 0, 36, {}, Mat4x4(), ColorF(1, 1, 1, 1));
  const Color background = frame();
  EXPECT_NEAR(background.r, 51, 2);
  EXPECT_NEAR(background.b, 153, 2);
  // The default light (0.1, 0.5, −0.9) as given, not normalized.
  const Color front = at(pixel(0, 0, -0.5f));
  const Color top = at(pixel(0, 0.5f, 0));
  for (uint8_t channel : {front.r, front.g, front.b}) EXPECT_NEAR(channel, Expected(0.9f), 3);
  for (uint8_t channel : {top.r, top.g, top.b}) EXPECT_NEAR(channel, Expected(0.5f), 3);
  // A light half as long lights a forward face half as much; the deferred renderer normalizes.
  const Light half{ColorF(1, 1, 1, 1), {}, {0, 0, -0.5}, {}, LightType::Directional};
  forward().setLight(0, half);
  deferred().setLight(0, half);
  forward().addMesh(box(), 0, 36, {}, Mat4x4::Translation(-2, 0, 0), ColorF(1, 1, 1, 1));
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(2, 0, 0), ColorF(1, 1, 1, 1));
  frame();
  EXPECT_NEAR(at(pixel(-2, 0, -0.5f)).g, 188, 3);
  EXPECT_EQ(at(pixel(2, 0, -0.5f)).g, 255);
}

TEST_F(ForwardGl, PlacementAndTheDepthSharedWithTheDeferredPass) {
  // Upper left of the screen: neither mirrored nor flipped.
  forward().addMesh(box(), 0, 36, {}, Mat4x4::Translation(-3, 4, 0), ColorF(1, 0, 0, 1));
  // A forward box behind a deferred one is hidden; one in front of it covers it.
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(3, 0, 0), ColorF(0, 1, 0, 1));
  forward().addMesh(box(), 0, 36, {}, Mat4x4::Translation(3, 0, 2), ColorF(1, 0, 0, 1));
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(0, -3, 0), ColorF(0, 1, 0, 1));
  forward().addMesh(box(), 0, 36, {}, Mat4x4::Translation(0, -3, -2), ColorF(0, 0, 1, 1));
  frame();
  const Point red = pixel(-3, 4, -0.5f);
  EXPECT_LT(red.x, 320);
  EXPECT_LT(red.y, 240);
  EXPECT_GT(at(red).r, 200);
  EXPECT_LT(at(red).g, 10);
  const Color hidden = at(pixel(3, 0, -0.5f));
  EXPECT_GT(hidden.g, 200);
  EXPECT_LT(hidden.r, 10);
  const Color covering = at(pixel(0, -3, -2.5f));
  EXPECT_GT(covering.b, 200);
  EXPECT_LT(covering.g, 10);
}

TEST_F(ForwardGl, AlphaTimesAmbientAlphaBlendsInLinearLight) {
  frontLight(1);
  forward().setAmbientLight(ColorF(0, 0, 0, 0.5));
  forward().addMesh(box(), 0, 36, {}, Mat4x4(), ColorF(1, 0, 0, 0.5));
  frame();
  const Color c = at(pixel(0, 0, -0.5f));
  // A quarter of the face's (1, 0, 0) over three quarters of the background, both linear.
  EXPECT_NEAR(c.r, Encode(0.25f + 0.75f * Decode(0.2)), 3);
  EXPECT_NEAR(c.g, Encode(0.75f * Decode(0.4)), 3);
  EXPECT_NEAR(c.b, Encode(0.75f * Decode(0.6)), 3);
}

// Fog of every kind on forward meshes (a type outside 0..4 as squared exponential); lines get
// none.
TEST_F(ForwardGl, FogFollowsItsFormulaAndLeavesLinesAlone) {
  struct Case {
    const char* name;
    int32_t type;
    double p0, p1;
  } cases[] = {
      {"linear", 1, 1.2, 0.05}, {"exponential", 2, 0.05, 0}, {"squared exponential", 3, 0.05, 0},
      {"type 7", 7, 0.05, 0},   {"height", 4, 0.05, 0.8},
  };
  frontLight(0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forward().setFog(Fog{ColorF(0, 0, 0, 1), {c.p0, c.p1, 0, 0}, FogType(c.type)});
    forward().addMesh(box(), 0, 36, {}, Mat4x4(), ColorF(1, 1, 1, 1));
    forward().addLine({-1, 0.2, -0.6}, {1, 0.2, -0.6}, Color(255, 255, 255, 255),
                      Color(255, 255, 255, 255));
    frame();
    const Vec3 eye = Camera().eyePosition;
    const float dy = float(-eye.y);
    const float d = std::sqrt(float(eye.y * eye.y) + float((eye.z + 0.5) * (eye.z + 0.5)));
    const float f = shading::FogFactor(c.type, float(c.p0), float(c.p1), d, float(eye.y), dy);
    EXPECT_NEAR(at(pixel(0, 0, -0.5f)).r, Encode(0.5f * f), 3);
    const Point line = pixel(0, 0.2f, -0.6f);
    uint8_t brightest = 0;
    for (int y = line.y - 2; y <= line.y + 2; ++y)
      brightest = std::max(brightest, at({line.x, y}).g);
    EXPECT_EQ(brightest, 255);
  }
}

// A wall seen from its own height: the row at eye height has no height difference, where the
// height fog takes its limit instead of dividing by zero. Both renderers.
TEST_F(ForwardGl, HeightFogAtEyeHeightIsTheLimitNotADivisionByZero) {
  ASSERT_TRUE(engine_->graphics().resizeBuffers({640, 481}));  // a pixel row centred on the eye
  const Camera camera{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 45, 0.1};
  const Fog fog{ColorF(0, 0, 0, 1), {0.05, 1, 0, 0}, FogType::Height};
  frontLight(0.5);
  const Mat4x4 wall = Mat4x4::Scaling(40, 40, 1) * Mat4x4::Translation(0, 0, 10.5);
  for (bool useForward : {true, false}) {
    SCOPED_TRACE(useForward ? "forward" : "deferred");
    if (useForward) {
      forward().setCamera(camera);
      forward().setFog(fog);
      forward().addMesh(box(), 0, 36, {}, wall, ColorF(1, 1, 1, 1));
    } else {
      deferred().setCamera(camera);
      deferred().setFog(fog);
      deferred().addMesh(box(), 0, 36, {}, wall, ColorF(1, 1, 1, 1));
    }
    frame();
    // The forward face gives 0.5 (the light as given), the deferred one 1 (normalized).
    const float lit = useForward ? 0.5f : 1.0f;
    const float tanHalf = std::tan(22.5f * 3.14159265f / 180);
    for (int row = 230; row <= 250; ++row) {
      SCOPED_TRACE(row);
      const float y = (1 - 2 * (row + 0.5f) / 481) * tanHalf * 10;
      const float d = std::sqrt(100 + y * y);
      const float f = shading::FogFactor(4, 0.05f, 1, d, 0, y);
      EXPECT_NEAR(at({320, row}).r, Encode(lit * f), 3);
    }
  }
}

TEST_F(ForwardGl, BillboardsFaceTheCamera) {
  const Camera camera{{8, 6, -8}, {0, 0, 0}, {0, 1, 0}, 45, 0.1};
  forward().setCamera(camera);
  Array<Billboard> records(1);
  records[0].color = {1, 0, 0, 1};
  records[0].width = records[0].height = 2;
  forward().addBillboards(engine_->primitives().getMesh(6), records, 0, 1, {});
  frame();
  const Point centre = pixel(0, 0, 0, camera);
  ASSERT_GT(at(centre).r, 200);
  // A square facing the camera projects to a square: its extents along the centre row and
  // column agree; a plane turned 45° away would be about 0.7 as wide as high.
  auto red = [&](Point p) { return at(p).r > 200 && at(p).b < 60; };
  int left = centre.x, right = centre.x, up = centre.y, down = centre.y;
  while (left > 0 && red({left - 1, centre.y})) --left;
  while (right < size().x - 1 && red({right + 1, centre.y})) ++right;
  while (up > 0 && red({centre.x, up - 1})) --up;
  while (down < size().y - 1 && red({centre.x, down + 1})) ++down;
  EXPECT_GT(right - left, 40);
  EXPECT_NEAR(right - left, down - up, 3);
}

// Frames of more lines than the rings hold: every batch lands where its draw reads it, also
// after the rings wrapped in a later frame.
TEST_F(ForwardGl, LineRingsWrapAcrossFrames) {
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    for (int i = 0; i < 9000; ++i) {
      const double x = -6 + i * 1e-3;
      forward().addLine({x, -3, 0}, {x, -2.5, 0}, Color(0, 0, 255, 255), Color(0, 0, 255, 255));
    }
    forward().addLine({-2, 1, 0}, {2, 1, 0}, Color(255, 255, 255, 255), Color(255, 255, 255, 255));
    frame();
    const Point line = pixel(0, 1, 0);
    uint8_t brightest = 0;
    for (int y = line.y - 2; y <= line.y + 2; ++y)
      brightest = std::max(brightest, at({line.x, y}).r);
    EXPECT_EQ(brightest, 255);
    EXPECT_GT(at(pixel(-3, -2.75f, 0)).b, 200);
  }
}

TEST_F(ForwardGl, TexelsBelowHalfAlphaAreDiscardedByTheDeferredPass) {
  Image picture(8, 8, Color(255, 255, 255, 255));
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 4; ++x) picture(x, y) = Color(255, 255, 255, 102);  // alpha 0.4
  }
  Texture texture(picture);
  deferred().addMesh(box(), 0, 6, texture, Mat4x4::Scaling(4, 4, 4), ColorF(1, 1, 1, 1));
  const Color background = frame();
  const Color cut = at(pixel(-1, 0, -2));
  const Color kept = at(pixel(1, 0, -2));
  EXPECT_NEAR(cut.r, background.r, 2);
  EXPECT_NEAR(cut.b, background.b, 2);
  EXPECT_GT(kept.r, 200);
  EXPECT_GT(kept.g, 200);
}

// The resolve's edge anti-aliasing on a rolled camera's box edges: edge pixels get values in
// between, flat areas keep theirs, and mode −1 is mode 2.
TEST_F(ForwardGl, EdgeAntiAliasingSoftensEdgesOnly) {
  const Camera rolled{{0, 0, -6}, {0, 0, 0}, {0.4, 1, 0}, 45, 0.1};
  auto draw = [&](int32_t mode) {
    deferred().setAntiAliasing(mode);
    deferred().setCamera(rolled);
    deferred().addMesh(box(), 0, 36, {}, Mat4x4(), ColorF(1, 1, 1, 1));
    frame();
    return image();
  };
  const Image sharp = draw(0);
  const Image soft = draw(1);
  const Image longest = draw(2);
  const Image minusOne = draw(-1);
  int softened = 0;
  for (uint32_t y = 0; y < sharp.height(); ++y) {
    for (uint32_t x = 0; x < sharp.width(); ++x) {
      if (std::abs(int(sharp(x, y).r) - int(soft(x, y).r)) > 8) ++softened;
    }
  }
  EXPECT_GT(softened, 40);
  EXPECT_LT(softened, 4000);
  for (Point flat : {Point{5, 5}, pixel(0, 0, -0.5f, rolled)}) {
    EXPECT_NEAR(soft(flat.x, flat.y).r, sharp(flat.x, flat.y).r, 1);
    EXPECT_NEAR(longest(flat.x, flat.y).r, sharp(flat.x, flat.y).r, 1);
  }
  bool same = true;
  for (uint32_t y = 0; y < longest.height() && same; ++y) {
    for (uint32_t x = 0; x < longest.width() && same; ++x) {
      same = longest(x, y).r == minusOne(x, y).r && longest(x, y).b == minusOne(x, y).b;
    }
  }
  EXPECT_TRUE(same);
}

}  // namespace
}  // namespace qil
