// The font component on the Debian fonts and the recording GPU back end: creation checks and
// atlas sizes, registration, installing the built-in packages, glyph placement read back from
// the atlas, atlas growth, the outline record, glyph regions and failing glyphs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>

#include "font/FontEngine.hpp"
#include "font/FontTestSupport.hpp"
#include "io/ByteArray.hpp"
#include "io/FileSystem.hpp"
#include "support/ScopedEnv.hpp"
#include "support/TestFiles.hpp"

namespace qil {
namespace {

using test::FontEngine;
using ::testing::Contains;

String Name(size_t length) {
  return String(length, u'x');
}

class FontComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.graphicsReady()) << ::testing::PrintToString(engine_.logger().utf8Texts());
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kUmePlusFile)));
    ASSERT_TRUE(fonts().registerFont(FromUTF8(test::kMplusFile)));
    engine_.logger().clear();
  }
  CFont& fonts() { return engine_.fonts(); }
  std::vector<std::string> log() { return engine_.logger().utf8Texts(); }
  FontData& data(uint32_t id) { return *fonts().fontData(id); }

  FontEngine engine_;
};

TEST_F(FontComponent, CreationChecksNameAndSize) {
  struct Case {
    String name;
    int32_t size;
    std::vector<std::string> messages;  // empty: created
  } cases[] = {
      {u"", 9, {"CFont: 空のフォント名です。"}},
      {Name(32),
       9,
       {"フォントの名前が長すぎるため、Font の作成に失敗しました。",
        "CFont: Font の作成に失敗しました。"}},
      {Name(31), 9, {}},
      {u"UmePlus P Gothic",
       0,
       {"Font のサイズは 1 以上 128 以下にしてください。", "CFont: Font の作成に失敗しました。"}},
      {u"UmePlus P Gothic",
       129,
       {"Font のサイズは 1 以上 128 以下にしてください。", "CFont: Font の作成に失敗しました。"}},
      {u"UmePlus P Gothic",
       -5,
       {"Font のサイズは 1 以上 128 以下にしてください。", "CFont: Font の作成に失敗しました。"}},
      {u"UmePlus P Gothic", 1, {}},
      {u"UmePlus P Gothic", 128, {}},
  };
  for (const Case& c : cases) {
    engine_.logger().clear();
    const uint32_t id = fonts().create(c.name, c.size, FontStyle::Regular);
    EXPECT_EQ(id == 0, !c.messages.empty()) << c.name << " " << c.size;
    EXPECT_EQ(log(), c.messages) << c.name << " " << c.size;
    for (const auto& line : engine_.logger().lines()) EXPECT_EQ(line.level, LogLevel::Fail);
  }
}

TEST_F(FontComponent, AtlasHeightFollowsTheSize) {
  const std::pair<int32_t, int32_t> cases[] = {{1, 160},  {16, 160}, {17, 256}, {32, 256},
                                               {33, 384}, {64, 384}, {65, 512}, {128, 512}};
  for (auto [size, height] : cases) {
    const uint32_t id = fonts().create(u"UmePlus P Gothic", size, FontStyle::Regular);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(data(id).atlasHeight, height) << size;
    EXPECT_EQ(data(id).atlasWidth, 1024) << size;
    EXPECT_TRUE(data(id).atlas.isEmpty()) << "no atlas before the first glyph";
  }
}

