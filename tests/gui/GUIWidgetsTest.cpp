// The box model, the highlight animation, and the button, text, rule and row-end widgets
// driven frame by frame with synthetic input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "gui/GUIButton.hpp"
#include "gui/GUICheckBox.hpp"
#include "gui/GUIHorizontalLine.hpp"
#include "gui/GUINewLine.hpp"
#include "gui/GUITestSupport.hpp"
#include "gui/GUIText.hpp"
#include "gui/GUITextField.hpp"

namespace qil {
namespace {

using test::GUIBackendFixture;

// Each product with 1.0 is already a double, so the braces contain no narrowing from int32_t,
// which the language rejects in a braced list for values not known at compile time.
RectF F(int32_t x, int32_t y, int32_t w, int32_t h) {
  return RectF{1.0 * x, 1.0 * y, 1.0 * w, 1.0 * h};
}

// The expected boxes fix two rules. The four-value Padding runs top, right, bottom, left, and
// margin is the gap between content and middle while padding is the gap between middle and layout.
// In the first row content starts at x = 100 + 8 + 4 = 112 and y = 200 + 5 + 1 = 206, and the
// layout width is 10 + (4 + 2) + (8 + 6) = 30.
TEST(WidgetBoxes, MarginsClampedPaddingsNot) {
  struct Case {
    Padding margin, padding;
    Rect layout, middle, content;
  };
  // In the second row the margin of -3 counts as 0, so middle and content coincide. In the third
  // the padding of -2 is kept, so the layout shrinks to 10 - 4 = 6 wide and the inner boxes start
  // outside it, at 98.
  const Case cases[] = {
      {Padding(1, 2, 3, 4),
       Padding(5, 6, 7, 8),
       {100, 200, 30, 36},
       {108, 205, 16, 24},
       {112, 206, 10, 20}},
      {Padding(-3), Padding(5), {100, 200, 20, 30}, {105, 205, 10, 20}, {105, 205, 10, 20}},
      {Padding(0), Padding(-2), {100, 200, 6, 16}, {98, 198, 10, 20}, {98, 198, 10, 20}},
  };
  for (const Case& c : cases) {
    WidgetStyle style;
    style.margin = c.margin;
    style.padding = c.padding;
    const WidgetBoxes boxes = ComputeWidgetBoxes(style, Point{100, 200}, Point{10, 20});
    EXPECT_EQ(boxes.layout, c.layout);
    EXPECT_EQ(boxes.middle, c.middle);
    EXPECT_EQ(boxes.content, c.content);
    // The size computed without a position has to agree with the layout box above, or a widget
    // would reserve a different area from the one it is drawn in.
    EXPECT_EQ(WidgetLayoutSize(style, Point{10, 20}), (Point{c.layout.w, c.layout.h}));
  }
}

// Layout boxes of every class in fonts of 22 and 16 pixels (10 pixels per unit).
TEST(WidgetSizes, ByClassStyleAndFont) {
  GUIBackendFixture f;
  WidgetStyle tight;
  tight.margin = Padding(2);
  tight.padding = Padding(1);
  WidgetStyle wide;
  wide.width = 100;
  struct Case {
    const char* what;
    int32_t font;
    // Held as a factory so that the widget is created only after the row's line height has been
    // set in the fake painter.
    std::function<std::shared_ptr<IWidget>()> make;
    Point size;
  };
  // A fixed style width replaces the content width and the outer 5 pixels per side are still
  // added, hence 100 + 10 = 110. The button heights fit 1.2 font heights cut to whole pixels: 26 +
  // 10 = 36 at 22 and 19 + 10 = 29 at 16. An empty check box keeps 30 pixels of content width but
  // no height, and a rule without a width reports 0, not 10.
  const Case cases[] = {
      {"button", 22, [] { return GUIButton::Create(u"OK"); }, {85, 36}},
      {"button", 16, [] { return GUIButton::Create(u"OK"); }, {70, 29}},
      {"button tight", 22, [&] { return GUIButton::Create(u"OK", tight); }, {81, 32}},
      {"button wide", 22, [&] { return GUIButton::Create(u"OK", wide); }, {110, 36}},
      {"text", 22, [] { return GUIText::Create(u"Hello"); }, {60, 32}},
      {"text wide", 16, [&] { return GUIText::Create(u"Hello", wide); }, {110, 26}},
      {"check box",
       22,
       [] {
         return GUICheckBox::Create({u"One", u"Three"});
       },
       {90, 62}},
      {"check box",
       16,
       [] {
         return GUICheckBox::Create({u"One", u"Three"});
       },
       {82, 48}},
      {"check box empty", 22, [] { return GUICheckBox::Create({}); }, {40, 10}},
      {"field", 22, [] { return GUITextField::Create(); }, {172, 36}},
      {"field", 16, [] { return GUITextField::Create(); }, {128, 29}},
      {"field max 4", 22, [] { return GUITextField::Create(4); }, {102, 36}},
      {"field wide", 22, [&] { return GUITextField::Create({}, wide); }, {110, 36}},
      {"rule", 22, [] { return GUIHorizontalLine::Create(2); }, {0, 12}},
      {"rule wide", 22, [&] { return GUIHorizontalLine::Create(2, wide); }, {110, 12}},
      {"new line", 16, [] { return GUINewLine::Create(); }, {0, 16}},
  };
  for (const Case& c : cases) {
    // Has to come before make() and getSize(), since the expected sizes depend on the current
    // font.
    f.painter.lineHeight = c.font;
    EXPECT_EQ(c.make()->getSize(), c.size) << c.what << " at " << c.font;
  }
}

TEST(WidgetBoxes, DebugFramesInRedGreenBlue) {
  GUIBackendFixture f;
  // Middle and content are equal on purpose: coinciding boxes must still give one frame each, in
  // the order layout, middle, content.
  WidgetBoxes boxes{{0, 0, 30, 30}, {5, 5, 20, 20}, {5, 5, 20, 20}};
  DrawWidgetBoxes(boxes);
  ASSERT_EQ(f.painter.calls.size(), 3u);
  EXPECT_EQ(f.painter.calls[0].color, Color(255, 0, 0, 255));
  EXPECT_EQ(f.painter.calls[1].color, Color(0, 127, 0, 255));
  EXPECT_EQ(f.painter.calls[2].color, Color(0, 0, 127, 255));
  for (const auto& call : f.painter.calls) {
    EXPECT_EQ(call.kind, "rectFrame");
    EXPECT_EQ(call.a, 1);  // inner
    EXPECT_EQ(call.b, 0);  // outer
  }
}

TEST(Highlight, StepsByCase) {
  struct Case {
    double h;
    bool held, downInside, over;
    double expected;
  };
  // Held after a press inside and still over, the value gains 0.25 up to 1. Hovering gains 0.04 up
  // to 0.2, and cuts a higher value to 0.2 in one step. Held but outside, it loses 0.1 yet never
  // ends below 0.4, so even 0.0 jumps to 0.4. With neither, it loses 0.08 down to 0.
  const Case cases[] = {
      {0.0, true, true, true, 0.25},    {0.9, true, true, true, 1.0},
      {0.0, false, false, true, 0.04},  {1.0, false, false, true, 0.2},
      {0.9, true, false, false, 0.8},   {0.45, true, false, false, 0.4},
      {0.0, true, false, false, 0.4},   {0.5, false, false, false, 0.42},
      {0.05, false, false, false, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(StepHighlight(c.h, c.held, c.downInside, c.over), c.expected, 1e-9)
        << c.h << " " << c.held << c.downInside << c.over;
  }
  // The red channel follows 255 - 153 h rounded to nearest: 224.4 gives 224 at h = 0.2, and 193.8
  // gives 194 at h = 0.4.
  EXPECT_EQ(HighlightFill(0), Color(255, 255, 255, 255));
  EXPECT_EQ(HighlightFill(0.2), Color(224, 240, 252, 255));
  EXPECT_EQ(HighlightFill(0.4), Color(194, 224, 250, 255));
  EXPECT_EQ(HighlightFill(1.0), Color(102, 179, 242, 255));
}

// A button "OK" (20 x 22 in the fake font) with its layout box at (100, 50): content box
// (105, 55, 75, 26).
class ButtonTest : public ::testing::Test, public GUIBackendFixture {
 protected:
  // Base classes are constructed before members, so the fake backend is in place when the button
  // is made. The cast gives the tests access to pressed, pushed and highlight.
  ButtonTest() : button(std::static_pointer_cast<GUIButton>(GUIButton::Create(u"OK"))) {
    state.position = Point{100, 50};
  }
  struct Step {
    double x, y;
    bool left;
    bool pressed, pushed;
    double highlight;
  };
  // Plays one step per frame: the input is set before update reads it, the results are checked,
  // and nextFrame closes the frame last. Button and input belong to the fixture, so a second call
  // in the same test continues where the first stopped, with the mouse button still down if it
  // was, while the frame number in messages restarts at 1.
  void run(const std::vector<Step>& steps) {
    int frame = 1;
    for (const Step& s : steps) {
      input.moveTo(s.x, s.y);
      input.setLeft(s.left);
      button->update(state);
      EXPECT_EQ(button->pressed, s.pressed) << "frame " << frame;
      EXPECT_EQ(button->pushed, s.pushed) << "frame " << frame;
      EXPECT_NEAR(button->highlight, s.highlight, 1e-9) << "frame " << frame;
      input.nextFrame();
      ++frame;
    }
  }

  std::shared_ptr<GUIButton> button;
  WidgetState state;
};

TEST_F(ButtonTest, SizeFromLabelAndFont) {
  EXPECT_EQ(button->contentSize(), (Point{75, 26}));
  EXPECT_EQ(button->getSize(), (Point{85, 36}));
  // The style width replaces the 75 pixels of content, giving 40 + 10 = 50. The height stays tied
  // to the font.
  button->style.width = 40;
  EXPECT_EQ(button->getSize(), (Point{50, 36}));
  EXPECT_EQ(button->typeName(), u"Button");
}

// The press stays owned by the button while the mouse is held, even far outside, so pressed
// remains true until the release. The highlight then falls by 0.1 a frame and rests at 0.4. After
// the release it fades by 0.08, from 0.4 to 0.32.
TEST_F(ButtonTest, HeldInsideRisesToOneThenFallsToFourTenthsOutside) {
  run({{110, 60, true, true, false, 0.25},
       {110, 60, true, true, false, 0.5},
       {110, 60, true, true, false, 0.75},
       {110, 60, true, true, false, 1.0},
       {0, 0, true, true, false, 0.9},
       {0, 0, true, true, false, 0.8},
       {0, 0, true, true, false, 0.7},
       {0, 0, true, true, false, 0.6},
       {0, 0, true, true, false, 0.5},
       {0, 0, true, true, false, 0.4},
       {0, 0, true, true, false, 0.4},
       // Released outside: not pushed.
       {0, 0, false, false, false, 0.32},
       {0, 0, false, false, false, 0.24}});
}

// The content box covers x 105 to 179 and y 55 to 80, so (179, 80) still hits and (180, 81)
// misses. On release the highlight drops from 0.29 straight to the hover limit of 0.2, and pushed
// is true for that frame alone.
TEST_F(ButtonTest, ReleaseInsidePushesForOneFrame) {
  run({{110, 60, false, false, false, 0.04},
       {110, 60, true, true, false, 0.29},
       {179, 80, false, false, true, 0.2},  // last pixel of the box
       {179, 80, false, false, false, 0.2},
       {180, 81, false, false, false, 0.12}});
}

// x = 104 is one pixel left of the content box. Sliding in with the mouse button already down
// counts as hovering, 0.04 a frame, and never becomes a press.
TEST_F(ButtonTest, PressOutsideThenReleaseInsidePushesNothing) {
  run({{104, 60, true, false, false, 0.0},
       {110, 60, true, false, false, 0.04},
       {110, 60, false, false, false, 0.08}});
}

TEST_F(ButtonTest, DisabledWindowOrButtonNeverPressesOrPushes) {
  // Exactly one of the two switches is off in each round, so either one must be enough. The
  // highlight starts at 0.5 to show that it is set to 0 at once instead of fading.
  for (bool windowDisabled : {true, false}) {
    button->highlight = 0.5;
    state.enabled = !windowDisabled;
    button->enabled = windowDisabled;
    run({{110, 60, true, false, false, 0.0},
         {110, 60, true, false, false, 0.0},
         {110, 60, false, false, false, 0.0}});
  }
}

// The mouse button stays down across the first two calls. Enabling the window again must not
// revive the old press: the release over the button gives no push, only the first hover step of
// 0.04.
TEST_F(ButtonTest, DisablingWhileHeldDropsThePress) {
  run({{110, 60, true, true, false, 0.25}});
  state.enabled = false;
  run({{110, 60, true, false, false, 0.0}});
  state.enabled = true;
  run({{110, 60, false, false, false, 0.04}});
}

TEST_F(ButtonTest, LookByState) {
  struct Case {
    double h;
    bool pressed, enabled;
    Color fill, frame, label;
    bool shadow;
  };
  const Color black(0, 0, 0, 255);
  const Case cases[] = {
      {0.0, false, true, {255, 255, 255, 255}, {168, 168, 168, 255}, black, true},
      {0.2, false, true, {224, 240, 252, 255}, {161, 176, 184, 255}, black, true},
      {0.4, true, true, {194, 224, 250, 255}, {153, 184, 199, 255}, black, false},
      {1.0, true, true, {102, 179, 242, 255}, {130, 207, 245, 255}, black, false},
      {0.0, false, false, {255, 255, 255, 255}, {192, 192, 192, 255}, {216, 216, 216, 255}, false},
  };
  for (const Case& c : cases) {
    // The painter keeps its calls from row to row, and the exact counts below would include those
    // of earlier rows.
    painter.calls.clear();
    button->highlight = c.h;
    // The state is written directly and update is not called, so draw alone is tested for each
    // combination.
    button->pressed = c.pressed;
    button->enabled = c.enabled;
    button->draw(state);
    const auto shadows = painter.of("shadow");
    ASSERT_EQ(shadows.size(), c.shadow ? 1u : 0u) << c.h;
    if (c.shadow) {
      // The shadow is one pixel narrower than the fill on either side, 73 instead of 75, and is
      // expected only while the button is enabled and not pressed.
      EXPECT_EQ(shadows[0].r, F(106, 55, 73, 26));
      EXPECT_EQ(shadows[0].p[0], (Vec2{0, 3.2}));
      EXPECT_EQ(shadows[0].a, 7.0);
      EXPECT_EQ(shadows[0].b, -2.0);
      EXPECT_EQ(shadows[0].colorF.toColor(), Color(0, 0, 0, 128));
    }
    const auto fill = painter.of("roundRect");
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].r, F(105, 55, 75, 26));
    EXPECT_EQ(fill[0].a, 7.0);
    EXPECT_EQ(fill[0].color, c.fill) << c.h;
    const auto frame = painter.of("roundRectFrame");
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].color, c.frame) << c.h;
    EXPECT_EQ(frame[0].b, 0.5);
    EXPECT_EQ(frame[0].c, 0.5);
    // Centring leaves 55 pixels beside the label, and half of that counts as 27, not 27.5, so x is
    // 105 + 27 = 132.
    const auto label = painter.of("text");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].color, c.label);
    // (cx + (75 - 20) / 2, cy + (26 - 22) / 2)
    EXPECT_EQ(label[0].p[0], (Vec2{132, 57}));
    EXPECT_EQ(label[0].text, u"OK");
  }
}

