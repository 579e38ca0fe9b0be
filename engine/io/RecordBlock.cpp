// A record block's preparation: the OS memory layer's large-page advice, and its pages made
// present on a thread beside the reader.
#include "io/RecordBlock.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "os/memory/LargePages.hpp"

namespace qil {

RecordBlockPreparation::RecordBlockPreparation(void* data, size_t bytes, size_t filled) {
  os::AdviseLargePages(data, bytes, filled);
  const size_t present = std::min(filled, bytes);
  if (present < kPresentAhead) return;
  try {
    presenter_ = std::thread([this, block = static_cast<uint8_t*>(data), present] {
      // A large page at a time, so that an end that comes first (a reader done early, or
      // refusing the file) stops it.
      for (size_t at = 0; at < present && !done_.load(std::memory_order_relaxed); at += kStep) {
        os::MakePagesPresent(block + at, std::min(kStep, present - at));
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the pages fault in as they are written, as for a short block.
  }
}

RecordBlockPreparation::~RecordBlockPreparation() {
  done_.store(true, std::memory_order_relaxed);
  if (presenter_.joinable()) presenter_.join();
}

}  // namespace qil