TEST_F(FontComponent, StylesChooseWeightSlantGlyphKindAndCellHeight) {
  struct Case {
    int32_t style;
    int32_t weight;
    bool italic, bitmap, outline;
    int32_t cell;
  } cases[] = {
      {0, 0, false, false, false, 48},  {1, 700, false, false, false, 48},
      {2, 0, true, false, false, 48},   {3, 700, true, false, false, 48},
      {4, 0, false, true, false, 48},   {5, 700, false, true, false, 48},
      {6, 0, true, true, false, 48},    {7, 700, true, true, false, 48},
      {8, 0, false, false, true, 192},  {9, 0, false, false, false, 48},
      {-1, 0, false, false, false, 48},
  };
  for (const Case& c : cases) {
    const uint32_t id = fonts().create(u"UmePlus P Gothic", 24, FontStyle(c.style));
    ASSERT_NE(id, 0u);
    const FontData& d = data(id);
    EXPECT_EQ(d.request().weight, c.weight) << c.style;
    EXPECT_EQ(d.request().italic, c.italic) << c.style;
    EXPECT_EQ(d.request().cellHeight, c.cell) << c.style;
    EXPECT_EQ(d.isBitmapStyle(), c.bitmap) << c.style;
    EXPECT_EQ(d.isOutlineStyle(), c.outline) << c.style;
    EXPECT_EQ(fonts().getMetrics(id).height, c.cell) << c.style;
    EXPECT_EQ(fonts().getStyle(id), FontStyle(c.style));
    EXPECT_EQ(fonts().getSize(id), 24);
    EXPECT_EQ(fonts().getName(id), u"UmePlus P Gothic");
  }
}

TEST_F(FontComponent, EditorFontMetricsArePinned) {
  // The editor's "UmePlus P Gothic" at 9 and 10, the GUI's "M+ 1p medium" at 11.
  struct Case {
    String name;
    int32_t size, height, ascent;
  } cases[] = {{u"UmePlus P Gothic", 9, 18, 15},
               {u"UmePlus P Gothic", 10, 20, 17},
               {u"M+ 1p medium", 11, 22, 18}};
  for (const Case& c : cases) {
    const uint32_t id = fonts().create(c.name, c.size, FontStyle::Regular);
    EXPECT_EQ(fonts().getMetrics(id).height, c.height) << c.name;
    EXPECT_EQ(fonts().getMetrics(id).ascent, c.ascent) << c.name;
  }
}

TEST_F(FontComponent, SecondRegistrationWarnsAndMissingFileFails) {
  EXPECT_TRUE(fonts().registerFont(FromUTF8(test::kUmePlusFile)));
  ASSERT_EQ(engine_.logger().lines().size(), 1u);
  EXPECT_EQ(engine_.logger().lines()[0].level, LogLevel::Warning);
  EXPECT_EQ(log()[0], std::string("フォント \"") + test::kUmePlusFile +
                          "\" はすでにシステムに登録されています。");
  engine_.logger().clear();
  EXPECT_FALSE(fonts().registerFont(u"/nonexistent/font.ttf"));
  EXPECT_EQ(log(), std::vector<std::string>{"システムに登録しようとしたフォント "
                                            "\"/nonexistent/font.ttf\" が見つかりませんでした。"});
  engine_.logger().clear();
  EXPECT_FALSE(fonts().registerFont(u"/nonexistent/font.ttf"));  // a failure is not remembered
  EXPECT_EQ(log().size(), 1u);
}

