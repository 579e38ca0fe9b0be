// The input component frame by frame on a fake window system: the key model (clicked, held,
// released), the focus rule, button suppression outside the client area, wheel, typed text,
// touch, the mouse transform, durations; and the cursor and IME components.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/Texture.hpp"
#include "platform/Input.hpp"
#include "platform/PlatformFakes.hpp"

namespace qil {
namespace {

using test::PlatformEngine;
using ::testing::ElementsAre;

// Drives the input component one frame at a time on a fake window system. A test changes the
// fake's keys, pointer, focus or clock, or sends window messages; p.frame() then samples them, and
// Key, Mouse, Rect and Input answer from that sample until the next frame. Setup shows the window,
// places the pointer at (100, 50) and runs one frame, so each fixture test starts from a settled
// state, and several expected positions build on that point. Cursor styles and the mouse transform
// act without waiting for a frame.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(p.start());
    p.window().show();
    os().pointAt(100, 50);
    p.frame();
  }
  test::FakeWindowSystem& os() { return p.os(); }

  struct Reading {
    bool justPressed, pressed, justReleased;
    bool operator==(const Reading&) const = default;
  };
  // Bundles the three questions so that a whole state is compared at once. In a Key the first
  // number picks the device (0 keyboard and mouse, 1 joysticks, 2 pads), the second the user, the
  // third the key or button.
  static Reading Read(Key key) { return {key.justPressed(), key.pressed(), key.justReleased()}; }

  PlatformEngine p;
};

TEST_F(InputTest, KeyHeldForThreeFramesReadsClickedHeldReleased) {
  const Key s{0, 0, 0x53, 0};
  // Three frames down and two up: the click shows in the first frame down, the release in the
  // first frame up, and each lasts a single frame.
  const struct {
    bool down;
    Reading expected;
  } frames[] = {
      {true, {true, true, false}},   {true, {false, true, false}},   {true, {false, true, false}},
      {false, {false, false, true}}, {false, {false, false, false}},
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    os().keys[0x53] = frames[i].down;
    p.frame();
    EXPECT_EQ(Read(s), frames[i].expected) << "frame " << i;
  }
}

TEST_F(InputTest, ATapBetweenTwoFramesReadsClickedThenReleased) {
  // Down and up again before the frame samples: the latched press still counts for one frame.
  const Key a{0, 0, 0x41, 0};
  os().tapped[0x41] = true;
  p.frame();
  EXPECT_EQ(Read(a), (Reading{true, true, false}));
  EXPECT_TRUE(p.input().getKeyboard().anyKeyClicked);
  p.frame();
  EXPECT_EQ(Read(a), (Reading{false, false, true}));
  p.frame();
  EXPECT_EQ(Read(a), (Reading{false, false, false}));
}

TEST_F(InputTest, AClickBetweenTwoFramesReachesTheRectangleUnderThePointer) {
  // Covers 90 to 110 across and 40 to 60 down, so the pointer at (100, 50) lies inside.
  const Rect under{90, 40, 20, 20};
  os().tapped[0x01] = true;
  p.frame();
  EXPECT_TRUE(under.leftJustPressed());
  p.frame();
  EXPECT_TRUE(under.leftJustReleased());
}

TEST_F(InputTest, APressLatchedWhileUnfocusedIsDroppedNotDeliveredLater) {
  const Key a{0, 0, 0x41, 0};
  os().snap.focused = false;
  p.frame();
  // The press is latched while unfocused, and the next frame has to consume and discard it; if it
  // stayed latched, it would surface once the focus returns.
  os().tapped[0x41] = true;
  p.frame();
  EXPECT_FALSE(a.pressed());
  os().snap.focused = true;
  p.frame();
  // The second frame matters: had the press been delivered late in the first, this one would read
  // as a release instead of nothing.
  p.frame();
  EXPECT_EQ(Read(a), (Reading{false, false, false}));
}

