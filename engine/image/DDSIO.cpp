// The DDS coder: header rules, per-format conversions and the BC1/BC2/BC3 block codecs.
#include "image/DDSIO.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/Logger.hpp"

namespace qil::ddsIO {
namespace {

// Reads and writes DDS textures as RGBA images. Decode reduces both header styles, the legacy
// pixel format and the DX10 extension, to one DXGI number, and that number then drives the size
// check and the choice of pixel conversion. Formats that are recognised but have no conversion
// give a blank image of the right size. Encode goes the other way, either as plain RGBA or as 4 x
// 4 blocks, and the block routines are written in pairs whose bit layouts must agree.
constexpr uint32_t kHeaderFlagHeight = 0x2;
constexpr uint32_t kHeaderFlagVolume = 0x800000;
constexpr uint32_t kWrittenHeaderFlags = 0x1007;  // CAPS, HEIGHT, WIDTH, PIXELFORMAT
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCaps2Cubemap = 0x200;
// The cubemap bit 0x200 together with the six face bits 0x400 to 0x8000.
constexpr uint32_t kCaps2AllFaces = 0xFE00;

constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRGB = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;

// The first character goes into the lowest byte, so the result compares directly with a value read
// by Le32: "DXT1" is 0x31545844.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// DXGI format numbers this coder converts.
enum Dxgi : uint32_t {
  kR32G32B32A32Float = 2,
  kR16G16B16A16Float = 10,
  kR32G32Float = 16,
  kR8G8B8A8Unorm = 28,
  kR16G16Float = 34,
  kR16G16Unorm = 35,
  kR32Float = 41,
  kR16Float = 54,
  kBC1Unorm = 71,
  kBC2Unorm = 74,
  kBC3Unorm = 77,
  kB5G6R5Unorm = 85,
  kB8G8R8A8Unorm = 87,
  kB8G8R8X8Unorm = 88,
};

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
float LeFloat(const uint8_t* p) {
  const uint32_t bits = Le32(p);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// value x 255 in single precision, truncated toward zero, saturated (NaN gives 0).
uint8_t FloatToByte(float value) {
  const float scaled = value * 255.0f;
  // Written as a negated test so that NaN, for which every comparison is false, is caught too;
  // converting NaN to an integer is undefined. Example: 0.5 scales to 127.5 and becomes 127.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}

struct Header {
  uint32_t flags, height, width, pitch, mipMapCount;
  PixelFormat pf;
  uint32_t caps2;
};

void WriteHeader(uint8_t out[128], uint32_t width, uint32_t height, uint32_t pitch,
                 uint32_t pfFlags, uint32_t fourCC, uint32_t bitCount, const uint32_t masks[4]) {
  // Fields not set below stay 0. That includes the mipmap count, which Decode reads as a single
  // level.
  std::memset(out, 0, 128);
  std::memcpy(out, "DDS ", 4);
  // 124 is the header size without the four magic bytes, and the 32 further down is the size of
  // the pixel format record. Decode refuses a file in which either differs.
  Put32(out + 4, 124);
  Put32(out + 8, kWrittenHeaderFlags);
  Put32(out + 12, height);
  Put32(out + 16, width);
  Put32(out + 20, pitch);
  Put32(out + 76, 32);
  Put32(out + 80, pfFlags);
  Put32(out + 84, fourCC);
  Put32(out + 88, bitCount);
  for (int i = 0; i < 4; ++i) Put32(out + 92 + 4 * i, masks[i]);
  Put32(out + 108, kCapsTexture);
}

bool WriteAll(IWriter& writer, const void* data, int64_t size) {
  return writer.write(data, size) == size;
}

bool ReadExactly(IReader& reader, void* dst, int64_t size) {
  return reader.read(dst, size) == size;
}

// Bytes of pixel data the top level of `format` takes: what a converted format reads, and a
// lower bound for the formats left blank.
int64_t PixelBytes(uint32_t format, uint32_t w, uint32_t h) {
  const int64_t count = int64_t(w) * h;
  switch (format) {
    case kR32G32B32A32Float:
      return count * 16;
    case kR16G16B16A16Float:
    case kR32G32Float:
      return count * 8;
    case kR8G8B8A8Unorm:
    case kR16G16Float:
    case kR16G16Unorm:
    case kR32Float:
    case kB8G8R8A8Unorm:
    case kB8G8R8X8Unorm:
      return count * 4;
    case kR16Float:
    case kB5G6R5Unorm:
      return count * 2;
    case kBC1Unorm:
      // Blocks at the edge count in full: a 5 x 5 image takes 2 x 2 blocks, 32 bytes in BC1.
      return int64_t((w + 3) / 4) * ((h + 3) / 4) * 8;
    case kBC2Unorm:
    case kBC3Unorm:
      return int64_t((w + 3) / 4) * ((h + 3) / 4) * 16;
    default:
      // Left blank, but the file must still hold the data of its claimed size: at least its
      // bits a pixel (blocks and subsampled layouts round up, never down).
      return count * BitsPerPixel(format) / 8;
  }
}

void SetRGBA(uint8_t* o, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  o[0] = r;
  o[1] = g;
  o[2] = b;
  o[3] = a;
}

uint8_t HalfByte(const uint8_t* p) {
  return FloatToByte(HalfToFloat(Le16(p)));
}

// How the pixels of a format without blocks become RGBA: the bytes of one pixel, whether the
// data is read a row at a time (the wide formats) or whole, and the conversion of one pixel.
struct PixelLayout {
  size_t bytes = 0;
  bool byRows = false;
  void (*convert)(const uint8_t* p, uint8_t* o) = nullptr;
};

// The layout of `format`; none (convert null) for formats kept blank or read otherwise.
PixelLayout LayoutOf(uint32_t format) {
  switch (format) {
    case kR32G32B32A32Float:
      return {16, true, [](const uint8_t* p, uint8_t* o) {
                SetRGBA(o, FloatToByte(LeFloat(p)), FloatToByte(LeFloat(p + 4)),
                        FloatToByte(LeFloat(p + 8)), FloatToByte(LeFloat(p + 12)));
              }};
    case kR16G16B16A16Float:
      return {8, true, [](const uint8_t* p, uint8_t* o) {
                SetRGBA(o, HalfByte(p), HalfByte(p + 2), HalfByte(p + 4), HalfByte(p + 6));
              }};
    case kR32G32Float:
      return {8, true, [](const uint8_t* p, uint8_t* o) {
                // Channels that the format lacks are set to 255 here and in the other one- and
                // two-channel layouts.
                SetRGBA(o, FloatToByte(LeFloat(p)), FloatToByte(LeFloat(p + 4)), 255, 255);
              }};
    case kR16G16Float:
      return {4, false, [](const uint8_t* p, uint8_t* o) {
                SetRGBA(o, HalfByte(p), HalfByte(p + 2), 255, 255);
              }};
    case kR16G16Unorm:
      // Takes the high byte of each little-endian 16-bit channel: 0x80FF becomes 0x80.
      return {4, false, [](const uint8_t* p, uint8_t* o) { SetRGBA(o, p[1], p[3], 255, 255); }};
    case kR32Float:
      return {4, false, [](const uint8_t* p, uint8_t* o) {
                SetRGBA(o, FloatToByte(LeFloat(p)), 255, 255, 255);
              }};
    case kR16Float:
      return {2, true,
              [](const uint8_t* p, uint8_t* o) { SetRGBA(o, HalfByte(p), 255, 255, 255); }};
    case kB5G6R5Unorm:
      return {2, false, [](const uint8_t* p, uint8_t* o) {
                const uint16_t v = Le16(p);
                // Scales each field to the full byte range and truncates: a 5-bit 16 gives 16 *
                // 255 / 31 = 131.6, stored as 131, while 31 gives exactly 255.
                SetRGBA(o, uint8_t(((v >> 11) & 31) * 255.0 / 31),
                        uint8_t(((v >> 5) & 63) * 255.0 / 63), uint8_t((v & 31) * 255.0 / 31), 255);
              }};
    case kB8G8R8A8Unorm:
      return {4, false, [](const uint8_t* p, uint8_t* o) { SetRGBA(o, p[2], p[1], p[0], p[3]); }};
    case kB8G8R8X8Unorm:
      return {4, false, [](const uint8_t* p, uint8_t* o) { SetRGBA(o, p[2], p[1], p[0], 255); }};
    default:
      return {};
  }
}

// Reads and converts the pixels of `layout` into `image`; false on a short read.
bool ReadConverted(IReader& reader, const PixelLayout& layout, Image& image) {
  const uint32_t w = image.width(), h = image.height();
  uint8_t* out = reinterpret_cast<uint8_t*>(image.data());
  // Row by row, the buffer holds a single row instead of the whole image; the pixels come out the
  // same on either path.
  if (layout.byRows) {
    std::vector<uint8_t> row(size_t(w) * layout.bytes);
    for (uint32_t y = 0; y < h; ++y) {
      if (!ReadExactly(reader, row.data(), int64_t(row.size()))) return false;
      for (uint32_t x = 0; x < w; ++x) {
        layout.convert(row.data() + x * layout.bytes, out + (size_t(y) * w + x) * 4);
      }
    }
    return true;
  }
  const size_t count = size_t(w) * h;
  std::vector<uint8_t> data(count * layout.bytes);
  if (!ReadExactly(reader, data.data(), int64_t(data.size()))) return false;
  for (size_t i = 0; i < count; ++i) layout.convert(data.data() + i * layout.bytes, out + i * 4);
  return true;
}

// Decodes one BC1, BC2 or BC3 block into a 4 x 4 RGBA tile.
void DecodeBlock(uint32_t format, const uint8_t* block, uint8_t* tile) {
  if (format == kBC1Unorm) {
    // The pitch of 16 is one tile row, 4 pixels of 4 bytes.
    DecodeBC1Block(block, tile, 16, true);
    return;
  }
  // BC2 and BC3 blocks hold 8 bytes of alpha, then 8 bytes of colour. With opaque false the colour
  // step leaves the tile's alpha bytes alone, and the code below fills in all sixteen of them.
  DecodeBC1Block(block + 8, tile, 16, false);
  if (format == kBC3Unorm) {
    DecodeBC3Alpha(block, tile, 16);
    return;
  }
  for (int i = 0; i < 16; ++i) {
    // BC2 keeps 4 bits of alpha per pixel, low nibble first. Multiplying by 17 spreads 0..15 over
    // 0..255: 8 becomes 136.
    const uint8_t nibble = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
    tile[i * 4 + 3] = uint8_t(nibble * 17);
  }
}

// Reads the blocks of a BC1, BC2 or BC3 image and decodes them into `image`; false on a short
// read.
bool ReadBlocks(IReader& reader, uint32_t format, Image& image) {
  const uint32_t w = image.width(), h = image.height();
  uint8_t* out = reinterpret_cast<uint8_t*>(image.data());
  const size_t blockBytes = format == kBC1Unorm ? 8 : 16;
  // Rounded up, so a width of 5 needs two blocks per row.
  const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
  std::vector<uint8_t> blocks(size_t(bw) * bh * blockBytes);
  if (!ReadExactly(reader, blocks.data(), int64_t(blocks.size()))) return false;
  uint8_t tile[4 * 4 * 4];
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      DecodeBlock(format, blocks.data() + (size_t(by) * bw + bx) * blockBytes, tile);
      // Pixels of edge blocks outside the image are dropped.
      for (uint32_t ty = 0; ty < 4 && by * 4 + ty < h; ++ty) {
        for (uint32_t tx = 0; tx < 4 && bx * 4 + tx < w; ++tx) {
          std::memcpy(out + ((size_t(by) * 4 + ty) * w + bx * 4 + tx) * 4, tile + (ty * 4 + tx) * 4,
                      4);
        }
      }
    }
  }
  return true;
}

// Converts the pixel data of `format` into `image` (already sized); false on a short read.
bool ReadPixels(IReader& reader, uint32_t format, Image& image) {
  switch (format) {
    case kR8G8B8A8Unorm:
      // The file's byte order is the image's own, so the data is read straight into the pixels.
      return ReadExactly(reader, image.data(), int64_t(image.width()) * image.height() * 4);
    case kBC1Unorm:
    case kBC2Unorm:
    case kBC3Unorm:
      return ReadBlocks(reader, format, image);
    default:
      break;
  }
  const PixelLayout layout = LayoutOf(format);
  // A recognised format without a conversion: the image keeps its size, all (0, 0, 0, 0).
  if (!layout.convert) return true;
  return ReadConverted(reader, layout, image);
}

}  // namespace

// Writes texels as they are behind a header that names them by fourCC. bytesPerTexel must suit
// that code, as nothing here compares the two: code 113, for one, is read back by Decode as 8
// bytes per texel.
bool EncodeFourCC(const void* texels, uint32_t width, uint32_t height, uint32_t fourCC,
                  size_t bytesPerTexel, IWriter& writer) {
  uint8_t header[128];
  const uint32_t noMasks[4] = {0, 0, 0, 0};
  WriteHeader(header, width, height, 0, kPfFourCC, fourCC, 0, noMasks);
  const int64_t size = int64_t(width) * height * int64_t(bytesPerTexel);
  if (!WriteAll(writer, header, 128)) return false;
  // An empty image is complete with its header alone. Null texels for any other size fail, by
  // which time the header has already been written.
  return size == 0 || (texels && WriteAll(writer, texels, size));
}

// Widens a 16-bit float by rearranging its bits. Every half value has an exact float counterpart,
// so nothing is rounded.
float HalfToFloat(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000) << 16;
  const uint32_t exponent = (half >> 10) & 0x1F;
  uint32_t mantissa = half & 0x3FF;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000 | (mantissa << 13);  // infinity or NaN
  } else if (exponent != 0) {
    // The exponent bias goes from 15 to 127, hence 112: 0x3C00 has exponent 15, which becomes 127,
    // the value 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal: normalise the mantissa.
    int32_t e = 113;
    // Shifts until the leading one reaches bit 10, the implicit bit that the mask below removes,
    // and lowers the exponent once per shift. The smallest half, 0x0001, takes ten shifts to
    // exponent 103, which is 2^-24. A zero mantissa would loop forever, so it is handled before
    // this branch.
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (uint32_t(e) << 23) | ((mantissa & 0x3FF) << 13);
  }
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// The table is indexed by DXGI number. 0 means no known size, which Decode treats as a format to
// refuse. Block formats give their average: 4 for format 71, whose 4 x 4 block takes 8 bytes.
uint32_t BitsPerPixel(uint32_t dxgiFormat) {
  static constexpr uint8_t kBits[116] = {
      0,  128, 128, 128, 128, 96, 96, 96, 96, 64, 64, 64, 64, 64, 64, 64,  // 0-15
      64, 64,  64,  64,  64,  64, 64, 32, 32, 32, 32, 32, 32, 32, 32, 32,  // 16-31
      32, 32,  32,  32,  32,  32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,  // 32-47
      16, 16,  16,  16,  16,  16, 16, 16, 16, 16, 16, 16, 8,  8,  8,  8,   // 48-63
      8,  8,   1,   32,  32,  32, 4,  4,  4,  8,  8,  8,  8,  8,  8,  4,   // 64-79
      4,  4,   8,   8,   8,   16, 16, 32, 32, 32, 32, 32, 32, 32, 8,  8,   // 80-95
      8,  8,   8,   8,   32,  32, 64, 12, 24, 24, 12, 32, 64, 64, 12, 8,   // 96-111
      8,  8,   16,  16,                                                    // 112-115
  };
  return dxgiFormat < 116 ? kBits[dxgiFormat] : 0;
}

