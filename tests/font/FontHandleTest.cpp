// The Font handle against a recording font component: centring arithmetic, measuring with an
// offset, the release of the last copy, the null font, and shut-down without the component.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "font/Font.hpp"
#include "support/CapturingLogger.hpp"
#include "support/NullFont.hpp"

namespace qil {
namespace {

// Checks the Font handle alone by giving it a component that records the calls it receives and
// answers with values the test sets. A handle made with a name and size gets its id from create;
// its later calls carry that id to the component found through the running engine, and the tests
// read the recorded lists to see what arrived. The fixture builds a fresh engine and recorder for
// each test, so ids start at 1 again. The last test builds its own engine, because it needs a
// handle that outlives it.
class RecordingFont : public NullFont {
 public:
  // Where every release also goes, when set: it outlives the component.
  static inline std::vector<uint32_t>* everReleased = nullptr;

  uint32_t create(const String& name, int32_t size, FontStyle style) override {
    created.push_back({name, size, style});
    return nextId++;
  }
  void release(uint32_t id) override {
    released.push_back(id);
    if (everReleased) everReleased->push_back(id);
  }
  TextMetrics getMetrics(uint32_t) override {
    TextMetrics m;
    m.height = 40;
    return m;
  }
  // Style follows the id, not what create was given: id 7 is an outline font and other ids have
  // the settable style. A test that wants an outline font must therefore steer nextId so that its
  // font is given 7.
  FontStyle getStyle(uint32_t id) override { return id == 7 ? FontStyle::Outline : style; }
  Rect getRegion(uint32_t, const String&, double) override { return region; }
  RectF draw(uint32_t id, const String& text, const Vec2& pos,
             const TextDrawParams& params) override {
    draws.push_back({id, text, pos, params.scale, params.color});
    return RectF{pos.x, pos.y, double(region.w), double(region.h)};
  }
  // A leading line feed is answered with 1 and other text with its whole length, so a test can
  // tell that the string itself reached the component.
  uint32_t countFittingChars(uint32_t, const String& text, double) override {
    return text.empty() ? 0 : uint32_t(text[0] == u'\n' ? 1 : text.length());
  }

  struct Created {
    String name;
    int32_t size;
    FontStyle style;
  };
  struct Draw {
    uint32_t id;
    String text;
    Vec2 pos;
    double scale;
    Color color;
  };
  uint32_t nextId = 1;
  FontStyle style = FontStyle::Regular;
  Rect region{0, 0, 11, 5};
  std::vector<Created> created;
  std::vector<uint32_t> released;
  std::vector<Draw> draws;
};

class FontHandle : public ::testing::Test {
 protected:
  FontHandle() : engine_(Table()) {}
  // Static because it runs in the constructor's initialiser list, before engine_ exists.
  static ComponentTable Table() {
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Font)] = [] { return MakeComponent<RecordingFont>(); };
    return table;
  }
  // The downcast holds because Table() puts a RecordingFont in the font slot.
  RecordingFont& font() {
    return *static_cast<RecordingFont*>(engine_.engine().get<IQuillonFont>());
  }
  test::LoggerEngine engine_;
};

// The drawn position is center - (region.x + w / 2), and likewise for y. For the first case 11 / 2
// = 5 and 5 / 2 = 2, giving 100 - 5 = 95 and 100 - 2 = 98. The negative sizes in the last case
// tell truncation from flooring: -3 / 2 = -1 gives 11, where flooring to -2 would give 12.
TEST_F(FontHandle, DrawCenterSubtractsHalvesTruncatedTowardZero) {
  struct Case {
    Rect region;
    Vec2 center;
    Vec2 drawnAt;
  } cases[] = {
      {{0, 0, 11, 5}, {100, 100}, {95, 98}},    {{0, 0, 10, 4}, {100, 100}, {95, 98}},
      {{-3, -2, 11, 5}, {100, 100}, {98, 100}},  // -3 + 5 = 2 and -2 + 2 = 0
      {{-7, -1, 3, 1}, {0.5, 0.5}, {6.5, 1.5}},  // 3 / 2 = 1 and 1 / 2 = 0
      {{0, 0, -3, -5}, {10, 10}, {11, 12}},      // -3 / 2 = -1, -5 / 2 = -2
  };
  Font f(12, Typeface::UmePlusPGothic);
  for (const Case& c : cases) {
    font().region = c.region;
    font().draws.clear();
    const RectF r = f.drawCenter(u"text", c.center, Color(1, 2, 3, 4), 1.5);
    ASSERT_EQ(font().draws.size(), 1u);
    EXPECT_EQ(font().draws[0].pos, c.drawnAt);
    EXPECT_EQ(font().draws[0].scale, 1.5);
    EXPECT_EQ(font().draws[0].color, Color(1, 2, 3, 4));
    EXPECT_EQ(r.x, c.drawnAt.x);
  }
}

