// A window's flow layout, rectangle, title, drag and look, with fixed-size fake widgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/GUIData.hpp"
#include "gui/GUIHorizontalLine.hpp"
#include "gui/GUINewLine.hpp"
#include "gui/GUITestSupport.hpp"

namespace qil {
namespace {

using test::GUIBackendFixture;

// Stands in for a real widget so that layout results depend on given numbers alone: the window
// asks it for its size and row flags, and hands it a state on each update and draw. Those states
// are stored in order, so a test that kept its pointer can read back what the window passed.
class FakeWidget : public IWidget {
 public:
  FakeWidget(Point size, bool newRow = false, bool endRow = false)
      : IWidget(WidgetStyle()), size(size), newRow(newRow), endRow(endRow) {}
  const String& typeName() const override {
    // Static because the name is returned by reference and must outlive the call.
    static const String name(u"Fake");
    return name;
  }
  Point getSize() const override { return size; }
  bool startsNewRow() const override { return newRow; }
  bool endsRow() const override { return endRow; }
  void update(const WidgetState& state) override { updates.push_back(state); }
  void draw(const WidgetState& state) const override { draws.push_back(state); }

  Point size;
  bool newRow, endRow;
  std::vector<WidgetState> updates;
  // Mutable because draw() is const yet has to record its state.
  mutable std::vector<WidgetState> draws;
};

// Returns the concrete type rather than IWidget, so a test can keep the pointer and read updates
// and draws after the window has used the widget.
std::shared_ptr<FakeWidget> Fake(int32_t w, int32_t h) {
  return std::make_shared<FakeWidget>(Point{w, h});
}

class GUIDataTest : public ::testing::Test, public GUIBackendFixture {
 protected:
  // Base classes are constructed before members and destroyed after them, so the fixture's input
  // and painter exist for the window's whole life.
  GUIData window;
};

TEST_F(GUIDataTest, FlowLayoutRowsAndRules) {
  // A, B, C with add, add, addln, then D; a rule; then E.
  window.addWidget(u"A", Fake(30, 20));
  window.addWidget(u"B", Fake(40, 25));
  window.addWidget(u"C", Fake(50, 10));
  window.addWidget(u"", GUINewLine::Create());
  window.addWidget(u"D", Fake(20, 20));
  window.addWidget(u"", GUIHorizontalLine::Create(1));
  window.addWidget(u"E", Fake(10, 10));
  // A, B and C advance x by their widths to 120, where the new line itself sits. The next row
  // starts at 25, the height of B, the tallest in the row. D ends at 45, the rule takes 11 pixels
  // there, and E follows at 56. The content is thus 30 + 40 + 50 = 120 wide and 56 + 10 = 66 high.
  const Point expected[] = {{0, 0}, {30, 0}, {70, 0}, {120, 0}, {0, 25}, {0, 45}, {0, 56}};
  const auto& entries = window.getWidgets();
  ASSERT_EQ(entries.size(), 7u);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].position, expected[i]) << i;
  }
  EXPECT_EQ(window.contentSize(), (Point{120, 66}));
  // The update lays out again from scratch with the same result.
  window.update();
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].position, expected[i]);
  EXPECT_EQ(window.contentSize(), (Point{120, 66}));
}

TEST_F(GUIDataTest, NewLineFirstGivesAnEmptyRow) {
  window.addWidget(u"", GUINewLine::Create());
  window.addWidget(u"A", Fake(30, 20));
  // With no widget before it to give the row a height, the new line still takes 22 pixels.
  EXPECT_EQ(window.getWidgets()[1].position, (Point{0, 22}));
}

TEST_F(GUIDataTest, WidgetsStartingANewRowGoBelowEverything) {
  window.addWidget(u"A", Fake(30, 50));
  // B asks for a new row but does not end it, so it drops below A's 50 pixels to y = 50 and C
  // continues beside it at x = 10.
  window.addWidget(u"B", std::make_shared<FakeWidget>(Point{10, 10}, true, false));
  window.addWidget(u"C", Fake(10, 10));
  EXPECT_EQ(window.getWidgets()[1].position, (Point{0, 50}));
  EXPECT_EQ(window.getWidgets()[2].position, (Point{10, 50}));
}

