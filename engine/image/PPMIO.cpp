// Plain-text portable pixmaps ("P3"), read from a file with C stdio and written as text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/ImageCodecs.hpp"
#include "image/ReadAll.hpp"
#include "io/BinaryWriter.hpp"
#include "os/fs/File.hpp"

namespace qil {
namespace {

constexpr int64_t kMaxReaderBytes = 134217728;  // 128 MiB

// One line without its line feed; false at the end of the file with nothing read.
bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') line.push_back(char(c));
  return c != EOF || !line.empty();
}

// A line that does not start with "#".
bool ReadContentLine(std::FILE* file, std::string& line) {
  while (ReadLine(file, line)) {
    if (line.empty() || line[0] != '#') return true;
  }
  return false;
}

// "%d" on a character source: white space, an optional sign, digits. Out-of-range values
// saturate instead of overflowing.
template <class Next>
bool ScanInt(Next next, int& value) {
  int c = next();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = next();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = next();
  }
  if (c < '0' || c > '9') return false;
  int64_t magnitude = 0;
  while (c >= '0' && c <= '9') {
    magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), int64_t(INT32_MAX) + 1);
    c = next();
  }
  const int64_t v = negative ? -magnitude : magnitude;
  value = int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return true;
}

bool ScanInts(const std::string& text, int* values, int count) {
  size_t pos = 0;
  auto next = [&]() -> int { return pos < text.size() ? (unsigned char)text[pos++] : EOF; };
  for (int i = 0; i < count; ++i) {
    if (!ScanInt(next, values[i])) return false;
  }
  return true;
}

// Three samples a pixel, each at least a digit and a separator (the file's last one need not
// have one): a size the rest of the file cannot fill is refused before the image is made.
bool SamplesCanFollow(std::FILE* file, int64_t pixels) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return true;  // not seekable: unknown
  const long end = std::ftell(file);
  if (std::fseek(file, here, SEEK_SET) != 0) return false;
  return end - here >= 6 * pixels - 1;
}

uint8_t Scale(int sample, int maximum) {
  const double ratio = double(sample) / maximum;
  if (ratio >= 1) return 255;
  if (ratio <= 0) return 0;
  return uint8_t(ratio * 255 + 0.5);
}

}  // namespace

Image DecodePPMFile(const String& path) {
  std::FILE* file = std::fopen(NarrowPath(path).c_str(), "r");
  if (!file) return Image();
  Image image;
  std::string line;
  int size[2] = {0, 0}, maximum = 0;
  // The magic line is not compared.
  bool ok = ReadLine(file, line) && ReadContentLine(file, line) && ScanInts(line, size, 2) &&
            size[0] >= 1 && size[0] <= int(Image::kMaxSide) && size[1] >= 1 &&
            size[1] <= int(Image::kMaxSide) && ReadContentLine(file, line) &&
            ScanInts(line, &maximum, 1) && maximum >= 1 && maximum <= 255 &&
            SamplesCanFollow(file, int64_t(size[0]) * size[1]);
  if (ok) {
    image.resize(uint32_t(size[0]), uint32_t(size[1]));
    auto next = [file]() { return std::getc(file); };
    Color* out = image.data();
    for (size_t i = 0, n = image.pixelCount(); i < n && ok; ++i) {
      int c[3];
      ok = ScanInt(next, c[0]) && ScanInt(next, c[1]) && ScanInt(next, c[2]);
      if (!ok) break;
      if (maximum == 255) {
        out[i] = Color(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255);
      } else {
        out[i] = Color(Scale(c[0], maximum), Scale(c[1], maximum), Scale(c[2], maximum), 255);
      }
    }
  }
  std::fclose(file);
  // Fewer samples than the size needs: the file is refused.
  return ok ? image : Image();
}

Image DecodePPM(IReader& reader) {
  if (!reader.isOpened()) return Image();
  const int64_t rest = reader.size() - reader.getPos();
  if (rest <= 0 || rest > kMaxReaderBytes) return Image();
  std::vector<uint8_t> bytes = detail::ReadRest(reader, kMaxReaderBytes);
  if (int64_t(bytes.size()) != rest) return Image();
  // A work file in a folder of this call's own, removed with it.
  const os::WorkFolder work;
  if (work.path().empty()) return Image();
  const String temp = FromUTF8(work.path()) + u"/image.ppm";
  BinaryWriter writer(temp, OpenMode::Truncate);
  bool written = writer.isOpened() && writer.write(bytes.data(), rest) == rest;
  written = writer.close() && written;
  return written ? DecodePPMFile(temp) : Image();
}

bool EncodePPM(const Image& image, IWriter& writer) {
  std::string text =
      "P3\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
  auto flush = [&]() {
    const int64_t n = int64_t(text.size());
    const bool ok = n == 0 || writer.write(text.data(), n) == n;
    text.clear();
    return ok;
  };
  const Color* pixels = image.data();
  for (size_t i = 0, n = image.pixelCount(); i < n; ++i) {
    char line[64];
    const int length =
        std::snprintf(line, sizeof(line), "%d %d %d\n", pixels[i].r, pixels[i].g, pixels[i].b);
    text.append(line, size_t(length));
    if (text.size() >= 65536 && !flush()) return false;
  }
  return flush();
}

}  // namespace qil