TEST_F(FontHandle, RegionMovesTheComponentsRectangleByTheOffset) {
  Font f(9, Typeface::UmePlusPGothic);
  font().region = Rect{0, 0, 30, 18};
  EXPECT_EQ(f.region(u"abc", Point{5, -7}), (Rect{5, -7, 30, 18}));
  EXPECT_EQ(f(u"abc").region(Point{2, 3}), (Rect{2, 3, 30, 18}));
  EXPECT_EQ(f.countFittingChars(u"\nabc", 100), 1u);
}

TEST_F(FontHandle, CreationPassesNameSizeAndStyle) {
  Font f(10, Typeface::MPlus1pMedium, FontStyle::BoldItalic);
  ASSERT_EQ(font().created.size(), 1u);
  EXPECT_EQ(font().created[0].name, u"M+ 1p medium");
  EXPECT_EQ(font().created[0].size, 10);
  EXPECT_EQ(font().created[0].style, FontStyle::BoldItalic);
  EXPECT_EQ(f.id(), 1u);
}

TEST_F(FontHandle, LastCopyReleasesTheIdOnce) {
  {
    Font a(9, Typeface::UmePlusPGothic);
    {
      Font b = a;
      Font c;
      // c starts as the null font, so assigning over it may or may not release id 0; the checks
      // below accept both.
      c = b;
      EXPECT_EQ(c.id(), a.id());
    }
    EXPECT_TRUE(font().released.empty() ||
                (font().released.size() == 1 && font().released[0] == 0));  // c's null font
  }
  std::vector<uint32_t> nonNull;
  for (uint32_t id : font().released) {
    if (id != 0) nonNull.push_back(id);
  }
  // Id 1 appears exactly once although three handles shared it.
  EXPECT_EQ(nonNull, std::vector<uint32_t>{1});
}

TEST_F(FontHandle, DefaultFontIsTheNullFont) {
  Font f;
  EXPECT_EQ(f.id(), 0u);
  EXPECT_TRUE(font().created.empty());
  f.draw(u"x", 1, 2);
  ASSERT_EQ(font().draws.size(), 1u);
  EXPECT_EQ(font().draws[0].id, 0u);
  EXPECT_EQ(font().draws[0].pos, (Vec2{1, 2}));
}

TEST_F(FontHandle, HeightIsAQuarterForTheOutlineStyle) {
  // The plain font takes id 6 and the outline font id 7, the one getStyle reports as outline. Both
  // get the metric height 40, and the outline handle divides it by four to give 10.
  font().nextId = 6;
  Font plain(9, Typeface::UmePlusPGothic);
  Font outline(9, Typeface::UmePlusPGothic, FontStyle::Outline);
  EXPECT_EQ(plain.height(), 40);
  EXPECT_EQ(outline.height(), 10);
}

TEST(FontHandleShutdown, ReleaseIsSkippedWithoutTheEngine) {
  std::vector<uint32_t> released;
  RecordingFont::everReleased = &released;
  std::unique_ptr<Font> outliving;
  {
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Font)] = [] { return MakeComponent<RecordingFont>(); };
    test::LoggerEngine withFont(table);
    outliving = std::make_unique<Font>(9, Typeface::UmePlusPGothic);
    // Declared after withFont, so destroyed before it, while the engine still runs. It holds id 2,
    // as outliving took id 1.
    Font gone(9, Typeface::UmePlusPGothic);
  }
  const std::vector<uint32_t> whileTheEngineRan = released;
  EXPECT_EQ(whileTheEngineRan, std::vector<uint32_t>{2}) << "the font that went first";
  // The engine and its font component are gone: the last copy must not reach them.
  outliving.reset();
  // The pointer is static and would otherwise dangle once the local vector goes out of scope.
  RecordingFont::everReleased = nullptr;
  EXPECT_EQ(released, whileTheEngineRan);
}

}  // namespace
}  // namespace qil
