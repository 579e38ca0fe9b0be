// The font component's text operations on the Debian fonts: measuring agrees with drawing,
// glyph quads through the 2D renderer, the glyph callback, CPU drawing into images (replacing,
// blending, clipping, the outline style) and glyphs the layer fails to give.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "font/FontEngine.hpp"
#include "font/FontTestSupport.hpp"
#include "image/Image.hpp"

namespace qil {
namespace {

using test::FontEngine;

// Runs CFont's measuring, drawing and image operations on real font files and compares them with
// each other and with known numbers. The fixture registers both files before a test creates fonts
// by name; draws then end either as quads in the recording renderer or as pixels in an Image, and
// the tests inspect those. Glyphs are cached per font as they are drawn, so several tests depend
// on the order of their draws. The last two tests build their own engine over a font layer that
// refuses chosen characters, to show that such glyphs have no width and leave no ink.
class FontText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.graphicsReady());
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kUmePlusFile)));
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kMplusFile)));
    engine_.logger().clear();
  }
  CFont& fonts() { return engine_.fonts(); }
  uint32_t font(FontStyle style = FontStyle::Regular, int32_t size = 9,
                const String& name = u"UmePlus P Gothic") {
    return fonts().create(name, size, style);
  }
  // Columns and rows that hold a pixel other than `background`.
  static Rect InkBox(const Image& image, Color background) {
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (uint32_t y = 0; y < image.height(); ++y) {
      for (uint32_t x = 0; x < image.width(); ++x) {
        if (image(x, y) == background) continue;
        x0 = std::min(x0, int32_t(x));
        y0 = std::min(y0, int32_t(y));
        x1 = std::max(x1, int32_t(x));
        y1 = std::max(y1, int32_t(y));
      }
    }
    // x1 stays -1 when no pixel differs. Both corners are inclusive, hence the + 1: ink in columns
    // 10 to 12 is 3 wide.
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
  FontEngine engine_;
};

// Shared by the measuring and redrawing tests. Empty text, leading and trailing line feeds, spaces
// at the ends, tabs, symbols and mixed scripts each take the layout through a different case.
const String kTexts[] = {u"",
                         u"A",
                         u"Ag",
                         u"Stavelark",
                         u"\u3042\u6F22\u8B5C",
                         u"a\nbb\nccc",
                         u"  x ",
                         u"\tTab\tstops",
                         u"\u266F\u266D\u2192",
                         u"A\n",
                         u"\n\nB",
                         u"mixed \u3042 text"};

TEST_F(FontText, MeasuringAgreesWithDrawingInEveryStyle) {
  for (FontStyle style :
       {FontStyle::Regular, FontStyle::BoldItalic, FontStyle::Bitmap, FontStyle::Outline}) {
    for (const String& name : {String(u"UmePlus P Gothic"), String(u"M+ 1p medium")}) {
      const uint32_t id = font(style, 11, name);
      for (const String& text : kTexts) {
        for (double scale : {1.0, 1.5}) {
          // Measured before anything is cached, then drawn, then measured from the cache.
          const Rect before = fonts().getRegion(id, text, scale);
          const RectF drawn = fonts().draw(id, text, Vec2{3, 4}, TextDrawParams{scale, {}});
          const Rect after = fonts().getRegion(id, text, scale);
          EXPECT_EQ(before, after) << text << " style " << int(style);
          // draw returns the start position unchanged with the measured size, so a caller can rely
          // on getRegion to reserve the space a draw will report.
          EXPECT_EQ(drawn, (RectF{3, 4, double(after.w), double(after.h)}))
              << text << " style " << int(style);
        }
      }
    }
  }
}

// An empty text is one line high, and a trailing line feed adds no line: A followed by a feed
// stays 18 high, while a second A after the feed makes it 36. Scale acts on the line height and
// not on the width, so three lines at 1.5 are 3 * 27 = 81 high and still 12 wide.
TEST_F(FontText, RegionsOfKnownTexts) {
  const uint32_t id = font();  // UmePlus P Gothic 9: line height 18
  struct Case {
    String text;
    double scale;
    Rect region;
  } cases[] = {
      {u"", 1.0, {0, 0, 0, 18}},        {u"A", 1.0, {0, 0, 12, 18}},  // the ink of A
      {u"A\nA", 1.0, {0, 0, 12, 36}},   {u"A\n", 1.0, {0, 0, 12, 18}},
      {u"\n\nA", 1.5, {0, 0, 12, 81}},   // 3 lines of (int)(18 * 1.5)
      {u"\u3042", 1.0, {0, 0, 15, 18}},  // あ: 15 wide, bearing 1
      {u"\t", 1.0, {0, 0, 40, 18}},      // 8 spaces of 5
      {u" ", 1.0, {0, 0, 5, 18}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fonts().getRegion(id, c.text, c.scale), c.region) << c.text;
  }
  EXPECT_EQ(fonts().getRegion(12345, u"A", 1.0), Rect{});  // an id never issued
}

