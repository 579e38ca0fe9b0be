// Advice on a large block of memory that a reader is about to fill at once (a long file's
// records): its pages may come as large pages, so filling it takes a few hundred page faults
// instead of tens of thousands. Any thread; the caller owns the block.
#pragma once

#include <cstddef>

namespace qil {

// Asks for large pages over the parts of [data, data + bytes) that fill whole large pages; the
// rest, and a system without them, stays as it is. The block's content does not change.
void AdviseLargePages(void* data, size_t bytes);

}  // namespace qil
