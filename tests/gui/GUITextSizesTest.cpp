// Text measured once by the engine's GUI painter: a changed text, a changed font, another
// width and a second engine whose font ids count from 1 again are measured afresh, and the
// set of measured texts stays bounded.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "gui/CGUI.hpp"
#include "gui/EngineGUIBackend.hpp"
#include "gui/FixedMetricsFont.hpp"
#include "gui/GUIButton.hpp"
#include "gui/GUIText.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using test::FixedFit;
using test::FixedMetricsFont;
using test::FixedTextRegion;

// Every unit is as wide as the font's size times `widthPerSize`, so each font (and each
// engine) measures a text differently; counts the measurements that reach the component.
class CountingFont : public FixedMetricsFont {
 public:
  int32_t widthOf(uint32_t id) const {
    return id >= 1 && id <= sizes.size() ? sizes[id - 1] * widthPerSize : 0;
  }
  int32_t heightOf(uint32_t id) const { return widthOf(id) * 2; }

  TextMetrics getMetrics(uint32_t id) override {
    ++heightCalls;
    TextMetrics m;
    m.height = heightOf(id);
    return m;
  }
  Rect getRegion(uint32_t id, const String& text, double) override {
    ++regionCalls;
    return FixedTextRegion(text, Point{}, heightOf(id), widthOf(id));
  }
  uint32_t countFittingChars(uint32_t id, const String& text, double width) override {
    ++fitCalls;
    return static_cast<uint32_t>(FixedFit(text, width, widthOf(id)));
  }

  int32_t widthPerSize = 1;
  int regionCalls = 0;
  int heightCalls = 0;
  int fitCalls = 0;
};

// An engine with the real GUI component on the counting font, measured through the engine's
// own painter (no fake installed).
class TextEngine {
 public:
  explicit TextEngine(int32_t widthPerSize) : engine_(Table(widthPerSize)) {
    initOk = gui().init();
  }

  CGUI& gui() { return *static_cast<CGUI*>(engine_.engine().get<IQuillonGUI>()); }
  CountingFont& fonts() {
    return *static_cast<CountingFont*>(engine_.engine().get<IQuillonFont>());
  }

  bool initOk = false;

 private:
  static ComponentTable Table(int32_t widthPerSize) {
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Font)] = [widthPerSize] {
      auto fonts = std::make_unique<CountingFont>();
      fonts->widthPerSize = widthPerSize;
      return std::unique_ptr<IQuillonComponent>(std::move(fonts));
    };
    table[SlotIndex(ComponentSlot::GUI)] = [] { return MakeComponent<CGUI>(); };
    return table;
  }

  test::LoggerEngine engine_;
};

// The default GUI font is size 11; a text widget adds its padding of 5 on each side.
Point TextWidgetSize(int32_t units, int32_t charWidth, int32_t lineHeight) {
  return Point{units * charWidth + 10, lineHeight + 10};
}

TEST(GUITextSizes, ChangedTextOrFontIsMeasuredAgainAndAKeptOneIsNot) {
  TextEngine engine(1);
  ASSERT_TRUE(engine.initOk);
  auto text = std::static_pointer_cast<GUIText>(GUIText::Create(u"abc"));
  CountingFont& fonts = engine.fonts();

  EXPECT_EQ(text->getSize(), TextWidgetSize(3, 11, 22));
  const int once = fonts.regionCalls;
  EXPECT_EQ(once, 1);
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(text->getSize(), TextWidgetSize(3, 11, 22));
  EXPECT_EQ(fonts.regionCalls, once);

  // The widget's text changed in place, as GUITextRef changes it.
  text->text = u"abcdef";
  EXPECT_EQ(text->getSize(), TextWidgetSize(6, 11, 22));
  text->text = u"abcdef\nx";
  EXPECT_EQ(text->getSize(), TextWidgetSize(6, 11, 44));
  text->text = u"abc";
  EXPECT_EQ(text->getSize(), TextWidgetSize(3, 11, 22));
  EXPECT_EQ(fonts.regionCalls, once + 2);

  // Another font: the same text is measured in it.
  text->style.font = Font(20, u"M+ 1p bold");
  EXPECT_EQ(text->getSize(), TextWidgetSize(3, 20, 40));
  EXPECT_EQ(fonts.regionCalls, once + 3);

  // A button's width and height follow its font's height as well.
  auto button = std::static_pointer_cast<GUIButton>(GUIButton::Create(u"OK"));
  const Point small = button->contentSize();
  EXPECT_EQ(small,
            (Point{static_cast<int32_t>(2 * 11 + 22 * 2.5), static_cast<int32_t>(22 * 1.2)}));
  button->style.font = text->style.font;
  EXPECT_EQ(button->contentSize(),
            (Point{static_cast<int32_t>(2 * 20 + 40 * 2.5), static_cast<int32_t>(40 * 1.2)}));
  const int heights = fonts.heightCalls;
  for (int frame = 0; frame < 5; ++frame) button->contentSize();
  EXPECT_EQ(fonts.heightCalls, heights);
}