// The DXGI format of a legacy four-character code (or D3DFORMAT number); 0 when unknown.
uint32_t FormatOfFourCC(uint32_t fourCC) {
  switch (fourCC) {
    // These small numbers are D3DFORMAT values, stored in the field in place of four characters.
    case 36:
      return 11;
    case 110:
      return 13;
    case 111:
      return 54;
    case 112:
      return 34;
    case 113:
      return 10;
    case 114:
      return 41;
    case 115:
      return 16;
    case 116:
      return 2;
    case FourCC('D', 'X', 'T', '1'):
      return 71;
    // DXT2 and DXT4 differ from DXT3 and DXT5 only in having colours premultiplied by alpha. The
    // block layout is the same, so each pair shares a format and that distinction is dropped.
    case FourCC('D', 'X', 'T', '2'):
    case FourCC('D', 'X', 'T', '3'):
      return 74;
    case FourCC('D', 'X', 'T', '4'):
    case FourCC('D', 'X', 'T', '5'):
      return 77;
    case FourCC('A', 'T', 'I', '1'):
    case FourCC('B', 'C', '4', 'U'):
      return 80;
    case FourCC('B', 'C', '4', 'S'):
      return 81;
    case FourCC('A', 'T', 'I', '2'):
    case FourCC('B', 'C', '5', 'U'):
      return 83;
    case FourCC('B', 'C', '5', 'S'):
      return 84;
    case FourCC('R', 'G', 'B', 'G'):
      return 68;
    case FourCC('G', 'R', 'G', 'B'):
      return 69;
    case FourCC('Y', 'U', 'Y', '2'):
      return 107;
    default:
      return 0;
  }
}

