// The handle of one sound of the sound component. Copies share the id, which is released when
// the last copy goes. Main thread, like the component's operations.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/IQuillonSound.hpp"
#include "audio/Wave.hpp"
#include "base/QuillonHandle.hpp"

namespace qil {

class Sound {
 public:
  struct Handle {
    using Owner = IQuillonSound;
    static void Release(Owner& owner, uint32_t id) { owner.release(id); }
  };

  Sound() = default;
  // Takes over an id made by IQuillonSound::create.
  explicit Sound(uint32_t id) : handle_(std::make_shared<QuillonHandle<Handle>>(id)) {}

  uint32_t id() const { return handle_ ? handle_->id : 0; }
  // The sound's own clip, valid while the sound exists; read without a lock.
  const Wave& getWave() const;
  // The frame at which the sound's stream reads next.
  uint64_t getStreamPos() const;

 private:
  std::shared_ptr<QuillonHandle<Handle>> handle_;
};

}  // namespace qil