TEST_F(GUIDataTest, EveryNameOfAManyWidgetWindowFindsItsFirstWidget) {
  // Enough names for the index to grow several times, each added twice: once early, once
  // after all the others; the first one added under a name is the one found.
  const String fake(u"Fake");
  // Keeps the widgets added first, so the lookup can be checked by identity and not just by name.
  std::vector<std::shared_ptr<FakeWidget>> first;
  for (int i = 0; i < 300; ++i) {
    first.push_back(Fake(1, 1));
    window.addWidget(String(u"w") + FromUTF8(std::to_string(i)), first.back());
  }
  for (int i = 0; i < 300; ++i) {
    window.addWidget(String(u"w") + FromUTF8(std::to_string(i)), Fake(2, 2));
  }
  for (int i = 0; i < 300; ++i) {
    const std::shared_ptr<IWidget>* found =
        window.findWidget(fake, String(u"w") + FromUTF8(std::to_string(i)));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->get(), first[size_t(i)].get()) << i;
  }
  // One past the last name added, so a full index must still report a miss.
  EXPECT_EQ(window.findWidget(fake, u"w300"), nullptr);
  // The name w7 exists, but under the type name Fake: type and name must both match.
  EXPECT_EQ(window.findWidget(u"Button", u"w7"), nullptr);
  EXPECT_EQ(GUIData().findWidget(fake, u"w0"), nullptr);
}

TEST_F(GUIDataTest, RectangleFromPaddingContentAndTitle) {
  EXPECT_EQ(window.getRect(), (Rect{}));
  window.setPos(Point{50, 50});
  EXPECT_EQ(window.getRect(), (Rect{}));  // no widgets: zero whatever the position
  EXPECT_EQ(window.availableSize(), (Point{}));
  window.addWidget(u"A", Fake(100, 40));
  // The default padding adds 10 on every side: 100 + 20 by 40 + 20.
  EXPECT_EQ(window.getRect(), (Rect{50, 50, 120, 60}));
  painter.lineHeight = 20;
  window.setTitle(u"T");
  // The bar is the line height plus 6, and it adds to the window's height below: 60 + 26 = 86.
  EXPECT_EQ(window.titleHeight(), 26);
  EXPECT_EQ(window.getRect(), (Rect{50, 50, 120, 86}));
  window.getStyle().width = 200;
  // A negative padding counts as zero. With the fixed width of 200 the room inside is 200 - 10 - 0
  // = 190; taken literally, -3 would give 193.
  window.getStyle().padding = Padding(10, 10, 10, -3);
  EXPECT_EQ(window.getRect().w, 200);
  EXPECT_EQ(window.availableSize(), (Point{190, 40}));
}

TEST_F(GUIDataTest, WidgetStateCarriesPositionAreaAndFlags) {
  auto a = Fake(30, 20);
  auto b = Fake(40, 25);
  window.addWidget(u"A", a);
  window.addWidget(u"B", b);
  window.setPos(Point{100, 200});
  window.setTitle(u"Title");
  window.getStyle().showBoxes = true;
  window.getStyle().enabled = false;
  window.update();
  ASSERT_EQ(b->updates.size(), 1u);
  // (100 + 10 + 30, 200 + 28 + 10)
  EXPECT_EQ(b->updates[0].position, (Point{140, 238}));
  // The area is that of the whole content, 30 + 40 by 25, not what is left beside or after B.
  EXPECT_EQ(b->updates[0].availableSize, (Point{70, 25}));
  EXPECT_TRUE(b->updates[0].showBoxes);
  EXPECT_FALSE(b->updates[0].enabled);
  // Hidden windows still update their widgets (hiding also disables them).
  window.getStyle().visible = false;
  window.update();
  EXPECT_EQ(a->updates.size(), 2u);
  window.draw();
  EXPECT_TRUE(a->draws.empty());
}

