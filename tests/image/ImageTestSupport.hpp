// Helpers shared by the image tests: pattern images, an engine with the GDI+ component and the
// capturing logger, writers that fail on demand, and byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/GDIPlus.hpp"
#include "image/Image.hpp"
#include "io/ByteArray.hpp"
#include "io/MemoryWriter.hpp"
#include "io/Writer.hpp"
#include "support/CapturingLogger.hpp"
#include "support/TempDirectory.hpp"

namespace qil::test {

// Every pixel different: r = x * 17, g = y * 29, b = x ^ y, a = alpha.
inline Image PatternImage(uint32_t width, uint32_t height, uint8_t alpha = 255) {
  Image image(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      image(x, y) = Color(uint8_t(x * 17), uint8_t(y * 29), uint8_t((x ^ y) * 7), alpha);
    }
  }
  return image;
}

// Every channel of every pixel 0, as a new image holds them.
inline bool AllZero(const Image& image) {
  for (uint32_t y = 0; y < image.height(); ++y) {
    for (uint32_t x = 0; x < image.width(); ++x) {
      const Color c = image(x, y);
      if (c.r || c.g || c.b || c.a) return false;
    }
  }
  return true;
}

// Takes the first `capacity` bytes, then writes nothing (a full disk).
class FullDiskWriter : public IWriter {
 public:
  explicit FullDiskWriter(int64_t capacity) : capacity_(capacity) {}
  bool isOpened() const override { return true; }
  int64_t size() const override { return int64_t(bytes.size()); }
  int64_t getPos() const override { return int64_t(bytes.size()); }
  bool setPos(int64_t pos) override { return pos == int64_t(bytes.size()); }
  int64_t write(const void* src, int64_t size) override {
    const int64_t room = capacity_ - int64_t(bytes.size());
    const int64_t n = size < room ? size : (room > 0 ? room : 0);
    const uint8_t* p = static_cast<const uint8_t*>(src);
    bytes.insert(bytes.end(), p, p + n);
    return n;
  }
  std::vector<uint8_t> bytes;

 private:
  int64_t capacity_;
};

inline ByteArray Bytes(const std::vector<uint8_t>& bytes) {
  return ByteArray(bytes.data(), bytes.size());
}

inline std::vector<uint8_t> ToVector(const ByteArray& bytes) {
  return std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size());
}

// What `encode` writes, as bytes; the encoder must succeed.
inline std::vector<uint8_t> EncodeWith(const std::function<bool(IWriter&)>& encode) {
  MemoryWriter writer;
  EXPECT_TRUE(encode(writer));
  return ToVector(writer.takeByteArray());
}

// An engine with the capturing logger and the GDI+ component (both encoders unless told).
class ImageEngine {
 public:
  explicit ImageEngine(CGDIPlus::Encoders encoders = {}) : engine_(Table(encoders)) {}
  CapturingLogger& logger() { return engine_.logger(); }
  IQuillonGDIPlus& gdiplus() { return *engine_.engine().get<IQuillonGDIPlus>(); }

 private:
  static ComponentTable Table(CGDIPlus::Encoders encoders) {
    ComponentTable table{};
    table[SlotIndex(ComponentSlot::GDIPlus)] = [encoders] {
      return std::unique_ptr<IQuillonComponent>(new CGDIPlus(encoders));
    };
    return table;
  }
  LoggerEngine engine_;
};

// A TempDirectory whose files are named as the engine takes them.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) : folder_(name) {}
  String file(const std::string& name) const { return FromUTF8(folder_.file(name)); }
  std::string native(const std::string& name) const { return folder_.file(name); }

 private:
  TempDirectory folder_;
};

inline bool SamePixels(const Image& a, const Image& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::memcmp(a.data(), b.data(), a.pixelCount() * 4) == 0;
}

// The largest difference of any channel of any pixel (sizes must match).
inline int MaxChannelDifference(const Image& a, const Image& b, bool withAlpha = true) {
  int worst = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(a.data());
  const uint8_t* q = reinterpret_cast<const uint8_t*>(b.data());
  for (size_t i = 0; i < a.pixelCount() * 4; ++i) {
    if (!withAlpha && i % 4 == 3) continue;
    const int d = p[i] > q[i] ? p[i] - q[i] : q[i] - p[i];
    if (d > worst) worst = d;
  }
  return worst;
}

}  // namespace qil::test
