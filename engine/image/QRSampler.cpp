// The QR sampler: a projective grid over the symbol, scored against the finder and timing
// patterns for every version and orientation, then the format information and the first
// mode indicator read through the best grid.
#include "image/QRSampler.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace qil::qrSampler {
namespace {

// Maps the unit square (u along the symbol's top edge, v down its left edge) onto the quad.
struct Homography {
  double a, b, c, d, e, f, g, h;

  static std::optional<Homography> FromSquare(const std::array<Vec2, 4>& q) {
    const double x0 = q[0].x, y0 = q[0].y, x1 = q[1].x, y1 = q[1].y;
    const double x2 = q[2].x, y2 = q[2].y, x3 = q[3].x, y3 = q[3].y;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dx3 = x0 - x1 + x2 - x3;
    const double dy1 = y1 - y2, dy2 = y3 - y2, dy3 = y0 - y1 + y2 - y3;
    Homography m{};
    if (std::abs(dx3) < 1e-9 && std::abs(dy3) < 1e-9) {
      m = {x1 - x0, x3 - x0, x0, y1 - y0, y3 - y0, y0, 0, 0};
    } else {
      const double den = dx1 * dy2 - dx2 * dy1;
      if (std::abs(den) < 1e-9) return std::nullopt;
      m.g = (dx3 * dy2 - dx2 * dy3) / den;
      m.h = (dx1 * dy3 - dx3 * dy1) / den;
      m.a = x1 - x0 + m.g * x1;
      m.b = x3 - x0 + m.h * x3;
      m.c = x0;
      m.d = y1 - y0 + m.g * y1;
      m.e = y3 - y0 + m.h * y3;
      m.f = y0;
    }
    return m;
  }

  Vec2 map(double u, double v) const {
    const double w = g * u + h * v + 1;
    if (std::abs(w) < 1e-12) return {-1, -1};
    return {(a * u + b * v + c) / w, (d * u + e * v + f) / w};
  }
};

class Grid {
 public:
  Grid(const uint8_t* grey, uint32_t width, uint32_t height, const Homography& map, int size,
       int threshold)
      : grey_(grey),
        width_(width),
        height_(height),
        map_(map),
        size_(size),
        threshold_(threshold) {}

  // True for a dark module; row and column from the top-left, 0 .. size - 1.
  bool dark(int row, int col) const {
    const Vec2 p = map_.map((col + 0.5) / size_, (row + 0.5) / size_);
    if (!(p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_)) return false;
    return grey_[size_t(p.y) * width_ + size_t(p.x)] < threshold_;
  }
  int size() const { return size_; }

 private:
  const uint8_t* grey_;
  uint32_t width_, height_;
  Homography map_;
  int size_;
  int threshold_;
};

bool FinderDark(int r, int c) {
  const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
  return ring != 2;
}

// Modules that agree with the three finders and the two timing lines, as a fraction of each.
double PatternScore(const Grid& grid) {
  const int n = grid.size();
  int finder = 0;
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      const bool want = FinderDark(r, c);
      finder += grid.dark(r, c) == want;
      finder += grid.dark(r, n - 7 + c) == want;
      finder += grid.dark(n - 7 + r, c) == want;
    }
  }
  int timing = 0;
  for (int i = 8; i <= n - 9; ++i) {
    const bool want = i % 2 == 0;
    timing += grid.dark(6, i) == want;
    timing += grid.dark(i, 6) == want;
  }
  return finder / 147.0 + timing / (2.0 * (n - 16));
}

uint32_t ReadBits(const Grid& grid, const int (*rowCol)[2], int count) {
  uint32_t bits = 0;
  for (int i = 0; i < count; ++i) {
    if (grid.dark(rowCol[i][0], rowCol[i][1])) bits |= 1u << i;
  }
  return bits;
}

// Both copies of the format information, bit i of the 15 at index i.
std::array<uint32_t, 2> ReadFormat(const Grid& grid) {
  const int n = grid.size();
  int first[15][2];
  int second[15][2];
  for (int i = 0; i <= 5; ++i) first[i][0] = i, first[i][1] = 8;
  first[6][0] = 7, first[6][1] = 8;
  first[7][0] = 8, first[7][1] = 8;
  first[8][0] = 8, first[8][1] = 7;
  for (int i = 9; i < 15; ++i) first[i][0] = 8, first[i][1] = 14 - i;
  for (int i = 0; i < 8; ++i) second[i][0] = 8, second[i][1] = n - 1 - i;
  for (int i = 8; i < 15; ++i) second[i][0] = n - 15 + i, second[i][1] = 8;
  return {ReadBits(grid, first, 15), ReadBits(grid, second, 15)};
}