// Names the DXGI format of a header without the DX10 extension, or 0, which makes Decode refuse
// the file. The first flag found set decides, in the order RGB, luminance, alpha, four-character
// code. Some results have no conversion in LayoutOf and lead to a blank image.
uint32_t LegacyFormat(const PixelFormat& pf) {
  // All four masks must match exactly. Formats 87 and 88 share their colour masks, and just the
  // alpha mask tells them apart.
  auto masks = [&](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return pf.rMask == r && pf.gMask == g && pf.bMask == b && pf.aMask == a;
  };
  if (pf.flags & kPfRGB) {
    if (pf.rgbBitCount == 16) {
      if (masks(0x7C00, 0x3E0, 0x1F, 0x8000)) return 86;
      if (masks(0xF800, 0x7E0, 0x1F, 0)) return 85;
      if (masks(0xF00, 0xF0, 0xF, 0xF000)) return 115;
    } else if (pf.rgbBitCount == 32) {
      if (masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000)) return 28;
      if (masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) return 87;
      if (masks(0xFF0000, 0xFF00, 0xFF, 0)) return 88;
      if (masks(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000)) return 24;
      if (masks(0xFFFF, 0xFFFF0000, 0, 0)) return 35;
      if (masks(0xFFFFFFFF, 0, 0, 0)) return 41;
    }
    return 0;
  }
  if (pf.flags & kPfLuminance) {
    if (pf.rgbBitCount == 8 && masks(0xFF, 0, 0, 0)) return 61;
    if (pf.rgbBitCount == 16 && masks(0xFFFF, 0, 0, 0)) return 56;
    if (pf.rgbBitCount == 16 && masks(0xFF, 0, 0, 0xFF00)) return 49;
    return 0;
  }
  if (pf.flags & kPfAlpha) return pf.rgbBitCount == 8 ? 65 : 0;
  if (pf.flags & kPfFourCC) return FormatOfFourCC(pf.fourCC);
  return 0;
}