TEST_F(GUIDataTest, TitleWithoutControlCharacters) {
  // Covers both control ranges at their edges: 0x1F is the last below the space, 0x7F to 0x9F are
  // dropped, and 0xA0 just after them stays. The final 0 only ends the string.
  const char16_t raw[] = {u'A', u'\t', u'B', u'\n', 0x7F, 0x85, 0x9F, 0xA0, u'C', 0x1F, 0};
  window.setTitle(raw);
  // The literal is split because C is a hex digit and would otherwise be read as part of the \xA0
  // escape.
  EXPECT_EQ(window.getTitle(), String(u"AB\xA0"
                                      u"C"));
  // Setting the title also turns the title bar on; the test never sets the flag itself.
  EXPECT_TRUE(window.getStyle().hasTitle);
}

// Titled window at (100, 100) with a 100 x 40 widget: 120 x 88, title bar 28 high.
class DragTest : public GUIDataTest {
 protected:
  DragTest() {
    window.addWidget(u"A", Fake(100, 40));
    window.setTitle(u"T");
    window.setPos(Point{100, 100});
  }
  // One step is one frame: the pointer and button are set before update() reads them, and the
  // input moves on only afterwards.
  void step(double x, double y, bool left) {
    input.moveTo(x, y);
    input.setLeft(left);
    window.update();
    input.nextFrame();
  }
};

TEST_F(DragTest, FollowsThePointerInsideTheClientArea) {
  struct Step {
    double x, y;
    bool left;
    Point pos;
  };
  // The position is the pointer minus the grab offset (10, 5), then clamped. At (900, 300) that is
  // x = 890, limited to 800 - 120 = 680. The offset survives clamping: the next pointer x of 300
  // gives 290 again, with no drift from the distance cut off.
  const Step steps[] = {
      {110, 105, true, {100, 100}},  // grab 10, 5 into the title bar
      {210, 155, true, {200, 150}},
      {900, 300, true, {680, 295}},  // right edge at the client's right edge (800)
      {300, -50, true, {290, 0}},    // not above the top
      {-50, 300, true, {0, 295}},
      {300, 700, true, {290, 572}},   // title bar not below the client bottom (600 - 28)
      {300, 300, false, {290, 572}},  // the release ends the drag before it follows
      {400, 400, false, {290, 572}},
  };
  for (const Step& s : steps) {
    step(s.x, s.y, s.left);
    EXPECT_EQ(window.getPos(), s.pos) << s.x << "," << s.y;
  }
  EXPECT_FALSE(window.dragging());
}

// A press that starts below the bar must not become a drag when the held pointer moves later. The
// release in between makes the second press a new one, on a spot that would grab the bar if the
// window were movable.
TEST_F(DragTest, OnlyTheTitleBarOfAMovableTitledWindowDrags) {
  step(110, 130, true);  // below the bar (y 100..127)
  step(300, 300, true);
  EXPECT_EQ(window.getPos(), (Point{100, 100}));
  step(0, 0, false);
  window.getStyle().movable = false;
  step(110, 105, true);
  step(300, 300, true);
  EXPECT_EQ(window.getPos(), (Point{100, 100}));
}

TEST_F(DragTest, HiddenWindowStillStartsADrag) {
  window.getStyle().visible = false;
  step(110, 105, true);
  EXPECT_TRUE(window.dragging());
  step(210, 105, true);
  // The grab was 10, 5 into the bar, so the pointer at (210, 105) puts the window at (200, 100).
  EXPECT_EQ(window.getPos(), (Point{200, 100}));
}

// Uses its own window, since the fixture's has a title. The pointer is pressed 10, 5 inside it,
// and its position lies outside the client area, yet neither a drag nor the clamp may change it.
TEST_F(DragTest, UntitledWindowsAreNeitherDraggedNorClamped) {
  GUIData plain;
  plain.addWidget(u"A", Fake(100, 40));
  plain.setPos(Point{-20, 900});
  input.moveTo(-10, 905);
  input.setLeft(true);
  plain.update();
  EXPECT_EQ(plain.getPos(), (Point{-20, 900}));
}

