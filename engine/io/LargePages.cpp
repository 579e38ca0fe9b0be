// AdviseLargePages and MakePagesPresent over the OS memory layer.
#include "io/LargePages.hpp"

#include "os/memory/LargePages.hpp"

namespace qil {

void AdviseLargePages(void* data, size_t bytes, size_t filled) {
  os::AdviseLargePages(data, bytes, filled);
}

void MakePagesPresent(void* data, size_t bytes) {
  os::MakePagesPresent(data, bytes);
}

}  // namespace qil