TEST_F(InputTest, AnUnfocusedWindowReadsEveryKeyUp) {
  os().keys[0x11] = true;
  p.frame();
  EXPECT_TRUE((Key{0, 0, 0x11, 0}.pressed()));
  // The key stays down in the fake, so losing focus alone must produce the release, and for one
  // frame only.
  os().snap.focused = false;
  p.frame();
  EXPECT_EQ(Read(Key{0, 0, 0x11, 0}), (Reading{false, false, true}));
  p.frame();
  EXPECT_EQ(Read(Key{0, 0, 0x11, 0}), (Reading{false, false, false}));
  EXPECT_FALSE(p.input().getKeyboard().anyKeyPressed);
}

TEST_F(InputTest, UnusableUsersAndDevicesNeverReadDown) {
  os().keys[0x41] = true;
  p.frame();
  EXPECT_TRUE((Key{0, 0, 0x41, 0}.pressed()));
  EXPECT_FALSE((Key{0, 255, 0x41, 0}.pressed()));
  EXPECT_FALSE((Key{2, 255, 0x41, 0}.pressed()));
  EXPECT_FALSE((Key{1, 0, 0x01, 0}.justPressed()));
  EXPECT_FALSE((Key{2, 0, 0x01, 0}.pressed()));
}

TEST_F(InputTest, AnyKeyFlagsCoverTheTableButNotTheMouse) {
  os().keys[0x01] = true;
  p.frame();
  EXPECT_FALSE(p.input().getKeyboard().anyKeyClicked);
  EXPECT_TRUE(p.input().getKeyboard().downKeys.empty());
  os().keys[0x2A] = true;  // Print is in the table
  os().keys[0x10] = true;
  p.frame();
  const KeyboardState& k = p.input().getKeyboard();
  EXPECT_TRUE(k.anyKeyClicked);
  EXPECT_TRUE(k.anyKeyPressed);
  // The list is ordered by key code, not by the order in which the keys went down.
  EXPECT_THAT(k.downKeys, ElementsAre(0x10, 0x2A));
  os().keys[0x2A] = os().keys[0x10] = false;
  p.frame();
  EXPECT_TRUE(p.input().getKeyboard().anyKeyReleased);
  // Keys released in this frame are still listed; they drop out in the next one.
  EXPECT_THAT(p.input().getKeyboard().downKeys, ElementsAre(0x10, 0x2A));
  p.frame();
  EXPECT_TRUE(p.input().getKeyboard().downKeys.empty());
}

TEST_F(InputTest, DurationsCountFromTheFrameTheKeyWentDown) {
  os().keys[0x20] = true;
  p.now() = 5000;
  p.frame();
  // The frame that first sees the key down marks the start, so its own duration is 0, and at 5250
  // it is 5250 - 5000 = 250.
  EXPECT_EQ(p.input().getKeyboard().durations[0x20], 0);
  p.now() = 5250;
  p.frame();
  EXPECT_EQ(p.input().getKeyboard().durations[0x20], 250);
  os().keys[0x20] = false;
  p.now() = 6000;
  p.frame();
  EXPECT_EQ(p.input().getKeyboard().durations[0x20], 250) << "kept after release";
  os().keys[0x20] = true;
  p.now() = 7000;
  p.frame();
  p.now() = 7010;
  p.frame();
  // A new press starts again from its own frame: 7010 - 7000 = 10, with nothing added from the
  // first press.
  EXPECT_EQ(p.input().getKeyboard().durations[0x20], 10);
}

TEST_F(InputTest, AButtonPressedOutsideTheClientAreaIsNoClickUntilItEnters) {
  os().pointAt(-5, 10);
  os().keys[0x01] = true;
  p.frame();
  EXPECT_FALSE(Mouse::InClientArea());
  EXPECT_EQ(Read(Key{0, 0, 1, 0}), (Reading{false, false, false}));
  p.frame();
  EXPECT_FALSE((Key{0, 0, 1, 0}.pressed()));
  os().pointAt(5, 10);
  p.frame();
  EXPECT_TRUE(Mouse::InClientArea());
  // The button has been down all along, yet the frame in which the pointer enters reports a fresh
  // click, because the frames outside reported it as up.
  EXPECT_EQ(Read(Key{0, 0, 1, 0}), (Reading{true, true, false}));
  // A button held while leaving stays held.
  os().pointAt(700, 10);
  p.frame();
  EXPECT_EQ(Read(Key{0, 0, 1, 0}), (Reading{false, true, false}));
}