TEST_F(GUIDataTest, TitleCutWithDots) {
  Font font;
  struct Case {
    const char16_t* title;
    int32_t room;
    const char16_t* shown;
  };
  // Each UTF-16 unit is 10 wide and the dots take 30. When even the dots exceed the room, as with
  // 10, they are still returned whole.
  const Case cases[] = {
      {u"ABCDEFGHI", 92, u"ABCDEFGHI"},     // 90 fits
      {u"ABCDEFGHIJKL", 92, u"ABCDEF..."},  // 92 - 30 = 62: six units
      {u"ABCDEFGHIJKL", 35, u"..."},        // none fit
      {u"ABCDEFGHIJKL", 10, u"..."},
  };
  for (const Case& c : cases) EXPECT_EQ(FitTitle(c.title, font, c.room), String(c.shown));
  // Six units would fit in the 62 left beside the dots, but the sixth is the first half of a
  // surrogate pair. The cut moves back to five units so that the pair is not split.
  const char16_t pair[] = {u'A', u'B', u'C', u'D', u'E', 0xD83D, 0xDE00, u'G', u'H', u'I', u'J', 0};
  EXPECT_EQ(FitTitle(pair, font, 92), String(u"ABCDE..."));
}

TEST_F(GUIDataTest, WindowLookInDrawingOrder) {
  auto a = Fake(100, 40);
  window.addWidget(u"A", a);
  window.setPos(Point{50, 40});
  window.setTitle(u"Title");
  window.update();
  // Drops anything recorded so far, so that the indices below count from the first call of draw().
  painter.calls.clear();
  window.draw();
  using ::testing::ElementsAre;
  // The fake widget makes no painter calls, so this is the window's own look only; the widget's
  // draw is checked through its recorded state at the end.
  EXPECT_THAT(painter.kinds(), ElementsAre("shadow", "roundRect", "roundRectFrame",
                                           "roundRectTopRounded", "rectColors", "text", "line"));
  const auto& c = painter.calls;
  // Window 120 x 88 at (50, 40).
  EXPECT_EQ(c[0].r, (RectF{50, 42, 121, 87}));
  EXPECT_EQ(c[0].p[0], (Vec2{0, 5}));
  EXPECT_EQ(c[0].a, 20);
  EXPECT_EQ(c[0].b, 2);
  EXPECT_EQ(c[0].colorF.toColor(), Color(0, 0, 0, 153));
  EXPECT_EQ(c[1].r, (RectF{50, 40, 120, 88}));
  EXPECT_EQ(c[1].a, 8.0);
  EXPECT_EQ(c[1].color, Color(242, 242, 242, 255));
  EXPECT_EQ(c[2].color, Color(90, 90, 90, 70));
  EXPECT_EQ(c[2].b, 0);
  EXPECT_EQ(c[2].c, 1);
  EXPECT_EQ(c[3].r, (RectF{50, 40, 120, 28}));
  EXPECT_EQ(c[3].color, Color(226, 226, 226, 255));
  // The gradient covers the lower 21 of the bar's 28 pixels, from y = 47 to 68, and goes from
  // clear to a faint black.
  EXPECT_EQ(c[4].r, (RectF{50, 47, 120, 21}));
  EXPECT_EQ(c[4].colors[0], Color(0, 0, 0, 0));
  EXPECT_EQ(c[4].colors[1], Color(0, 0, 0, 0));
  EXPECT_EQ(c[4].colors[2], Color(0, 0, 0, 16));
  EXPECT_EQ(c[4].colors[3], Color(0, 0, 0, 16));
  // "Title" is 50 x 22, centred on (110, 54).
  EXPECT_EQ(c[5].p[0], (Vec2{85, 43}));
  EXPECT_EQ(c[5].color, Color(0, 0, 0, 255));
  // Half coordinates are pixel centres: the line runs along the bar's last row, 67, from the
  // window's first column, 50, to its last, 169.
  EXPECT_EQ(c[6].p[0], (Vec2{50.5, 67.5}));
  EXPECT_EQ(c[6].p[1], (Vec2{169.5, 67.5}));
  EXPECT_EQ(c[6].color, Color(160, 160, 160, 255));
  ASSERT_EQ(a->draws.size(), 1u);
  // The window's corner plus the padding, and the title bar in y: 50 + 10 and 40 + 28 + 10.
  EXPECT_EQ(a->draws[0].position, (Point{60, 78}));
}

