// Speed of the image operations the engine runs per frame or per mipmap chain: halving,
// scaling, block compression, GIF frames and PNG encoding. Not a test: run by hand.
#include <benchmark/benchmark.h>

#include "image/DDSIO.hpp"
#include "image/GIFEncoder.hpp"
#include "image/Image.hpp"
#include "image/ImageCodecs.hpp"
#include "io/MemoryWriter.hpp"

namespace qil {
namespace {

// Channels wrap modulo 256, so the pattern repeats every 256 pixels on larger sides: pixel (200,
// 100) gets r 200, g 100, b 172 and alpha 300 - 256 = 44.
Image Pattern(uint32_t side) {
  Image image(side, side);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < side; ++x) {
      image(x, y) = Color(uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(x + y));
    }
  }
  return image;
}

// The loop ends only because halved() leaves a side of 1 at 1 while the other still shrinks; 1024
// x 1024 takes ten halvings. The copy made at the start of each round is timed too.
void MipmapChain(benchmark::State& state) {
  const Image image = Pattern(uint32_t(state.range(0)));
  for (auto _ : state) {
    Image level = image;
    while (level.width() > 1 || level.height() > 1) level = level.halved();
    benchmark::DoNotOptimize(level.data());
  }
}
BENCHMARK(MipmapChain)->Arg(1024);

// The argument is the target width and the height stays 300, so 700 squeezes the square source
// unevenly.
void ScaleAuto(benchmark::State& state) {
  const Image image = Pattern(1024);
  for (auto _ : state) benchmark::DoNotOptimize(image.scaled(int32_t(state.range(0)), 300).data());
}
BENCHMARK(ScaleAuto)->Arg(300)->Arg(700);

void BlockCompression(benchmark::State& state) {
  const Image image = Pattern(512);
  for (auto _ : state) {
    MemoryWriter writer;
    ddsIO::Encode(image, writer, static_cast<DDSFormat>(state.range(0)));
    benchmark::DoNotOptimize(writer.size());
  }
}
BENCHMARK(BlockCompression)->Arg(1)->Arg(3);

void GIFFrame(benchmark::State& state) {
  const Image image = Pattern(256);
  for (auto _ : state) {
    // A fresh writer per round keeps the output from piling up across iterations.
    MemoryWriter writer;
    GIFEncoderState gif;
    // BeginFile has to come first: EncodeFrame is given no writer and can reach it only through
    // the state. The timing therefore includes the start of the file.
    gifIO::BeginFile(gif, writer, 256, 256, true);
    gifIO::EncodeFrame(gif, reinterpret_cast<const uint8_t*>(image.data()), 256, 256, 2, 3, 8,
                       state.range(0) != 0);
    benchmark::DoNotOptimize(writer.size());
  }
}
BENCHMARK(GIFFrame)->Arg(0)->Arg(1);

void PNGScreenshot(benchmark::State& state) {
  const Image image = Pattern(768);
  for (auto _ : state) benchmark::DoNotOptimize(image.encodePNG(0xF8).size());
}
BENCHMARK(PNGScreenshot);

}  // namespace
}  // namespace qil

BENCHMARK_MAIN();
