// The deferred renderer on the headless GL back end (Mesa llvmpipe): frames read back and
// compared with the lighting formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "graphics/D3D11SwapChain.hpp"
#include "graphics3d/Graphics3DTestSupport.hpp"

namespace qil {
namespace {

// The shared fixture at its default size: every case here draws at 640 × 480.
using DeferredGl = test::Renderer3DGLFixture;

TEST_F(DeferredGl, LitBoxFacesHaveTheirLambertBrightness) {
  deferred().addMesh(box(), 0, 36, {}, Mat4x4(), ColorF(1, 1, 1, 1));
  const Color background = frame();
  EXPECT_NEAR(background.r, 51, 2);
  EXPECT_NEAR(background.b, 153, 2);
  const float length = std::sqrt(0.1f * 0.1f + 0.25f + 0.81f);
  const Color front = at(pixel(0, 0, -0.5f));  // the −Z face, towards the camera
  const Color top = at(pixel(0, 0.5f, 0));     // the +Y face
  for (uint8_t channel : {front.r, front.g, front.b})
    EXPECT_NEAR(channel, Expected(0.9f / length), 3);
  for (uint8_t channel : {top.r, top.g, top.b}) EXPECT_NEAR(channel, Expected(0.5f / length), 3);
  EXPECT_NEAR(front.r, 241, 3);
  EXPECT_NEAR(top.r, 185, 3);
}

TEST_F(DeferredGl, PlacementDepthAndWinding) {
  // Upper left of the screen: neither mirrored nor flipped.
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(-3, 4, 0), ColorF(1, 0, 0, 1));
  // Two overlapping boxes: the nearer (green) wins under reversed depth.
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(3, 0, 2), ColorF(0, 0, 1, 1));
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(3, 0, 0), ColorF(0, 1, 0, 1));
  const Color background = frame();
  const Point red = pixel(-3, 4, -0.5f);
  EXPECT_LT(red.x, 320);
  EXPECT_LT(red.y, 240);
  EXPECT_GT(at(red).r, 200);
  EXPECT_LT(at(red).g, 10);
  const Color nearer = at(pixel(3, 0, -0.5f));
  EXPECT_GT(nearer.g, 200);
  EXPECT_LT(nearer.b, 10);
  // Seen from inside, a box shows nothing: its faces are culled from behind.
  deferred().setCamera(Camera{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 45, 0.1});
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Scaling(4, 4, 4), ColorF(1, 1, 1, 1));
  frame();
  const Color inside = at({320, 240});
  EXPECT_NEAR(inside.r, background.r, 2);
  EXPECT_NEAR(inside.b, background.b, 2);
}

// The 3D targets are cleared again only after something was drawn into them: frames without
// 3D in between, and a new clear colour, still give a later 3D frame a clean background.
TEST_F(DeferredGl, ThreeDFramesAfterFramesWithoutThreeDShowNoEarlierPicture) {
  const Point left = pixel(-3, 4, -0.5f);
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(-3, 4, 0), ColorF(1, 0, 0, 1));
  frame();
  ASSERT_GT(at(left).r, 200);
  const Color first = frame();
  // A later 3D frame elsewhere shows the background where the first box was.
  const Point right = pixel(3, 0, -0.5f);
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(3, 0, 0), ColorF(0, 1, 0, 1));
  frame();
  EXPECT_GT(at(right).g, 200);
  EXPECT_NEAR(at(left).r, first.r, 2);
  EXPECT_NEAR(at(left).b, first.b, 2);
  // A new clear colour after frames without 3D reaches the next 3D frame's background.
  frame();
  frame();
  engine_->graphics().getRenderTargets()->setClearColor(ColorF(0.6, 0.4, 0.2, 1));
  deferred().addMesh(box(), 0, 36, {}, Mat4x4::Translation(-3, 4, 0), ColorF(1, 0, 0, 1));
  const Color background = frame();
  EXPECT_NEAR(background.r, 153, 2);
  EXPECT_NEAR(background.b, 51, 2);
  EXPECT_GT(at(left).r, 200);
  EXPECT_NEAR(at(right).r, 153, 2);
  EXPECT_NEAR(at(right).g, 102, 2);
  EXPECT_NEAR(at(right).b, 51, 2);
}

}  // namespace
}  // namespace qil
