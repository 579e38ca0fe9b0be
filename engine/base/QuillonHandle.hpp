// The shared holder of one resource id. A resource class (Texture, Font, ...) keeps a
// shared_ptr to one QuillonHandle<Tag>, made with std::make_shared, so that copies share it and
// the id is released exactly once, when the last copy goes. Thread: that of the resource.
#pragma once

#include <cstdint>

#include "base/QuillonEngine.hpp"

namespace qil {

// Tag requirements (an empty class nested in the resource class, e.g. Texture::Handle):
//   using Owner = IQuillonTexture;                        // the owning component's interface
//   static void Release(Owner& owner, uint32_t id);       // its release operation
template <class Tag>
class QuillonHandle {
 public:
  explicit QuillonHandle(uint32_t id = 0) : id(id) {}
  // Releases the id when the engine and the owner's slot are still there; otherwise the
  // owner is gone with everything it held, and nothing is done.
  ~QuillonHandle() {
    if (auto* owner = QuillonEngine::Find<typename Tag::Owner>()) Tag::Release(*owner, id);
  }
  QuillonHandle(const QuillonHandle&) = delete;
  QuillonHandle& operator=(const QuillonHandle&) = delete;

  const uint32_t id;
};

}  // namespace qil
