// Blocks readied for their records as they are filled: what the block holds stays as it was.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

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
      {
        const RecordBlockPreparation preparation(data, bytes, filled);
        for (size_t i = 0; i < before; ++i) {
          ASSERT_EQ(data[i], static_cast<uint8_t>(i * 7 + 1)) << i;
        }
        // Written while its pages may still be made present ahead.
        for (size_t i = before; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
      }
      for (size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(data[i], static_cast<uint8_t>(i < before ? i * 7 + 1 : i * 13 + 5)) << i;
      }
    }
  }
}

// A fresh mapping of `bytes`, none of its pages present yet.
uint8_t* FreshBlock(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
}

// How many of the small pages of [data, data + bytes) are present.
size_t PresentPages(uint8_t* data, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> present((bytes + page - 1) / page);
  if (mincore(data, bytes, present.data()) != 0) return 0;
  size_t count = 0;
  for (const unsigned char p : present) count += p & 1;
  return count;
}

// Whether the kernel makes pages present on request (Linux 5.14 and later).
bool KernelMakesPagesPresent() {
#if defined(MADV_POPULATE_WRITE)
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  uint8_t* const probe = FreshBlock(page);
  if (!probe) return false;
  const bool made = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
  munmap(probe, page);
  return made;
#else
  return false;
#endif
}

// A long block's first `filled` bytes are made present while its preparation lives, though
// nothing writes them, and hold nothing but zeros.
TEST(RecordBlock, ALongBlockIsMadePresentAheadOfItsReader) {
  if (!KernelMakesPagesPresent()) GTEST_SKIP() << "the kernel makes no pages present on request";
  const size_t filled = 2 * RecordBlockPreparation::kPresentAhead + 4096;
  const size_t bytes = 2 * filled;
  uint8_t* const data = FreshBlock(bytes);
  ASSERT_NE(data, nullptr);
  const size_t pages = filled / static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(PresentPages(data, filled), 0u);
  {
    const RecordBlockPreparation preparation(data, bytes, filled);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (PresentPages(data, filled) < pages && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }
  EXPECT_EQ(PresentPages(data, filled), pages);
  for (size_t i = 0; i < filled; i += 4093) ASSERT_EQ(data[i], 0) << i;
  munmap(data, bytes);
}

// The reader may outgrow its block and free it while its pages are still being made present:
// that is no fault, as they are never written.
TEST(RecordBlock, ABlockFreedBeforeItsPreparationEndsIsNoFault) {
  const size_t bytes = 16 * RecordBlockPreparation::kPresentAhead;
  uint8_t* const data = FreshBlock(bytes);
  ASSERT_NE(data, nullptr);
  const RecordBlockPreparation preparation(data, bytes, bytes);
  ASSERT_EQ(munmap(data, bytes), 0);
}

}  // namespace
}  // namespace qil
