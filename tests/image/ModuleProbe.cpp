// The OpenCV module test's program, run from a folder of the test's own beside whatever file
// the test put there under the module's name (the first place the module is looked for). It
// scales a picture into a new image and in place, looks for faces with both cascades and scales
// once more, then prints what each gave and every log line, one per line:
//   scaled <width> <height> <zero|pixels>     (also "in-place" and "again")
//   faces <found by cascade 0> <found by cascade 1>
//   log <level number> <text>
#include <cstdio>

#include "ImageTestSupport.hpp"
#include "image/CObjectDetection.hpp"

namespace {

void PrintImage(const char* what, const qil::Image& image) {
  std::printf("%s %u %u %s\n", what, image.width(), image.height(),
              qil::test::AllZero(image) ? "zero" : "pixels");
}

}  // namespace

int main() {
  qil::test::LoggerEngine engine;
  const qil::Image source = qil::test::PatternImage(64, 48);
  PrintImage("scaled", source.scaled(32, 24));
  qil::Image inPlace = source;
  inPlace.scale(20, 10, qil::Interpolation::Linear);
  PrintImage("in-place", inPlace);
  qil::CObjectDetection detection;
  const size_t photos = detection.detect(source, 0, 3, {8, 8}, {}).size();
  const size_t drawings = detection.detect(source, 1, 3, {8, 8}, {}).size();
  std::printf("faces %zu %zu\n", photos, drawings);
  PrintImage("again", source.scaled(10, 10));
  for (const qil::test::LoggedLine& line : engine.logger().lines()) {
    std::printf("log %d %s\n", int(line.level), qil::ToUTF8(line.text).c_str());
  }
  return 0;
}
