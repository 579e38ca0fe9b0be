// Heap pages that the start-up is about to fill, made present ahead of it with one request for
// each 120 KiB block of them: where a page that first comes at a write fault costs many times
// its share of one request for many pages (virtual machines among them), the start-up's growth
// of its threads' heaps was the largest part of its CPU before the first frame. Any thread; each
// thread reserves in its own heap, and the allocator keeps owning the memory.
#pragma once

#include <cstddef>

namespace qil {

// Grows the calling thread's heap by about `bytes`, makes those pages present and gives them
// back to the heap at once, so that what the thread allocates next takes present pages. A
// small block at the end of the run stays taken until ReleaseStartupHeap: without it the
// allocator would hand the run back to the system as soon as it was freed. Does nothing
// under AddressSanitizer, whose allocator keeps freed blocks apart.
void ReserveStartupHeap(size_t bytes);

// Once the start-up is over: the blocks that hold the reserves go, so that the allocator's
// next trim gives back what of the reserves the start-up did not use.
void ReleaseStartupHeap();

}  // namespace qil