TEST_F(InputTest, WheelStepsAreCountedPerFrame) {
  using os::WindowMessage;
  os().send(WindowMessage::MouseWheel, -120);
  os().send(WindowMessage::MouseWheel, -120);
  p.frame();
  // A delta of -120 is one notch toward the user and counts as +1, so the vertical count has the
  // opposite sign of the message.
  EXPECT_EQ(Mouse::Wheel(), 2);
  os().send(WindowMessage::MouseWheel, 120);
  p.frame();
  EXPECT_EQ(Mouse::Wheel(), -1);
  p.frame();
  EXPECT_EQ(Mouse::Wheel(), 0);
  os().send(WindowMessage::MouseHWheel, -120);
  p.input().addWheel(3);  // only single steps count
  p.frame();
  // The horizontal count keeps the sign of its message, unlike the vertical one.
  EXPECT_EQ(p.input().getMouse().wheelH, -1);
  EXPECT_EQ(Mouse::Wheel(), 0);
}

TEST_F(InputTest, TypedTextLastsExactlyOneFrame) {
  using os::WindowMessage;
  os().send(WindowMessage::Char, 'a');
  os().send(WindowMessage::Char, 'b');
  os().send(WindowMessage::Char, 8);
  os().send(WindowMessage::Char, 13);
  p.frame();
  // Backspace (8) and Enter (13) arrive as characters within the text, so a text field can handle
  // them in typing order.
  EXPECT_EQ(Input::GetTypedText(), String(u"ab\b\r"));
  p.frame();
  EXPECT_TRUE(Input::GetTypedText().empty());
}

TEST_F(InputTest, TypedTextFromAnotherThreadIsNeverLost) {
  std::thread typist([&] {
    for (int i = 0; i < 2000; ++i) p.input().onChar(u'x');
  });
  size_t total = 0;
  for (int i = 0; i < 200; ++i) {
    p.frame();
    // Each frame replaces the typed text, so its length has to be added up before the next frame
    // runs.
    total += Input::GetTypedText().length();
  }
  typist.join();
  // Characters that arrived after the loop's last frame are still waiting; one more frame after
  // the join collects them, and the sum is then exact.
  p.frame();
  total += Input::GetTypedText().length();
  EXPECT_EQ(total, 2000u);
}

TEST_F(InputTest, APrimaryTouchDrivesTheLeftButtonAndThePointer) {
  const os::WindowRect client = os().snap.client;
  // Touch positions are screen coordinates in hundredths of a pixel, hence the client origin and
  // the factor 100. The extra 99 checks that the fraction is cut: the position is 30, not 31. The
  // last two fields are the contact's id and whether it was lifted.
  const os::TouchRecord down[] = {
      {(client.x + 30) * 100 + 99, (client.y + 40) * 100, 7, false},
      {(client.x + 200) * 100, (client.y + 100) * 100, 8, false},
  };
  p.input().onTouch(down, 2);
  p.frame();
  // No button is down in the fake, so this click comes from the touch alone.
  EXPECT_TRUE((Key{0, 0, 1, 0}.justPressed()));
  EXPECT_EQ(Mouse::Pos(), (Point{30, 40}));
  ASSERT_EQ(p.input().getMouse().touches.size(), 2u);
  // A contact has no previous position the first time it is seen; the second report with the same
  // id supplies one.
  EXPECT_FALSE(p.input().getMouse().touches[0].previousClient.hasValue());
  p.input().onTouch(down, 2);
  p.frame();
  EXPECT_TRUE(p.input().getMouse().touches[1].previousClient.hasValue());
  EXPECT_TRUE((Key{0, 0, 1, 0}.pressed()));
  // Lifting the first contact ends the touch; a later contact becomes the primary one.
  const os::TouchRecord lift[] = {
      {(client.x + 30) * 100, (client.y + 40) * 100, 7, true},
      {(client.x + 200) * 100, (client.y + 100) * 100, 8, false},
  };
  p.input().onTouch(lift, 2);
  // Contact 8 takes over within the same batch that lifts 7, before a frame has run; the pointer
  // follows at the next frame.
  EXPECT_TRUE(p.input().getMouse().touching);
  EXPECT_EQ(p.input().getMouse().primaryTouchId, 8);
  p.frame();
  EXPECT_EQ(Mouse::Pos(), (Point{200, 100}));
  const os::TouchRecord last[] = {{(client.x + 200) * 100, (client.y + 100) * 100, 8, true}};
  p.input().onTouch(last, 1);
  EXPECT_FALSE(p.input().getMouse().touching);
  p.frame();
  // The touch ends as soon as the last contact lifts, but the button's release is read in the
  // frame after it.
  EXPECT_TRUE((Key{0, 0, 1, 0}.justReleased()));
}

