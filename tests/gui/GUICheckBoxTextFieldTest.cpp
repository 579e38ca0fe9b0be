// Check boxes and text fields driven frame by frame: toggling with the release slack, the
// tick animation, typing, editing keys, paste, focus and the caret blink.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/GUICheckBox.hpp"
#include "gui/GUITestSupport.hpp"
#include "gui/GUITextField.hpp"

namespace qil {
namespace {

using test::GUIBackendFixture;

// Check boxes and text fields are run here without a window or an engine. The two fixtures each
// hold one widget and its WidgetState; a step sets the input, updates the widget once and then
// advances the input, so the order of these calls decides which update sees a press or release.
// Tests of behaviour read the widget's members after such steps, while tests of looks write the
// members directly, draw without an update and compare the calls recorded by the painter. Recorded
// calls pile up until painter.calls is cleared, so a test that draws repeatedly clears them before
// it counts.
RectF BoxF(double x, double y, double w, double h) {
  return RectF{x, y, w, h};
}

// Two labels "One" and "Two" with the layout box at (0, 0): content box (5, 5, 60, 52); item
// 0's box (5, 8, 20, 20), its release area (3, 6, 24, 24); item 1's box (5, 34, 20, 20).
class CheckBoxTest : public ::testing::Test, public GUIBackendFixture {
 protected:
  CheckBoxTest() { make({}); }
  // Replaces the box, so a test can begin again with unpressed items. The indices in checked name
  // the items ticked from the start.
  void make(const Array<size_t>& checked, bool enabled = true) {
    box = std::static_pointer_cast<GUICheckBox>(
        GUICheckBox::Create({u"One", u"Two"}, checked, enabled));
  }
  // One frame. The input moves on after the update, not before it, so the update still sees the
  // button change made here and the next step sees the button as held or up.
  void step(double x, double y, bool left) {
    input.moveTo(x, y);
    input.setLeft(left);
    box->update(state);
    input.nextFrame();
  }
  // Press at (px, py), release at (rx, ry); whether item 0 toggled.
  bool click(double px, double py, double rx, double ry) {
    // Item 0 is compared with its own earlier state, so the helper reports a toggle in either
    // direction. It takes two updates, one for the press and one for the release.
    const bool before = box->items[0].checked;
    step(px, py, true);
    step(rx, ry, false);
    return box->items[0].checked != before;
  }

