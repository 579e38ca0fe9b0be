// AdviseLargePages over the OS memory layer.
#include "io/LargePages.hpp"

#include "os/memory/LargePages.hpp"

namespace qil {

void AdviseLargePages(void* data, size_t bytes, size_t filled) {
  os::AdviseLargePages(data, bytes, filled);
}

}  // namespace qil