TEST_F(FontText, DrawAddsOneQuadPerInkedGlyphFromTheAtlas) {
  const uint32_t id = font();
  auto& quads = engine_.renderer().quads;
  const Color color(200, 100, 50, 255);
  fonts().draw(id, u"A g\n\u3042", Vec2{10, 20}, TextDrawParams{1.0, color});
  ASSERT_EQ(quads.size(), 3u);  // the space has no ink
  const FontData& d = *fonts().fontData(id);
  const GlyphInfo& a = d.glyphs.at(u'A');
  const GlyphInfo& hira = d.glyphs.at(u'\u3042');
  EXPECT_EQ(quads[0].texture, d.atlas.id());
  EXPECT_EQ(quads[0].color, color);
  // rect holds left, top, right and bottom, not a size. The left edge is the start x itself, with
  // no bearing added for the first glyph of a line, while the top is the start y plus the glyph's
  // offsetY.
  EXPECT_EQ(quads[0].rect, (Float4{10, float(20 + a.offsetY), float(10 + a.region.w),
                                   float(20 + a.offsetY + a.region.h)}));
  // uv.z and uv.w are the right and bottom edges as fractions of the atlas, which for this font is
  // 1024 wide and 160 high at this point. A change to the initial atlas size has to be followed
  // here.
  EXPECT_FLOAT_EQ(quads[0].uv.z, float(a.region.x + a.region.w) / 1024);
  EXPECT_FLOAT_EQ(quads[0].uv.w, float(a.region.y + a.region.h) / 160);
  // The second line starts at the start x with its first glyph's ink, one line lower.
  EXPECT_EQ(quads[2].rect.x, 10);
  // 20 is the start y and 18 the line height, so the second line begins at 38 before the glyph's
  // own offset.
  EXPECT_EQ(quads[2].rect.y, float(20 + 18 + hira.offsetY));
}

// What one draw gave the renderer, field by field.
std::vector<std::string> QuadsOf(const std::vector<test::RecordingRenderer2D::Quad>& quads) {
  std::vector<std::string> out;
  for (const auto& q : quads) {
    char line[200];
    // %a prints a float's exact value in hexadecimal, so two lines are equal only when the numbers
    // are; a rounded decimal form could hide a small difference. Strings also make a failed
    // comparison readable.
    std::snprintf(line, sizeof(line), "%u %a %a %a %a %a %a %a %a %02x%02x%02x%02x", q.texture,
                  q.rect.x, q.rect.y, q.rect.z, q.rect.w, q.uv.x, q.uv.y, q.uv.z, q.uv.w, q.color.r,
                  q.color.g, q.color.b, q.color.a);
    out.push_back(line);
  }
  return out;
}

