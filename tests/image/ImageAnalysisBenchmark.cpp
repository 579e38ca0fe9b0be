// Speed of QR decoding and face detection (not a test): decoding a version-10 symbol from a
// 1000 x 1000 picture and finding the faces of a 640 x 480 photograph, each printed as
// milliseconds per call. QIL_BENCHMARK_ITERATIONS calls each (default 3, what CTest runs).
// Run from the tests' build folder (the qrencode link lives there).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "image/CObjectDetection.hpp"
#include "image/CQR.hpp"
#include "io/FileSystem.hpp"
#include "support/TempDirectory.hpp"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double MillisecondsPerCall(int iterations, F&& call) {
  call();  // warm-up: the decoder or the cascade is prepared on first use
  const auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) call();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / iterations;
}

}  // namespace

int main() {
  using namespace qil;
  const char* env = std::getenv("QIL_BENCHMARK_ITERATIONS");
  const int iterations = env && std::atoi(env) > 0 ? std::atoi(env) : 3;

  CQR qr;
  const Image code = qr.encodeText(u"https://stavelark.example/scores/ballad-in-e-minor?page=3",
                                   QRMode::EightBit, 1, 10);
  if (code.isEmpty()) {
    std::fprintf(stderr, "qrencode is not reachable from %s\n",
                 std::filesystem::current_path().c_str());
    return 1;
  }
  Image picture(1000, 1000, Color{255, 255, 255, 255});
  const uint32_t scale = 14, offset = (1000 - code.width() * scale) / 2;
  for (uint32_t y = 0; y < code.width() * scale; ++y) {
    for (uint32_t x = 0; x < code.width() * scale; ++x) {
      picture(offset + x, offset + y) = code(x / scale, y / scale);
    }
  }
  QRData out;
  bool decoded = true;
  const double qrMs = MillisecondsPerCall(iterations, [&] { decoded &= qr.decode(picture, out); });
  std::printf("QR decode, 1000 x 1000, version %d: %.2f ms per call\n", out.version, qrMs);

  const test::TempDirectory cache("qil-face-benchmark");
  if (cache.path().empty()) return 1;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  const std::string folder = ToUTF8(EngineResource::CacheDirectory());
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml",
                             folder + "facePhoto.xml");
  const Image photo =
      Image(String(u"/usr/share/doc/opencv-doc/examples/data/messi5.jpg")).scaled(640, 480);
  CObjectDetection detection;
  size_t faces = 0;
  const double faceMs = MillisecondsPerCall(iterations, [&] {
    faces = detection.detect(photo, 0, 3, {30, 30}, {}).size();
  });
  std::printf("Face detection, 640 x 480: %zu face(s), %.2f ms per call\n", faces, faceMs);
  return decoded && !photo.isEmpty() && faces > 0 ? 0 : 1;
}