  std::shared_ptr<GUICheckBox> box;
  WidgetState state;
};

TEST_F(CheckBoxTest, CheckedIndicesBelowTheCountStartTicked) {
  // Index 5 has no item and is dropped. Item 1 starts with highlight and tick at 1.0, so a box
  // created ticked doesn't play the animation.
  make({1, 5});
  ASSERT_EQ(box->items.size(), 2u);
  EXPECT_FALSE(box->items[0].checked);
  EXPECT_EQ(box->items[0].checkAnimation, 0);
  EXPECT_TRUE(box->items[1].checked);
  EXPECT_EQ(box->items[1].highlight, 1.0);
  EXPECT_EQ(box->items[1].checkAnimation, 1.0);
  // Three characters of 10 pixels make 30. The label starts 30 pixels into the content, which
  // gives the width of 60; two rows of 26 give 52, and 5 pixels on each side lead to 70 by 62.
  EXPECT_EQ(box->labelWidth, 30);
  EXPECT_EQ(box->contentSize(), (Point{60, 52}));
  EXPECT_EQ(box->getSize(), (Point{70, 62}));
  GUICheckBoxRef ref(box);
  EXPECT_TRUE(ref.checked(1));
  EXPECT_FALSE(ref.checked(5));
}

TEST_F(CheckBoxTest, ReleaseSlackOfTwoPixels) {
  struct Case {
    double px, py, rx, ry;
    bool toggles;
  };
  // The release area (3, 6, 24, 24) includes its left and top edges and excludes x = 27 and y =
  // 30, hence 26.9 and 29.9 toggle while 27 does not. The slack holds for the release alone: a
  // press at x = 4 lies within that area but left of the box at x = 5, and does nothing.
  const Case cases[] = {
      {10, 10, 10, 10, true},  // on the box
      {10, 10, 3, 6, true},    // top-left corner of the release area
      {10, 10, 26.9, 29.9, true},
      {10, 10, 2.9, 10, false},  // one pixel further out
      {10, 10, 27, 10, false},
      {4, 10, 10, 10, false},   // pressed outside the box, released on it
      {10, 36, 10, 10, false},  // pressed on item 1
  };
  for (const Case& c : cases) {
    // A fresh box for each row keeps a tick or an unfinished press from reaching the next one.
    make({});
    EXPECT_EQ(click(c.px, c.py, c.rx, c.ry), c.toggles)
        << c.px << "," << c.py << " -> " << c.rx << "," << c.ry;
  }
}

TEST_F(CheckBoxTest, HasChangedForOneFrameAndTickGrows) {
  step(10, 10, true);
  EXPECT_FALSE(box->hasChanged);
  step(10, 10, false);
  EXPECT_TRUE(box->hasChanged);
  EXPECT_TRUE(box->items[0].checked);
  // The update that toggles the item also takes the first animation step of 0.2, so the tick is at
  // 0.4 one frame later, when hasChanged is already false again.
  EXPECT_NEAR(box->items[0].checkAnimation, 0.2, 1e-9);
  step(10, 10, false);
  EXPECT_FALSE(box->hasChanged);
  EXPECT_NEAR(box->items[0].checkAnimation, 0.4, 1e-9);
}

TEST_F(CheckBoxTest, SetCheckedTicksOverFiveUpdatesWithoutHasChanged) {
  GUICheckBoxRef ref(box);
  ref.setChecked(0, true);
  ref.setChecked(9, true);  // ignored
  // Five steps of 0.2 reach 1.0 and the sixth update stays there. The pointer rests at (200, 200),
  // outside both items, so input plays no part.
  const double expected[] = {0.2, 0.4, 0.6, 0.8, 1.0, 1.0};
  for (double j : expected) {
    step(200, 200, false);
    EXPECT_NEAR(box->items[0].checkAnimation, j, 1e-9);
    EXPECT_FALSE(ref.hasChanged());
  }
  // The draw comes before the next update, while checkAnimation is still 1.0: the look must follow
  // checked at once. Two items of two rectangles each give the four expected calls.
  ref.setChecked(0, false);
  painter.calls.clear();
  box->draw(state);
  // Item 0 now shows the two rounded rectangles of an unchecked box, no tick.
  const auto rects = painter.of("roundRect");
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0].color, Color(168, 168, 168, 255));
  EXPECT_TRUE(painter.of("quad").empty());
  step(200, 200, false);
  // Unticking has no animation of its own; one update takes the value from 1.0 straight to 0.
  EXPECT_EQ(box->items[0].checkAnimation, 0);
}

TEST_F(CheckBoxTest, DisabledWindowRestsItems) {
  step(10, 10, true);
  ASSERT_TRUE(box->items[0].pressed);
  // The window is disabled between press and release. The release lands on the box, yet the update
  // drops the press instead of toggling the item.
  state.enabled = false;
  step(10, 10, false);
  EXPECT_FALSE(box->items[0].pressed);
  EXPECT_FALSE(box->items[0].checked);
  EXPECT_EQ(box->items[0].highlight, 0);
  EXPECT_FALSE(box->hasChanged);
}

TEST_F(CheckBoxTest, LookOfCheckedAndUncheckedItems) {
  // e is written to the item's highlight, and fills lists the rounded rectangles in drawing order:
  // one for a checked item, an outer and an inner one for an unchecked item.
  struct Case {
    bool enabled, checked;
    double e;
    std::vector<Color> fills;
    bool tick;
    Color label;
  };
  const Color black(0, 0, 0, 255), grey(216, 216, 216, 255);
  const Case cases[] = {
      {true, true, 1.0, {{102, 179, 242, 255}}, true, black},
      {true, true, 0.0, {{26, 128, 255, 255}}, true, black},
      {true, false, 0.0, {{168, 168, 168, 255}, {255, 255, 255, 255}}, false, black},
      {true, false, 0.2, {{168, 168, 168, 255}, {224, 240, 252, 255}}, false, black},
      {false, true, 0.0, {{179, 217, 242, 255}}, true, grey},
      {false, false, 0.0, {grey, {232, 232, 232, 255}}, false, grey},
  };
  for (const Case& c : cases) {
    // Here the box itself is disabled while state stays enabled, so the grey colours come from the
    // widget's own flag.
    box = std::static_pointer_cast<GUICheckBox>(GUICheckBox::Create({u"One"}, {}, c.enabled));
    box->items[0].checked = c.checked;
    box->items[0].highlight = c.e;
    // Full growth is set for unchecked rows too, which shows that the tick's quads depend on
    // checked and not on the animation value alone.
    box->items[0].checkAnimation = 1.0;
    painter.calls.clear();
    box->draw(state);
    const auto rects = painter.of("roundRect");
    ASSERT_EQ(rects.size(), c.fills.size());
    for (size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(rects[i].color, c.fills[i]);
    if (c.checked) {
      // The item's box is (5, 8, 20, 20). A checked fill is inset by one pixel on each side; the
      // unchecked outer rectangle starts half a pixel higher, at 7.5, and ends at the same bottom,
      // 28.
      EXPECT_EQ(rects[0].r, BoxF(6, 9, 18, 18));
      EXPECT_EQ(rects[0].a, 4);
    } else {
      EXPECT_EQ(rects[0].r, BoxF(5, 7.5, 20, 20.5));
      EXPECT_EQ(rects[1].r, BoxF(6, 9.5, 18, 17.5));
      EXPECT_EQ(rects[1].a, 5);
    }
    EXPECT_EQ(painter.of("quad").size(), c.tick ? 2u : 0u);
    const auto label = painter.of("text");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].p[0], (Vec2{35, 7}));
    EXPECT_EQ(label[0].color, c.label);
  }
}

