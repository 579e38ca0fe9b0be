// Camera matrices, colour gamma and the lighting and fog formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics3d/RenderMath.hpp"

namespace qil {
namespace {

// Checks the render mathematics against values that can be worked out by hand, with tolerances
// where floats are computed and exact comparison for defaults. Points are row vectors: a
// translation sits in the last row of a matrix, and in a product the left factor acts first. This
// helper applies a matrix and divides by w, so its first three results are screen position and
// depth, and the fourth is w itself.
std::array<float, 4> Project(const Mat4x4& m, float x, float y, float z) {
  auto v = m.transform({x, y, z, 1});
  return {v[0] / v[3], v[1] / v[3], v[2] / v[3], v[3]};
}

TEST(Camera, DefaultsAndViewAxes) {
  Camera camera;
  EXPECT_EQ(camera.eyePosition, (Vec3{0, 4, -16}));
  EXPECT_EQ(camera.focusPosition, (Vec3{0, 1, 0}));
  EXPECT_EQ(camera.fovDegrees, 45);
  EXPECT_EQ(camera.nearClip, 0.1);
  Mat4x4 inv = camera.inverseView();
  // The focus minus the eye is (0, -3, 16), of length sqrt(265), about 16.28.
  const float len = std::sqrt(3.0f * 3.0f + 16.0f * 16.0f);
  // The rows are the camera's right, up and forward axes in world space, then the eye position. Up
  // and forward are perpendicular: 16 * -3 + 3 * 16 = 0.
  const float expected[4][3] = {
      {1, 0, 0}, {0, 16 / len, 3 / len}, {0, -3 / len, 16 / len}, {0, 4, -16}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(inv.m[r][c], expected[r][c], 1e-5f) << r << c;
  }
  // The focus lies straight ahead on the view's +z axis.
  auto focus = camera.view().transform({0, 1, 0, 1});
  EXPECT_NEAR(focus[0], 0, 1e-5f);
  EXPECT_NEAR(focus[1], 0, 1e-5f);
  EXPECT_NEAR(focus[2], len, 1e-4f);
}

TEST(Camera, ProjectionRowsAndReversedDepth) {
  Camera camera;
  // An eye at the origin looking along +z makes view and world coordinates agree, so the points
  // below can be given as distances from the eye.
  camera.eyePosition = {0, 0, 0};
  camera.focusPosition = {0, 0, 1};
  camera.fovDegrees = 90;
  Mat4x4 p = camera.projection(2.0);
  // The cotangent of half of 90 degrees is 1; the horizontal scale is that divided by the aspect,
  // 0.5.
  EXPECT_NEAR(p.m[1][1], 1.0f, 1e-6f);
  EXPECT_NEAR(p.m[0][0], 0.5f, 1e-6f);
  // This entry copies the view depth into w, which makes the later division a perspective one.
  EXPECT_EQ(p.m[2][3], 1.0f);
  EXPECT_EQ(p.m[3][3], 0.0f);
  // With this tiny factor, depth is practically 0.1 / z: 1 at the near distance 0.1, and 0.0001 at
  // 1000.
  EXPECT_FLOAT_EQ(p.m[2][2], 0.1f / 1e24f);
  EXPECT_FLOAT_EQ(p.m[3][2], 0.1f);
  Mat4x4 vp = camera.viewProjection(2.0);
  EXPECT_NEAR(Project(vp, 0, 0, 0.1f)[2], 1.0f, 1e-6f);
  EXPECT_NEAR(Project(vp, 0, 0, 1000)[2], 0.0001f, 1e-9f);
  // No far plane: depth stays positive however far.
  EXPECT_GT(Project(vp, 0, 0, 1e9f)[2], 0.0f);
  // Left-handed: +x to the right, +y up on the screen.
  EXPECT_GT(Project(vp, 1, 0, 5)[0], 0);
  EXPECT_GT(Project(vp, 0, 1, 5)[1], 0);
}

TEST(Camera, InverseAndUnprojection) {
  Camera camera;
  const double aspect = 4.0 / 3.0;
  Mat4x4 product = camera.viewProjection(aspect) * camera.inverseViewProjection(aspect);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1 : 0, 1e-3f);
  }
  // The window centre at depth 1 is the near plane's centre: 0.1 from the eye towards focus.
  CameraConstants constants = MakeCameraConstants(camera, aspect);
  // constants[1] takes window coordinates back to the world. The result is homogeneous, so it is
  // divided by its w before it is compared.
  auto p = constants[1].transform({0, 0, 1, 1});
  const float len = std::sqrt(9.0f + 256.0f);
  EXPECT_NEAR(p[0] / p[3], 0, 1e-4f);
  EXPECT_NEAR(p[1] / p[3], 4 - 0.1f * 3 / len, 1e-4f);
  EXPECT_NEAR(p[2] / p[3], -16 + 0.1f * 16 / len, 1e-4f);
}

TEST(Camera, MatrixHelpers) {
  // Translating first gives (2, 3, 4), and scaling then gives (4, 6, 8); the other order would
  // give (3, 4, 5).
  Mat4x4 t = Mat4x4::Translation(1, 2, 3) * Mat4x4::Scaling(2, 2, 2);
  auto p = t.transform({1, 1, 1, 1});
  EXPECT_EQ(p, (std::array<float, 4>{4, 6, 8, 1}));
  // Clockwise seen from above: +Z turns to +X.
  auto q = Mat4x4::RotationY(M_PI / 2).transform({0, 0, 1, 1});
  EXPECT_NEAR(q[0], 1, 1e-6f);
  EXPECT_NEAR(q[2], 0, 1e-6f);
}

