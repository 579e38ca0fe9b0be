// Build-time generator of the 2D renderer's textures for the engine archive:
//   qil_engine_textures OUTPUT_DIR
// writes circle{128,64,32,16,8,4}.png (a white disc with anti-aliased alpha filling each
// level) and box-shadow{256,...,8}.png (a white box whose alpha falls smoothly to 0 at the
// border; its two middle texel rows and columns are opaque, so the nine-slice cells that
// stretch the middle draw solid). RGBA, 8 bits per channel.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  PutU32(png, uint32_t(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutU32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// alpha holds size x size values; the colour is white.
bool WritePNG(const std::string& path, uint32_t size, const std::vector<uint8_t>& alpha) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < size; ++y) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < size; ++x) {
      raw.insert(raw.end(), {255, 255, 255, alpha[size_t(y) * size + x]});
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(header, size);
  PutU32(header, size);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  return std::fclose(file) == 0 && ok;
}

// A disc of diameter `size`, each texel's alpha its covered fraction (8 x 8 samples).
std::vector<uint8_t> Disc(uint32_t size) {
  constexpr int kSamples = 8;
  const double r = size / 2.0;
  std::vector<uint8_t> alpha(size_t(size) * size);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples - r, py = y + (sy + 0.5) / kSamples - r;
          if (px * px + py * py <= r * r) ++inside;
        }
      }
      alpha[size_t(y) * size + x] = uint8_t(std::lround(255.0 * inside / (kSamples * kSamples)));
    }
  }
  return alpha;
}

// 0 at the border rising smoothly to 1 on the two middle texels.
double Ramp(uint32_t i, uint32_t size) {
  const double edge = std::min(i, size - 1 - i);
  const double d = edge / (size / 2.0 - 1);
  return d >= 1 ? 1.0 : d * d * (3 - 2 * d);
}

std::vector<uint8_t> BlurredBox(uint32_t size) {
  std::vector<uint8_t> alpha(size_t(size) * size);
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      alpha[size_t(y) * size + x] = uint8_t(std::lround(255.0 * Ramp(x, size) * Ramp(y, size)));
    }
  }
  return alpha;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qil_engine_textures OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  for (uint32_t size = 128; size >= 4; size /= 2) {
    const std::string path = dir + "/circle" + std::to_string(size) + ".png";
    if (!WritePNG(path, size, Disc(size))) {
      std::fprintf(stderr, "qil_engine_textures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  for (uint32_t size = 256; size >= 8; size /= 2) {
    const std::string path = dir + "/box-shadow" + std::to_string(size) + ".png";
    if (!WritePNG(path, size, BlurredBox(size))) {
      std::fprintf(stderr, "qil_engine_textures: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