// A text drawn again, from anywhere, at any scale, gives the quads that laying it out afresh
// (as the glyph callback does) gives; so does it after its atlas was made anew.
TEST_F(FontText, ATextDrawnAgainGivesTheQuadsOfItsLayout) {
  auto& quads = engine_.renderer().quads;
  const auto drawn = [&](uint32_t id, const String& text, Vec2 pos, double scale, bool fresh) {
    // The renderer appends to the list, so without this the quads of earlier draws would be
    // compared too.
    quads.clear();
    const TextDrawParams params{scale, Color(200, 100, 50, 255)};
    RectF region{};
    if (fresh) {
      // A null callback leaves the glyphs as laid out, which makes this the reference that the
      // plain draw is compared with.
      fonts().drawWithCallback(id, text, pos, nullptr, params);
    } else {
      region = fonts().draw(id, text, pos, params);
      EXPECT_EQ(region, (RectF{pos.x, pos.y, double(fonts().getRegion(id, text, scale).w),
                               double(fonts().getRegion(id, text, scale).h)}));
    }
    return QuadsOf(quads);
  };
  for (FontStyle style : {FontStyle::Regular, FontStyle::Bitmap, FontStyle::Outline}) {
    const uint32_t id = font(style, 11);
    for (const String& text : kTexts) {
      // Negative and fractional starts are included because a layout that is kept and moved to a
      // new position must round exactly as one laid out there.
      for (const Vec2 pos : {Vec2{10, 20}, Vec2{-7, 3}, Vec2{10.5, 20.25}, Vec2{0, -0.5}}) {
        for (double scale : {1.0, 1.5}) {
          SCOPED_TRACE(ToUTF8(text) + " at " + std::to_string(pos.x) + ", " +
                       std::to_string(pos.y) + " scale " + std::to_string(scale) + " style " +
                       std::to_string(int(style)));
          // The first draw may still have glyphs to cache; the second finds them cached, and the
          // third lays the text out through the callback path. All three must give equal quads.
          const auto first = drawn(id, text, pos, scale, false);
          EXPECT_EQ(drawn(id, text, pos, scale, false), first);
          EXPECT_EQ(drawn(id, text, pos, scale, true), first);
        }
      }
    }
  }
  // One ideograph more each time until the atlas is made anew, larger.
  const uint32_t id = font(FontStyle::Regular, 16);
  const auto before = drawn(id, u"Stavelark", Vec2{4, 5}, 1, false);
  // d refers to the font's live data, so the loop condition below sees atlasHeight change as soon
  // as a draw replaces the atlas.
  const FontData& d = *fonts().fontData(id);
  const int32_t height = d.atlasHeight;
  String ideographs;
  // The upper bound ends the loop if the atlas never grows; the assertion after it then fails, so
  // the test cannot pass without a new atlas.
  for (char16_t c = 0x4E00; d.atlasHeight == height && c < 0x9000; ++c) {
    ideographs += c;
    fonts().draw(id, ideographs, Vec2{0, 0}, TextDrawParams{});
  }
  ASSERT_NE(d.atlasHeight, height);
  const auto after = drawn(id, u"Stavelark", Vec2{4, 5}, 1, false);
  // The quads carry the atlas texture's id and coordinates relative to its size, so quads kept
  // from the old atlas would be wrong after the change. Differing from before shows that they were
  // not reused, and the next check shows that the new ones are right.
  EXPECT_NE(after, before);
  EXPECT_EQ(after, drawn(id, u"Stavelark", Vec2{4, 5}, 1, true));
}

// The glyph generation moves whenever a draw caches a glyph (a line feed's advance too) or
// makes an atlas anew, and only then: a text drawn again from the glyphs it found is drawn as
// it was.
TEST_F(FontText, GlyphGenerationMovesOnlyWhenGlyphsAreCached) {
  // The two fonts cache glyphs separately, yet glyphGeneration is a single number for the
  // component, so a draw with either font can move it.
  const uint32_t a = font(), b = font(FontStyle::Outline);
  // The steps build on each other and cannot be reordered. Drawing bA after Ab finds both glyphs
  // cached, Abc adds only c, and the outline font must cache its own A and b. In the last step b
  // and A are already there, so the line feed alone moves the number.
  struct Step {
    uint32_t font;
    const char16_t* text;
    bool moves;
  } steps[] = {
      {a, u"Ab", true}, {a, u"Ab", false}, {a, u"bA", false}, {a, u"Abc", true},
      {a, u"", false},  {b, u"Ab", true},  {b, u"b", false},  {a, u"b\nA", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(ToUTF8(step.text));
    const uint64_t before = fonts().glyphGeneration();
    fonts().draw(step.font, step.text, Vec2{0, 0}, TextDrawParams{});
    EXPECT_EQ(fonts().glyphGeneration() != before, step.moves);
  }
}

TEST_F(FontText, CallbackMovesAndRecoloursGlyphs) {
  const uint32_t id = font();
  std::vector<GlyphCallbackInfo> seen;
  fonts().drawWithCallback(
      id, u"a b", Vec2{5, 6},
      [&](GlyphCallbackInfo& info) {
        // Copied before the changes below, so seen holds the values the layout supplied, which the
        // later checks use as their starting point.
        seen.push_back(info);
        info.glyphPos.y += 100;
        info.color = Color(1, 2, 3, 4);
      },
      TextDrawParams{1.0, Color(9, 9, 9, 9)});
  // The space gets no callback but still counts in the index, so b arrives second with index 2,
  // and textLength is 3.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].index, 2u);
  EXPECT_EQ(seen[1].character, u'b');
  EXPECT_EQ(seen[1].textLength, 3u);
  EXPECT_EQ(seen[1].textPos, (Vec2{5, 6}));
  EXPECT_EQ(seen[0].color, Color(9, 9, 9, 9));
  const auto& quads = engine_.renderer().quads;
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[1].color, Color(1, 2, 3, 4));
  // x was left alone and y was moved by 100 in the callback, so the quad shows that the edited
  // info is what gets drawn.
  EXPECT_EQ(quads[1].rect.x, float(seen[1].glyphPos.x));
  EXPECT_EQ(quads[1].rect.y, float(seen[1].glyphPos.y + 100));
}

