// Benchmark of the deferred renderer (not a test): 10,000 instanced boxes and 16 point lights
// at 768 × 480 on the headless GL context. Prints frames per second and the draw calls per
// frame, which stay the same however many instances of one mesh are drawn.
// Usage: qil_deferred3d_benchmark [frames] (default 60; CTest runs 1).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "graphics3d/Graphics3DTestSupport.hpp"

int main(int argc, char** argv) {
  using namespace qil;
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const std::string missing = testing::HeadlessGLMissing();
  if (!missing.empty()) {
    std::printf("skipped: %s\n", missing.c_str());
    return 0;
  }
  testing::Graphics3DEngine engine(nullptr);
  if (!engine.graphics().init() || !engine.graphics().resizeBuffers({768, 480})) {
    std::printf("skipped: no GL device\n");
    return 0;
  }
  CD3D11DeferredRenderer& renderer = engine.deferred();
  for (uint32_t i = 0; i < 16; ++i) {
    renderer.setLight(1 + i, Light{ColorF(0.5, 0.5, 0.5, 1),
                                   {1, 0.1, 0.01},
                                   {},
                                   {double(i % 4) * 20 - 30, 5, double(i / 4) * 20 - 30},
                                   LightType::Point});
  }
  renderer.setCamera(Camera{{0, 40, -90}, {0, 0, 0}, {0, 1, 0}, 45, 0.1});
  const Mesh& box = engine.primitives().getMesh(1);
  size_t drawCalls = 0;
  double seconds = 0;
  for (int frame = 0; frame < frames; ++frame) {
    const auto start = std::chrono::steady_clock::now();
    engine.graphics().clear();
    for (int i = 0; i < 10000; ++i) {
      renderer.addMesh(box, 0, 36, {},
                       Mat4x4::Translation(double(i % 100) - 50, 0, double(i / 100) - 50),
                       ColorF(1, 1, 1, 1));
    }
    drawCalls = 0;
    for (const RenderCommand3D& c : renderer.commandList().commands()) {
      if (c.kind == kDeferredCommandKinds.meshDraw) ++drawCalls;
    }
    engine.graphics().render();
    engine.graphics().getDevice()->context()->flush();
    engine.graphics().present();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf(
      "deferred, 10000 boxes, 16 point lights, 768x480: %.1f frames/s, %zu draw calls/frame\n",
      frames / seconds, drawCalls);
  return 0;
}
