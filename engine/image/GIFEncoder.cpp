// The GIF89a encoder: median-cut colour tables, mapping and dithering, LZW output.
#include "image/GIFEncoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace qil::gifIO {
namespace {

// Turns RGBA frames into GIF image blocks. For each frame, EncodeFrame builds a colour table by
// repeatedly cutting the pixels into boxes, maps or dithers the pixels onto it, then compresses
// the resulting indices. GIFEncoderState::previous carries the shown colours from one frame to the
// next and doubles as the output buffer of the mapping step, with the table index in byte 3 of
// each pixel. BeginFile has to run first, since it sets the writer and sizes that buffer. Index 0
// is reserved for transparency, so usable colours start at entry 1.
constexpr int32_t kIndependentFrames = 3;

bool Put(IWriter& writer, const void* data, int64_t size) {
  return writer.write(data, size) == size;
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

bool SameRGB(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

void Exchange(uint8_t* pixels, int64_t i, int64_t j) {
  uint8_t* a = pixels + i * 4;
  uint8_t* b = pixels + j * 4;
  std::swap(a[0], b[0]);
  std::swap(a[1], b[1]);
  std::swap(a[2], b[2]);
}

// Pixels below the pivot's value move to the front; equal values alternate between the
// sides so that runs of one colour split evenly.
int64_t Partition(uint8_t* pixels, int64_t left, int64_t right, int64_t pivot, int channel) {
  const uint8_t v = pixels[pivot * 4 + channel];
  Exchange(pixels, pivot, right - 1);
  int64_t store = left;
  bool alternate = false;
  for (int64_t i = left; i < right - 1; ++i) {
    const uint8_t value = pixels[i * 4 + channel];
    if (value < v) {
      Exchange(pixels, i, store++);
    } else if (value == v) {
      if (alternate) Exchange(pixels, i, store++);
      alternate = !alternate;
    }
  }
  Exchange(pixels, store, right - 1);
  return store;
}

// Afterwards position `wanted` holds the wanted-th smallest value of the channel.
void MedianPartition(uint8_t* pixels, int64_t left, int64_t right, int64_t wanted, int channel) {
  // Only the side holding `wanted` is partitioned again. On return nothing before that position is
  // greater than its value and nothing after it is smaller, which Split relies on to cut there.
  while (left < right - 1) {
    const int64_t p = Partition(pixels, left, right, left + (right - left) / 2, channel);
    if (p == wanted) return;
    if (p > wanted) {
      right = p;
    } else {
      left = p + 1;
    }
  }
}

struct SplitJob {
  GIFColorTable& table;
  bool forDither;
};

// Gives the n pixels the entries first to last - 1 and records each cut at its heap node, so that
// entry e belongs to leaf 2^bitDepth + e. With bitDepth 2 the root covers entries 1 to 3 and
// splits at 2: the left part is entry 1 alone, the right part goes to node 3, splits at 3 and ends
// in leaves 6 and 7.
void Split(SplitJob& job, uint8_t* pixels, int64_t n, int32_t first, int32_t last, int32_t split,
           int32_t distance, int32_t node) {
  GIFColorTable& table = job.table;
  if (last <= first || n == 0) return;
  if (last == first + 1) {
    const int32_t lastEntry = (1 << table.bitDepth) - 1;
    uint8_t* entry[3] = {&table.r[first], &table.g[first], &table.b[first]};
    // Diffusion can only imitate colours lying between table entries, so the first and last boxes
    // take channel extremes instead of the mean. With bitDepth 1 both tests name entry 1 and the
    // minimum wins.
    if (job.forDither && (first == 1 || first == lastEntry)) {
      const bool minimum = first == 1;
      for (int c = 0; c < 3; ++c) {
        int value = minimum ? 255 : 0;
        for (int64_t i = 0; i < n; ++i) {
          value = minimum ? std::min<int>(value, pixels[i * 4 + c])
                          : std::max<int>(value, pixels[i * 4 + c]);
        }
        *entry[c] = uint8_t(value);
      }
    } else {
      for (int c = 0; c < 3; ++c) {
        int64_t sum = 0;
        for (int64_t i = 0; i < n; ++i) sum += pixels[i * 4 + c];
        *entry[c] = uint8_t((sum + n / 2) / n);
      }
    }
    return;
  }
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int64_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min<int>(lo[c], pixels[i * 4 + c]);
      hi[c] = std::max<int>(hi[c], pixels[i * 4 + c]);
    }
  }
  const int range[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
  // The widest channel is cut. Green wins a tie with either other channel, and blue wins one with
  // red.
  int channel = 1;
  if (range[2] > range[1]) channel = 2;
  if (range[0] > range[2] && range[0] > range[1]) channel = 0;

  // 64-bit: n reaches 67 M pixels and the factor 255.
  const int64_t a = n * (split - first) / (last - first);
  MedianPartition(pixels, 0, n, a, channel);
  table.splitChannel[node] = uint8_t(channel);
  table.splitValue[node] = pixels[a * 4 + channel];
  Split(job, pixels, a, first, split, split - distance, distance / 2, 2 * node);
  Split(job, pixels + a * 4, n - a, split, last, split + distance, distance / 2, 2 * node + 1);
}

}  // namespace

static void PutBlock(GIFCodeStream& stream, uint32_t count) {
  if (stream.writer->write(stream.block, count) != int64_t(count)) stream.failed = true;
}

// Codes are packed without regard to byte boundaries: code 4 in 3 bits followed by code 1 in 3
// bits leaves 4 + (1 << 3) = 12 in the buffer with six bits used.
void WriteCode(GIFCodeStream& stream, uint32_t code, uint32_t bits) {
  for (uint32_t i = 0; i < bits; ++i) {
    stream.bitBuffer |= ((code >> i) & 1u) << stream.bitCount;
    if (++stream.bitCount == 8) {
      stream.block[1 + stream.blockSize++] = uint8_t(stream.bitBuffer);
      stream.bitBuffer = 0;
      stream.bitCount = 0;
      if (stream.blockSize == 255) {
        stream.block[0] = 255;
        PutBlock(stream, 256);
        stream.blockSize = 0;
      }
    }
  }
}

void FinishCodes(GIFCodeStream& stream) {
  if (stream.bitCount > 0) {
    stream.block[1 + stream.blockSize++] = uint8_t(stream.bitBuffer);
    stream.bitBuffer = 0;
    stream.bitCount = 0;
  }
  if (stream.blockSize > 0) {
    stream.block[0] = uint8_t(stream.blockSize);
    PutBlock(stream, stream.blockSize + 1);
    stream.blockSize = 0;
  }
  stream.block[0] = 0;  // terminator
  PutBlock(stream, 1);
}

bool BeginFile(GIFEncoderState& state, IWriter& writer, uint32_t width, uint32_t height,
               bool animated) {
  state.writer = &writer;
  state.firstFrame = true;
  state.previous.assign(size_t(width) * height * 4, 0);
  uint8_t head[19] = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(head + 6, width);
  Put16(head + 8, height);
  head[10] = 0xF0;  // global table, 8-bit colour resolution, two entries
  // Background index, aspect ratio and the two black entries stay 0.
  bool ok = Put(writer, head, sizeof(head));
  if (animated) {
    static const uint8_t kLoop[19] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                      'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
    ok = Put(writer, kLoop, sizeof(kLoop)) && ok;
  }
  return ok;
}

void BuildColorTable(const uint8_t* prev, const uint8_t* pixels, uint32_t width, uint32_t height,
                     int32_t bitDepth, bool forDither, int32_t frameMode, GIFColorTable& table) {
  table = GIFColorTable();
  table.bitDepth = bitDepth;
  int64_t n = int64_t(width) * height;
  std::vector<uint8_t> scratch(pixels, pixels + n * 4);
  // Pixels that already show the right colour will become index 0 and need no entry. A fully
  // unchanged frame leaves n = 0 and a table of black entries.
  if (prev && frameMode != kIndependentFrames) {
    int64_t kept = 0;
    for (int64_t i = 0; i < n; ++i) {
      if (SameRGB(prev + i * 4, pixels + i * 4)) continue;
      std::memcpy(scratch.data() + kept * 4, pixels + i * 4, 4);
      ++kept;
    }
    n = kept;
  }
  const int32_t last = 1 << bitDepth;
  const int32_t split = last / 2;
  SplitJob job{table, forDither};
  Split(job, scratch.data(), n, 1, last, split, split / 2, 1);
  // Split never fills the node above entries 0 and 1, because entry 1 is already a single box
  // there. A split on r at 0 sends a search to entry 1 first, as r is never below 0.
  table.splitChannel[1 << (bitDepth - 1)] = 0;
  table.splitValue[1 << (bitDepth - 1)] = 0;
  table.r[0] = table.g[0] = table.b[0] = 0;
}

// Searches the side of the cut that contains the colour first, then the other side only if it
// could still do better, since a colour across the cut differs by at least the distance to it.
// With s = 100, c = 90 and a best difference of 8, the far side is skipped: it starts at 10.
void FindNearest(const GIFColorTable& table, int32_t r, int32_t g, int32_t b, int32_t& best,
                 int32_t& bestDiff, int32_t node) {
  const int32_t leaves = 1 << table.bitDepth;
  while (node < leaves) {
    const int32_t channel = table.splitChannel[node];
    const int32_t c = channel == 0 ? r : channel == 1 ? g : b;
    const int32_t s = table.splitValue[node];
    if (s > c) {
      FindNearest(table, r, g, b, best, bestDiff, 2 * node);
      if (!(bestDiff > s - c)) return;
      node = 2 * node + 1;
    } else {
      FindNearest(table, r, g, b, best, bestDiff, 2 * node + 1);
      if (!(bestDiff > c - s)) return;
      node = 2 * node;
    }
  }
  const int32_t e = node - leaves;
  if (e == 0) return;
  const int32_t diff =
      std::abs(r - table.r[e]) + std::abs(g - table.g[e]) + std::abs(b - table.b[e]);
  if (diff < bestDiff) {
    best = e;
    bestDiff = diff;
  }
}

// `out` may be the same buffer as `prev`, as it is in EncodeFrame: each pixel reads its own old
// colour before overwriting it.
void MapPixels(const uint8_t* prev, const uint8_t* pixels, uint32_t width, uint32_t height,
               uint8_t* out, const GIFColorTable& table, int32_t frameMode) {
  const size_t n = size_t(width) * height;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = pixels + i * 4;
    uint8_t* o = out + i * 4;
    if (frameMode != kIndependentFrames && prev && SameRGB(prev + i * 4, p)) {
      o[0] = prev[i * 4 + 0];
      o[1] = prev[i * 4 + 1];
      o[2] = prev[i * 4 + 2];
      o[3] = 0;
    } else if (p[3] == 255) {
      int32_t best = 1, bestDiff = 1000000;
      FindNearest(table, p[0], p[1], p[2], best, bestDiff);
      o[0] = table.r[best];
      o[1] = table.g[best];
      o[2] = table.b[best];
      o[3] = uint8_t(best);
    } else {
      o[0] = o[1] = o[2] = o[3] = 0;
    }
  }
}

