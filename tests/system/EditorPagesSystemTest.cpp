// Page screenshots end to end: File > ScreenShot, the confirmation, one PNG per page in
// "Screenshot/" of the working directory with a time-stamped name, 768 x 480 RGBA, the page
// label in the top-right corner and no tab bar on the image, then the completion message.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "system/EditorHarness.hpp"

namespace {

using qil::test::Editor;
using qil::test::kStateMs;
using qil::test::ReadFile;
using qil::test::Rgb;
using qil::test::WaitFor;

// Frames after the last page during which no other page may be written: one page is saved
// per frame.
constexpr uint32_t kSettledFrames = 30;

std::vector<std::string> PageFiles(const Editor& editor) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(editor.file("Screenshot"), error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Png {
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Rgb at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4;
    return Rgb{rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

bool ReadPng(const std::string& path, Png& png, int& colorType) {
  const std::string bytes = ReadFile(path);
  if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) return false;
  colorType = static_cast<uint8_t>(bytes[25]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  png.width = image.width;
  png.height = image.height;
  png.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr) != 0;
}

// File > ScreenShot, then "はい" (the confirmation is 310 wide, centred at x 384; its button
// row follows the font, and clicks beside a modal window do nothing), then the first page.
// The clicks stop once "Screenshot/" exists: the editor makes it in the frame that takes
// "はい", while a page is written later, so a click after it could dismiss the completion
// message, which stands where the confirmation stood.
bool StartCapture(Editor& editor) {
  editor.click(35, 12);   // File
  editor.click(289, 39);  // ScreenShot
  return editor.clickDown(307, 244, 340, 3, [&] {
    return std::filesystem::exists(editor.file("Screenshot"));
  }) && WaitFor([&] { return !PageFiles(editor).empty(); }, kStateMs / 2);
}

TEST(EditorPages, EveryPageIsSavedAsAnImageWithItsLabel) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  EXPECT_TRUE(PageFiles(editor).empty());
  ASSERT_TRUE(StartCapture(editor));
  ASSERT_TRUE(editor.waitFrames(kSettledFrames));

  const std::vector<std::string> pages = PageFiles(editor);
  ASSERT_EQ(pages.size(), 1u);  // one display line: one page
  const std::regex name(R"(^\d{8}-\d{6}-\d{3}\.png$)");
  EXPECT_TRUE(std::regex_match(pages[0], name)) << pages[0];
  Png png;
  int colorType = 0;
  ASSERT_TRUE(ReadPng(editor.file("Screenshot/" + pages[0]), png, colorType));
  EXPECT_EQ(png.width, 768u);
  EXPECT_EQ(png.height, 480u);
  EXPECT_EQ(colorType, 6);
  // No tab bar on the page (light buttons at the top left while editing); the label " 1/1"
  // in the text colour at the top right.
  EXPECT_LT(png.at(35, 12).brightness(), 100);
  int labelPixels = 0;
  for (int y = 8; y < 30; ++y) {
    for (int x = 700; x < 750; ++x) labelPixels += png.at(x, y).brightness() > 150 ? 1 : 0;
  }
  EXPECT_GT(labelPixels, 5);

  // The lock stays taken until the completion message's OK (300 wide, centred).
  EXPECT_FALSE(editor.saveAsksForAName()) << editor.asked();
  EXPECT_TRUE(editor.clickDown(384, 244, 340, 3, [&] { return editor.saveAsksForAName(); }));
  EXPECT_EQ(PageFiles(editor).size(), 1u);
  EXPECT_TRUE(editor.running());
}

TEST(EditorPages, ALongScoreGivesSeveralPagesWithDistinctNames) {
  Editor editor;
  ASSERT_TRUE(editor.start());
  for (int i = 0; i < 5; ++i) editor.key("Right Right Right Right Right Right Right Right");
  ASSERT_TRUE(StartCapture(editor));
  ASSERT_TRUE(WaitFor([&] { return PageFiles(editor).size() >= 2; }, kStateMs / 2));
  // The pages keep coming one per frame; once frames pass without one, the last is complete.
  size_t count = 0;
  do {
    count = PageFiles(editor).size();
    ASSERT_TRUE(editor.waitFrames(kSettledFrames));
  } while (PageFiles(editor).size() != count);
  const std::vector<std::string> pages = PageFiles(editor);
  EXPECT_GE(pages.size(), 2u);
  for (const std::string& page : pages) {
    Png png;
    int colorType = 0;
    ASSERT_TRUE(ReadPng(editor.file("Screenshot/" + page), png, colorType)) << page;
    EXPECT_EQ(png.width, 768u);
    EXPECT_EQ(png.height, 480u);
  }
}

}  // namespace
