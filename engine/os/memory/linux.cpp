// Large-page advice through the kernel's transparent huge pages; small pages made present in
// one request.
#include <sys/mman.h>  // madvise, MADV_HUGEPAGE, MADV_POPULATE_WRITE
#include <unistd.h>    // sysconf

#include <algorithm>
#include <cstdint>

#include "os/memory/LargePages.hpp"

namespace qil::os {

namespace {

// The size of a transparent huge page on x86-64.
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

}  // namespace

void AdviseLargePages(void* data, size_t bytes, size_t filled) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (bytes < kLargePage || last <= first) return;
  // Advice only: a kernel without huge pages refuses it and the block works as before.
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#if defined(MADV_POPULATE_WRITE)
  // The whole small pages from the one the block begins in (the block's own, or its allocator
  // header's) to the first large page or the end of what will be filled. A kernel before 5.14
  // refuses it, and the pages fault in as they are written.
  const uintptr_t small = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = begin & ~(small - 1);
  const uintptr_t to =
      std::min(first, (begin + std::min(filled, bytes) + small - 1) & ~(small - 1));
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)filled;
#endif
}

void MakePagesPresent(void* data, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  const uintptr_t small = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // The pages the block begins and ends in are whole pages of the caller's mapping.
  const uintptr_t from = begin & ~(small - 1);
  const uintptr_t to = (begin + bytes + small - 1) & ~(small - 1);
  if (bytes > 0) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace qil::os