TEST_F(FontText, InkLandsWhereTheLayoutSays) {
  for (FontStyle style : {FontStyle::Regular, FontStyle::Bitmap}) {
    const uint32_t id = font(style, 12);
    for (const String& text : {String(u"Ag"), String(u"\u3042\u6F22"), String(u"x\nyy")}) {
      // Black text on an opaque white image makes any covered pixel differ from the background,
      // which InkBox needs.
      const Color white(255, 255, 255, 255);
      Image image(120, 80, white);
      const Rect r = fonts().drawToImageBlended(id, image, text, Point{10, 7},
                                                TextDrawParams{1.0, Color(0, 0, 0, 255)});
      const Rect ink = InkBox(image, white);
      EXPECT_EQ(ink.x, 10) << text;  // the first glyph's ink starts at the start
      // The widest line's ink ends at its width (1-bit boxes may end in an empty column).
      if (style == FontStyle::Regular) {
        EXPECT_EQ(ink.x + ink.w, 10 + r.w) << text;
      } else {
        EXPECT_LE(ink.x + ink.w, 10 + r.w) << text;
        EXPECT_GE(ink.x + ink.w, 10 + r.w - 1) << text;
      }
      EXPECT_GE(ink.y, 7) << text;  // descenders may reach below the cell: no test of the bottom
      EXPECT_EQ(
          r, (Rect{10, 7, fonts().getRegion(id, text, 1.0).w, fonts().getRegion(id, text, 1.0).h}))
          << text;
    }
  }
}

// Replacing writes to the glyph's whole box, so a transparent colour punches a clear rectangle
// into the image. Blending weights the colour by its alpha, so the same colour changes nothing.
TEST_F(FontText, TransparentColourClearsAlphaWhenReplacingAndNothingWhenBlending) {
  const uint32_t id = font(FontStyle::Regular, 12);
  const Color fill(10, 20, 30, 255);
  Image replaced(60, 40, fill);
  fonts().drawToImageReplacing(id, replaced, u"A", Point{5, 5}, TextDrawParams{1.0, Color()});
  const Rect box = InkBox(replaced, fill);
  // Guards the loop below, which would check nothing if the box were empty.
  EXPECT_GT(box.w, 5);
  for (int32_t y = box.y; y < box.y + box.h; ++y) {
    for (int32_t x = box.x; x < box.x + box.w; ++x) {
      EXPECT_EQ(replaced(x, y), Color(0, 0, 0, 0));  // every pixel of the box, covered or not
    }
  }
  Image blended(60, 40, fill);
  fonts().drawToImageBlended(id, blended, u"A", Point{5, 5}, TextDrawParams{1.0, Color()});
  EXPECT_EQ(InkBox(blended, fill), Rect{});
}

// Replacing keeps the full colour and puts the coverage into alpha, so red stays 255 even at a
// half-covered edge: the colour is not premultiplied. Blending mixes only red, green and blue, and
// the image keeps its own alpha of 100.
TEST_F(FontText, ReplacingWritesCoverageAsAlphaAndBlendingKeepsAlpha) {
  const uint32_t id = font(FontStyle::Regular, 24);
  Image replaced(80, 60, Color(0, 0, 0, 0));
  fonts().drawToImageReplacing(id, replaced, u"\u25A0", Point{0, 0},
                               TextDrawParams{1.0, Color(255, 0, 0, 255)});
  Image blended(80, 60, Color(255, 255, 255, 100));
  fonts().drawToImageBlended(id, blended, u"\u25A0", Point{0, 0},
                             TextDrawParams{1.0, Color(255, 0, 0, 255)});
  std::set<uint8_t> alphas;
  for (uint32_t y = 0; y < 60; ++y) {
    for (uint32_t x = 0; x < 80; ++x) {
      if (replaced(x, y).a != 0) {
        EXPECT_EQ(replaced(x, y).r, 255);
        alphas.insert(replaced(x, y).a);
      }
      EXPECT_EQ(blended(x, y).a, 100);  // blending leaves alpha alone
      // Red over white has a red of 255 at any coverage, so this holds at the square's edges as
      // well as inside it.
      EXPECT_EQ(blended(x, y).r, 255);
      if (replaced(x, y).a == 255) {
        EXPECT_EQ(blended(x, y), Color(255, 0, 0, 100));
      }
    }
  }
  EXPECT_TRUE(alphas.count(255));  // the square's inside is fully covered
}