// Writes a 4 x 4 tile at dst, with rows pitch bytes apart. The alpha bytes are touched only when
// opaque is set, so the BC2 and BC3 paths can supply their own.
void DecodeBC1Block(const uint8_t* block, uint8_t* dst, size_t pitch, bool opaque) {
  const uint16_t c0 = Le16(block), c1 = Le16(block + 2);
  uint8_t palette[4][3];
  auto expand = [](uint16_t c, uint8_t* out) {
    // Widens each field by shifting, which leaves the low bits 0; these are the same bits that
    // PackBC1 cuts off.
    out[0] = uint8_t((c >> 11) << 3);
    out[1] = uint8_t(((c >> 5) & 0x3F) << 2);
    out[2] = uint8_t((c & 0x1F) << 3);
  };
  expand(c0, palette[0]);
  expand(c1, palette[1]);
  for (int ch = 0; ch < 3; ++ch) {
    const int a = palette[0][ch], b = palette[1][ch];
    // The order of the two packed colours selects the mode. If the first is larger, two more
    // colours are mixed at one and two thirds: ends of 248 and 0 give 165 and 83. Otherwise the
    // third entry is the midpoint and the fourth is black.
    if (c0 > c1) {
      palette[2][ch] = uint8_t((2 * a + b + 1) / 3);
      palette[3][ch] = uint8_t((a + 2 * b + 1) / 3);
    } else {
      palette[2][ch] = uint8_t((a + b + 1) / 2);
      palette[3][ch] = 0;
    }
  }
  for (int row = 0; row < 4; ++row) {
    // One byte per row, with the leftmost pixel in the lowest two bits: 0xE4 selects entries 0, 1,
    // 2, 3 from left to right.
    const uint8_t bits = block[4 + row];
    uint8_t* out = dst + row * pitch;
    for (int col = 0; col < 4; ++col) {
      const uint8_t* entry = palette[(bits >> (2 * col)) & 3];
      out[col * 4 + 0] = entry[0];
      out[col * 4 + 1] = entry[1];
      out[col * 4 + 2] = entry[2];
      if (opaque) out[col * 4 + 3] = 255;
    }
  }
}

