// The SIMD component (slot 6): the processor's SSE and AVX levels, detected once at start-up
// and offered as settings that may lower them. Window thread (init), then main thread.
#pragma once

#include <cstdint>

#include "base/Component.hpp"

namespace qil {

class IQuillonSIMD : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::SIMD;

  // Detection, log lines and settings; always true.
  virtual bool init() = 0;
  // 20 (SSE2), 30 (SSE3), 41 (SSE4.1) or 42 (SSE4.2).
  virtual int32_t getSupportedSSE() const = 0;
  virtual int32_t getCurrentSSE() const = 0;
};

}  // namespace qil
