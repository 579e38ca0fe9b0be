// The start-up's heap reserves: what a thread allocates after its reserve takes present pages,
// and the reserve goes back to the system once released and trimmed.
#include "engine/StartupHeap.hpp"

#include <gtest/gtest.h>
#include <malloc.h>        // malloc_trim
#include <sys/resource.h>  // getrusage(RUSAGE_THREAD): the calling thread's page faults

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support/ProcessCost.hpp"

namespace qil {
namespace {

// Resident anonymous memory of this process in kB.
long RssAnonKb() {
  return long(test::StatusBytes("RssAnon") / 1024);
}

long ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

TEST(StartupHeap, TheThreadsNextAllocationsTakePresentPagesAndTheTrimTakesTheRestBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks apart; no reserve is made";
#endif
  const long before = RssAnonKb();
  long faults = -1;
  long reservedKb = 0;
  std::thread([&] {
    ReserveStartupHeap(8u << 20);
    reservedKb = RssAnonKb() - before;
    // Blocks of the sizes a start-up asks for, from a string's to a driver's 1 MB buffer,
    // written in full: 4.6 MB, 1,100 pages that would each come at a fault of its own.
    const size_t sizes[] = {64, 4096, 100 * 1024, 1u << 20};
    std::vector<std::unique_ptr<char[]>> blocks;
    const long start = ThreadPageFaults();
    for (int round = 0; round < 4; ++round) {
      for (const size_t size : sizes) {
        blocks.emplace_back(new char[size]);
        std::memset(blocks.back().get(), 1, size);
      }
    }
    faults = ThreadPageFaults() - start;
  }).join();
  EXPECT_GE(reservedKb, 7 * 1024);
  EXPECT_LT(faults, 50);
  ReleaseStartupHeap();
  malloc_trim(0);
  EXPECT_LT(RssAnonKb() - before, 2 * 1024);
}

}  // namespace
}  // namespace qil
