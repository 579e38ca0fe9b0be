// Large-page advice through the kernel's transparent huge pages.
#include <sys/mman.h>  // madvise, MADV_HUGEPAGE

#include <cstdint>

#include "os/memory/LargePages.hpp"

namespace qil::os {

namespace {

// The size of a transparent huge page on x86-64.
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

}  // namespace

void AdviseLargePages(void* data, size_t bytes) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (bytes < kLargePage || last <= first) return;
  // Advice only: a kernel without huge pages refuses it and the block works as before.
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace qil::os
