// The glyph layer on the Debian font files: face lookup and substitutes, cell-height metrics,
// glyph boxes of known characters, bitmap layouts, synthesised styles, stroke-and-fill and
// registration from files and memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font/FontTestSupport.hpp"
#include "os/glyphs/Glyphs.hpp"

namespace qil::os {
namespace {

using test::kMplusFile;
using test::kUmePlusFile;

// A file that can't be opened gives an empty vector, because the iterator is at its end at once;
// callers have to check for that.
std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own font system with both font files registered, so nothing a test registers
// or removes reaches the next one. A failed assertion in the set-up skips the test body, which may
// therefore rely on both families being there.
class Glyphs : public ::testing::Test {
 protected:
  void SetUp() override {
    system_ = CreateFontSystem();
    ASSERT_TRUE(system_->addFontFile(kUmePlusFile));
    ASSERT_TRUE(system_->addFontFile(kMplusFile));
  }
  // Weight 0 asks for no particular weight; such a face reports 400, as
  // BoldAndItalicAreSynthesised checks.
  std::unique_ptr<FontFace> face(const char* family, int32_t cell, int32_t weight = 0,
                                 bool italic = false) {
    return system_->createFace(FaceRequest{family, cell, weight, italic});
  }
  std::unique_ptr<FontSystem> system_;
};

// A name the font carries comes back spelled as it was requested, even in another case. An alias
// or an unknown name reports the family that really serves it, and the empty name also gets a face
// rather than null.
TEST_F(Glyphs, FamiliesResolveToTheBuiltInFaces) {
  struct Case {
    const char* request;
    const char* family;
  } cases[] = {
      {"UmePlus P Gothic", "UmePlus P Gothic"},
      {"umeplus p GOTHIC", "umeplus p GOTHIC"},  // GDI compares names without case
      {"Ume P Gothic", "Ume P Gothic"},          // the file's second family name
      {"M+ 1p medium", "M PLUS 1 Medium"},       // Debian's name for the same face
      {"Meiryo", "UmePlus P Gothic"},            // the null font's face is not on Linux
      {"No Such Family 123", "UmePlus P Gothic"},
      {"", "UmePlus P Gothic"},
  };
  for (const Case& c : cases) {
    auto f = face(c.request, 18);
    ASSERT_TRUE(f) << c.request;
    EXPECT_EQ(f->family(), c.family) << c.request;
  }
}

TEST_F(Glyphs, LineHeightIsTheCellHeightAtEverySize) {
  for (const char* family : {"UmePlus P Gothic", "M+ 1p medium"}) {
    for (int32_t size = 1; size <= 128; ++size) {
      // The cells run from 2 to 1024 pixels. At cell 2 the ascent must be 2 and the descent 0,
      // since 1 and 1 would add up but fail the last check.
      for (int32_t cell : {2 * size, 8 * size}) {
        auto f = face(family, cell);
        ASSERT_TRUE(f);
        const TextMetrics& m = f->metrics();
        EXPECT_EQ(m.height, cell) << family << " " << cell;
        EXPECT_EQ(m.ascent + m.descent, cell) << family << " " << cell;
        EXPECT_GT(m.ascent, m.descent) << family << " " << cell;
      }
    }
  }
}

TEST_F(Glyphs, TextMetricsComeFromTheWindowsAscentAndDescent) {
  // UmePlus: winAscent 3520 + winDescent 576 = 4096 units; M PLUS 1: 1160 + 288 = 1448.
  struct Case {
    const char* family;
    int32_t cell, ascent;
  } cases[] = {
      {"UmePlus P Gothic", 18, 15},    // 3520 * 18 / 4096 = 15.47
      {"UmePlus P Gothic", 20, 17},    // 17.19
      {"UmePlus P Gothic", 22, 19},    // 18.91
      {"UmePlus P Gothic", 48, 41},    // 41.25
      {"UmePlus P Gothic", 192, 165},  // 165.0
      {"M+ 1p medium", 22, 18},        // 1160 * 22 / 1448 = 17.62
      {"M+ 1p medium", 18, 14},        // 14.42
  };
  // Only the ascent is rounded, to the nearest pixel; the descent is what remains of the cell.
  // Rounding both could overshoot: UmePlus at cell 32 has 27.5 and 4.5, which would round up to 28
  // + 5 = 33.
  for (const Case& c : cases) {
    auto f = face(c.family, c.cell);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->metrics().ascent, c.ascent) << c.family << " " << c.cell;
    EXPECT_EQ(f->metrics().descent, c.cell - c.ascent) << c.family << " " << c.cell;
  }
}

TEST_F(Glyphs, KnownCharactersHaveTheirBoxesAndAdvances) {
  // oy is the height of the box's top above the baseline, so h - oy rows lie below it: none for
  // 'A' (13 - 13), five for 'g' (15 - 10).
  struct Case {
    const char* family;
    int32_t cell;
    char16_t unit;
    uint32_t w, h;
    int32_t ox, oy, advance;
  } cases[] = {
      {"UmePlus P Gothic", 18, u'\u3042', 15, 17, 1, 15, 18},  // あ
      {"UmePlus P Gothic", 22, u'\u3042', 18, 20, 2, 18, 21},
      {"UmePlus P Gothic", 18, u'A', 12, 13, 0, 13, 12},
      {"UmePlus P Gothic", 18, u'g', 9, 15, 0, 10, 10},        // descends below the baseline
      {"UmePlus P Gothic", 18, u'\u6F22', 17, 17, 0, 15, 18},  // 漢
      {"M+ 1p medium", 22, u'\u3042', 13, 14, 1, 13, 15},
      {"M+ 1p medium", 22, u'A', 11, 11, 0, 11, 11},
  };
  for (const Case& c : cases) {
    auto f = face(c.family, c.cell);
    ASSERT_TRUE(f);
    GlyphMetrics m;
    // With no buffer and size 0 the call fills in the metrics and returns the bytes a bitmap would
    // need. For 'g', 9 pixels wide and 15 high, that is 12 * 15 = 180.
    const uint32_t size = f->glyphOutline(c.unit, GlyphFormat::Gray8, m, 0, nullptr);
    const std::string what = std::string(c.family) + " U+" + std::to_string(int(c.unit));
    EXPECT_EQ(m.blackBoxX, c.w) << what;
    EXPECT_EQ(m.blackBoxY, c.h) << what;
    EXPECT_EQ(m.originX, c.ox) << what;
    EXPECT_EQ(m.originY, c.oy) << what;
    EXPECT_EQ(m.cellIncX, c.advance) << what;
    EXPECT_EQ(size, ((c.w + 3) & ~3u) * c.h) << what;  // rows padded to 4 bytes
  }
}

TEST_F(Glyphs, BitmapsHaveRowPaddingAndLevelsOfTheirFormat) {
  auto f = face("UmePlus P Gothic", 36);
  ASSERT_TRUE(f);
  struct Case {
    GlyphFormat format;
    // The grey formats count coverage from 0 to 64 or 0 to 16, not to 255, so code that blends
    // with these values must scale by the format's own maximum.
    uint32_t maxLevel;
  } cases[] = {{GlyphFormat::Gray8, 64}, {GlyphFormat::Gray4, 16}, {GlyphFormat::Bitmap, 1}};
  for (const Case& c : cases) {
    for (char16_t unit : {u'W', u'i', u'\u3042', u'\u25A0'}) {
      GlyphMetrics m;
      const uint32_t size = f->glyphOutline(unit, c.format, m, 0, nullptr);
      ASSERT_NE(size, kGlyphError);
      const bool mono = c.format == GlyphFormat::Bitmap;
      // A one-bit row is rounded up to whole groups of 32 pixels, a grey row to whole groups of 4.
      // A box 33 pixels wide takes 8 bytes a row as a Bitmap and 36 in grey.
      const uint32_t pitch = mono ? (m.blackBoxX + 31) / 32 * 4 : (m.blackBoxX + 3) & ~3u;
      ASSERT_EQ(size, pitch * m.blackBoxY);
      // The filler does two jobs. The extra 8 bytes show a write past the end, and in the grey
      // formats 0xEE (238) is above every allowed level, so a byte the call left unwritten fails
      // the checks below.
      std::vector<uint8_t> bits(size + 8, 0xEE);
      GlyphMetrics again;
      ASSERT_EQ(f->glyphOutline(unit, c.format, again, size, bits.data()), size);
      EXPECT_EQ(again.blackBoxX, m.blackBoxX);
      EXPECT_EQ(bits[size], 0xEE);  // nothing written past the bitmap
      uint32_t top = 0;
      for (uint32_t y = 0; y < m.blackBoxY; ++y) {
        // x runs over the whole padded row, not just the box, and counts bits for Bitmap and bytes
        // for the grey formats.
        for (uint32_t x = 0; x < pitch * (mono ? 8 : 1); ++x) {
          // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right
          // by 5.
          const uint32_t v =
              mono ? (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1 : bits[y * pitch + x];
          if (x >= m.blackBoxX) {
            EXPECT_EQ(v, 0u) << "padding must stay clear";
          }
          top = std::max(top, v);
        }
      }
      EXPECT_LE(top, c.maxLevel);
      if (unit == u'\u25A0') {
        EXPECT_EQ(top, c.maxLevel);  // a filled square covers pixels fully
      }
    }
  }
}

TEST_F(Glyphs, GlyphsWithoutInkHaveNoBitmapInAnyFormat) {
  auto f = face("UmePlus P Gothic", 18);
  for (GlyphFormat format : {GlyphFormat::Gray8, GlyphFormat::Gray4, GlyphFormat::Bitmap}) {
    GlyphMetrics m;
    // Zero is a valid size here and distinct from kGlyphError: the space draws nothing but still
    // moves the pen by 5 pixels.
    EXPECT_EQ(f->glyphOutline(u' ', format, m, 0, nullptr), 0u);
    EXPECT_EQ(m.blackBoxX, 0u);
    EXPECT_EQ(m.blackBoxY, 0u);
    EXPECT_EQ(m.cellIncX, 5);
  }
}

TEST_F(Glyphs, SurrogateHalvesDrawTheMissingGlyph) {
  // M PLUS 1's missing glyph has ink, so it can be compared with an unmapped character.
  auto f = face("M+ 1p medium", 22);
  GlyphMetrics missing, high, low;
  // U+FFFF is a noncharacter, so it stands in for any character the font does not map.
  const uint32_t size = f->glyphOutline(u'\uFFFF', GlyphFormat::Gray8, missing, 0, nullptr);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(f->glyphOutline(u'\xD83D', GlyphFormat::Gray8, high, 0, nullptr), size);
  EXPECT_EQ(f->glyphOutline(u'\xDE00', GlyphFormat::Gray8, low, 0, nullptr), size);
  EXPECT_EQ(high.blackBoxX, missing.blackBoxX);
  EXPECT_EQ(low.cellIncX, missing.cellIncX);
}

TEST_F(Glyphs, FailedCallsLeaveEveryMetricZero) {
  auto f = face("UmePlus P Gothic", 18);
  GlyphMetrics m;
  // The 99s make sure the zeros found afterwards were written by the failing call and were not
  // there before it.
  m.cellIncX = 99;
  m.blackBoxX = 99;
  // Far too small on purpose: this glyph needs 16 * 17 = 272 bytes at cell 18.
  uint8_t small[4];
  EXPECT_EQ(f->glyphOutline(u'\u3042', GlyphFormat::Gray8, m, sizeof small, small), kGlyphError);
  EXPECT_EQ(m.blackBoxX, 0u);
  EXPECT_EQ(m.cellIncX, 0);
  m.cellIncX = 99;
  // An unknown format is an error even when only the size is asked for.
  EXPECT_EQ(f->glyphOutline(u'A', static_cast<GlyphFormat>(3), m, 0, nullptr), kGlyphError);
  EXPECT_EQ(m.cellIncX, 0);
  EXPECT_EQ(m.originY, 0);
}

TEST_F(Glyphs, BoldAndItalicAreSynthesised) {
  auto plain = face("UmePlus P Gothic", 48);
  auto bold = face("UmePlus P Gothic", 48, 700);
  auto italic = face("UmePlus P Gothic", 48, 0, true);
  EXPECT_EQ(plain->metrics().weight, 400);
  EXPECT_EQ(bold->metrics().weight, 700);
  EXPECT_EQ(italic->metrics().italic, 1);
  GlyphMetrics p, b, i;
  plain->glyphOutline(u'l', GlyphFormat::Gray8, p, 0, nullptr);
  bold->glyphOutline(u'l', GlyphFormat::Gray8, b, 0, nullptr);
  italic->glyphOutline(u'l', GlyphFormat::Gray8, i, 0, nullptr);
  EXPECT_EQ(b.cellIncX, p.cellIncX + 2);  // 48 / 24 pixels of emboldening
  EXPECT_GE(b.blackBoxX, p.blackBoxX + 1);
  EXPECT_EQ(i.cellIncX, p.cellIncX);        // a shear moves ink, not the pen
  EXPECT_GT(i.blackBoxX, p.blackBoxX + 4);  // a tall stem leans by a fifth of its height
  // The shear is horizontal, so the height of the box must not change.
  EXPECT_EQ(i.blackBoxY, p.blackBoxY);
}

TEST_F(Glyphs, StrokeAndFillPaintsPenOverBrushAroundTheBox) {
  auto f = face("UmePlus P Gothic", 96);
  GlyphMetrics m;
  f->glyphOutline(u'\u25A0', GlyphFormat::Gray8, m, 0, nullptr);  // ■
  const int32_t p = 8;
  // The pen is centred on the outline and sticks out p / 2 on every side, so the surface needs the
  // box plus p, rounded up to a multiple of 4: a box of 81 gives 89, then 92.
  const int32_t w = (int32_t(m.blackBoxX) + p + 3) / 4 * 4;
  const int32_t h = (int32_t(m.blackBoxY) + p + 3) / 4 * 4;
  GlyphSurface surface(w, h);
  surface.fill({0, 0, 255});
  // The position is the top left of the character cell, not of the ink. The ink starts originX to
  // the right of it and ascent - originY below it, so taking these off puts the square's corner at
  // (p / 2, p / 2).
  ASSERT_TRUE(f->strokeAndFillGlyph(surface, u'\u25A0', p / 2 - m.originX,
                                    p / 2 + m.originY - f->metrics().ascent, p, {0, 255, 0},
                                    {255, 0, 0}));
  auto is = [&](int32_t x, int32_t y, SurfaceColor c) {
    const SurfaceColor s = surface.at(x, y);
    return s.r == c.r && s.g == c.g && s.b == c.b;
  };
  // The square's edges run p/2 from the surface's edges: the pen covers them both ways.
  EXPECT_TRUE(is(w / 2, p / 2, {0, 255, 0}));
  EXPECT_TRUE(is(p / 2, h / 2, {0, 255, 0}));
  EXPECT_TRUE(is(w / 2, h / 2, {255, 0, 0}));
  // At the top edge the pen covers rows 0 to p, so two rows further down the brush must already
  // show.
  EXPECT_TRUE(is(w / 2, p + 2, {255, 0, 0}));
  // Rounding the surface up can leave a few pixels beyond the pen, so the last corner may be
  // background or pen.
  EXPECT_TRUE(is(w - 1, h - 1, {0, 0, 255}) || is(w - 1, h - 1, {0, 255, 0}));
  EXPECT_EQ(surface.pitch() % 4, 0);
  // Only exact colours are counted; blended edge pixels belong to neither total.
  int green = 0, red = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      green += is(x, y, {0, 255, 0});
      red += is(x, y, {255, 0, 0});
    }
  }
  EXPECT_GT(red, green);
  // The pen's band covers about 4 * p * side pixels. Half of that is required, which leaves room
  // for blended edges and for the corners.
  EXPECT_GT(green, 4 * p * int32_t(m.blackBoxX) / 2);
}