TEST_F(FontText, GlyphsPastTheImageEdgeAreCut) {
  const uint32_t id = font(FontStyle::Regular, 32);
  // The starts cut the text at the left and top, at the right and bottom, and place it far outside
  // the image. Nothing is compared in this loop; it passes if the calls return without touching
  // memory beyond the 8 by 8 pixels.
  for (Point at : {Point{-20, -30}, Point{5, 5}, Point{-100, 0}, Point{2000, 2000}}) {
    Image image(8, 8, Color(255, 255, 255, 255));
    fonts().drawToImageBlended(id, image, u"\u25A0\u25A0", at,
                               TextDrawParams{1.0, Color(0, 0, 0, 255)});
    fonts().drawToImageReplacing(id, image, u"\u25A0", at,
                                 TextDrawParams{1.0, Color(0, 0, 0, 255)});
  }
  Image image(8, 8, Color(255, 255, 255, 255));
  fonts().drawToImageBlended(id, image, u"\u25A0", Point{-10, -10},
                             TextDrawParams{1.0, Color(0, 0, 0, 255)});
  // With the start at -10, -10, image pixel 0, 0 shows the point 10, 10 of the text, so the
  // clipping must skip the cut part of the glyph and not shift it into view.
  EXPECT_EQ(image(0, 0), Color(0, 0, 0, 255));  // the square's inside reaches the corner
}

TEST_F(FontText, OutlineStyleDrawsFillInsideAndOutlineAround) {
  const uint32_t id = font(FontStyle::Outline, 24);
  FontOutline outline;
  outline.outline = Color(0, 0, 255, 255);
  outline.fill = Color(255, 255, 0, 255);
  outline.width = 2.0;
  // An outline font paints with these two colours, not with the white passed in the draw
  // parameters. They are set before the first draw of this font here.
  fonts().setOutline(id, outline);
  Image image(80, 60, Color(0, 0, 0, 0));
  const Rect r = fonts().drawToImageReplacing(id, image, u"\u25A0", Point{2, 2},
                                              TextDrawParams{1.0, Color(255, 255, 255, 255)});
  EXPECT_EQ(r.h, 48);  // 192 / 4
  const Rect ink = InkBox(image, Color(0, 0, 0, 0));
  ASSERT_GT(ink.w, 10);
  // The middle of the ink lies inside the square and shows the fill; one row below the top edge is
  // still within the 2 pixel outline and shows its blue.
  EXPECT_EQ(image(ink.x + ink.w / 2, ink.y + ink.h / 2), Color(255, 255, 0, 255));
  EXPECT_EQ(image(ink.x + ink.w / 2, ink.y + 1), Color(0, 0, 255, 255));
  // Blending the same glyph over white keeps alpha and paints the fill yellow.
  Image over(80, 60, Color(255, 255, 255, 77));
  fonts().drawToImageBlended(id, over, u"\u25A0", Point{2, 2},
                             TextDrawParams{1.0, Color(255, 255, 255, 255)});
  // The colour is replaced where the fill is opaque, but the image's alpha of 77 stays, as it does
  // in the other styles.
  EXPECT_EQ(over(ink.x + ink.w / 2, ink.y + ink.h / 2), Color(255, 255, 0, 77));
  EXPECT_EQ(over(0, 0), Color(255, 255, 255, 77));
}