TEST_F(FontComponent, ReaderRegistrationNeedsAnOpenReaderWithAFont) {
  const std::string refused = "IReader からのフォントのシステム登録に失敗しました。";
  ByteArray closed;
  EXPECT_FALSE(fonts().registerFontFromReader(closed));
  ByteArray junk("no font", 7);
  EXPECT_FALSE(fonts().registerFontFromReader(junk));
  EXPECT_EQ(log(), (std::vector<std::string>{refused, refused}));
  engine_.logger().clear();
  // The whole content counts, wherever the reader stands.
  ByteArray font{Array<uint8_t>()};
  {
    FILE* f = fopen(test::kMplusFile, "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(4 << 20);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    font = ByteArray(bytes.data(), bytes.size());
  }
  font.setPos(1000);
  EXPECT_TRUE(fonts().registerFontFromReader(font));
  EXPECT_TRUE(log().empty());
}

TEST_F(FontComponent, ResourcePathsAreReadThroughAReaderAndNotRemembered) {
  const std::string refused = "IReader からのフォントのシステム登録に失敗しました。";
  // Resource 64604 is a ZIP package, not a font file.
  EXPECT_FALSE(fonts().registerFont(u"/64604"));
  EXPECT_EQ(log(), std::vector<std::string>{refused});
  engine_.logger().clear();
  EXPECT_FALSE(fonts().registerFont(u"/64604"));  // no "already registered" warning
  EXPECT_EQ(log(), std::vector<std::string>{refused});
  engine_.logger().clear();
  // An absent resource is no resource: it is tried as a file and not found.
  EXPECT_FALSE(fonts().registerFont(u"/64601"));
  EXPECT_EQ(log(), std::vector<std::string>{
                       "システムに登録しようとしたフォント \"/64601\" が見つかりませんでした。"});
}

TEST_F(FontComponent, GlyphsSitOnTheirBaselineWithThreeEmptyColumns) {
  const uint32_t id = fonts().create(u"UmePlus P Gothic", 9, FontStyle::Regular);
  const String text = u"Ag\u3042\u6F22";
  ASSERT_TRUE(fonts().fillAtlas(data(id), text));
  const FontData& d = data(id);
  ASSERT_FALSE(d.atlas.isEmpty());
  EXPECT_EQ(engine_.textures().getFormat(d.atlas.id()), 65u);
  const std::vector<uint8_t> texels = engine_.atlasTexels(id);
  ASSERT_EQ(texels.size(), size_t(1024) * 160);

  auto face = os::CreateFontSystem();
  ASSERT_TRUE(face->addFontFile(test::kUmePlusFile));
  auto reference = face->createFace(os::FaceRequest{"UmePlus P Gothic", 18, 0, false});
  int32_t expectedX = 0;
  for (char16_t unit : text) {
    const GlyphInfo& g = d.glyphs.at(unit);
    os::GlyphMetrics m;
    std::vector<uint8_t> bits(reference->glyphOutline(unit, os::GlyphFormat::Gray8, m, 0, nullptr));
    reference->glyphOutline(unit, os::GlyphFormat::Gray8, m, uint32_t(bits.size()), bits.data());
    EXPECT_EQ(g.region,
              (Rect{expectedX, 15 - m.originY, int32_t(m.blackBoxX), int32_t(m.blackBoxY)}));
    EXPECT_EQ(g.offsetY, 15 - m.originY);
    EXPECT_EQ(g.offsetX, m.originX);
    EXPECT_EQ(g.advance, m.cellIncX);
    EXPECT_EQ(g.bitmapSize, bits.size());
    const uint32_t pitch = (m.blackBoxX + 3) & ~3u;
    for (int32_t y = 0; y < g.region.h; ++y) {
      for (int32_t x = 0; x < g.region.w; ++x) {
        ASSERT_EQ(texels[size_t(g.region.y + y) * 1024 + g.region.x + x],
                  bits[y * pitch + x] * 255 / 64);
      }
    }
    expectedX += g.region.w + 3;
  }
  // The 3 columns after each glyph are empty over the whole row.
  for (char16_t unit : text) {
    const GlyphInfo& g = d.glyphs.at(unit);
    for (int32_t y = 0; y < 18; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        EXPECT_EQ(texels[size_t(y) * 1024 + g.region.x + g.region.w + x], 0);
      }
    }
  }
}

// The units of a text whose inked box would start above their row, that is above the face's
// ascent (an outline style's glyphs are drawn at four times its size).
String RisingUnits(const FontData& d, const String& text, os::GlyphFormat format) {
  String rising;
  for (char16_t unit : text) {
    os::GlyphMetrics m;
    d.face->glyphOutline(unit, format, m, 0, nullptr);
    const int32_t top =
        d.isOutlineStyle() ? d.metrics.ascent / 4 - m.originY / 4 : d.metrics.ascent - m.originY;
    if (m.blackBoxY != 0 && top < 0) rising += unit;
  }
  return rising;
}