TEST_F(InputTest, TheMouseTransformMapsThePointerThroughItsInverse) {
  os().pointAt(100, 50);
  p.frame();
  Mouse::SetTransform(Mat3x2::Scale(2));
  // The transform acts on the position already sampled: (100, 50) through the inverse of a scale
  // by 2 is (50, 25).
  EXPECT_EQ(Mouse::PosF(), (Vec2{50, 25}));
  EXPECT_EQ(Mouse::Pos(), (Point{50, 25}));
  EXPECT_EQ(Mouse::GetTransform(), Mat3x2::Scale(2));
  Mouse::SetTransform(Mat3x2{1, 0, 0, 1, 10.5f, -20});
  // The inverse of a translation subtracts it: 100 - 10.5 = 89.5 and 50 + 20 = 70.
  EXPECT_EQ(Mouse::PosF(), (Vec2{89.5, 70}));
  os().pointAt(3, 0);
  p.frame();
  // 3 - 10.5 = -7.5 becomes -7, where rounding down would give -8.
  EXPECT_EQ(Mouse::Pos(), (Point{-7, 20})) << "truncated toward zero";
}

TEST_F(InputTest, ATransformWithoutInverseKeepsPositionsFinite) {
  Mouse::SetTransform(Mat3x2::Scale(2));
  Mouse::SetTransform(Mat3x2{0, 0, 0, 0, 0, 0});
  // An all-zero matrix cannot be inverted, so the position keeps the value it had under the scale
  // by 2.
  EXPECT_EQ(Mouse::PosF(), (Vec2{50, 25}));
  p.frame();
  EXPECT_TRUE(std::isfinite(Mouse::PosF().x));
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0
  // and huge values stop at the limits of 32 bits.
  EXPECT_EQ(input_rules::Truncate(Vec2{NAN, 1e300}), (Point{0, 2147483647}));
  EXPECT_EQ(input_rules::Truncate(Vec2{-1e300, -2.9}), (Point{-2147483647 - 1, -2}));
}

TEST_F(InputTest, RectanglesTestThePointerHalfOpen) {
  os().pointAt(100, 50);
  os().keys[0x01] = true;
  p.frame();
  EXPECT_TRUE((Rect{100, 50, 1, 1}.mouseOver()));
  // This rectangle ends at x = 100, which is already outside, while the one above starts there and
  // contains the pointer.
  EXPECT_FALSE((Rect{90, 40, 10, 10}.mouseOver()));
  EXPECT_TRUE((Rect{90, 40, 20, 20}.leftJustPressed()));
  EXPECT_FALSE((Rect{0, 0, 10, 10}.leftJustPressed()));
  p.frame();
  EXPECT_TRUE((Rect{90, 40, 20, 20}.leftPressed()));
  os().keys[0x01] = false;
  p.frame();
  EXPECT_TRUE((Rect{90, 40, 20, 20}.leftJustReleased()));
}