void DitherPixels(const uint8_t* prev, const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint8_t* out, const GIFColorTable& table, int32_t frameMode) {
  const int64_t n = int64_t(width) * height;
  // Channels are held in units of 1/256 so that small error shares survive. `out` is written after
  // the loop, so it may share `prev`'s buffer.
  std::vector<int32_t> work(size_t(n) * 4);
  for (int64_t i = 0; i < n * 4; ++i) work[size_t(i)] = int32_t(pixels[i]) * 256;
  for (int64_t i = 0; i < n; ++i) {
    int32_t* w = work.data() + i * 4;
    const int32_t want[3] = {(w[0] + 127) / 256, (w[1] + 127) / 256, (w[2] + 127) / 256};
    // The comparison uses the colour after diffusion, not the source pixel, so an unchanged source
    // pixel may still need an entry. EncodeFrame therefore builds dithered tables from the whole
    // frame.
    if (frameMode != kIndependentFrames && prev && prev[i * 4] == want[0] &&
        prev[i * 4 + 1] == want[1] && prev[i * 4 + 2] == want[2]) {
      w[0] = want[0];
      w[1] = want[1];
      w[2] = want[2];
      w[3] = 0;
      continue;
    }
    if (pixels[i * 4 + 3] != 255) {
      w[0] = w[1] = w[2] = w[3] = 0;
      continue;
    }
    int32_t best = 0, bestDiff = 1000000;
    FindNearest(table, want[0], want[1], want[2], best, bestDiff);
    const int32_t entry[3] = {table.r[best], table.g[best], table.b[best]};
    int32_t err[3];
    for (int c = 0; c < 3; ++c) {
      err[c] = w[c] - entry[c] * 256;
      w[c] = entry[c];
    }
    w[3] = best;
    // Sixteenths for the pixels right, lower left, below and lower right: an error of 160 spreads
    // as 70, 30, 50 and 10.
    static constexpr int32_t kWeights[4] = {7, 3, 5, 1};
    const int64_t targets[4] = {i + 1, i + width - 1, i + width, i + width + 1};
    for (int k = 0; k < 4; ++k) {
      if (targets[k] >= n) continue;
      int32_t* t = work.data() + targets[k] * 4;
      // The max stops a channel at zero: with t = 20 and a share of -50 it picks -20. Nothing
      // limits the top, so `want` can exceed 255.
      for (int c = 0; c < 3; ++c) t[c] += std::max(-t[c], err[c] * kWeights[k] / 16);
    }
  }
  for (int64_t i = 0; i < n * 4; ++i) out[i] = uint8_t(work[size_t(i)]);
}

