// Benchmark of the 2D renderer on the GL back end (headless unless a display is asked for):
// every frame records 100,000 rectangles and 10,000 circles, flushes them into the 2D target
// and copies it to the back buffer. Prints frames per second and draw calls per frame.
//   qil_renderer2d_benchmark [frames]     (default 100)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "GraphicsTestSupport.hpp"
#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/CFullScreenTriangle.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/Shapes.hpp"

// Two times are taken: the whole run, up to the GPU finishing, and within it the part spent only
// on recording shapes. Setting up the engine and generating the shapes come before both.
int main(int argc, char** argv) {
  using namespace qil;
  // atoi gives 0 for text that is no number, so both "abc" and "-5" become one frame, and the
  // divisions by frames below never see zero.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  constexpr int kRects = 100000, kCircles = 10000;

  os::gpu::SetDriver(nullptr);
  // With the map empty, the config component answers each lookup with an empty string.
  test::MapConfig::Values().clear();
  ComponentTable table = test::GraphicsTable();
  table[SlotIndex(ComponentSlot::Renderer2D)] = [] { return MakeComponent<CD3D11Renderer2D>(); };
  table[SlotIndex(ComponentSlot::FullScreenTriangle)] = [] {
    return MakeComponent<CFullScreenTriangle>();
  };
  auto engine = std::make_unique<test::LoggerEngine>(table);
  auto* graphics = engine->engine().get<IQuillonGraphics>();
  if (!graphics->init()) {
    std::fprintf(stderr, "qil_renderer2d_benchmark: the graphics start-up failed\n");
    return 1;
  }
  // The cast is unchecked; it holds because the table above puts a CD3D11Renderer2D in this slot.
  auto* renderer = static_cast<CD3D11Renderer2D*>(engine->engine().get<IQuillonRenderer2D>());
  auto* passes = engine->engine().get<IQuillonFullScreenTriangle>();
  const Point size = graphics->getRenderTargets()->size();

  // Fixed shapes, so every frame does the same work.
  struct Shape {
    float x, y, w, h;
    Color color;
  };
  std::vector<Shape> rects(kRects), circles(kCircles);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    // The unsigned product wraps modulo 2^32, which is well defined, so the fixed seed yields the
    // same sequence on each run.
    seed = seed * 1664525u + 1013904223u;
    // The low eight bits are dropped because they repeat with short periods in this kind of
    // generator. The result lies in 0 to range - 1, so range must not be zero.
    return (seed >> 8) % range;
  };
  for (Shape& s : rects) {
    // Positions fall inside the target and sides run from 2 to 31, so shapes near the right or
    // bottom edge reach past it.
    s = {float(next(size.x)), float(next(size.y)), float(2 + next(30)), float(2 + next(30)),
         Color(uint8_t(next(256)), uint8_t(next(256)), uint8_t(next(256)), 255)};
  }
  // The circle's size, 2 to 21, is kept in w, and h is unused. Alpha 200 makes circles blend with
  // what lies beneath, while the rectangles are opaque.
  for (Shape& s : circles) {
    s = {float(next(size.x)), float(next(size.y)), float(2 + next(20)), 0,
         Color(uint8_t(next(256)), uint8_t(next(256)), uint8_t(next(256)), 200)};
  }

  int64_t draws = 0;
  double recording = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    const auto frameStart = std::chrono::steady_clock::now();
    for (const Shape& s : rects) renderer->addRect({s.x, s.y, s.x + s.w, s.y + s.h}, s.color);
    for (const Shape& s : circles) renderer->addCircle({s.x, s.y}, s.w, 0, s.color);
    // Added up before the flush, so drawing and copying stay out of this figure.
    recording +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
    renderer->flush();
    // The count covers the latest flush, so it is added up every frame.
    draws += renderer->lastDrawCount();
    passes->copyToBackBuffer();
    graphics->getDevice()->context()->flush();
  }
  // Wait for the GPU: read the back buffer.
  {
    auto* textures = engine->engine().get<IQuillonTexture>();
    auto back = textures->getTexture2D(graphics->getRenderTargets()->backBuffer().id());
    // Starting from the back buffer's own description keeps size and format equal, which
    // copyResource requires.
    os::gpu::Texture2DDesc d = back->desc();
    d.usage = os::gpu::UsageStaging;
    // A staging texture may not be bound to the pipeline, so the copied bind flags are cleared.
    d.bindFlags = 0;
    d.cpuAccessFlags = os::gpu::CpuRead;
    d.mipLevels = 1;
    d.sampleDesc = {1, 0};
    std::shared_ptr<os::gpu::Texture2D> staging;
    auto& device = *graphics->getDevice();
    if (os::gpu::Succeeded(device.device()->createTexture2D(d, nullptr, &staging))) {
      device.context()->copyResource(staging, back);
      os::gpu::MappedSubresource m;
      // Mapping for reading blocks until the copy, and the drawing it depends on, is done. Without
      // it the clock would stop with work still queued.
      if (os::gpu::Succeeded(device.context()->map(staging, 0, os::gpu::MapRead, 0, &m))) {
        device.context()->unmap(staging, 0);
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // For example, 100 frames in 2 s with 0.5 s of recording print 50.0 frames per second and 5.00
  // ms.
  std::printf(
      "%d frames of %d rectangles and %d circles: %.1f frames per second, %.1f draw calls per "
      "frame, %.2f ms per frame recording the shapes\n",
      frames, kRects, kCircles, frames / seconds, double(draws) / frames,
      1000 * recording / frames);
  return 0;
}
