// The 2D renderer on the headless GL back end with the real graphics components and the
// built-in shaders: a scene of shapes is recorded, flushed into the 2D target and read back;
// interior pixels must have the shapes' colours.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <tuple>
#include <utility>

#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/RenderStatePresets.hpp"
#include "graphics/Renderer2DGLFixture.hpp"
#include "graphics/Shapes.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;

class Renderer2DOnGL : public test::Renderer2DGLFixture {
 protected:
  Renderer2DOnGL()
      : Renderer2DGLFixture([](ComponentTable& table) {
          table[SlotIndex(ComponentSlot::FullScreenTriangle)] = [] {
            return MakeComponent<CFullScreenTriangle>();
          };
        }) {}
};

using test::NearRGBA;

TEST_F(Renderer2DOnGL, SceneOfShapesHasItsColoursInside) {
  const Color black(0, 0, 0, 255), red(255, 0, 0, 255), green(0, 255, 0, 255),
      yellow(255, 255, 0, 255), white(255, 255, 255, 255), cyan(0, 255, 255, 255),
      magenta(255, 0, 255, 255);
  Rect{10, 10, 100, 60}.draw(red);
  Rect{60, 40, 100, 60}.draw(Color(0, 0, 255, 128));  // half over the red one
  Circle{300, 100, 30}.draw(green);                   // through the circle texture
  renderer().addCircle({450, 100}, 40, 1, yellow);    // tessellated
  RoundRect{50, 200, 200, 100, 20}.draw(white);
  Line{{300, 300}, {500, 300}}.draw(6, cyan);
  renderer().addTriangle({520, 400}, {620, 400}, {570, 460}, magenta);
  RectF{300, 380, 120, 60}.drawShadow({0, 0}, 10, 0, ColorF(0, 1, 0, 1));
  RoundRect{20, 350, 200, 100, 30}.drawFrame(2, 2, white);
  renderer().flush();
  EXPECT_EQ(renderer().lastDrawCount() > 0, true);
  readBack();

  EXPECT_TRUE(NearRGBA(at(30, 20), red));
  EXPECT_TRUE(NearRGBA(at(80, 50), Color(128, 0, 127, 255)));  // blended, destination alpha kept
  EXPECT_TRUE(NearRGBA(at(130, 80), Color(0, 0, 128, 255)));
  EXPECT_TRUE(NearRGBA(at(5, 5), black));
  EXPECT_TRUE(NearRGBA(at(300, 100), green));
  EXPECT_TRUE(NearRGBA(at(300, 75), green));
  EXPECT_TRUE(NearRGBA(at(273, 73), black, 8));  // inside the quad, outside the disc
  EXPECT_TRUE(NearRGBA(at(450, 100), yellow));
  EXPECT_TRUE(NearRGBA(at(450, 65), yellow));
  EXPECT_TRUE(NearRGBA(at(150, 250), white));
  EXPECT_TRUE(NearRGBA(at(55, 250), white));
  EXPECT_TRUE(NearRGBA(at(51, 201), black, 8));  // the rounded corner leaves the background
  EXPECT_TRUE(NearRGBA(at(400, 300), cyan));
  EXPECT_TRUE(NearRGBA(at(400, 296), black));
  EXPECT_TRUE(NearRGBA(at(570, 420), magenta));
  EXPECT_TRUE(NearRGBA(at(360, 410), green));  // the shadow's middle is solid
  EXPECT_TRUE(NearRGBA(at(120, 350), white));  // on the frame's band
  EXPECT_TRUE(NearRGBA(at(120, 360), black));  // inside the frame
}

TEST_F(Renderer2DOnGL, TransformAndRenderTextureTarget) {
  RenderTexture small(Point{64, 32}, gpu::fmt::R8G8B8A8_Unorm);
  ASSERT_FALSE(small.isEmpty());
  small.clear(ColorF(0, 0, 1, 1));
  renderer().setTransform(Mat3x2{2, 0, 0, 2, 100, 50});
  Rect{0, 0, 10, 10}.draw(Color(255, 0, 0, 255));  // lands on 100..120, 50..70
  renderer().setTransform(Mat3x2::Identity());
  renderer().setRenderTarget(small);
  Rect{32, 0, 32, 16}.draw(Color(0, 255, 0, 255));  // the top-right quarter of the texture
  renderer().flush();
  readBack();
  EXPECT_TRUE(NearRGBA(at(118, 68), Color(255, 0, 0, 255)));
  EXPECT_TRUE(NearRGBA(at(98, 60), Color(0, 0, 0, 255)));
  EXPECT_TRUE(NearRGBA(at(40, 8), Color(0, 0, 0, 255)));  // not drawn into the 2D target
  readBack(small.id());
  EXPECT_TRUE(NearRGBA(at(60, 4), Color(0, 255, 0, 255)));
  EXPECT_TRUE(NearRGBA(at(20, 4), Color(0, 0, 255, 255)));
  EXPECT_TRUE(NearRGBA(at(60, 20), Color(0, 0, 255, 255)));
}