// The atlas regions of a text's inked glyphs, each region once. A unit left out of the cache and
// a region reaching outside the atlas are failures.
std::vector<Rect> InkedRegions(const FontData& d, const String& text) {
  std::vector<Rect> boxes;
  for (char16_t unit : text) {
    if (!d.hasGlyph(unit)) {
      ADD_FAILURE() << "U+" << std::hex << int(unit) << " not cached";
      continue;
    }
    const GlyphInfo& g = d.glyphs.at(unit);
    if (g.bitmapSize == 0) continue;
    const Rect& r = g.region;
    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= 1024 && r.y + r.h <= d.atlasHeight)
        << "U+" << std::hex << int(unit) << " at " << std::dec << r.x << "," << r.y;
    if (std::find(boxes.begin(), boxes.end(), r) == boxes.end()) boxes.push_back(r);
  }
  return boxes;
}

// No box covers part of another.
void ExpectNoOverlap(const std::vector<Rect>& boxes) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const Rect& a = boxes[i];
      const Rect& b = boxes[j];
      EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
          << a.x << "," << a.y << " " << a.w << "x" << a.h << " and " << b.x << "," << b.y << " "
          << b.w << "x" << b.h;
    }
  }
}

// A cached glyph of a non-outline font that rises above the ascent: its pixels are in the atlas
// where its region says, and its offsetY keeps the rise, so it is still drawn on the baseline.
void ExpectRisingGlyphInItsRegion(FontEngine& engine, uint32_t id, char16_t unit) {
  FontData& d = *engine.fonts().fontData(id);
  const bool mono = d.isBitmapStyle();
  const os::GlyphFormat format = mono ? os::GlyphFormat::Bitmap : os::GlyphFormat::Gray8;
  const GlyphInfo& g = d.glyphs.at(unit);
  os::GlyphMetrics m;
  std::vector<uint8_t> bits(d.face->glyphOutline(unit, format, m, 0, nullptr));
  d.face->glyphOutline(unit, format, m, uint32_t(bits.size()), bits.data());
  EXPECT_EQ(g.offsetY, d.metrics.ascent - m.originY);
  EXPECT_LT(g.offsetY, 0);
  const std::vector<uint8_t> texels = engine.atlasTexels(id);
  const uint32_t pitch = mono ? (m.blackBoxX + 31) / 32 * 4 : (m.blackBoxX + 3) & ~3u;
  for (int32_t y = 0; y < g.region.h; ++y) {
    const uint8_t* bitsRow = bits.data() + size_t(y) * pitch;
    for (int32_t x = 0; x < g.region.w; ++x) {
      const int expected =
          mono ? ((bitsRow[x / 8] >> (7 - x % 8)) & 1) * 255 : bitsRow[x] * 255 / 64;
      ASSERT_EQ(texels[size_t(g.region.y + y) * 1024 + g.region.x + x], expected) << x << "," << y;
    }
  }
}