bool MaskAt(int mask, int i, int j) {
  switch (mask) {
    case 0:
      return (i + j) % 2 == 0;
    case 1:
      return i % 2 == 0;
    case 2:
      return j % 3 == 0;
    case 3:
      return (i + j) % 3 == 0;
    case 4:
      return (i / 2 + j / 3) % 2 == 0;
    case 5:
      return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
      return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default:
      return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
}

int Median(std::array<int, 2> range) {
  return (range[0] + range[1] + 1) / 2;
}

}  // namespace

uint32_t FormatBits(int32_t errorCorrection, int32_t mask) {
  const uint32_t data = (uint32_t(errorCorrection & 3) << 3) | uint32_t(mask & 7);
  uint32_t rem = data << 10;
  for (int bit = 14; bit >= 10; --bit) {
    if (rem & (1u << bit)) rem ^= 0x537u << (bit - 10);
  }
  return (data << 10) | rem;
}

std::optional<Reading> Read(const uint8_t* grey, uint32_t width, uint32_t height,
                            const std::array<Vec2, 4>& corners) {
  if (!grey || width == 0 || height == 0) return std::nullopt;
  for (const Vec2& p : corners) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  }
  // Light and dark levels from a coarse grid over the quad.
  const auto whole = Homography::FromSquare(corners);
  if (!whole) return std::nullopt;
  std::array<int, 2> range{255, 0};
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      const Vec2 p = whole->map((j + 0.5) / 32, (i + 0.5) / 32);
      if (!(p.x >= 0 && p.y >= 0 && p.x < width && p.y < height)) continue;
      const int v = grey[size_t(p.y) * width + size_t(p.x)];
      range = {std::min(range[0], v), std::max(range[1], v)};
    }
  }
  if (range[1] - range[0] < 32) return std::nullopt;
  const int threshold = Median(range);

  double bestScore = -1;
  std::array<Vec2, 4> bestCorners{};
  int bestSize = 0;
  for (int start = 0; start < 4; ++start) {
    for (int step : {1, 3}) {
      const std::array<Vec2, 4> q{corners[start], corners[(start + step) % 4],
                                  corners[(start + 2 * step) % 4], corners[(start + 3 * step) % 4]};
      // A symbol is never mirrored: top-right then bottom-left turn clockwise on screen.
      const double cross =
          (q[1].x - q[0].x) * (q[3].y - q[0].y) - (q[1].y - q[0].y) * (q[3].x - q[0].x);
      if (cross <= 0) continue;
      const auto map = Homography::FromSquare(q);
      if (!map) continue;
      for (int version = 1; version <= 40; ++version) {
        const Grid grid(grey, width, height, *map, 17 + 4 * version, threshold);
        const double score = PatternScore(grid);
        if (score > bestScore) bestScore = score, bestCorners = q, bestSize = 17 + 4 * version;
      }
    }
  }
  // Both fractions near one: a few modules may fall on blurred edges.
  if (bestScore < 1.8) return std::nullopt;

  const auto map = Homography::FromSquare(bestCorners);
  const Grid grid(grey, width, height, *map, bestSize, threshold);
  const std::array<uint32_t, 2> format = ReadFormat(grid);
  int bestDistance = 16;
  int level = 0;
  int mask = 0;
  for (int candidate = 0; candidate < 32; ++candidate) {
    const uint32_t code = FormatBits(candidate >> 3, candidate & 7) ^ 0x5412u;
    for (uint32_t read : format) {
      const int distance = std::popcount(code ^ read);
      if (distance < bestDistance)
        bestDistance = distance, level = candidate >> 3, mask = candidate & 7;
    }
  }
  if (bestDistance > 3) return std::nullopt;

  // The stream starts in the bottom-right corner: right module then left, bottom row first.
  const int n = bestSize;
  const int cells[4][2] = {{n - 1, n - 1}, {n - 1, n - 2}, {n - 2, n - 1}, {n - 2, n - 2}};
  int indicator = 0;
  for (const auto& cell : cells) {
    const bool bit = grid.dark(cell[0], cell[1]) != MaskAt(mask, cell[0], cell[1]);
    indicator = (indicator << 1) | int(bit);
  }
  Reading reading;
  reading.corners = bestCorners;
  reading.version = (n - 17) / 4;
  reading.errorCorrection = level;
  reading.mask = mask;
  reading.modeIndicator = indicator;
  return reading;
}

}  // namespace qil::qrSampler
