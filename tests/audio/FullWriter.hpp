// A writer that accepts the first `limit` bytes, then falls short, like a full disk. Test
// code only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "io/Writer.hpp"

namespace qil::test {

class FullWriter : public IWriter {
 public:
  explicit FullWriter(int64_t limit) : limit_(limit) {}
  bool isOpened() const override { return true; }
  int64_t size() const override { return pos_; }
  int64_t getPos() const override { return pos_; }
  bool setPos(int64_t) override { return false; }
  int64_t write(const void*, int64_t size) override {
    const int64_t n = std::min(size, limit_ - pos_);
    pos_ += n;
    return n;
  }

 private:
  int64_t limit_;
  int64_t pos_ = 0;
};

}  // namespace qil::test