TEST(GlyphRegistration, MissingOrForeignFilesAreRefused) {
  auto system = CreateFontSystem();
  EXPECT_FALSE(system->addFontFile("/nonexistent/font.ttf"));
  EXPECT_FALSE(system->addFontFile(QIL_SOURCE_DIR "/CMakeLists.txt"));
  // Zero is the handle that means failure, so a successful registration must never return it.
  EXPECT_EQ(system->addFontMemory(nullptr, 10), 0u);
  const char junk[] = "not a font at all";
  EXPECT_EQ(system->addFontMemory(junk, sizeof junk), 0u);
  EXPECT_FALSE(system->removeFontFile("/nonexistent/font.ttf"));
  EXPECT_FALSE(system->removeFontMemory(12345));
}

TEST(GlyphRegistration, MemoryFontsServeTheirFamilyUntilRemoved) {
  auto system = CreateFontSystem();
  std::vector<uint8_t> bytes = ReadFile(kMplusFile);
  ASSERT_FALSE(bytes.empty());
  const uint64_t handle = system->addFontMemory(bytes.data(), bytes.size());
  ASSERT_NE(handle, 0u);
  bytes.assign(bytes.size(), 0);  // the system keeps its own copy
  auto f = system->createFace(FaceRequest{"M PLUS 1 Medium", 22, 0, false});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->metrics().ascent, 18);
  EXPECT_TRUE(system->removeFontMemory(handle));
  // The face made before the removal (and before the system goes) keeps its data.
  system.reset();
  GlyphMetrics m;
  EXPECT_GT(f->glyphOutline(u'\u3042', GlyphFormat::Gray8, m, 0, nullptr), 0u);
  // The same advance as in the table of known characters for this font at cell 22, so the outline
  // still comes from the real font data.
  EXPECT_EQ(m.cellIncX, 15);
}