TEST_F(CheckBoxTest, TickPointsAtFullGrowth) {
  // An item created ticked is already fully grown, so the points can be checked without any
  // update.
  make({0});
  box->draw(state);
  const auto quads = painter.of("quad");
  ASSERT_EQ(quads.size(), 2u);
  // Box corner (5, 8), K = 22, J = 1.
  auto at = [](double x, double y) { return Vec2{5 + x * 22, 8 + y * 22}; };
  const Vec2 A = at(0.13, 0.49), B = at(0.22, 0.40), C = at(0.39, 0.55), D = at(0.41, 0.75),
             E = at(0.71, 0.20), G = at(0.81, 0.30);
  // The two quads share the edge from C to D, so the strokes join without a gap. C, for example,
  // lies at (5 + 0.39 * 22, 8 + 0.55 * 22) = (13.58, 20.1).
  const Vec2 short_[] = {A, B, C, D};
  const Vec2 long_[] = {C, E, G, D};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(quads[0].p[i].x, short_[i].x, 1e-9);
    EXPECT_NEAR(quads[0].p[i].y, short_[i].y, 1e-9);
    EXPECT_NEAR(quads[1].p[i].x, long_[i].x, 1e-9);
    EXPECT_NEAR(quads[1].p[i].y, long_[i].y, 1e-9);
  }
  EXPECT_EQ(quads[0].color, Color(255, 255, 255, 255));
}

// A field with its layout box at (0, 0): content box (5, 5, 162, 26) at f = 22.
class TextFieldTest : public ::testing::Test, public GUIBackendFixture {
 protected:
  TextFieldTest() { make({}); }
  void make(const Optional<size_t>& maxLength) {
    field = std::static_pointer_cast<GUITextField>(GUITextField::Create(maxLength));
  }
  void step() {
    field->update(state);
    input.nextFrame();
  }
  // Clicks inside the content box and leaves the button up, so later steps bring no new press. A
  // failed ASSERT here returns from this helper only; the calling test goes on.
  void focus() {
    input.moveTo(20, 10);
    input.setLeft(true);
    step();
    input.setLeft(false);
    step();
    ASSERT_TRUE(field->active);
  }
  void type(const String& units) {
    input.typed = units;
    step();
  }

  std::shared_ptr<GUITextField> field;
  WidgetState state;
};

TEST_F(TextFieldTest, WidthFromMaxLengthAndFont) {
  EXPECT_EQ(field->contentSize(), (Point{162, 26}));
  make(4);
  EXPECT_EQ(field->contentSize(), (Point{92, 26}));
  painter.lineHeight = 16;
  make({});
  EXPECT_EQ(field->contentSize(), (Point{118, 19}));
  // A width too large for int32_t is held at its maximum instead of wrapping. The shift needs a
  // size_t of more than 40 bits.
  make(size_t{1} << 40);
  EXPECT_EQ(field->contentSize().x, 2147483647);
}

