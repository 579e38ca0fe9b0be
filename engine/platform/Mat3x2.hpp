// A 2D affine transform of six floats: (x, y) maps to (x*m11 + y*m21 + m31, x*m12 + y*m22 + m32).
// The mouse transform of the input component and the 2D renderer's transform. A plain value.
#pragma once

namespace qil {

struct Mat3x2 {
  float m11 = 1, m12 = 0;
  float m21 = 0, m22 = 1;
  float m31 = 0, m32 = 0;

  static constexpr Mat3x2 Identity() { return Mat3x2{}; }
  static constexpr Mat3x2 Scale(float s) { return Mat3x2{s, 0, 0, s, 0, 0}; }
  static constexpr Mat3x2 Translation(float x, float y) { return Mat3x2{1, 0, 0, 1, x, y}; }
  friend bool operator==(const Mat3x2&, const Mat3x2&) = default;
};

}  // namespace qil