TEST_F(Renderer2DOnGL, StencilWritingStateDrawsNoColour) {
  const uint64_t off = RenderStatePresets::DepthStencil(0);
  renderer().setDepthStencilState((uint64_t(RenderStatePresets::Stencil(3)) << 32) |
                                  (off & 0xFFFFFFFF));
  renderer().setStencilValue(1);
  Rect{0, 0, 50, 50}.draw(Color(255, 0, 0, 255));
  renderer().setDepthStencilState(off);
  Rect{100, 0, 50, 50}.draw(Color(0, 255, 0, 255));
  renderer().flush();
  readBack();
  EXPECT_TRUE(NearRGBA(at(25, 25), Color(0, 0, 0, 255)));
  EXPECT_TRUE(NearRGBA(at(125, 25), Color(0, 255, 0, 255)));
}

TEST_F(Renderer2DOnGL, CopyToBackBufferMakesAlphaOpaque) {
  graphics().getRenderTargets()->setClearColor(ColorF(0.2, 0.4, 0.6, 0.5));
  graphics().getRenderTargets()->clear2D();
  Rect{10, 10, 20, 20}.draw(Color(255, 0, 0, 255));
  renderer().flush();
  engine().get<IQuillonFullScreenTriangle>()->copyToBackBuffer();
  readBack(graphics().getRenderTargets()->backBuffer().id());
  EXPECT_TRUE(NearRGBA(at(15, 15), Color(255, 0, 0, 255)));
  EXPECT_TRUE(NearRGBA(at(100, 100), Color(51, 102, 153, 255)));
}

// Dropping the shapes outside the target or the scissor rectangle changes no pixel: the same
// scene of shapes across the edges, beyond them, turned by a transform and cut by a scissor
// reads back the same with the culling off.
TEST_F(Renderer2DOnGL, DroppingShapesOutsideTheTargetKeepsEveryPixel) {
  const auto scene = [&] {
    const Color red(255, 0, 0, 255), green(0, 255, 0, 200), blue(0, 0, 255, 255);
    for (float x = -130; x < 800; x += 70) {
      renderer().addRect({x, -15, x + 40, 25}, red);            // along and above the top edge
      renderer().addCircle({x, 470}, 18, 1, green);             // across the bottom edge
      renderer().addLine({-40, x}, {6, x + 20}, 7, blue, red);  // across the left edge
    }
    renderer().addCircleFrame({660, 240}, 25, 8, green);   // past the right edge by its width
    renderer().addRectFrame({-70, 300, -5, 340}, 6, red);  // its frame reaches in
    // A turned and moved frame: shapes whose own box is inside land outside and back.
    renderer().setTransform(Mat3x2{0.8f, 0.6f, -0.6f, 0.8f, 200, -150});
    for (float y = 0; y < 700; y += 60) {
      renderer().addEllipse({300, y}, 30, 12, blue);
      const Vec2 points[] = {{150, y}, {260, y + 10}, {140, y + 25}};
      renderer().addLineString(points, 3, Optional<Float2>(), 5, red, false);
    }
    renderer().setTransform(Mat3x2::Identity());
    // The scissor keeps a band in the middle.
    renderer().setRasterizerState(7 | 32);
    renderer().setScissorRect(Rect{100, 150, 400, 120});
    for (float x = 0; x < 640; x += 45) {
      renderer().addTriangle({x, 100}, {x + 40, 100}, {x + 20, 320}, green);
      renderer().addCirclePie({x, 140}, 20, 0, 3, blue);
    }
    renderer().setRasterizerState(7);
    renderer().setScissorRect(Rect{});
  };
  Image pictures[2];
  uint32_t vertices[2] = {0, 0};
  for (int culling = 0; culling < 2; ++culling) {
    renderer().setCulling(culling == 1);
    scene();
    vertices[culling] = renderer().batcher().totalVertices();
    renderer().flush();
    pictures[culling] = readBack();
    graphics().getRenderTargets()->clear2D();
  }
  renderer().setCulling(true);
  EXPECT_LT(vertices[1], vertices[0]) << "some shapes lie wholly outside";
  ASSERT_FALSE(pictures[0].isEmpty());
  ASSERT_EQ(pictures[0].width(), pictures[1].width());
  ASSERT_EQ(pictures[0].height(), pictures[1].height());
  size_t differing = 0;
  for (uint32_t y = 0; y < pictures[0].height(); ++y) {
    for (uint32_t x = 0; x < pictures[0].width(); ++x) {
      const Color a = pictures[0](x, y), b = pictures[1](x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a) ++differing;
    }
  }
  EXPECT_EQ(differing, 0u);
}