TEST_F(TextFieldTest, ClickFocusesAndClickElsewhereBlurs) {
  input.typed = u"x";
  step();  // not focused: typing does nothing
  EXPECT_EQ(field->text, u"");
  focus();
  // The press gives the focus and takes the first step of 0.2, and the release frame takes the
  // second. Losing the focus sets the value to 0 at once, on the press outside.
  EXPECT_NEAR(field->activeAnimation, 0.4, 1e-9);
  input.moveTo(300, 300);
  input.setLeft(true);
  step();
  EXPECT_FALSE(field->active);
  EXPECT_EQ(field->activeAnimation, 0);
}

TEST_F(TextFieldTest, EditingTable) {
  struct Case {
    const char16_t* start;
    Optional<size_t> maxLength;
    const char16_t* typed;
    const char16_t* expected;
    bool stillActive;
  };
  // Typed units apply in order: two backspaces on "ab" empty it before "c" is added, and "c\r"
  // keeps the "c" before the return drops the focus. Control units, 0x7F to 0x9F among them, are
  // skipped, while 0xA0 is kept. With a limit of 2, "a" and the surrogate pair fill the field
  // although they take three units, so "b" is refused.
  const Case cases[] = {
      {u"", {}, u"abc", u"abc", true},
      {u"", 4, u"abcdef", u"abcd", true},
      {u"", {}, u"\b", u"", true},
      {u"ab", {}, u"\b\bc", u"c", true},
      {u"ab", {}, u"c\r", u"abc", false},
      {u"", {}, u"\x7F\x80\x9F\n\t\x01x\xA0", u"x\xA0", true},
      // A surrogate pair is one character for Backspace and for maxLength.
      {u"a\U0001F600", {}, u"\b", u"a", true},
      {u"", 2, u"a\U0001F600b", u"a\U0001F600", true},
  };
  for (const Case& c : cases) {
    make(c.maxLength);
    field->text = c.start;
    focus();
    type(c.typed);
    EXPECT_EQ(field->text, String(c.expected)) << String(c.typed);
    EXPECT_EQ(field->active, c.stillActive) << String(c.typed);
  }
}

TEST_F(TextFieldTest, PastedCarriageReturnKeepsTheFocus) {
  focus();
  // Both line-break units are left out of pasted text, and the return does not end the editing as
  // a typed one does at the end of this test.
  input.clipboard = u"a\r\nb";
  input.setKey(kGUIKeyControl, true);
  input.setKey(kGUIKeyV, true);
  step();
  EXPECT_EQ(field->text, u"ab");
  EXPECT_TRUE(field->active);
  // Held V does not paste again.
  step();
  EXPECT_EQ(field->text, u"ab");
  // V alone is no paste.
  input.setKey(kGUIKeyControl, false);
  // Both keys go up for one frame first, so the next V is a new press and only the missing Control
  // can stop the paste.
  input.setKey(kGUIKeyV, false);
  step();
  input.setKey(kGUIKeyV, true);
  step();
  EXPECT_EQ(field->text, u"ab");
  type(u"\r");
  EXPECT_FALSE(field->active);
}

TEST_F(TextFieldTest, DisabledWindowOrFieldDropsTheFocus) {
  focus();
  state.enabled = false;
  type(u"z");
  EXPECT_FALSE(field->active);
  EXPECT_EQ(field->text, u"");
  state.enabled = true;
  // Now the window is enabled and the field is not: a press inside it must not give the focus.
  field->enabled = false;
  input.moveTo(20, 10);
  input.setLeft(true);
  step();
  EXPECT_FALSE(field->active);
}

TEST_F(TextFieldTest, SetTextCutsToMaxLength) {
  make(3);
  GUITextFieldRef ref(field);
  ref.setText(u"abcdef");
  EXPECT_EQ(ref.text(), u"abc");
  // The handle's active refers to the field's own member, so writing it moves the focus without a
  // click.
  ref.active = true;
  EXPECT_TRUE(field->active);
}