TEST(GlyphRegistration, AnAddedFileIsRemovedOnce) {
  auto system = CreateFontSystem();
  ASSERT_TRUE(system->addFontFile(kMplusFile));
  EXPECT_EQ(system->createFace(FaceRequest{"M+ 1p medium", 22, 0, false})->metrics().ascent, 18);
  EXPECT_TRUE(system->removeFontFile(kMplusFile));
  EXPECT_FALSE(system->removeFontFile(kMplusFile));
}

// How many mappings of the file the process holds now.
int MappingsOf(const char* path) {
  // The maps list shows resolved paths, so links in the given path are resolved first; canonical
  // throws if the file does not exist.
  const std::string wanted = std::filesystem::canonical(path).string();
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    // The path is the last field of a maps line, so its end is compared. The length check keeps
    // the subtraction from wrapping on lines shorter than the path.
    if (line.size() >= wanted.size() &&
        line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0) {
      ++count;
    }
  }
  return count;
}

TEST_F(Glyphs, EachFontFileIsMappedOnceForAllItsFaces) {
  // The vector keeps all twelve faces alive while the mappings are counted. A mapping for each
  // face would show as 8 for UmePlus and 4 for M PLUS 1 instead of 1.
  std::vector<std::unique_ptr<FontFace>> faces;
  for (int32_t cell : {12, 16, 22, 40}) {
    faces.push_back(face("UmePlus P Gothic", cell));
    faces.push_back(face("UmePlus P Gothic", cell, 700, true));
    faces.push_back(face("M+ 1p medium", cell));
  }
  for (const auto& f : faces) ASSERT_NE(f, nullptr);
  EXPECT_EQ(MappingsOf(kUmePlusFile), 1);
  EXPECT_EQ(MappingsOf(kMplusFile), 1);
}

}  // namespace
}  // namespace qil::os