// The first draw leaves no frame behind, so the three counted later all come from the second draw.
TEST_F(ButtonTest, DebugBoxesOnlyWhenAsked) {
  button->draw(state);
  EXPECT_TRUE(painter.of("rectFrame").empty());
  state.showBoxes = true;
  button->draw(state);
  const auto frames = painter.of("rectFrame");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].r, F(100, 50, 85, 36));
  EXPECT_EQ(frames[2].r, F(105, 55, 75, 26));
}

TEST(GUIText, AlignmentOffsetsInFixedWidth) {
  GUIBackendFixture f;
  struct Case {
    Optional<int32_t> alignment;
    double dx;
  };
  // The numbers do not run from left to right: 2 centres and 1 aligns to the right. "ABCD" is 40
  // wide in a width of 100, so 60 pixels are free and the offsets are 30 and 60. No value, 0 and
  // the unknown 7 all stay at the left.
  const Case cases[] = {{{}, 0}, {2, 30}, {1, 60}, {0, 0}, {7, 0}};
  for (const Case& c : cases) {
    f.painter.calls.clear();
    WidgetStyle style;
    style.width = 100;
    style.alignment = c.alignment;
    auto text = GUIText::Create(u"ABCD", style);
    WidgetState state;
    state.position = Point{10, 20};
    text->draw(state);
    const auto drawn = f.painter.of("text");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].p[0], (Vec2{15 + c.dx, 25}));
    EXPECT_TRUE(f.painter.of("rect").empty());
  }
}