// Writes only the alpha byte of each of the sixteen pixels, so the colours already at dst survive.
void DecodeBC3Alpha(const uint8_t* block, uint8_t* dst, size_t pitch) {
  const int a0 = block[0], a1 = block[1];
  uint8_t values[8];
  values[0] = uint8_t(a0);
  values[1] = uint8_t(a1);
  // The order of the ends selects the mode here too. If a0 is larger, six steps lie between them:
  // for 255 and 0, entry 2 is 218 and entry 7 is 36. Otherwise there are four steps, and the last
  // two entries are fixed at 0 and 255.
  if (a0 > a1) {
    for (int i = 2; i < 8; ++i) values[i] = uint8_t(((8 - i) * a0 + (i - 1) * a1) / 7);
  } else {
    for (int i = 2; i < 6; ++i) values[i] = uint8_t(((6 - i) * a0 + (i - 1) * a1) / 5);
    values[6] = 0;
    values[7] = 255;
  }
  uint64_t bits = 0;
  // The 48 index bits are gathered into one integer because 3-bit fields cross byte borders: pixel
  // 2 uses bits 6 to 8.
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  for (int k = 0; k < 16; ++k) {
    dst[(k / 4) * pitch + (k % 4) * 4 + 3] = values[(bits >> (3 * k)) & 7];
  }
}

