// Advice on a large block of memory that a reader is about to fill at once (a long file's
// records): its pages may come as large pages, so filling it takes a few hundred page faults
// instead of tens of thousands. Any thread; the caller owns the block.
#pragma once

#include <cstddef>

namespace qil {

// Asks for large pages over the parts of [data, data + bytes) that fill whole large pages; the
// rest, and a system without them, stays as it is. Of the first `filled` bytes, the ones in
// front of the first large page are made present at once, as a fault for each of their small
// pages costs many times as much on some systems (virtual machines among them); ask for no
// more than will be written. The block's content does not change.
void AdviseLargePages(void* data, size_t bytes, size_t filled = 0);

// Makes the pages of a block about to be written in full present in one request instead of a
// fault each (half the cost or less on some systems). The content does not change.
void MakePagesPresent(void* data, size_t bytes);

}  // namespace qil
