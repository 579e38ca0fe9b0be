// The process-wide registry of linked-in resource blobs.
#include "os/resources/Resources.hpp"

#include <vector>

namespace qil::os {
namespace {

// A function-local table, so registrars in any translation unit may run first.
std::vector<ResourceBlob>& Table() {
  static std::vector<ResourceBlob> table;
  return table;
}

}  // namespace

ResourceRegistrar::ResourceRegistrar(const ResourceBlob* blobs, size_t count) {
  Table().insert(Table().end(), blobs, blobs + count);
}

std::span<const unsigned char> FindResource(int32_t id) {
  for (const ResourceBlob& blob : Table()) {
    if (blob.id == id) {
      return {blob.begin, static_cast<size_t>(blob.end - blob.begin)};
    }
  }
  return {};
}

}  // namespace qil::os
