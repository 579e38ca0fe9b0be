// Every image save (each codec through Image::save, the DDS layouts of Image::saveDDS, GIF and
// TIFF through the GDI+ component, the DDS files of texel grids) and the animated GIF writer
// replace their file safely under every attack of the shared table, and log what they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageTestSupport.hpp"
#include "image/AnimatedGIFWriter.hpp"
#include "image/Grid.hpp"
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

// A grid whose bytes count up from `seed`.
template <class Texel>
Grid<Texel> Counting(uint64_t width, uint64_t height, uint8_t seed) {
  Grid<Texel> grid(width, height);
  auto* bytes = reinterpret_cast<uint8_t*>(grid.data());
  for (size_t i = 0; i < size_t(width * height) * sizeof(Texel); ++i) {
    bytes[i] = uint8_t(seed + i * 7);
  }
  return grid;
}

TEST(ImageFileReplacement, EverySaveKeepsTheOldFileUnderEveryAttack) {
  ImageEngine engine;
  const auto logged = [&engine] { return engine.logger().utf8Texts(); };
  const Image picture = Speckled(32, 16);
  const auto save = [&picture](const std::string& path) { return picture.save(FromUTF8(path)); };
  std::vector<test::FileWriterUnderAttack> writers;
  for (const char* name : {"shot.png", "shot.jpg", "shot.jp2", "shot.bmp", "shot.webp", "shot.tga",
                           "shot.ppm", "shot.dds", "shot.gif", "shot.tif"}) {
    writers.push_back({name, name, save, {}, logged});
  }
  writers.push_back({"saveDDS BC3", "blocks.dds",
                     [&picture](const std::string& path) {
                       return picture.saveDDS(FromUTF8(path), DDSFormat::BC3);
                     },
                     // A layout the writer does not know.
                     [&picture](const std::string& path) {
                       return picture.saveDDS(FromUTF8(path), static_cast<DDSFormat>(7));
                     },
                     logged});
  // Texel grids: a small one written in one piece, and one whose texels pass the file
  // writer's buffer.
  const Grid<TexelR16F> half = Counting<TexelR16F>(16, 8, 1);
  const Grid<TexelRGBA32F> wide = Counting<TexelRGBA32F>(64, 80, 2);
  writers.push_back({"Grid<TexelR16F>::saveDDS",
                     "half.dds",
                     [&half](const std::string& path) { return half.saveDDS(FromUTF8(path)); },
                     {},
                     logged});
  writers.push_back({"Grid<TexelRGBA32F>::saveDDS",
                     "wide.dds",
                     [&wide](const std::string& path) { return wide.saveDDS(FromUTF8(path)); },
                     {},
                     logged});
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
                     {},
                     logged});
  for (const test::FileWriterUnderAttack& writer : writers) test::RunReplacementAttacks(writer);
}

}  // namespace
}  // namespace qil
