// A record block's preparation: the OS memory layer's large-page advice.
#include "io/RecordBlock.hpp"

#include "os/memory/LargePages.hpp"

namespace qil {

void PrepareRecordBlock(void* data, size_t bytes, size_t filled) {
  os::AdviseLargePages(data, bytes, filled);
}

}  // namespace qil
