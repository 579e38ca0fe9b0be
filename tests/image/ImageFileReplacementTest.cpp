// Every image save (each codec through Image::save, the DDS layouts of Image::saveDDS, GIF and
// TIFF through the GDI+ component) and the animated GIF writer replace their file safely under
// every attack of the shared table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageTestSupport.hpp"
#include "image/AnimatedGIFWriter.hpp"
#include "image/Image.hpp"
#include "support/ReplacementAttacks.hpp"

namespace qil {
namespace {

// A picture that no codec shrinks to a few bytes.
Image Speckled(uint32_t width, uint32_t height, uint32_t seed = 1) {
  Image image(width, height);
  uint32_t state = seed;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      image(x, y) = Color(uint8_t(state >> 24), uint8_t(state >> 16), uint8_t(x * 4), 255);
    }
  }
  return image;
}

TEST(ImageFileReplacement, EverySaveKeepsTheOldFileUnderEveryAttack) {
  ImageEngine engine;
  const Image picture = Speckled(32, 16);
  const auto save = [&picture](const std::string& path) { return picture.save(FromUTF8(path)); };
  std::vector<test::FileWriterUnderAttack> writers;
  for (const char* name : {"shot.png", "shot.jpg", "shot.jp2", "shot.bmp", "shot.webp", "shot.tga",
                           "shot.ppm", "shot.dds", "shot.gif", "shot.tif"}) {
    writers.push_back({name, name, save, {}});
  }
  writers.push_back({"saveDDS BC3", "blocks.dds",
                     [&picture](const std::string& path) {
                       return picture.saveDDS(FromUTF8(path), DDSFormat::BC3);
                     },
                     // A layout the writer does not know.
                     [&picture](const std::string& path) {
                       return picture.saveDDS(FromUTF8(path), static_cast<DDSFormat>(7));
                     }});
  writers.push_back({"AnimatedGIFWriter",
                     "anim.gif",
                     [](const std::string& path) {
                       AnimatedGIFWriter writer;
                       if (!writer.open(FromUTF8(path), Point{16, 8})) return false;
                       for (uint32_t frame = 1; frame <= 2; ++frame) {
                         writer.writeFrame(Speckled(16, 8, frame), 5);
                       }
                       return writer.close();
                     },
                     {}});
  for (const test::FileWriterUnderAttack& writer : writers) test::RunReplacementAttacks(writer);
}

}  // namespace
}  // namespace qil
