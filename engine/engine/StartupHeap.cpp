// The start-up's heap reserves: runs of blocks made present, freed, and held by their last block.
#include "engine/StartupHeap.hpp"

#include <unistd.h>  // sysconf

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "os/memory/LargePages.hpp"

namespace qil {
namespace {

// Below the smallest size the allocator maps apart from the heap (128 KiB), so that every
// block of a reserve is a piece of the thread's heap; large, so that few headers are written.
constexpr size_t kBlockBytes = 120 * 1024;

struct Holders {
  std::mutex mutex;
  std::vector<void*> blocks;
};

Holders& TheHolders() {
  static Holders holders;
  return holders;
}

}  // namespace

void ReserveStartupHeap(size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
#else
  // The page after a block holds the allocator's header of the next one, written as that block
  // is taken: where the heap already reaches that far it is made present with the block before.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlockBytes);
  for (size_t i = 0; i < bytes / kBlockBytes; ++i) {
    void* block = std::malloc(kBlockBytes);
    if (!block) break;
    os::MakePagesPresent(block, kBlockBytes + page);
    blocks.push_back(block);
  }
  if (blocks.empty()) return;
  // The heap grows upwards: the highest block lies between the run and the heap's free end.
  std::iter_swap(std::max_element(blocks.begin(), blocks.end()), blocks.end() - 1);
  {
    Holders& holders = TheHolders();
    std::lock_guard lock(holders.mutex);
    holders.blocks.push_back(blocks.back());
  }
  blocks.pop_back();
  for (void* block : blocks) std::free(block);
#endif
}

void ReleaseStartupHeap() {
  Holders& holders = TheHolders();
  std::lock_guard lock(holders.mutex);
  for (void* block : holders.blocks) std::free(block);
  holders.blocks.clear();
  holders.blocks.shrink_to_fit();
}

}  // namespace qil