// A sound mark or an accent can reach above the face's ascent (UmePlus P Gothic's capitals
// with accents at every size, some kana with sound marks at size 9): such a glyph is placed at
// the top of its row, not above it (outside the atlas on the first row, into the row above on
// the others), so the whole text is cached in the one pass its first drawing makes.
TEST_F(FontComponent, GlyphsRisingAboveTheAscentStayInsideTheirRow) {
  // Ideographs to fill a row first, so the rising glyphs land on a later row too.
  String row;
  for (char16_t c = 0x4E00; c < 0x4E00 + 60; ++c) row += c;
  const String message =
      u"\u30B5\u30DD\u30FC\u30C8\u3055\u308C\u3066\u3044\u306A\u3044"
      u"\u30C7\u30FC\u30BF\u3067\u3059\u3002";  // サポートされていないデータです。
  const String accents = u"\u00C9tude \u00C0 \u00C5gy";  // Étude À Ågy
  struct Case {
    int32_t size;
    FontStyle style;
    String text;
  } cases[] = {
      {9, FontStyle::Regular, message},  // the editor's message windows
      {9, FontStyle::Regular, row + message},  {10, FontStyle::Regular, accents},
      {24, FontStyle::Regular, accents + row}, {9, FontStyle::Bitmap, accents},
      {9, FontStyle::Outline, accents},        {9, FontStyle::Outline, row + accents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " style " << int32_t(c.style) << " "
                                      << c.text.length() << " units");
    const uint32_t id = fonts().create(u"UmePlus P Gothic", c.size, c.style);
    ASSERT_NE(id, 0u);
    FontData& d = data(id);
    const os::GlyphFormat format =
        d.isBitmapStyle() ? os::GlyphFormat::Bitmap : os::GlyphFormat::Gray8;
    // The text holds glyphs whose box would start above their row.
    const String rising = RisingUnits(d, c.text, format);
    ASSERT_FALSE(rising.empty()) << "no glyph of the text rises above the ascent";

    EXPECT_TRUE(fonts().fillAtlas(d, c.text));
    ExpectNoOverlap(InkedRegions(d, c.text));
    if (d.isOutlineStyle() || !d.hasGlyph(rising[0])) continue;
    ASSERT_NO_FATAL_FAILURE(ExpectRisingGlyphInItsRegion(engine_, id, rising[0]));
  }
}

TEST_F(FontComponent, ControlCharactersAndSpacesTakeNoAtlasRoom) {
  const uint32_t id = fonts().create(u"UmePlus P Gothic", 9, FontStyle::Regular);
  ASSERT_TRUE(fonts().fillAtlas(data(id),
                                u"\t \x7F\x85"
                                u"A"));
  const FontData& d = data(id);
  EXPECT_EQ(d.glyphs.at(u'\t').bitmapSize, 0u);
  EXPECT_EQ(d.glyphs.at(u' ').bitmapSize, 0u);
  EXPECT_EQ(d.glyphs.at(u' ').advance, 5);
  EXPECT_EQ(d.glyphs.at(u'\x85').bitmapSize, 0u);
  EXPECT_EQ(d.glyphs.at(u'A').region.x, 0);  // the first inked glyph still starts the row
}

TEST_F(FontComponent, FullAtlasGrowsByHalfAndStartsAgain) {
  const uint32_t id = fonts().create(u"UmePlus P Gothic", 16, FontStyle::Regular);
  FontData& d = data(id);
  // One more ideograph each time until the atlas has grown three times.
  String text;
  std::vector<int32_t> heights{d.atlasHeight};
  for (char16_t c = 0x4E00; heights.size() < 4 && c < 0x9000; ++c) {
    text += c;
    ASSERT_TRUE(fonts().fillAtlas(d, text));
    if (d.atlasHeight != heights.back()) {
      heights.push_back(d.atlasHeight);
      // Everything cached so far was dropped and the whole text cached again.
      EXPECT_EQ(d.glyphs.size(), text.length());
      EXPECT_EQ(engine_.textures().getSize(d.atlas.id()), (Point{1024, d.atlasHeight}));
      EXPECT_EQ(d.glyphs.at(text[0]).region.x, 0);
      EXPECT_EQ(d.glyphs.at(text[0]).region.y, d.glyphs.at(text[0]).offsetY);  // first row
    }
  }
  EXPECT_EQ(heights, (std::vector<int32_t>{160, 240, 360, 540}));
  for (const auto& [unit, g] : d.glyphs) {
    EXPECT_LE(g.region.y + g.region.h, d.atlasHeight);
    EXPECT_LE(g.region.x + g.region.w, 1024);
  }
}