TEST(GUITextSizes, EachWidthIsCountedInItsOwnRight) {
  TextEngine engine(1);
  ASSERT_TRUE(engine.initOk);
  const Font font(10, u"M+ 1p regular");
  EngineGUIPainter painter;
  const String text(u"abcdef");
  // Units 10 wide: a width fits as many units as it holds whole ones.
  const struct {
    double width;
    size_t fits;
  } cases[] = {{0, 0}, {25, 2}, {30, 3}, {25, 2}, {59.5, 5}, {60, 6}, {1000, 6}, {0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(painter.fitChars(font, text, c.width), c.fits) << "width " << c.width;
  }
  const int counted = engine.fonts().fitCalls;
  EXPECT_EQ(painter.fitChars(font, text, 0), 0u);
  EXPECT_EQ(engine.fonts().fitCalls, counted);
  // The region moves by the offset; the size is the text's.
  EXPECT_EQ(painter.textRegion(font, text, Point{7, -3}), (Rect{7, -3, 60, 20}));
  EXPECT_EQ(painter.fontHeight(font), 20);
}

TEST(GUITextSizes, ASecondEngineMeasuresInItsOwnFontsUnderTheSameIds) {
  uint32_t firstId = 0;
  {
    TextEngine first(1);
    ASSERT_TRUE(first.initOk);
    auto text = GUIText::Create(u"abc");
    firstId = text->style.font.id();
    EXPECT_EQ(text->getSize(), TextWidgetSize(3, 11, 22));
  }
  // The new engine's default font gets the same id, with units three times as wide.
  std::optional<TextEngine> second(std::in_place, 3);
  ASSERT_TRUE(second->initOk);
  auto text = GUIText::Create(u"abc");
  EXPECT_EQ(text->style.font.id(), firstId);
  EXPECT_EQ(text->getSize(), TextWidgetSize(3, 33, 66));
  EXPECT_EQ(second->fonts().regionCalls, 1);
  second.reset();

  // Without an engine nothing measures, and nothing kept from before answers.
  EngineGUIPainter painter;
  EXPECT_EQ(painter.textRegion(text->style.font, u"abc", Point{}), (Rect{0, 0, 0, 0}));
}

TEST(GUITextSizes, KeepsABoundedNumberOfTextsAndMeasuresPastItCorrectly) {
  TextEngine engine(1);
  ASSERT_TRUE(engine.initOk);
  const Font font(10, u"M+ 1p regular");
  EngineGUIPainter painter;
  const size_t count = GUITextSizes::kCapacity + 100;
  for (size_t i = 0; i < count; ++i) {
    std::u16string units(i % 50 + 1, u'x');
    for (char digit : std::to_string(i)) units += static_cast<char16_t>(digit);
    const String text(units);
    const Rect r = painter.textRegion(font, text, Point{});
    ASSERT_EQ(r.w, static_cast<int32_t>(text.length()) * 10) << i;
    ASSERT_LE(engine.gui().textSizes().size(), GUITextSizes::kCapacity);
  }
  EXPECT_EQ(engine.fonts().regionCalls, static_cast<int>(count));
  // Fonts made one after another are bounded too.
  for (size_t i = 0; i < GUITextSizes::kCapacity + 10; ++i) {
    const Font made(static_cast<uint32_t>(i % 7 + 1), u"M+ 1p thin");
    ASSERT_EQ(painter.fontHeight(made), static_cast<int32_t>(i % 7 + 1) * 2) << i;
  }
}

}  // namespace
}  // namespace qil
