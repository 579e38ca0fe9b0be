// The GUI component and the GUI handle inside an engine: the Null GUI, creation failures,
// the order of the passes, look-ups by name, show and hide, and the handle's lifetime.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/GUI.hpp"
#include "gui/GUITestSupport.hpp"

namespace qil {
namespace {

using test::GUIEngine;
using ::testing::Contains;

// A fixed-size widget that notes the order of its updates and draws in a shared list.
class Marker : public IWidget {
 public:
  Marker(Point size, std::vector<std::string>* log, std::string name)
      : IWidget(WidgetStyle()), size(size), log(log), name(std::move(name)) {}
  const String& typeName() const override {
    static const String type(u"Marker");
    return type;
  }
  Point getSize() const override { return size; }
  bool startsNewRow() const override { return false; }
  bool endsRow() const override { return false; }
  void update(const WidgetState&) override {
    if (log) log->push_back("update " + name);
  }
  void draw(const WidgetState&) const override {
    if (log) log->push_back("draw " + name);
  }
  Point size;
  std::vector<std::string>* log;
  std::string name;
};

std::shared_ptr<IWidget> Sized(int32_t w, int32_t h) {
  return std::make_shared<Marker>(Point{w, h}, nullptr, "");
}

TEST(CGUI, InitMakesTheDefaultFontAndTheNullGUI) {
  GUIEngine e;
  EXPECT_TRUE(e.initOk);
  ASSERT_EQ(e.fonts().created.size(), 1u);
  EXPECT_EQ(e.fonts().created[0], u"M+ 1p medium");
  EXPECT_EQ(e.fonts().sizes[0], 11);
  EXPECT_EQ(e.gui().windowCount(), 1u);
  // Default styles copy the default font.
  EXPECT_EQ(WidgetStyle().font.id(), e.gui().getDefaultFont().id());
  EXPECT_EQ(GUIStyle().font.id(), e.gui().getDefaultFont().id());
  GUI null;
  EXPECT_EQ(null.id(), 0u);
  null.add(u"A", Sized(10, 10));
  null.setTitle(u"T");
  null.setPos(5, 5);
  EXPECT_EQ(null.getRect(), (Rect{}));
  EXPECT_EQ(null.getTitle(), u"");
  EXPECT_TRUE(e.gui().getWidgets(0).empty());
}

TEST(CGUI, FailedCreationsLogAndGiveTheNullGUI) {
  GUIEngine e;
  e.gui().failCreationsForTest(1);
  GUI window{GUIStyle()};
  EXPECT_EQ(window.id(), 0u);
  EXPECT_THAT(e.logger().texts(), Contains(String(u"CGUI: GUI の作成に失敗しました。")));
  e.gui().failCreationsForTest(1);
  EXPECT_FALSE(e.gui().init());
  EXPECT_THAT(e.logger().texts(), Contains(String(u"CGUI: Null GUI の作成に失敗しました。")));
}

TEST(CGUI, StyleIsCopiedAndTheLastHandleReleasesTheWindow) {
  GUIEngine e;
  GUIStyle style;
  style.order = 7;
  style.frameColor = Optional<Color>();
  style.padding = Padding(1);
  {
    GUI window(style);
    ASSERT_NE(window.id(), 0u);
    EXPECT_EQ(window.style().order, 7);
    EXPECT_FALSE(window.style().frameColor.hasValue());
    EXPECT_EQ(window.style().padding, Padding(1));
    GUI copy = window;
    EXPECT_EQ(e.gui().windowCount(), 2u);
    window.release();
    EXPECT_EQ(window.id(), 0u);
    EXPECT_EQ(e.gui().windowCount(), 2u);
  }
  EXPECT_EQ(e.gui().windowCount(), 1u);
}

TEST(CGUI, LowerOrderKeysUpdateAndDrawFirst) {
  GUIEngine e;
  std::vector<std::string> log;
  GUI top{GUIStyle()};
  top.style().order = 127;
  top.add(u"", std::make_shared<Marker>(Point{10, 10}, &log, "top"));
  GUI bottom{GUIStyle()};
  bottom.add(u"", std::make_shared<Marker>(Point{10, 10}, &log, "bottom"));
  e.frame();
  EXPECT_THAT(log,
              ::testing::ElementsAre("update bottom", "update top", "draw bottom", "draw top"));
}

TEST(CGUI, DuplicateNamesFindTheFirstAndTypesMustMatch) {
  GUIEngine e;
  GUI window{GUIStyle()};
  window.add(u"X", GUIButton::Create(u"first"));
  window.add(u"X", GUIButton::Create(u"second"));
  window.add(u"T", GUIText::Create(u"text"));
  EXPECT_EQ(window.button(u"X").label, u"first");
  EXPECT_EQ(window.text(u"T").text, u"text");
  // A miss (name or class) gives a fresh widget of no window.
  GUIButtonRef miss = window.button(u"T");
  EXPECT_EQ(miss.label, u"");
  EXPECT_FALSE(miss.pushed());
  miss.label = u"changed";
  EXPECT_EQ(window.button(u"T").label, u"");
  EXPECT_FALSE(window.checkBox(u"none").checked(0));
  EXPECT_EQ(window.textField(u"none").text(), u"");
  EXPECT_EQ(window.horizontalLine(u"none").thickness, 1);
}

// A button of a class derived from GUIButton, and a widget of another class that calls its type
// "Button" too.
class DerivedButton : public GUIButton {};
class ButtonNamedMarker : public Marker {
 public:
  ButtonNamedMarker() : Marker(Point{1, 1}, nullptr, "") {}
  const String& typeName() const override {
    static const String type(u"Button");
    return type;
  }
};

TEST(CGUI, LookUpsMatchTypeNameTextsAndCastToTheClass) {
  GUIEngine e;
  GUI window{GUIStyle()};
  // Under one name: a text, then a button, then another button.
  window.add(u"A", GUIText::Create(u"a text"));
  window.add(u"A", GUIButton::Create(u"a button"));
  window.add(u"A", GUIButton::Create(u"a later button"));
  auto derived = std::make_shared<DerivedButton>();
  derived->label = u"derived";
  window.add(u"D", derived);
  window.add(u"M", std::make_shared<ButtonNamedMarker>());
  window.add(u"M", GUIButton::Create(u"after the marker"));
  // Names that share a prefix or differ in case are other names.
  window.add(u"AB", GUIButton::Create(u"ab"));
  window.add(u"a", GUIButton::Create(u"small a"));
  struct Case {
    const char16_t* name;
    const char16_t* label;  // of the button found; empty: a fresh button of no window
  } cases[] = {
      {u"A", u"a button"}, {u"D", u"derived"}, {u"AB", u"ab"},
      {u"a", u"small a"},  {u"M", u""},  // the first "Button" under the name is no GUIButton
      {u"", u""},          {u"Z", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window.button(c.name).label, String(c.label)) << ToUTF8(String(c.name));
  }
  EXPECT_EQ(window.text(u"A").text, u"a text");
  EXPECT_EQ(e.gui().getWidget(window.id(), u"Button", u"M"),
            e.gui().getWidgets(window.id())[4].widget);
  EXPECT_EQ(e.gui().getWidget(window.id(), u"Text", u"D"), nullptr);
  EXPECT_EQ(e.gui().getWidget(0, u"Button", u"A"), nullptr);
}

TEST(CGUI, AddlnEndsTheRowAndSetCenterHalvesTheRect) {
  GUIEngine e;
  GUIStyle style;
  style.padding = Padding(0);
  GUI window(style);
  window.addln(u"A", Sized(101, 51));
  window.add(u"B", Sized(10, 10));
  ASSERT_EQ(e.gui().getWidgets(window.id()).size(), 3u);
  EXPECT_EQ(e.gui().getWidgets(window.id())[1].widget->typeName(), u"NewLine");
  EXPECT_EQ(e.gui().getWidgets(window.id())[2].position, (Point{0, 51}));
  GUI single(style);
  single.add(u"A", Sized(101, 51));
  single.setCenter(Point{400, 300});
  EXPECT_EQ(single.getRect(), (Rect{350, 275, 101, 51}));
}

TEST(CGUI, ShowAndHideSetVisibleAndEnabledTogether) {
  GUIEngine e;
  GUI window{GUIStyle()};
  window.show(false);
  EXPECT_FALSE(window.style().visible);
  EXPECT_FALSE(window.style().enabled);
  window.show(true);
  EXPECT_TRUE(window.style().visible);
  EXPECT_TRUE(window.style().enabled);
  window.hide();
  EXPECT_FALSE(window.style().visible);
  EXPECT_FALSE(window.style().enabled);
}

// A dialog relies on a hidden window's button staying inert under a click.
TEST(CGUI, HiddenWindowButtonIsNeverPressed) {
  GUIEngine e;
  GUI dialog{GUIStyle()};
  dialog.add(u"OK", GUIButton::Create(u"OK"));
  // Content box: (0 + 10 + 5, 0 + 10 + 5, 75, 26).
  for (bool shown : {false, true}) {
    dialog.show(shown);
    e.input.moveTo(30, 25);
    e.input.setLeft(true);
    e.frame();
    EXPECT_EQ(dialog.button(u"OK").pressed(), shown);
    e.input.setLeft(false);
    e.frame();
    EXPECT_EQ(dialog.button(u"OK").pushed(), shown);
    e.frame();
    EXPECT_FALSE(dialog.button(u"OK").pushed());
  }
}

TEST(CGUI, TitleAndPositionThroughTheComponent) {
  GUIEngine e;
  GUI window{GUIStyle()};
  window.add(u"A", Sized(100, 40));
  window.setTitle(u"Opt\tions");
  EXPECT_EQ(window.getTitle(), u"Options");
  EXPECT_EQ(window.getRect(), (Rect{0, 0, 120, 88}));
  window.setPos(30, 40);
  EXPECT_EQ(e.gui().getPos(window.id()), (Point{30, 40}));
  // Ids that are not in the table read as the Null GUI.
  EXPECT_EQ(e.gui().getRect(999), (Rect{}));
  e.gui().setPos(999, Point{1, 1});
  EXPECT_EQ(e.gui().getPos(999), (Point{}));
}

}  // namespace
}  // namespace qil