TEST(ColorGamma, LinearAndBack) {
  ColorF c(0.5, 0.25, 1.0, 0.3);
  ColorF linear = c.gamma(kToLinear);
  // Converting to linear raises each colour channel to 2.2, so 0.5 becomes about 0.218; alpha is
  // left alone. gamma(2.2) applies the inverse power.
  EXPECT_NEAR(linear.r, std::pow(0.5, 2.2), 1e-12);
  EXPECT_NEAR(linear.g, std::pow(0.25, 2.2), 1e-12);
  EXPECT_EQ(linear.a, 0.3);
  ColorF back = linear.gamma(2.2);
  EXPECT_NEAR(back.r, 0.5, 1e-12);
  EXPECT_NEAR(back.g, 0.25, 1e-12);
  EXPECT_NEAR(back.b, 1.0, 1e-12);
  // Gamma 0 has no inverse power; the expected result is black with the alpha kept.
  EXPECT_EQ(ColorF(0.7, 0.8, 0.9, 0.4).gamma(0), ColorF(0, 0, 0, 0.4));
}

TEST(Lights, DefaultsAndTerms) {
  Light light;
  EXPECT_EQ(light.type, LightType::Directional);
  // The default direction is not of unit length (its squares add up to 1.07), and the table below
  // shows that a directional term scales with that length.
  EXPECT_EQ(light.direction, (Vec3{0.1, 0.5, -0.9}));
  EXPECT_EQ(light.diffuseColor, ColorF(1, 1, 1, 1));
  EXPECT_EQ(Light::None().type, LightType::None);
  // The vector given to DirectionalTerm points from the surface towards the light, as (0, 1, 0)
  // gives 1 on this normal. The last argument of PointTerm holds the constant, linear and
  // quadratic attenuation: at distance 2 the quadratic case is 1 / 4. At 45 degrees the cosine and
  // 1 / distance are both 1 / sqrt(2), which gives 0.5. All-zero attenuation and a light on the
  // surface point must give 0, not infinity or NaN.
  const Float3 up{0, 1, 0};
  struct Case {
    const char* name;
    float term;
    float expected;
  } cases[] = {
      {"directional along the normal", shading::DirectionalTerm(up, {0, 1, 0}), 1},
      {"directional unnormalized keeps its length", shading::DirectionalTerm(up, {0, 0.5f, 0}),
       0.5f},
      {"directional from behind", shading::DirectionalTerm(up, {0, -1, 0}), 0},
      {"directional zero", shading::DirectionalTerm(up, {0, 0, 0}), 0},
      {"point overhead, constant 1", shading::PointTerm(up, {0, 0, 0}, {0, 2, 0}, {1, 0, 0}), 1},
      {"point quadratic", shading::PointTerm(up, {0, 0, 0}, {0, 2, 0}, {0, 0, 1}), 0.25f},
      {"point linear at 45 degrees", shading::PointTerm(up, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}), 0.5f},
      {"point without attenuation", shading::PointTerm(up, {0, 0, 0}, {0, 2, 0}, {0, 0, 0}), 0},
      {"point on the surface point", shading::PointTerm(up, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}), 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.term, c.expected, 1e-6f) << c.name;
}

TEST(Fog, FactorTable) {
  // A factor of 1 leaves the scene colour unfogged and 0 hides it. Linear is p0 - p1 * d held to 0
  // to 1: 1 - 0.1 * 4 = 0.6. Exponential is exp(-p0 * d), and the squared form squares the
  // product: 0.1 * 20 = 2 gives exp(-4). For height fog, (1 - exp(-0.2 * dy)) / dy tends to 0.2 as
  // dy nears 0, so the last two rows expect 0.9.
  struct Case {
    const char* name;
    int32_t type;
    float p0, p1, d, eyeY, dy, expected;
  } cases[] = {
      {"none", 0, 5, 5, 10, 0, 0, 1},
      {"linear", 1, 1, 0.1f, 4, 0, 0, 0.6f},
      {"linear without slope is saturate(p0)", 1, 1.5f, 0, 100, 0, 0, 1},
      {"linear far saturates to 0", 1, 1, 0.1f, 40, 0, 0, 0},
      {"exponential", 2, 0.1f, 0, 10, 0, 0, std::exp(-1.0f)},
      {"exponential without density is no fog", 2, 0, 0, 1000, 0, 0, 1},
      {"squared exponential", 3, 0.1f, 0, 10, 0, 0, std::exp(-1.0f)},
      {"type 7 is squared exponential", 7, 0.1f, 0, 20, 0, 0, std::exp(-4.0f)},
      {"height", 4, 0.1f, 0.5f, 2, 0, 1, 1 - 0.5f * (1 - std::exp(-0.2f))},
      {"height at eye height takes the limit", 4, 0.1f, 0.5f, 2, 0, 0, 1 - 0.5f * 0.2f},
      {"height just off eye height", 4, 0.1f, 0.5f, 2, 0, 1e-6f, 1 - 0.5f * 0.2f},
  };
  for (const Case& c : cases) {
    float f = shading::FogFactor(c.type, c.p0, c.p1, c.d, c.eyeY, c.dy);
    // A separate check, so that a division of zero by zero is reported as such and not only as a
    // wrong value.
    EXPECT_FALSE(std::isnan(f)) << c.name;
    EXPECT_NEAR(f, c.expected, 1e-5f) << c.name;
  }
}

TEST(Fog, Defaults) {
  Fog fog;
  EXPECT_EQ(fog.type, FogType::None);
  EXPECT_EQ(fog.color, ColorF(0, 0, 0, 1));
  EXPECT_EQ(fog.params, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(kDefaultAmbient, ColorF(0.1, 0.1, 0.1, 1));
}

}  // namespace
}  // namespace qil
