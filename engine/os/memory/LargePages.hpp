// Advice to the system on a large block of memory that is about to be filled at once (a long
// score's columns): its pages may come as large pages, so filling it takes a few hundred page
// faults instead of tens of thousands, and the small pages in front of the first large page may
// be made present in one request. Any thread; the caller owns the block.
#pragma once

#include <cstddef>

namespace qil::os {

// Asks for large pages over the parts of [data, data + bytes) that fill whole large pages; the
// rest, and a system without them, stays as it is. Of the first `filled` bytes, those in front
// of the first large page, in small pages, are made present at once: a page that comes at a
// write fault costs many times as much on some systems (virtual machines among them). The
// block's content does not change.
void AdviseLargePages(void* data, size_t bytes, size_t filled = 0);

// Makes the small pages of [data, data + bytes) present in one request, as a block about to be
// written in full would have them one fault at a time (half the cost or less where a fault is
// dear). A kernel without the request, or a block already present, stays as it is; the
// content does not change.
void MakePagesPresent(void* data, size_t bytes);

}  // namespace qil::os
