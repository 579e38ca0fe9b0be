// A window with every widget drawn by the real 2D renderer on the headless GL back end and
// read back: interior pixels of the background, title bar, title line, button, check box,
// rule and text field must have their colours. Text is measured by fixed metrics and not
// drawn, so the probes stay clear of it.
#include <gtest/gtest.h>

#include "graphics/Renderer2DGLFixture.hpp"
#include "gui/GUI.hpp"
#include "gui/GUITestSupport.hpp"

namespace qil {
namespace {

class GUIOnGL : public test::Renderer2DGLFixture {
 protected:
  GUIOnGL()
      : Renderer2DGLFixture(
            [](ComponentTable& table) {
              table[SlotIndex(ComponentSlot::Font)] = [] {
                return MakeComponent<test::FixedMetricsFont>();
              };
              table[SlotIndex(ComponentSlot::GUI)] = [] { return MakeComponent<CGUI>(); };
            },
            Color(11, 22, 33, 255)) {}

  void SetUp() override {
    Renderer2DGLFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(gui().init());
  }

  CGUI& gui() { return *static_cast<CGUI*>(engine().get<IQuillonGUI>()); }

  test::FakeGUIInput input_;
  ScopedGUIBackend backend_{&input_, nullptr};
};

using test::NearRGB;

// The content box of a window's widget entry.
Rect ContentBox(CGUI& gui, const GUI& window, const IWidget& widget, const Point& content) {
  for (const WidgetEntry& entry : gui.getWidgets(window.id())) {
    if (entry.widget.get() != &widget) continue;
    const Rect r = gui.getRect(window.id());
    const Point pos{r.x + 10 + entry.position.x, r.y + 28 + 10 + entry.position.y};
    return ComputeWidgetBoxes(widget.style, pos, content).content;
  }
  return Rect{};
}

TEST_F(GUIOnGL, WindowWithEveryWidgetHasItsColours) {
  GUI window{GUIStyle()};
  window.setPos(40, 30);
  window.setTitle(u"Widgets");
  auto button = GUIButton::Create(u"Press");
  auto line = GUIHorizontalLine::Create(4);
  auto check = GUICheckBox::Create({u"One"}, {0});
  auto field = GUITextField::Create();
  window.addln(u"Button", button);
  window.addln(u"Text", GUIText::Create(u"Hello"));
  window.add(u"Line", line);
  window.addln(u"Check", check);
  window.addln(u"Field", field);
  gui().drawAll();
  renderer().flush();
  readBack();

  const Rect r = window.getRect();
  ASSERT_EQ(r, (Rect{40, 30, 192, 202}));
  EXPECT_TRUE(NearRGB(at(5, 5), Color(11, 22, 33, 255)));
  EXPECT_TRUE(NearRGB(at(r.x + 5, r.y + r.h / 2), Color(242, 242, 242, 255)));
  EXPECT_TRUE(NearRGB(at(r.x + 3, r.y + 5), Color(226, 226, 226, 255)));
  EXPECT_TRUE(NearRGB(at(r.x + 3, r.y + 27), Color(160, 160, 160, 255)));
  // The shading's bottom row over the bar: 226 less 16 / 255 of it.
  EXPECT_TRUE(NearRGB(at(r.x + 100, r.y + 26), Color(213, 213, 213, 255), 3));

  const auto& b = static_cast<const GUIButton&>(*button);
  const Rect bc = ContentBox(gui(), window, b, b.contentSize());
  EXPECT_EQ(bc, (Rect{55, 73, 105, 26}));
  EXPECT_TRUE(NearRGB(at(bc.x + 5, bc.y + 13), Color(255, 255, 255, 255)));

  const auto& c = static_cast<const GUICheckBox&>(*check);
  const Rect cc = ContentBox(gui(), window, c, c.contentSize());
  const int bx = cc.x, by = c.rowTop(cc.y, 0) + 1;
  EXPECT_TRUE(NearRGB(at(bx + 12, by + 9), Color(255, 255, 255, 255)));
  EXPECT_TRUE(NearRGB(at(bx + 14, by + 15), Color(102, 179, 242, 255)));

  const auto& h = static_cast<const GUIHorizontalLine&>(*line);
  const Rect hc = ContentBox(gui(), window, h, h.contentSize(172));
  EXPECT_EQ(hc.w, 162);
  EXPECT_TRUE(NearRGB(at(hc.x + 20, hc.y + 2), Color(0, 0, 0, 255)));

  const auto& f = static_cast<const GUITextField&>(*field);
  const Rect fc = ContentBox(gui(), window, f, f.contentSize());
  EXPECT_TRUE(NearRGB(at(fc.x + 150, fc.y + 13), Color(255, 255, 255, 255)));
  EXPECT_TRUE(NearRGB(at(fc.x, fc.y + 13), Color(127, 127, 127, 255)));
}

TEST_F(GUIOnGL, PressedButtonAndActiveFieldLook) {
  GUI window{GUIStyle()};
  window.setPos(0, 0);
  auto button = GUIButton::Create(u"Press");
  auto field = GUITextField::Create();
  window.add(u"Button", button);
  window.add(u"Field", field);
  auto& b = static_cast<GUIButton&>(*button);
  b.pressed = true;
  b.highlight = 1.0;
  auto& f = static_cast<GUITextField&>(*field);
  f.active = true;
  f.activeAnimation = 1.0;
  input_.ms = 1000;  // caret off
  gui().drawAll();
  renderer().flush();
  readBack();
  // Button content box (15, 15, 105, 26); field content box (130, 15, 162, 26).
  EXPECT_TRUE(NearRGB(at(20, 28), Color(102, 179, 242, 255)));
  EXPECT_TRUE(NearRGB(at(130, 28), Color(26, 128, 255, 255)));
  EXPECT_TRUE(NearRGB(at(280, 28), Color(255, 255, 255, 255)));
  // The focus glow just outside the field.
  EXPECT_GT(at(130, 12).b, at(130, 12).r + 40);
}

}  // namespace
}  // namespace qil