namespace {

// The RGB of a 4 x 4 tile, row by row.
using TileRGB = int[16][3];

// The two end points of the tile's colour line: along the channel of widest range, its extremes;
// each other channel fitted to that one by least squares.
void BC1EndPoints(const TileRGB& px, int e0[3], int e1[3]) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int k = 0; k < 16; ++k) {
    for (int ch = 0; ch < 3; ++ch) {
      lo[ch] = std::min(lo[ch], px[k][ch]);
      hi[ch] = std::max(hi[ch], px[k][ch]);
    }
  }
  int d = 0;
  for (int ch = 1; ch < 3; ++ch) {
    // The strict comparison lets the earlier channel win a tie.
    if (hi[ch] - lo[ch] > hi[d] - lo[d]) d = ch;
  }
  e0[d] = hi[d];
  e1[d] = lo[d];
  for (int k = 0; k < 3; ++k) {
    if (k == d) continue;
    // A constant channel needs no fit. This also guards the division by D: if channel d itself had
    // no range, none would, as it is the widest, and both others would leave here. Past this point
    // the x values differ, so D is positive.
    if (lo[k] == hi[k]) {
      e0[k] = e1[k] = lo[k];
      continue;
    }
    // The sums reach about 4.2e9: 64-bit.
    int64_t sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (int i = 0; i < 16; ++i) {
      const int64_t x = px[i][d], y = px[i][k];
      sx += x;
      sxx += x * x;
      sy += y;
      sxy += x * y;
    }
    // The fitted line is y = (B + x * A) / D, kept as integers until the final division. Example:
    // eight pixels at x = 0, y = 0 and eight at x = 200, y = 100 give D = 2560000, A = 1280000 and
    // B = 0, so the ends are 100 and 0.
    const int64_t D = 16 * sxx - sx * sx;
    const int64_t A = 16 * sxy - sx * sy;
    const int64_t B = sy * sxx - sxy * sx;
    // A fitted line can leave the byte range at its ends, hence the clamp.
    e0[k] = int(std::clamp<int64_t>((B + hi[d] * A) / D, 0, 255));
    e1[k] = int(std::clamp<int64_t>((B + lo[d] * A) / D, 0, 255));
  }
}

// For each pixel, two bits: the nearest of the four colours the end points make.
uint32_t BC1Indices(const TileRGB& px, const int e0[3], const int e1[3]) {
  int palette[4][3];
  for (int ch = 0; ch < 3; ++ch) {
    palette[0][ch] = e0[ch];
    palette[1][ch] = e1[ch];
    palette[2][ch] = (2 * e0[ch] + e1[ch]) / 3;
    palette[3][ch] = (e0[ch] + 2 * e1[ch]) / 3;
  }
  uint32_t indices = 0;
  for (int k = 0; k < 16; ++k) {
    int best = 0, bestDistance = INT32_MAX;
    for (int i = 0; i < 4; ++i) {
      int distance = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const int delta = px[k][ch] - palette[i][ch];
        distance += delta * delta;
      }
      // Ties keep the lower entry, so a tile of one colour gets index 0 throughout.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    indices |= uint32_t(best) << (2 * k);
  }
  return indices;
}

// The block: the end points in 5:6:5, the larger first (four-colour mode; the indices follow a
// swap), then the indices.
void PackBC1(const int e0[3], const int e1[3], uint32_t indices, uint8_t* block) {
  auto quantise = [](const int* c) {
    // Red takes the top 5 bits, green the middle 6 and blue the low 5: (255, 128, 0) packs to
    // 0xFC00.
    return uint16_t(((c[0] & 0xF8) << 8) | ((c[1] & 0xFC) << 3) | (c[2] >> 3));
  };
  const uint16_t u = quantise(e0), t = quantise(e1);
  uint16_t color0, color1;
  if (u > t) {
    color0 = u;
    color1 = t;
  } else if (u == t) {
    // They differ in the lowest green bit, so the block stays in four-colour mode.
    color0 = uint16_t(u | 0x20);
    // If u has the bit clear, color0 gains it; if set, color1 loses it. Either way one end moves
    // by a single green step and color0 ends up larger.
    color1 = uint16_t(t & ~0x20);
  } else {
    color0 = t;
    color1 = u;
    // Swapping the ends exchanges entry 0 with 1 and entry 2 with 3, so flipping the low bit of
    // every 2-bit index keeps each pixel on its colour.
    indices ^= 0x55555555u;
  }
  block[0] = uint8_t(color0);
  block[1] = uint8_t(color0 >> 8);
  block[2] = uint8_t(color1);
  block[3] = uint8_t(color1 >> 8);
  Put32(block + 4, indices);
}

}  // namespace