bool WriteColorTable(IWriter& writer, const GIFColorTable& table) {
  const int32_t entries = 1 << table.bitDepth;
  std::vector<uint8_t> bytes(size_t(entries) * 3, 0);
  for (int32_t e = 1; e < entries; ++e) {
    bytes[size_t(e) * 3 + 0] = table.r[e];
    bytes[size_t(e) * 3 + 1] = table.g[e];
    bytes[size_t(e) * 3 + 2] = table.b[e];
  }
  return Put(writer, bytes.data(), int64_t(bytes.size()));
}

bool WriteImage(IWriter& writer, const uint8_t* indexed, uint32_t left, uint32_t top,
                uint32_t width, uint32_t height, uint32_t delay, int32_t frameMode,
                const GIFColorTable& table) {
  const int32_t bitDepth = table.bitDepth;
  // Both flag values mark a transparent index, which stays 0 in the byte after the delay. They
  // differ in the disposal bits: 0x05 holds 1, 0x09 holds 2.
  uint8_t control[8] = {0x21, 0xF9, 0x04, uint8_t(frameMode == kIndependentFrames ? 0x09 : 0x05)};
  Put16(control + 4, delay);
  uint8_t descriptor[11] = {0x2C};
  Put16(descriptor + 1, left);
  Put16(descriptor + 3, top);
  Put16(descriptor + 5, width);
  Put16(descriptor + 7, height);
  descriptor[9] = uint8_t(0x80 + bitDepth - 1);
  descriptor[10] = uint8_t(bitDepth);  // LZW minimum code size, after the local table
  bool ok = Put(writer, control, sizeof(control)) && Put(writer, descriptor, 10) &&
            WriteColorTable(writer, table) && Put(writer, descriptor + 10, 1);

  const uint32_t clear = 1u << bitDepth;
  const uint32_t end = clear + 1;
  uint32_t codeSize = uint32_t(bitDepth) + 1;
  uint32_t maxCode = clear + 1;
  // Indexed by the current string's code and the next index, giving the longer string's code. Zero
  // can mean "none" because added codes start above `end`.
  std::vector<uint16_t> dictionary(size_t(4096) * 256, 0);
  GIFCodeStream codes;
  codes.writer = &writer;
  WriteCode(codes, clear, codeSize);
  int32_t cur = -1;
  const size_t n = size_t(width) * height;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t v = indexed[i * 4 + 3];
    if (cur < 0) {
      cur = v;
      continue;
    }
    uint16_t& child = dictionary[size_t(cur) * 256 + v];
    if (child) {
      cur = child;
      continue;
    }
    WriteCode(codes, uint32_t(cur), codeSize);
    child = uint16_t(++maxCode);
    // Codes widen once the newest no longer fits: at bitDepth 8, assigning 512 moves from 9 to 10
    // bits.
    if (maxCode >= (1u << codeSize)) ++codeSize;
    // Keeps codes within 12 bits: the clear code still goes out at the current width, and only
    // then do dictionary and counters start over.
    if (maxCode == 4095) {
      WriteCode(codes, clear, codeSize);
      std::fill(dictionary.begin(), dictionary.end(), 0);
      codeSize = uint32_t(bitDepth) + 1;
      maxCode = clear + 1;
    }
    cur = v;
  }
  if (cur >= 0) WriteCode(codes, uint32_t(cur), codeSize);
  WriteCode(codes, clear, codeSize);
  // The clear code just before returns the reader to the starting width, so the end code must use
  // it.
  WriteCode(codes, end, uint32_t(bitDepth) + 1);
  FinishCodes(codes);
  return ok && !codes.failed;
}

bool EncodeFrame(GIFEncoderState& state, const uint8_t* pixels, uint32_t width, uint32_t height,
                 uint32_t delay, int32_t frameMode, int32_t bitDepth, bool dither) {
  if (!state.writer) return false;
  if (!pixels || bitDepth < 1 || bitDepth > 8) return false;
  if (state.previous.size() != size_t(width) * height * 4) return false;
  // BeginFile zeroed the buffer, so comparing the first frame with it would turn black pixels
  // transparent. A null pointer switches the comparison off.
  const uint8_t* prev = state.firstFrame ? nullptr : state.previous.data();
  state.firstFrame = false;
  GIFColorTable table;
  BuildColorTable(dither ? nullptr : prev, pixels, width, height, bitDepth, dither, frameMode,
                  table);
  if (dither) {
    DitherPixels(prev, pixels, width, height, state.previous.data(), table, frameMode);
  } else {
    MapPixels(prev, pixels, width, height, state.previous.data(), table, frameMode);
  }
  return WriteImage(*state.writer, state.previous.data(), 0, 0, width, height, delay, frameMode,
                    table);
}

}  // namespace qil::gifIO