// A frame of 2D alone is drawn straight into the back buffer, and the next one only where its
// triangles changed; both must give every pixel, alpha included, that drawing into the 2D
// target and copying it gives. Each case draws a scene of overlapping shapes at two moments;
// the frames go through the graphics component as the frame loop runs them.
TEST_F(Renderer2DOnGL, ShortenedFramesGiveThePixelsOfTheFullPath) {
  // Translucent, so the back buffer's alpha differs from the 2D target's.
  targets().setClearColor(ColorF(0.1, 0.2, 0.3, 0.5));
  const Color white(255, 255, 255, 255), glass(40, 200, 90, 120), red(230, 30, 30, 255);
  const auto backdrop = [&] {
    for (int i = 0; i < 8; ++i) {
      Rect{20 + i * 70, 30, 50, 400}.draw(Color(uint8_t(30 * i), 60, 200, 255));
      RoundRect{10.0 + i * 75, 100.0 + i * 20, 90, 60, 12}.draw(glass);
    }
    Circle{320, 240, 90}.draw(Color(250, 200, 20, 160));
    RectF{380, 300, 150, 80}.drawShadow({4, 4}, 12, 2, ColorF(0, 0, 0, 0.6));
    Line{{0, 470}, {640, 10}}.draw(3, white);
  };
  // A blend of a colour by the target's alpha (destination alpha, inverse source alpha; alpha
  // one, inverse source alpha).
  constexpr BlendState kByTargetAlpha = 1 | 7 << 3 | 6 << 8 | 1 << 13 | 2 << 19 | 6 << 24 | 1 << 29;
  // Adding blends: the colour by its alpha, and colour and alpha whole.
  constexpr BlendState kAddingBySourceAlpha =
      1 | 5 << 3 | 2 << 8 | 1 << 13 | 2 << 19 | 2 << 24 | 1 << 29;
  constexpr BlendState kAdding = 1 | 2 << 3 | 2 << 8 | 1 << 13 | 2 << 19 | 2 << 24 | 1 << 29;
  struct Case {
    const char* name;
    std::function<void(float)> scene;  // at moment 0 or 1
    bool shortened;                    // the second frame draws fewer draws than in full
  };
  const Case cases[] = {
      {"a thin line moving by a fraction of a pixel",
       [&](float t) {
         backdrop();
         Line{{150 + 7.3 * t, 20}, {150 + 7.3 * t, 300}}.draw(2, white);
         RoundRect{100, 400, 300, 40, 8}.draw(glass);
       },
       true},
      {"a shape moving under translucent ones",
       [&](float t) {
         RectF{200 + 33.0 * t, 120, 60, 60}.draw(red);
         backdrop();
       },
       true},
      {"a shape moving among many of the same draw",
       [&](float t) {
         for (int i = 0; i < 12; ++i) {
           for (int j = 0; j < 9; ++j) {
             Circle{30.0 + i * 52, 30.0 + j * 50, 20}.draw(glass);
           }
         }
         RectF{300 + 5.5 * t, 210, 12, 40}.draw(red);
         for (int i = 0; i < 12; ++i) RectF{10.0 + i * 52, 200, 40, 60}.draw(glass);
       },
       false},
      {"a colour changing",
       [&](float t) {
         backdrop();
         Circle{500, 80, 25}.draw(Color(uint8_t(20 + 200 * t), 90, 40, 200));
       },
       true},
      {"a shape moving under a turning transform",
       [&](float t) {
         backdrop();
         renderer().setTransform(Mat3x2{0.8f, 0.6f, -0.6f, 0.8f, 300, 100});
         RoundRect{-40 + 9.5 * t, -20, 80, 40, 6}.draw(red);
         renderer().setTransform(Mat3x2{});
       },
       true},
      {"a scissored shape moving",
       [&](float t) {
         backdrop();
         renderer().setScissorRect(Rect{100, 100, 120, 90});
         renderer().setRasterizerState(renderer().getRasterizerState() | 0x20);
         Circle{140 + 40 * t, 140, 50}.draw(white);
         renderer().setRasterizerState(renderer().getRasterizerState() & ~RasterizerState{0x20});
       },
       true},
      // Circles are drawn through the circle texture and lines in plain colour, so a line
      // between two circles' draws is a draw of its own.
      {"a line moved to a later place among draws of another kind",
       [&](float t) {
         backdrop();
         const int at = t > 0 ? 5 : 4;
         for (int i = 0; i < 10; ++i) {
           Circle{40.0 + i * 60, 200, 14}.draw(glass);
           if (i == at)
             Line{{50.0 + i * 60 + 9 * t, 150}, {50.0 + i * 60 + 9 * t, 250}}.draw(2, red);
         }
         RoundRect{100, 400, 300, 40, 8}.draw(glass);
       },
       true},
      {"a shape inserted into the list",
       [&](float t) {
         backdrop();
         if (t > 0) Circle{200, 150, 30}.draw(red);
         RoundRect{100, 400, 300, 40, 8}.draw(glass);
       },
       true},
      {"a shape dropped from the list",
       [&](float t) {
         backdrop();
         if (t == 0) Line{{300, 60}, {340, 90}}.draw(4, white);
         Circle{500, 80, 25}.draw(glass);
       },
       true},
      {"a transform changed before a draw that stays",
       [&](float t) {
         backdrop();
         renderer().setTransform(Mat3x2{1, 0, 0, 1, 10 + 40 * t, 0});
         RectF{100, 200, 30, 30}.draw(red);
         renderer().setTransform(Mat3x2{});
         for (int i = 0; i < 3; ++i) Circle{60.0 + i * 50, 300, 20}.draw(glass);
         RoundRect{100, 400, 300, 40, 8}.draw(glass);
       },
       true},
      {"a blend changed before draws that stay",
       [&](float t) {
         backdrop();
         const BlendState kept = renderer().getBlendState();
         renderer().setBlendState(t > 0 ? kAdding : kAddingBySourceAlpha);
         for (int i = 0; i < 3; ++i) Circle{60.0 + i * 50, 300, 20}.draw(glass);
         renderer().setBlendState(kept);
         RoundRect{100, 400, 300, 40, 8}.draw(glass);
       },
       true},
      {"a blend that reads the target's alpha (drawn into the 2D target)",
       [&](float t) {
         backdrop();
         const BlendState kept = renderer().getBlendState();
         renderer().setBlendState(kByTargetAlpha);
         RectF{250 + 20.0 * t, 200, 100, 100}.draw(red);
         renderer().setBlendState(kept);
       },
       false},
  };
  // One frame as the frame loop runs it: clear, draw, render.
  const auto frame = [&](const std::function<void(float)>& scene, float t) {
    graphics().clear();
    scene(t);
    EXPECT_TRUE(graphics().render());
    Image picture = readBack(targets().backBuffer().id());
    return std::make_pair(picture, renderer().lastDrawCount());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    graphics().set2DStraightToBackBuffer(false);
    const auto [full0, draws0] = frame(c.scene, 0);
    const auto [full1, draws1] = frame(c.scene, 1);
    graphics().set2DStraightToBackBuffer(true);
    const auto [straight0, straightDraws0] = frame(c.scene, 0);
    const auto [changed1, changedDraws1] = frame(c.scene, 1);
    for (const auto& [name, actual, expected] :
         {std::tuple{"the frame drawn straight", &straight0, &full0},
          std::tuple{"the frame drawn where it changed", &changed1, &full1}}) {
      ASSERT_EQ(actual->width(), expected->width());
      ASSERT_EQ(actual->height(), expected->height());
      size_t differing = 0;
      for (uint32_t y = 0; y < actual->height(); ++y) {
        for (uint32_t x = 0; x < actual->width(); ++x) {
          const Color a = (*actual)(x, y), e = (*expected)(x, y);
          if (a.r == e.r && a.g == e.g && a.b == e.b && a.a == e.a) continue;
          if (differing++ == 0) {
            ADD_FAILURE() << name << ": first difference at (" << x << ", " << y << ")";
          }
        }
      }
      EXPECT_EQ(differing, 0u) << name;
    }
    EXPECT_EQ(straightDraws0, draws0);
    if (c.shortened) {
      EXPECT_LT(changedDraws1, draws1);
    } else {
      EXPECT_EQ(changedDraws1, draws1);
    }
  }
}

}  // namespace
}  // namespace qil