// Reads four rows of 16 bytes, pitch bytes apart, so src must point at a complete 4 x 4 tile.
// Alpha is not looked at; the end points are chosen first, since the indices are picked along the
// line between them.
void EncodeBC1Block(const uint8_t* src, size_t pitch, uint8_t* block) {
  TileRGB px;
  for (int k = 0; k < 16; ++k) {
    const uint8_t* p = src + (k / 4) * pitch + (k % 4) * 4;
    for (int ch = 0; ch < 3; ++ch) px[k][ch] = p[ch];
  }
  int e0[3], e1[3];
  BC1EndPoints(px, e0, e1);
  PackBC1(e0, e1, BC1Indices(px, e0, e1), block);
}

void EncodeBC3Alpha(const uint8_t* src, size_t pitch, uint8_t* block) {
  int alpha[16];
  int lo = 255, hi = 0;
  for (int k = 0; k < 16; ++k) {
    alpha[k] = src[(k / 4) * pitch + (k % 4) * 4 + 3];
    lo = std::min(lo, alpha[k]);
    hi = std::max(hi, alpha[k]);
  }
  // Equal ends would make the division below one by zero and would put the decoder into its other
  // mode. The range is widened by one, downwards at 255 and upwards elsewhere, so hi is larger
  // than lo from here on.
  if (lo == hi) {
    if (hi == 255) {
      lo = 254;
    } else {
      hi = hi + 1;
    }
  }
  // Turns a step counted upwards from lo into the decoder's entry number, where 0 is hi, 1 is lo
  // and 2 to 7 descend from hi.
  static constexpr uint8_t kIndexOfStep[8] = {1, 7, 6, 5, 4, 3, 2, 0};
  uint64_t bits = uint64_t(hi) | uint64_t(lo) << 8;
  for (int k = 0; k < 16; ++k) {
    // Rounds to the nearest of the eight levels. Example: lo = 0, hi = 70 and alpha 40 give (280 +
    // 35) / 70 = 4, hence entry 4, which DecodeBC3Alpha works out as 4 * 70 / 7 = 40.
    const int q = ((alpha[k] - lo) * 7 + (hi - lo) / 2) / (hi - lo);
    // The two ends fill the low 16 bits and the sixteen 3-bit indices the other 48, so the block
    // is exactly 64 bits.
    bits |= uint64_t(kIndexOfStep[std::clamp(q, 0, 7)]) << (16 + 3 * k);
  }
  for (int i = 0; i < 8; ++i) block[i] = uint8_t(bits >> (8 * i));
}

// Reads the top level of the first picture. Further mipmaps, array items, cube faces or volume
// slices stay unread in the stream. An empty image stands for every refusal.
Image Decode(IReader& reader) {
  if (!reader.isOpened()) return Image();
  uint8_t raw[128];
  if (!ReadExactly(reader, raw, 128)) return Image();
  if (Le32(raw + 4) != 124 || Le32(raw + 76) != 32) return Image();
  Header header;
  header.flags = Le32(raw + 8);
  header.height = Le32(raw + 12);
  header.width = Le32(raw + 16);
  header.pitch = Le32(raw + 20);
  header.mipMapCount = Le32(raw + 28);
  header.pf = PixelFormat{Le32(raw + 76), Le32(raw + 80), Le32(raw + 84),  Le32(raw + 88),
                          Le32(raw + 92), Le32(raw + 96), Le32(raw + 100), Le32(raw + 104)};
  header.caps2 = Le32(raw + 112);

  uint32_t format = 0;
  uint32_t height = header.height;
  // This code announces a 20-byte extension right behind the header, whose first two words are the
  // DXGI format and the dimension. It has to be consumed here so that the reader stands at the
  // pixel data.
  if ((header.pf.flags & kPfFourCC) && header.pf.fourCC == FourCC('D', 'X', '1', '0')) {
    uint8_t ext[20];
    if (!ReadExactly(reader, ext, 20)) return Image();
    format = Le32(ext);
    const uint32_t dimension = Le32(ext + 4);
    // 111 to 114 are palette formats; they have a size in the table, so they must be refused by
    // number.
    if ((format >= 111 && format <= 114) || BitsPerPixel(format) == 0) return Image();
    switch (dimension) {
      case 2:  // one-dimensional
        if ((header.flags & kHeaderFlagHeight) && header.height != 1) return Image();
        // A one-dimensional texture is a single row, whatever the height field holds when its flag
        // is not set.
        height = 1;
        break;
      case 3:
        break;
      case 4:
        if (!(header.flags & kHeaderFlagVolume)) return Image();
        break;
      default:
        return Image();
    }
  } else {
    format = LegacyFormat(header.pf);
    if (format == 0) return Image();
    // A legacy cubemap must declare all six faces, although just the first one is read.
    if ((header.caps2 & kCaps2Cubemap) && (header.caps2 & kCaps2AllFaces) != kCaps2AllFaces &&
        !(header.flags & kHeaderFlagVolume)) {
      return Image();
    }
  }
  // A count of 0 means the file names no mipmaps. The limit of 15 levels is a full chain for a
  // side of 16384.
  const uint32_t mipMaps = header.mipMapCount == 0 ? 1 : header.mipMapCount;
  if (mipMaps > 15) return Image();

  // Comes before PixelBytes and the image, so both work with sides of 1 to Image::kMaxSide.
  if (header.width == 0 || height == 0 || header.width > Image::kMaxSide ||
      height > Image::kMaxSide) {
    return Image();
  }
  // Pixel data that ends early is refused before the image is made.
  if (reader.size() - reader.getPos() < PixelBytes(format, header.width, height)) return Image();
  Image image(header.width, height);
  if (!ReadPixels(reader, format, image)) return Image();
  return image;
}

