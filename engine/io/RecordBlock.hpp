// A block of memory that a reader is about to fill at once with a long file's records (a
// score's columns): its pages may come as large pages, so filling it takes a few hundred page
// faults instead of tens of thousands, and a long block's pages are made present ahead of the
// reader. Any thread; the caller owns the block.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace qil {

// Readies [data, data + bytes) for its records while it lives: large pages over the parts that
// fill whole large pages (the rest, and a system without them, stays as it is), and, of the
// first `filled` bytes, the ones in front of the first large page made present at once, as a
// fault for each of their small pages costs many times as much on some systems (virtual
// machines among them). The rest of a long `filled` is made present on a thread of its own,
// from the front, while the reader writes it: where a fresh page costs more than its writing
// (the first touch of memory in a virtual machine) the two then overlap instead of adding up.
// Ask for no more than will be written. The end stops that thread and waits for it; what it has
// not made present by then the reader no longer needs. The block's content does not change,
// whatever the reader writes meanwhile, and a block the reader outgrows and frees before the
// end is no fault: pages are only ever made present, never written.
class RecordBlockPreparation {
 public:
  RecordBlockPreparation(void* data, size_t bytes, size_t filled = 0);
  ~RecordBlockPreparation();
  RecordBlockPreparation(const RecordBlockPreparation&) = delete;
  RecordBlockPreparation& operator=(const RecordBlockPreparation&) = delete;

  // The smallest `filled` made present on a thread: below it the thread costs more than the
  // faults it spares.
  static constexpr size_t kPresentAhead = size_t{4} << 20;

 private:
  // What the thread makes present at a time: a large page.
  static constexpr size_t kStep = size_t{2} << 20;
  std::atomic<bool> done_{false};
  std::thread presenter_;
};

}  // namespace qil
