// Built-in resources: blobs linked into the executable at build time, found by number.
// Any thread may look up a resource once static initialisation is over; the bytes live
// for the whole process and are never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qil::os {

// One linked-in blob; begin..end excludes the zero byte the linker script adds after it.
struct ResourceBlob {
  int32_t id;
  const unsigned char* begin;
  const unsigned char* end;
};

// Registers a table of blobs during static initialisation (generated per executable).
struct ResourceRegistrar {
  ResourceRegistrar(const ResourceBlob* blobs, size_t count);
};

// The bytes of resource `id`, or an empty span with a null data pointer when it is absent.
std::span<const unsigned char> FindResource(int32_t id);

inline bool HasResource(int32_t id) {
  return FindResource(id).data() != nullptr;
}

}  // namespace qil::os