TEST_F(GUIDataTest, SquareCornersNoShadowClearBackground) {
  window.addWidget(u"A", Fake(10, 10));
  window.getStyle().cornerRadius = 0;
  window.getStyle().shadowColor = Optional<ColorF>();
  // An alpha of 0 leaves out the background fill altogether, so the frame comes first and the one
  // "rect" call is the title bar.
  window.getStyle().background.color = Color(1, 2, 3, 0);
  window.setTitle(u"x");
  window.draw();
  using ::testing::ElementsAre;
  EXPECT_THAT(painter.kinds(), ElementsAre("rectFrame", "rect", "rectColors", "text", "line"));
  EXPECT_EQ(painter.calls[0].a, 0);
  EXPECT_EQ(painter.calls[0].b, 1);
  EXPECT_EQ(painter.calls[1].color, Color(226, 226, 226, 255));
}

// A title alone does not make a window visible: without widgets its rectangle is zero, so not even
// the bar is drawn.
TEST_F(GUIDataTest, EmptyWindowDrawsNothing) {
  window.setTitle(u"Title");
  window.draw();
  EXPECT_TRUE(painter.calls.empty());
}

// Modes 0 to 3 take the whole texture and stretch neither side, the width, the height or both.
// Modes 4 to 6 repeat it instead: the source grows past the texture, such as 100 wide from a 64
// wide one, and equals the drawn size, so nothing is scaled. Other modes draw nothing.
TEST(BackgroundPlacement, TextureModes) {
  struct Case {
    int32_t mode;
    bool draws;
    RectF source;
    Vec2 size;
    bool repeat;
  };
  // Window 100 x 50, texture 64 x 32.
  const Case cases[] = {
      {0, true, {0, 0, 64, 32}, {64, 32}, false},
      {1, true, {0, 0, 64, 32}, {100, 32}, false},
      {2, true, {0, 0, 64, 32}, {64, 50}, false},
      {3, true, {0, 0, 64, 32}, {100, 50}, false},
      {4, true, {0, 0, 100, 32}, {100, 32}, true},
      {5, true, {0, 0, 64, 50}, {64, 50}, true},
      {6, true, {0, 0, 100, 50}, {100, 50}, true},
      {7, false, {}, {}, false},
      {-1, false, {}, {}, false},
  };
  for (const Case& c : cases) {
    const BackgroundPlacement p = PlaceBackground(c.mode, Point{100, 50}, Point{64, 32});
    EXPECT_EQ(p.draws, c.draws) << c.mode;
    // For a mode that draws nothing, the remaining fields are not part of what is checked.
    if (!c.draws) continue;
    EXPECT_EQ(p.source, c.source) << c.mode;
    EXPECT_EQ(p.size, c.size) << c.mode;
    EXPECT_EQ(p.repeat, c.repeat) << c.mode;
  }
  // A small window takes only its part of an unscaled texture.
  EXPECT_EQ(PlaceBackground(0, Point{20, 10}, Point{64, 32}).source, (RectF{0, 0, 20, 10}));
  // An empty texture is not drawn even in the mode that stretches both sides.
  EXPECT_FALSE(PlaceBackground(3, Point{20, 10}, Point{0, 0}).draws);
}

}  // namespace
}  // namespace qil