TEST_F(TextFieldTest, LookByState) {
  struct Case {
    bool enabled, active;
    double h;
    Color fill, frame, text;
    bool glow;
  };
  const Color black(0, 0, 0, 255);
  const Case cases[] = {
      {true, false, 0.0, {255, 255, 255, 255}, {127, 127, 127, 255}, black, false},
      {true, false, 0.2, {224, 240, 252, 255}, {127, 127, 127, 255}, black, false},
      {true, true, 0.0, {255, 255, 255, 255}, {26, 128, 255, 255}, black, true},
      {false, false, 0.0, {250, 250, 250, 255}, {216, 216, 216, 255}, {216, 216, 216, 255}, false},
  };
  for (const Case& c : cases) {
    field->enabled = c.enabled;
    field->active = c.active;
    field->highlight = c.h;
    // Set in every row, also the inactive ones, so the glow is shown to depend on active rather
    // than on a value left in the animation.
    field->activeAnimation = 0.5;
    field->text = u"ab";
    painter.calls.clear();
    field->draw(state);
    const auto rects = painter.of("rect");
    // An active field draws a further rectangle under its text, so only the first one, the
    // background, is common to all rows.
    ASSERT_GE(rects.size(), 1u);
    EXPECT_EQ(rects[0].r, BoxF(5, 5, 162, 26));
    EXPECT_EQ(rects[0].color, c.fill);
    const auto frames = painter.of("rectFrame");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].color, c.frame);
    EXPECT_EQ(frames[0].a, 1);
    EXPECT_EQ(frames[0].b, 0);
    const auto glow = painter.of("shadow");
    ASSERT_EQ(glow.size(), c.glow ? 1u : 0u);
    if (c.glow) {
      EXPECT_EQ(glow[0].a, 3.0);
      EXPECT_EQ(glow[0].b, 1.0);
      EXPECT_EQ(glow[0].colorF.toColor(), Color(51, 153, 230, 255));
    }
    const auto text = painter.of("text");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].p[0], (Vec2{16, 7}));
    EXPECT_EQ(text[0].color, c.text);
  }
}

TEST_F(TextFieldTest, InactiveShowsWhatFitsActiveShowsAll) {
  field->text = u"abcdefghijklmnopqrstuvwxyz";
  field->draw(state);
  // 162 - 11 - 2 = 149 pixels: 14 characters of 10.
  EXPECT_EQ(painter.of("text").at(0).text, u"abcdefghijklmn");
  painter.calls.clear();
  field->active = true;
  field->draw(state);
  EXPECT_EQ(painter.of("text").at(0).text, field->text);
  // The white rectangle under the text's region.
  const auto rects = painter.of("rect");
  ASSERT_EQ(rects.size(), 2u);
  // The region of all 26 characters is 260 pixels wide, so the text of an active field and the
  // white behind it run past the 162-pixel content box.
  EXPECT_EQ(rects[1].r, BoxF(16, 7, 260, 22));
}

TEST_F(TextFieldTest, CaretBlinksOnTheClock) {
  field->text = u"ab";
  field->active = true;
  struct Case {
    uint32_t ms;
    bool shown;
  };
  // The caret shows for 530 ms and hides for 530 ms. The largest clock value is 8103711 full
  // halves and 465 ms; that count is odd, so the caret is hidden.
  const Case cases[] = {{0, true},     {529, true},  {530, false},
                        {1059, false}, {1060, true}, {4294967295u, false}};
  for (const Case& c : cases) {
    // The clock changes without an update, so draw itself must read it.
    input.ms = c.ms;
    painter.calls.clear();
    field->draw(state);
    const auto lines = painter.of("line");
    ASSERT_EQ(lines.size(), c.shown ? 1u : 0u) << c.ms;
    if (c.shown) {
      // Text region (16, 7, 20, 22).
      EXPECT_EQ(lines[0].p[0], (Vec2{37, 9}));
      EXPECT_EQ(lines[0].p[1], (Vec2{37, 26}));
      EXPECT_EQ(lines[0].a, 1.0);
      EXPECT_EQ(lines[0].color, Color(0, 0, 0, 255));
    }
  }
}

TEST(TextFieldCharacters, SurrogatePairsCountAsOne) {
  // Four UTF-16 units, three characters. A cut to one character must likewise keep both halves of
  // a pair.
  EXPECT_EQ(CharacterCount(u"a\U0001F600b"), 3u);
  EXPECT_EQ(FirstCharacters(u"\U0001F600\U0001F600", 1), String(u"\U0001F600"));
  EXPECT_EQ(RemoveLastCharacter(u""), u"");
  // A lone high surrogate is one character of its own.
  const char16_t lone[] = {u'a', 0xD800, 0};
  EXPECT_EQ(CharacterCount(lone), 2u);
  // The unit before the last is no surrogate, so one unit is removed here and not two.
  EXPECT_EQ(RemoveLastCharacter(lone), u"a");
}

}  // namespace
}  // namespace qil