TEST_F(FontComponent, OutlineCanChangeOnlyBeforeTheFirstGlyph) {
  const uint32_t id = fonts().create(u"UmePlus P Gothic", 12, FontStyle::Outline);
  FontOutline first;
  first.outline = Color(10, 20, 30, 255);
  first.width = 2.0;
  fonts().setOutline(id, first);
  EXPECT_EQ(fonts().getOutline(id).outline, Color(10, 20, 30, 255));
  fonts().draw(id, u"A", Vec2{0, 0}, TextDrawParams{});
  FontOutline second;
  second.outline = Color(1, 1, 1, 1);
  second.width = 5.0;
  fonts().setOutline(id, second);
  EXPECT_EQ(fonts().getOutline(id).outline, Color(10, 20, 30, 255));
  EXPECT_EQ(fonts().getOutline(id).width, 2.0);
}

TEST_F(FontComponent, OutlineGlyphsAreFilledInsideAndOutlinedAtTheEdge) {
  const uint32_t id = fonts().create(u"UmePlus P Gothic", 24, FontStyle::Outline);
  FontOutline outline;
  outline.outline = Color(0, 0, 255, 255);
  outline.fill = Color(255, 255, 0, 255);
  outline.width = 2.0;  // p = 8 pixels at four times the size
  fonts().setOutline(id, outline);
  ASSERT_TRUE(fonts().fillAtlas(data(id), u"\u25A0"));  // ■
  const FontData& d = data(id);
  EXPECT_EQ(engine_.textures().getFormat(d.atlas.id()), 28u);
  const GlyphInfo& g = d.glyphs.at(u'\u25A0');
  const std::vector<uint8_t> texels = engine_.atlasTexels(id);
  auto pixel = [&](int32_t x, int32_t y) {
    const uint8_t* p = &texels[(size_t(g.region.y + y) * 1024 + g.region.x + x) * 4];
    return Color(p[0], p[1], p[2], p[3]);
  };
  EXPECT_EQ(pixel(g.region.w / 2, g.region.h / 2), Color(255, 255, 0, 255));  // fill
  EXPECT_EQ(pixel(g.region.w / 2, 1), Color(0, 0, 255, 255));                 // pen on the edge
  // The rounded pen leaves part of the corner block to the background.
  EXPECT_EQ(pixel(0, 0), Color(0, 0, 255, pixel(0, 0).a));
  EXPECT_LT(pixel(0, 0).a, 255);
  EXPECT_EQ(fonts().getMetrics(id).height, 192);
}

TEST_F(FontComponent, GlyphRegionsByKind) {
  const uint32_t id = fonts().create(u"UmePlus P Gothic", 9, FontStyle::Regular);
  TextureRegion r;
  fonts().getGlyphRegion(r, id, u'A');
  const GlyphInfo& a = data(id).glyphs.at(u'A');
  EXPECT_EQ(r.texture.id(), data(id).atlas.id());
  EXPECT_EQ(r.width, a.region.w);
  EXPECT_EQ(r.height, a.region.h);
  EXPECT_FLOAT_EQ(r.uvRight, float(a.region.w) / 1024);
  fonts().getGlyphRegion(r, id, u' ');
  EXPECT_EQ(r.width, 5);  // the advance
  EXPECT_EQ(r.height, 0);
  fonts().getGlyphRegion(r, id, u'\n');
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.height, 0);
}

TEST_F(FontComponent, FailedUploadStopsThePassAndKeepsEarlierGlyphs) {
  const uint32_t id = fonts().create(u"UmePlus P Gothic", 9, FontStyle::Regular);
  ASSERT_TRUE(fonts().fillAtlas(data(id), u"A"));
  engine_.driver().failNext("map", -1);
  EXPECT_FALSE(fonts().fillAtlas(data(id), u"BC"));
  EXPECT_TRUE(data(id).hasGlyph(u'A'));
  // The glyph whose upload failed is not taken as cached (it would be drawn empty for good),
  // so the next pass uploads it with the rest of the text.
  EXPECT_FALSE(data(id).hasGlyph(u'B'));
  EXPECT_FALSE(data(id).hasGlyph(u'C'));
  engine_.driver().failNext("map", 0);
  EXPECT_TRUE(fonts().fillAtlas(data(id), u"BC"));
  EXPECT_TRUE(data(id).hasGlyph(u'B'));
  EXPECT_TRUE(data(id).hasGlyph(u'C'));
}

