// Blocks readied for their records as they are filled: what the block holds stays as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "io/RecordBlock.hpp"

namespace qil {
namespace {

// Blocks of several large pages and less, written partly before they are readied and filled
// after, asking for none, some, all or more than all of the block to be made present at once:
// every byte written before keeps its value, and every byte written after holds.
TEST(RecordBlock, AdviceKeepsWhatTheBlockHolds) {
  constexpr size_t kMiB = size_t{1} << 20;
  for (const size_t bytes : {kMiB / 2, 3 * kMiB, 9 * kMiB + 12345}) {
    for (const size_t filled : {size_t{0}, kMiB, bytes, 2 * bytes}) {
      SCOPED_TRACE(::testing::Message() << bytes << " bytes, " << filled << " filled");
      const std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]);
      uint8_t* const data = block.get();
      const size_t before = bytes / 3;
      for (size_t i = 0; i < before; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
      PrepareRecordBlock(data, bytes, filled);
      for (size_t i = 0; i < before; ++i) {
        ASSERT_EQ(data[i], static_cast<uint8_t>(i * 7 + 1)) << i;
      }
      for (size_t i = before; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
      for (size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(data[i], static_cast<uint8_t>(i < before ? i * 7 + 1 : i * 13 + 5)) << i;
      }
    }
  }
}

}  // namespace
}  // namespace qil
