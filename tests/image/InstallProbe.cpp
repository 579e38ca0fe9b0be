// The install test's program, installed beside the editor only by that test: it scales a small
// picture and looks for the face of a photograph through the engine, and prints what it got,
// which module file it mapped and every log line, one per line:
//   scaled <rrggbbaa> ...       the 4 x 4 picture, row by row
//   faces <n> <x y w h> ...
//   module <path>
//   log <text>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/IQuillonLogger.hpp"
#include "base/QuillonEngine.hpp"
#include "image/CObjectDetection.hpp"
#include "image/Image.hpp"

namespace {

// Prints each line as it is written.
class PrintingLogger : public qil::IQuillonLogger {
 public:
  bool init() override { return true; }
  void writeImage(qil::LogLevel, const qil::Image&, const qil::String& text) override {
    print(text);
  }
  void write(qil::LogLevel, const qil::String& text) override { print(text); }
  void writeRaw(const qil::String& html) override { print(html); }
  void writeImageOnce(qil::LogLevel level, const qil::Image& image, const qil::String& text,
                      uint32_t) override {
    writeImage(level, image, text);
  }
  void writeOnce(qil::LogLevel level, const qil::String& text, uint32_t) override {
    write(level, text);
  }
  const char16_t* getMessage(uint32_t) override { return u"{}"; }

 private:
  static void print(const qil::String& text) { std::printf("log %s\n", qil::ToUTF8(text).c_str()); }
};

// The file of the module this process mapped, "" when none.
std::string MappedModule() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t path = line.find('/');
    if (path != std::string::npos && line.find("qil_image_opencv.so") != std::string::npos) {
      return line.substr(path);
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <photograph>\n", argv[0]);
    return 2;
  }
  qil::ComponentTable table{};
  table[qil::SlotIndex(qil::ComponentSlot::Logger)] = [] {
    return qil::MakeComponent<PrintingLogger>();
  };
  qil::QuillonEngine engine(table);

  qil::Image source(2, 2);
  source(0, 0) = qil::Color{255, 0, 0, 255};
  source(1, 0) = qil::Color{0, 255, 0, 255};
  source(0, 1) = qil::Color{0, 0, 255, 255};
  source(1, 1) = qil::Color{16, 32, 48, 64};
  const qil::Image scaled = source.scaled(4, 4, qil::Interpolation::Nearest);
  std::printf("scaled");
  for (uint32_t y = 0; y < scaled.height(); ++y) {
    for (uint32_t x = 0; x < scaled.width(); ++x) {
      const qil::Color c = scaled(x, y);
      std::printf(" %02x%02x%02x%02x", c.r, c.g, c.b, c.a);
    }
  }
  std::printf("\n");

  const qil::Image photo{qil::FromUTF8(argv[1])};
  qil::CObjectDetection detection;
  const qil::Array<qil::Rect> faces = detection.detect(photo, 0, 3, {30, 30}, {0, 0});
  std::printf("faces %zu", faces.size());
  for (const qil::Rect& f : faces) std::printf(" %d %d %d %d", f.x, f.y, f.w, f.h);
  std::printf("\nmodule %s\n", MappedModule().c_str());
  return 0;
}
