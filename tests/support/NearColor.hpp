// Colour comparisons for pictures read back from a target or a screenshot.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "text/ValueTypes.hpp"

namespace qil::test {

// Whether `actual` is within `tolerance` of `expected` in red, green and blue (NearRGB) and
// also in alpha (NearRGBA); the failure names both colours.
inline ::testing::AssertionResult NearColor(const Color& actual, const Color& expected,
                                            int tolerance, bool alpha) {
  auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
  if (!off(actual.r, expected.r) && !off(actual.g, expected.g) && !off(actual.b, expected.b) &&
      !(alpha && off(actual.a, expected.a))) {
    return ::testing::AssertionSuccess();
  }
  auto print = [alpha](const Color& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           (alpha ? ", " + std::to_string(c.a) : std::string()) + ")";
  };
  return ::testing::AssertionFailure() << print(actual) << " instead of " << print(expected);
}
inline ::testing::AssertionResult NearRGB(const Color& actual, const Color& expected,
                                          int tolerance = 2) {
  return NearColor(actual, expected, tolerance, false);
}
inline ::testing::AssertionResult NearRGBA(const Color& actual, const Color& expected,
                                           int tolerance = 2) {
  return NearColor(actual, expected, tolerance, true);
}

}  // namespace qil::test
