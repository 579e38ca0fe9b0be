// AdviseLargePages over the OS memory layer.
#include "io/LargePages.hpp"

#include "os/memory/LargePages.hpp"

namespace qil {

void AdviseLargePages(void* data, size_t bytes) {
  os::AdviseLargePages(data, bytes);
}

}  // namespace qil