TEST(GUIText, SizeColourAndBackground) {
  GUIBackendFixture f;
  WidgetStyle style;
  style.color = Color(10, 20, 30, 255);
  style.background.color = Color(1, 2, 3, 255);
  auto text = GUIText::Create(u"Two\nlines", style);
  // The longer line has 5 characters, so 50 + 10 = 60, and two lines of 22 give 44 + 10 = 54.
  EXPECT_EQ(text->getSize(), (Point{60, 54}));
  text->draw(WidgetState{});
  ASSERT_EQ(f.painter.calls.size(), 2u);
  // The background has to be painted first, or it would cover the text.
  EXPECT_EQ(f.painter.calls[0].kind, "rect");
  EXPECT_EQ(f.painter.calls[0].r, F(5, 5, 50, 44));
  EXPECT_EQ(f.painter.calls[0].color, Color(1, 2, 3, 255));
  EXPECT_EQ(f.painter.calls[1].color, Color(10, 20, 30, 255));
}

TEST(GUIHorizontalLine, NegativeThicknessBecomesZeroAndSpansTheArea) {
  GUIBackendFixture f;
  auto line = std::static_pointer_cast<GUIHorizontalLine>(GUIHorizontalLine::Create(-3));
  EXPECT_EQ(line->thickness, 0);
  EXPECT_EQ(line->getSize(), (Point{0, 10}));
  EXPECT_TRUE(line->startsNewRow());
  EXPECT_TRUE(line->endsRow());
  WidgetState state;
  state.position = Point{20, 30};
  state.availableSize = Point{200, 80};
  line->draw(state);
  ASSERT_EQ(f.painter.calls.size(), 1u);
  // Without a style width the rule takes the available width less its padding, 200 - 10 = 190.
  // With a thickness of 0 it is still issued as a rectangle of no height.
  EXPECT_EQ(f.painter.calls[0].r, F(25, 35, 190, 0));
  EXPECT_EQ(f.painter.calls[0].color, Color(0, 0, 0, 255));

  // The reference works on the same widget as line. A negative thickness written through it stays
  // until the next update, which raises it to 0.
  GUIHorizontalLineRef ref(line);
  ref.thickness = -5;
  line->update(state);
  EXPECT_EQ(ref.thickness, 0);
  ref.thickness = 3;
  ref.style.width = 50;
  EXPECT_EQ(line->getSize(), (Point{60, 13}));
}

TEST(GUINewLine, OneFontLineWithoutBoxes) {
  GUIBackendFixture f;
  auto line = GUINewLine::Create();
  // The height is the bare 22 of the font, without the 10 pixels of padding the other widgets add.
  EXPECT_EQ(line->getSize(), (Point{0, 22}));
  // It closes the row it stands in instead of opening one, unlike the rule, which does both.
  EXPECT_FALSE(line->startsNewRow());
  EXPECT_TRUE(line->endsRow());
  WidgetState state;
  state.showBoxes = true;
  line->draw(state);
  EXPECT_TRUE(f.painter.calls.empty());
  EXPECT_EQ(line->typeName(), u"NewLine");
}

}  // namespace
}  // namespace qil