// A glyph layer whose faces fail for chosen characters, as a damaged font would.
class FailingFace : public os::FontFace {
 public:
  FailingFace(std::unique_ptr<os::FontFace> inner, std::u16string failing)
      : inner_(std::move(inner)), failing_(std::move(failing)) {}
  const os::TextMetrics& metrics() const override { return inner_->metrics(); }
  const std::string& family() const override { return inner_->family(); }
  uint32_t glyphOutline(char16_t unit, os::GlyphFormat format, os::GlyphMetrics& m, uint32_t size,
                        void* buffer) override {
    // Metrics are zeroed along with the error return, so the caller gets defined values for a
    // failed glyph. The other calls go to the wrapped face unchanged, which keeps line height and
    // the remaining glyphs real.
    if (failing_.find(unit) != std::u16string::npos) {
      m = os::GlyphMetrics{};
      return os::kGlyphError;
    }
    return inner_->glyphOutline(unit, format, m, size, buffer);
  }
  bool strokeAndFillGlyph(os::GlyphSurface& s, char16_t unit, int32_t x, int32_t y, int32_t p,
                          os::SurfaceColor pen, os::SurfaceColor brush) override {
    return inner_->strokeAndFillGlyph(s, unit, x, y, p, pen, brush);
  }

 private:
  std::unique_ptr<os::FontFace> inner_;
  std::u16string failing_;
};

class FailingSystem : public os::FontSystem {
 public:
  // Adds the font file itself, so tests using this layer can create the font by name without
  // calling registerFont first.
  explicit FailingSystem(std::u16string failing)
      : inner_(os::CreateFontSystem()), failing_(std::move(failing)) {
    inner_->addFontFile(test::kUmePlusFile);
  }
  bool addFontFile(const std::string& path) override { return inner_->addFontFile(path); }
  bool removeFontFile(const std::string& path) override { return inner_->removeFontFile(path); }
  uint64_t addFontMemory(const void* data, size_t size) override {
    return inner_->addFontMemory(data, size);
  }
  bool removeFontMemory(uint64_t handle) override { return inner_->removeFontMemory(handle); }
  std::unique_ptr<os::FontFace> createFace(const os::FaceRequest& request) override {
    // Each face gets its own copy of the failing characters, so it does not depend on this
    // object's lifetime for them.
    return std::make_unique<FailingFace>(inner_->createFace(request), failing_);
  }

 private:
  std::unique_ptr<os::FontSystem> inner_;
  std::u16string failing_;
};

TEST(FontTextFailures, FailedGlyphsTakeNoRoomAndDrawNothing) {
  FontEngine engine(std::make_unique<FailingSystem>(u"X"));
  ASSERT_TRUE(engine.graphicsReady());
  CFont& fonts = engine.fonts();
  const uint32_t id = fonts.create(u"UmePlus P Gothic", 9, FontStyle::Regular);
  // The failed X adds no width, so the text measures the same as without it.
  EXPECT_EQ(fonts.getRegion(id, u"AXA", 1.0), fonts.getRegion(id, u"AA", 1.0));
  fonts.draw(id, u"AXA", Vec2{}, TextDrawParams{});
  EXPECT_EQ(engine.renderer().quads.size(), 2u);
  // The failed glyph is still entered in the cache, with zero advance and no bitmap; at() would
  // throw if the entry were absent.
  const GlyphInfo& x = fonts.fontData(id)->glyphs.at(u'X');
  EXPECT_EQ(x.advance, 0);  // no garbage metrics from a failed call
  EXPECT_EQ(x.bitmapSize, 0u);
  Image image(40, 20, Color(255, 255, 255, 255));
  EXPECT_EQ(fonts.drawToImageBlended(id, image, u"AXA", Point{}, TextDrawParams{}).w,
            fonts.getRegion(id, u"AA", 1.0).w);
}

// A tab's width comes from the space's advance, 8 * 5 = 40 in RegionsOfKnownTexts. With the space
// glyph failing that advance is 0, so a tab must count as a character of no width.
TEST(FontTextFailures, TabsWithoutASpaceAdvanceMoveNothing) {
  FontEngine engine(std::make_unique<FailingSystem>(u" "));
  ASSERT_TRUE(engine.graphicsReady());
  CFont& fonts = engine.fonts();
  const uint32_t id = fonts.create(u"UmePlus P Gothic", 9, FontStyle::Regular);
  EXPECT_EQ(fonts.getRegion(id, u"A\tA", 1.0), fonts.getRegion(id, u"AA", 1.0));
  // Three tabs of no width and the A all fit into 1000, so the count is 4, the whole text.
  EXPECT_EQ(fonts.countFittingChars(id, u"\t\t\tA", 1000), 4u);
  Image image(40, 20);
  // Has no check of its own; it runs the drawing path over a tab of no width and passes if the
  // call returns.
  fonts.drawToImageReplacing(id, image, u"\tA", Point{}, TextDrawParams{});
}

}  // namespace
}  // namespace qil