// Installing the built-in packages into a cache folder of the test's own.
class FontInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    ASSERT_FALSE(dir_.empty());
    cacheHome_.emplace("XDG_CACHE_HOME", dir_);
    EngineResource::ForgetCacheDirectoryForTest();
    cache_ = ToUTF8(EngineResource::CacheDirectory());
  }
  void TearDown() override {
    cacheHome_.reset();
    EngineResource::ForgetCacheDirectoryForTest();
  }
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  const test::TempDirectory folder_{"qil-fonts"};
  std::string dir_;
  std::optional<test::ScopedEnv> cacheHome_;
  std::string cache_;
};

TEST_F(FontInstall, FirstStartExtractsPackagesAndLaterStartsRegisterThem) {
  const std::string ume = cache_ + "fonts/umeplus-p-gothic.ttf";
  const std::string mplus = cache_ + "fonts/mplus-1p-medium.ttf";
  ino_t umeInode = 0;
  {
    FontEngine engine;
    ASSERT_TRUE(engine.fonts().init());
    EXPECT_TRUE(engine.logger().texts().empty()) << engine.logger().utf8Texts()[0];
    umeInode = Inode(ume);
    EXPECT_NE(umeInode, 0u);
    EXPECT_NE(Inode(mplus), 0u);
    EXPECT_FALSE(FileSystem::Exists(FromUTF8(cache_ + "fonts/mplus-1p-bold.ttf")));
    // The null font.
    EXPECT_EQ(engine.fonts().getName(0), u"Meiryo");
    EXPECT_EQ(engine.fonts().getSize(0), 24);
    EXPECT_EQ(engine.fonts().getMetrics(0).height, 48);
    EXPECT_EQ(engine.fonts().fontData(0)->face->family(), "UmePlus P Gothic");
    const uint32_t gui = engine.fonts().create(u"M+ 1p medium", 11, FontStyle::Regular);
    EXPECT_EQ(engine.fonts().fontData(gui)->face->family(), "M PLUS 1 Medium");
  }
  {
    FontEngine engine;
    ASSERT_TRUE(engine.fonts().init());
    EXPECT_TRUE(engine.logger().texts().empty());
    EXPECT_EQ(Inode(ume), umeInode) << "the cached file is registered, not extracted again";
    // Registered already: a second registration of the same path only warns.
    EXPECT_TRUE(engine.fonts().registerFont(FromUTF8(ume)));
    EXPECT_EQ(engine.logger().lines().back().level, LogLevel::Warning);
  }
}

TEST_F(FontInstall, UnwritableCacheLogsEachPackageAndStillMakesTheNullFont) {
  // A regular file where the cache folder's parent should be: nothing can be created below it.
  const std::string blocker = dir_ + "/Quillon";
  FILE* f = fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  FontEngine engine;
  ASSERT_TRUE(engine.fonts().init());
  const auto texts = engine.logger().utf8Texts();
  EXPECT_THAT(texts, Contains("フォント umeplus-p-gothic: インストールに失敗しました。"));
  EXPECT_THAT(texts, Contains("フォント mplus-1p-medium: インストールに失敗しました。"));
  for (const auto& line : engine.logger().lines()) {
    if (ToUTF8(line.text).find("インストール") != std::string::npos) {
      EXPECT_EQ(line.level, LogLevel::Fail);
    }
  }
  EXPECT_EQ(engine.fonts().getName(0), u"Meiryo");  // installed system fonts stand in
}

}  // namespace
}  // namespace qil
