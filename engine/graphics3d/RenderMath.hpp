// The 3D value records shared by both renderers (camera, lights, fog), the camera matrices
// and the diffuse lighting and fog formulas their shaders implement, as CPU reference code.
// 3D space is left-handed with reversed depth; matrices are row-major, points are row
// vectors multiplied on the left. Plain values and pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/Renderer2DTypes.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// Single-precision vectors, as vertices and the GPU hold them (Float2 and Float4 are the 2D
// drawing's).
struct Float3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Float3&, const Float3&) = default;
};

// Sixteen floats, row after row; p × M maps a point, the translation sits in row 3.
// Uploaded to the GPU in this memory order without transposing.
struct Mat4x4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static Mat4x4 Identity() { return Mat4x4(); }
  static Mat4x4 Translation(double x, double y, double z);
  static Mat4x4 Scaling(double x, double y, double z);
  // Rotation about +Y by `radians`, clockwise seen from above (left-handed).
  static Mat4x4 RotationY(double radians);
  // The row-vector product a × b.
  friend Mat4x4 operator*(const Mat4x4& a, const Mat4x4& b);
  // Cofactors over the determinant; a singular matrix is not detected.
  Mat4x4 inverse() const;
  // (x, y, z, w) × M.
  std::array<float, 4> transform(const std::array<float, 4>& v) const;
};
static_assert(sizeof(Mat4x4) == 64);

struct Camera {
  Vec3 eyePosition{0, 4, -16};
  Vec3 focusPosition{0, 1, 0};
  Vec3 upDirection{0, 1, 0};
  double fovDegrees = 45;
  double nearClip = 0.1;

  // Look-to, left-handed: rows 0..2 hold the right, up and forward axes as columns.
  Mat4x4 view() const;
  // Reversed depth without a far plane: a point at view depth z ends at depth ≈ nearClip / z.
  Mat4x4 projection(double aspect) const;
  Mat4x4 viewProjection(double aspect) const;
  // Camera to world: rows right, up, forward, eye.
  Mat4x4 inverseView() const;
  Mat4x4 inverseViewProjection(double aspect) const;
};

// [0] view × projection, [1] its inverse; both identity until a camera or aspect is applied.
using CameraConstants = std::array<Mat4x4, 2>;
CameraConstants MakeCameraConstants(const Camera& camera, double aspect);

enum class LightType : int32_t { None = 0, Directional = 1, Point = 2 };

struct Light {
  ColorF diffuseColor{1, 1, 1, 1};  // gamma-encoded as given
  Vec3 attenuation{0, 0, 0};        // constant, linear, quadratic (point lights)
  Vec3 direction{0.1, 0.5, -0.9};   // towards the light (directional lights)
  Vec3 position{0, 0, 0};           // point lights
  LightType type = LightType::Directional;

  // Every field zero, type none: the state of every light slot but the first.
  static Light None() { return Light{ColorF(0, 0, 0, 0), {}, {}, {}, LightType::None}; }
};

enum class FogType : int32_t {
  None = 0,
  Linear = 1,
  Exponential = 2,
  SquaredExponential = 3,
  Height = 4
};

struct Fog {
  ColorF color{0, 0, 0, 1};
  std::array<double, 4> params{0, 0, 0, 0};  // only p0 and p1 are used
  FogType type = FogType::None;
};

// The default ambient light of both renderers (gamma-encoded).
inline constexpr ColorF kDefaultAmbient{0.1, 0.1, 0.1, 1.0};
// The exponent that turns a gamma-encoded colour into linear light through ColorF::gamma.
inline constexpr double kToLinear = 0.45454545454545453;

// The colour's rgb in linear light with the alpha given.
inline Float4 LinearColor(const ColorF& color, float alpha) {
  const ColorF c = color.gamma(kToLinear);
  return {float(c.r), float(c.g), float(c.b), alpha};
}

// Reference of the shaders' diffuse lighting and fog, single precision like the GPU.
namespace shading {

Float3 Normalize(Float3 v);
float Dot(Float3 a, Float3 b);

// saturate(N · L); L as the shader receives it.
float DirectionalTerm(Float3 normal, Float3 toLight);
// saturate(N · V/d) / (k0 + k1 d + k2 d²) with V = lightPos − point; 0 when all three
// coefficients are 0 (no finite attenuation) and when the point sits on the light.
float PointTerm(Float3 normal, Float3 point, Float3 lightPos, Float3 attenuation);
// The fog factor F (1 = no fog) at eye distance `d`; dy = point.y − eye.y. Types outside
// 0..4 count as squared exponential. Height fog at dy ≈ 0 takes the limit d·p0 of
// (1 − e^(−dy·d·p0)) / dy instead of dividing by zero.
float FogFactor(int32_t type, float p0, float p1, float d, float eyeY, float dy);

}  // namespace shading

}  // namespace qil
