// Camera matrices, 4×4 products and inverses, and the shading reference.
#include "graphics3d/RenderMath.hpp"

#include <algorithm>
#include <cmath>

namespace qil {

namespace {

// Components are narrowed before any subtraction, so everything Camera::view derives from them is
// worked out in single precision.
Float3 ToFloat(const Vec3& v) {
  return {float(v.x), float(v.y), float(v.z)};
}
Float3 Sub(Float3 a, Float3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// The operand order fixes the handedness: Cross of +Y (0, 1, 0) and +Z (0, 0, 1) gives +X (1, 0,
// 0), which is how Camera::view gets its right axis from up and forward.
Float3 Cross(Float3 a, Float3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

namespace shading {

// A vector of length exactly 0 comes back as zero instead of being divided into NaNs.
Float3 Normalize(Float3 v) {
  float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0) return {};
  return {v.x / length, v.y / length, v.z / length};
}

float Dot(Float3 a, Float3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// `toLight` is not normalised here, so its length scales the result until the clamp: normal (0, 0,
// -1) with (0.1, 0.5, -0.9) gives 0.9. Surfaces facing away from the light give 0.
float DirectionalTerm(Float3 normal, Float3 toLight) {
  return std::clamp(Dot(normal, toLight), 0.0f, 1.0f);
}

// Only the cosine is clamped, not the quotient, so a divisor below 1 brightens past 1. A light 2
// units straight along the normal with attenuation (1, 0, 0.25) has divisor 1 + 0 + 0.25 · 4 = 2
// and yields 0.5; with (0.5, 0, 0) it yields 2.
float PointTerm(Float3 normal, Float3 point, Float3 lightPos, Float3 attenuation) {
  Float3 v = Sub(lightPos, point);
  float d = std::sqrt(Dot(v, v));
  float divisor = attenuation.x + attenuation.y * d + attenuation.z * d * d;
  if (d == 0 || divisor == 0) return 0;
  Float3 l{v.x / d, v.y / d, v.z / d};
  return std::clamp(Dot(normal, l), 0.0f, 1.0f) / divisor;
}

float FogFactor(int32_t type, float p0, float p1, float d, float eyeY, float dy) {
  switch (type) {
    case 0:
      return 1;
    case 1:
      // For fog from distance 50 to 150, p0 = 150 / 100 = 1.5 and p1 = 1 / 100 = 0.01: d = 50
      // gives 1, d = 100 gives 0.5, and from 150 on the clamp holds 0.
      return std::clamp(p0 - p1 * d, 0.0f, 1.0f);
    case 2:
      return std::exp(-p0 * d);
    case 4: {
      // (1 − e^(−dy·d·p0)) / dy tends to d·p0 as dy goes to 0.
      float ratio = std::fabs(dy) < 1e-4f ? d * p0 : (1 - std::exp(-dy * d * p0)) / dy;
      // The clamp limits the amount of fog before it is subtracted from 1. With eyeY = 0, dy = 0,
      // d = 10, p0 = 0.1 and p1 = 0.25 the ratio is 1, the amount 0.25 and the factor 0.75.
      return 1 - std::clamp(p1 * std::exp(-eyeY * p0) * ratio, 0.0f, 1.0f);
    }
    default: {
      float e = p0 * d;
      return std::exp(-e * e);
    }
  }
}

}  // namespace shading

Mat4x4 Mat4x4::Translation(double x, double y, double z) {
  // A default Mat4x4 is the identity, so only the elements that differ are written; Scaling and
  // RotationY build on the same start.
  Mat4x4 r;
  r.m[3][0] = float(x);
  r.m[3][1] = float(y);
  r.m[3][2] = float(z);
  return r;
}

Mat4x4 Mat4x4::Scaling(double x, double y, double z) {
  Mat4x4 r;
  r.m[0][0] = float(x);
  r.m[1][1] = float(y);
  r.m[2][2] = float(z);
  return r;
}

// Row 2 is the image of +Z: at a quarter turn it is (1, 0, 0), so forward swings to +X.
Mat4x4 Mat4x4::RotationY(double radians) {
  float s = std::sin(float(radians));
  float c = std::cos(float(radians));
  Mat4x4 r;
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

// With row vectors the left factor acts first. Scaling by 2 times a translation by 1 along x takes
// x = 3 to 7, while the opposite order takes it to 8.
Mat4x4 operator*(const Mat4x4& a, const Mat4x4& b) {
  Mat4x4 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
    }
  }
  return r;
}

// There is no division by w: after a projection the caller divides by r[3]. An input w of 0 leaves
// the translation out, which suits directions.
std::array<float, 4> Mat4x4::transform(const std::array<float, 4>& v) const {
  std::array<float, 4> r{};
  for (int j = 0; j < 4; ++j) {
    r[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
  }
  return r;
}

// `a` views the matrix as one flat run, a[4 * row + column], and `inv` collects the cofactors
// already transposed, so scaling them by 1 / det finishes the inverse.
Mat4x4 Mat4x4::inverse() const {
  const float* a = &m[0][0];
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Row 0 times the first column of `inv` is the determinant, so those four entries must be filled
  // in before this point. The caller has to pass a matrix whose determinant is not 0.
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  float scale = 1.0f / det;
  Mat4x4 r;
  for (int i = 0; i < 16; ++i) (&r.m[0][0])[i] = inv[i] * scale;
  return r;
}

// The up direction must not be parallel to the line of sight, or the right axis has no direction.
// The default camera looks along (0, -3, 16) / √265, which gives right (1, 0, 0) and up about (0,
// 0.98, 0.18).
Mat4x4 Camera::view() const {
  Float3 eye = ToFloat(eyePosition);
  Float3 f = shading::Normalize(Sub(ToFloat(focusPosition), eye));
  Float3 r = shading::Normalize(Cross(ToFloat(upDirection), f));
  // No normalising is needed: f and r are unit length and perpendicular, so their cross product is
  // too.
  Float3 u = Cross(f, r);
  Mat4x4 v;
  v.m[0][0] = r.x, v.m[0][1] = u.x, v.m[0][2] = f.x, v.m[0][3] = 0;
  v.m[1][0] = r.y, v.m[1][1] = u.y, v.m[1][2] = f.y, v.m[1][3] = 0;
  v.m[2][0] = r.z, v.m[2][1] = u.z, v.m[2][2] = f.z, v.m[2][3] = 0;
  // The negated dot products move the eye to the origin: eye × view gives (0, 0, 0, 1), up to
  // rounding.
  v.m[3][0] = -shading::Dot(r, eye);
  v.m[3][1] = -shading::Dot(u, eye);
  v.m[3][2] = -shading::Dot(f, eye);
  v.m[3][3] = 1;
  return v;
}

Mat4x4 Camera::projection(double aspect) const {
  const float theta = float(fovDegrees * 0.017453292519943295);
  const float n = float(nearClip);
  const float farAsNear = 1e24f;
  // This is the cotangent of half the vertical angle, about 2.414 for 45 degrees. Dividing it by
  // the aspect, width over height, keeps shapes undistorted.
  const float h = std::cos(theta * 0.5f) / std::sin(theta * 0.5f);
  const float w = h / float(aspect);
  // The left-handed perspective with near distance 1e24 and far distance n, its row-2 z
  // element negated: the same roundings as that construction.
  const float range = n / (n - farAsNear);
  Mat4x4 p;
  p.m[0][0] = w;
  p.m[1][1] = h;
  // With n = 0.1, range is about -1e-25, so this element is about 1e-25 and m[3][2] about 0.1.
  // Depth after the division by w is then about 0.1 / z: 1 at the near plane, 0.01 at z = 10.
  p.m[2][2] = -range;
  p.m[2][3] = 1;
  p.m[3][2] = -range * farAsNear;
  // The identity start left a 1 here; clearing it makes w exactly the view depth.
  p.m[3][3] = 0;
  return p;
}

Mat4x4 Camera::viewProjection(double aspect) const {
  return view() * projection(aspect);
}

Mat4x4 Camera::inverseView() const {
  return view().inverse();
}

// Takes a clip-space position back to the world, once the result is divided by its w.
Mat4x4 Camera::inverseViewProjection(double aspect) const {
  return viewProjection(aspect).inverse();
}

CameraConstants MakeCameraConstants(const Camera& camera, double aspect) {
  return {camera.viewProjection(aspect), camera.inverseViewProjection(aspect)};
}

}  // namespace qil