bool Encode(const Image& image, IWriter& writer, DDSFormat format) {
  const uint32_t w = image.width(), h = image.height();
  const bool block =
      format == DDSFormat::BC1 || format == DDSFormat::BC2 || format == DDSFormat::BC3;
  // The encoder has no partial blocks, so 6 x 4 is refused. A size of 0 x 0 passes and yields a
  // header alone.
  if (block && (w % 4 != 0 || h % 4 != 0)) {
    Logger::WriteMessage(LogLevel::Fail, msg::ImageFormat5);
    return false;
  }
  uint8_t header[128];
  if (format == DDSFormat::Uncompressed) {
    // These are the masks LegacyFormat recognises as format 28, so Decode reads such a file back
    // as a plain copy.
    const uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    WriteHeader(header, w, h, w * 4, kPfRGB | kPfAlphaPixels, 0, 32, masks);
    const int64_t size = int64_t(image.pixelCount()) * 4;
    return WriteAll(writer, header, 128) && (size == 0 || WriteAll(writer, image.data(), size));
  }
  if (!block) return false;  // not a layout this writer knows

  const size_t blockBytes = format == DDSFormat::BC1 ? 8 : 16;
  const uint32_t bw = w / 4, bh = h / 4;
  std::vector<uint8_t> blocks(size_t(bw) * bh * blockBytes);
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(image.data());
  const size_t pitch = size_t(w) * 4;
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      // One block to the right is 4 pixels of 4 bytes, hence 16; one block down is four rows of
      // pitch bytes.
      const uint8_t* src = pixels + size_t(by) * 4 * pitch + size_t(bx) * 16;
      uint8_t* out = blocks.data() + (size_t(by) * bw + bx) * blockBytes;
      if (format == DDSFormat::BC1) {
        EncodeBC1Block(src, pitch, out);
        continue;
      }
      if (format == DDSFormat::BC2) {
        // Each output byte holds two neighbouring pixels: j / 2 is the row and j & 1 picks the
        // left or the right pair.
        for (int j = 0; j < 8; ++j) {
          const uint8_t* row = src + (j / 2) * pitch;
          const int col = 2 * (j & 1);
          // The factor is 1/17, the inverse of the 17 in DecodeBlock, and adding 0.5 rounds: 128
          // gives 8.03, level 8, which decodes to 136.
          auto level = [](uint8_t a) { return uint8_t(a * 0.05882353f + 0.5f); };
          out[j] = uint8_t(level(row[col * 4 + 3]) | level(row[(col + 1) * 4 + 3]) << 4);
        }
      } else {
        EncodeBC3Alpha(src, pitch, out);
      }
      // Colour fills the second half of the 16-byte block, where DecodeBlock looks for it.
      EncodeBC1Block(src, pitch, out + 8);
    }
  }
  const uint32_t fourCC = format == DDSFormat::BC1   ? FourCC('D', 'X', 'T', '1')
                          : format == DDSFormat::BC2 ? FourCC('D', 'X', 'T', '3')
                                                     : FourCC('D', 'X', 'T', '5');
  const uint32_t noMasks[4] = {0, 0, 0, 0};
  // Nothing reaches the writer until every block is encoded; the header goes out first, then all
  // blocks in one write.
  WriteHeader(header, w, h, 0, kPfFourCC | kPfAlphaPixels, fourCC, 0, noMasks);
  return WriteAll(writer, header, 128) &&
         (blocks.empty() || WriteAll(writer, blocks.data(), int64_t(blocks.size())));
}

}  // namespace qil::ddsIO
