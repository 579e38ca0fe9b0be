// Benchmark of the 3D renderers (not a test): 10,000 instanced boxes lit by 16 point lights at
// 768 × 480 on the headless GL context, through the deferred and through the forward renderer
// (whose meshes are lit per vertex by its four light slots: the first four of the sixteen).
// Prints frames per second and the draw calls per frame, once for 100 boxes and once for
// 10,000: the draw calls stay the same however many instances of one mesh are drawn.
// Usage: qil_renderer3d_benchmark [frames] (default 60; CTest runs 1).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "graphics3d/Graphics3DTestSupport.hpp"

namespace {

using namespace qil;

struct Figures {
  double framesPerSecond = 0;
  size_t drawCalls = 0;
};

// `frames` frames of `boxes` boxes added through `add`; `drawCalls` gives the frame's draw
// calls, read while the frame is recorded (`beforeRender`) or after it was drawn.
Figures Measure(test::Graphics3DEngine& engine, int frames, int boxes,
                const std::function<void(const Mat4x4&)>& add,
                const std::function<size_t()>& drawCalls, bool beforeRender) {
  Figures figures;
  double seconds = 0;
  for (int frame = 0; frame < frames; ++frame) {
    const auto start = std::chrono::steady_clock::now();
    engine.graphics().clear();
    for (int i = 0; i < boxes; ++i) {
      add(Mat4x4::Translation(double(i % 100) - 50, 0, double(i / 100) - 50));
    }
    if (beforeRender) figures.drawCalls = drawCalls();
    engine.graphics().render();
    engine.graphics().getDevice()->context()->flush();
    engine.graphics().present();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!beforeRender) figures.drawCalls = drawCalls();
  }
  figures.framesPerSecond = frames / seconds;
  return figures;
}

Light PointLight(uint32_t i) {
  return Light{ColorF(0.5, 0.5, 0.5, 1),
               {1, 0.1, 0.01},
               {},
               {double(i % 4) * 20 - 30, 5, double(i / 4) * 20 - 30},
               LightType::Point};
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const std::string missing = test::HeadlessGLMissing();
  if (!missing.empty()) {
    std::printf("skipped: %s\n", missing.c_str());
    return 0;
  }
  test::Graphics3DEngine engine(nullptr);
  if (!engine.graphics().init() || !engine.graphics().resizeBuffers({768, 480})) {
    std::printf("skipped: no GL device\n");
    return 0;
  }
  const Camera camera{{0, 40, -90}, {0, 0, 0}, {0, 1, 0}, 45, 0.1};
  const Mesh& box = engine.primitives().getMesh(1);
  CD3D11DeferredRenderer& deferred = engine.deferred();
  CD3D11ForwardRenderer& forward = engine.forward();
  for (uint32_t i = 0; i < 16; ++i) deferred.setLight(1 + i, PointLight(i));
  for (uint32_t i = 0; i < IForwardRenderer::kLightCount; ++i) forward.setLight(i, PointLight(i));
  deferred.setCamera(camera);
  forward.setCamera(camera);

  auto addDeferred = [&](const Mat4x4& world) {
    deferred.addMesh(box, 0, 36, {}, world, ColorF(1, 1, 1, 1));
  };
  // The deferred list's draw records, counted before the replay clears the list.
  auto deferredDraws = [&] {
    size_t n = 0;
    for (const RenderCommand3D& c : deferred.commandList().commands()) {
      if (c.kind == kDeferredCommandKinds.meshDraw) ++n;
    }
    return n;
  };
  auto addForward = [&](const Mat4x4& world) {
    forward.addMesh(box, 0, 36, {}, world, ColorF(1, 1, 1, 1));
  };
  auto forwardDraws = [&] { return size_t(forward.lastDrawCalls()); };
  for (int boxes : {100, 10000}) {
    const Figures d = Measure(engine, frames, boxes, addDeferred, deferredDraws, true);
    const Figures f = Measure(engine, frames, boxes, addForward, forwardDraws, false);
    std::printf(
        "deferred, %5d boxes, 16 point lights, 768x480: %6.1f frames/s, %zu draw calls/frame\n",
        boxes, d.framesPerSecond, d.drawCalls);
    std::printf(
        "forward,  %5d boxes,  4 point lights, 768x480: %6.1f frames/s, %zu draw calls/frame\n",
        boxes, f.framesPerSecond, f.drawCalls);
  }
  return 0;
}
