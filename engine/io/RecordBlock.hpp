// A block of memory that a reader is about to fill at once with a long file's records (a
// score's columns): its pages may come as large pages, so filling it takes a few hundred page
// faults instead of tens of thousands. Any thread; the caller owns the block.
#pragma once

#include <cstddef>

namespace qil {

// Readies [data, data + bytes) for its records: large pages over the parts that fill whole
// large pages (the rest, and a system without them, stays as it is), and, of the first `filled`
// bytes, the ones in front of the first large page made present at once, as a fault for each
// of their small pages costs many times as much on some systems (virtual machines among them);
// ask for no more than will be written. The block's content does not change.
void PrepareRecordBlock(void* data, size_t bytes, size_t filled = 0);

}  // namespace qil