TEST(InputStart, ReportsWhetherTouchIsAvailable) {
  {
    PlatformEngine p;
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.logger().contains(u"マルチタッチには対応していません。"));
    EXPECT_FALSE(p.input().getMouse().touchAvailable);
    EXPECT_EQ(p.input().getMouse().rayOrigin, (std::array<double, 3>{0, 4, -16}));
  }
  {
    PlatformEngine p;
    // Touch support is determined at start, so the device count must be set before it; the
    // separate blocks give each case its own engine.
    p.os().touchDevices = 1;
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.logger().contains(u"マルチタッチをサポートしています。"));
    EXPECT_TRUE(p.input().getMouse().touchAvailable);
  }
}

TEST_F(InputTest, CursorStylesPickTheShapeAndMovesNeedFocus) {
  CursorStyle hand;
  hand.style = CursorStyle::kHand;
  p.cursor().setStyle(hand);
  EXPECT_EQ(os().setCursorRequests, 1);
  // Setting a style asks for a cursor update; the shape itself is chosen when this message is
  // handled, so one is sent after each style.
  os().send(os::WindowMessage::SetCursor);
  CursorStyle custom;
  custom.style = CursorStyle::kCustom;
  custom.hotSpot = {3, 4};
  p.cursor().setStyle(custom);
  EXPECT_EQ(p.cursor().getStyle().hotSpot, (Point{3, 4}));
  os().send(os::WindowMessage::SetCursor);
  p.cursor().setStyle(CursorStyle{});
  os().send(os::WindowMessage::SetCursor);
  // The custom style hides the system cursor, since its picture is drawn by the component instead.
  EXPECT_THAT(os().shapes,
              ElementsAre(os::CursorShape::Hand, os::CursorShape::Hidden, os::CursorShape::Arrow));

  p.cursor().setPos({10, 20});
  os().snap.focused = false;
  p.frame();
  p.cursor().setPos({30, 40});
  // The second move came while the window was unfocused and must leave no warp behind.
  EXPECT_THAT(os().warps, ElementsAre(std::pair{10, 20}));
}

TEST_F(InputTest, CustomCursorDrawsItsPictureAtThePointerLessTheHotSpot) {
  struct Drawn {
    const TextureRegion* region;
    Vec2 pos;
    Color color;
  };
  std::vector<Drawn> drawn;
  p.cursor().setPainter([&](const TextureRegion& region, const Vec2& pos, const Color& color) {
    drawn.push_back({&region, pos, color});
  });
  auto picture = std::make_shared<const TextureRegion>(Texture(), 0.f, 0.f, 1.f, 1.f, 16, 8);
  // A picture is drawn only for the custom style and only if one is set; the other three
  // combinations must not call the painter.
  const struct {
    int32_t style;
    bool withPicture;
    bool draws;
  } cases[] = {
      {CursorStyle::kArrow, true, false},
      {CursorStyle::kHand, true, false},
      {CursorStyle::kCustom, false, false},
      {CursorStyle::kCustom, true, true},
  };
  for (const auto& c : cases) {
    drawn.clear();
    CursorStyle style;
    style.style = c.style;
    if (c.withPicture) style.region = picture;
    style.hotSpot = {3, 7};
    p.cursor().setStyle(style);
    p.cursor().draw();
    ASSERT_EQ(drawn.size(), c.draws ? 1u : 0u) << c.style;
    if (!c.draws) continue;
    EXPECT_EQ(drawn[0].region, picture.get());
    // The hot spot is the point of the picture that lies on the pointer, so it is subtracted: 100
    // - 3 = 97 and 50 - 7 = 43.
    EXPECT_EQ(drawn[0].pos, (Vec2{97, 43}));
    EXPECT_EQ(drawn[0].color, Color(255, 255, 255, 255));
  }
  // The picture follows the pointer of this frame.
  os().pointAt(10, 2);
  p.frame();
  drawn.clear();
  p.cursor().draw();
  ASSERT_EQ(drawn.size(), 1u);
  // 10 - 3 = 7 and 2 - 7 = -5: near an edge the picture may start outside the client area and is
  // not pushed back in.
  EXPECT_EQ(drawn[0].pos, (Vec2{7, -5}));
}

}  // namespace
}  // namespace qil
