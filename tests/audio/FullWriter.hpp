// A writer that accepts the first `limit` bytes, then falls short, like a full disk. Test
// code only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "io/Writer.hpp"

namespace qil::test {

class FullWriter : public IWriter {
 public:
  explicit FullWriter(int64_t limit) : m_limit(limit) {}
  bool isOpened() const override { return true; }
  int64_t size() const override { return m_pos; }
  int64_t getPos() const override { return m_pos; }
  bool setPos(int64_t) override { return false; }
  int64_t write(const void*, int64_t size) override {
    const int64_t n = std::min(size, m_limit - m_pos);
    m_pos += n;
    return n;
  }

 private:
  int64_t m_limit;
  int64_t m_pos = 0;
};

}  // namespace qil::test
