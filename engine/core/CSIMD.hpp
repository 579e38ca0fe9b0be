// The SIMD component: SSE and AVX levels from CPUID, logged once and offered as the settings
// "SIMD.CurrentSSE" and "SIMD.CurrentAVX", which may only lower them.
#pragma once

#include <cstdint>

#include "core/IQuillonSIMD.hpp"

namespace qil {

// What CPUID says: the highest standard leaf, leaf 1's ECX and leaf 7 (sub-leaf 0)'s EBX.
struct CpuidBits {
  uint32_t maxLeaf = 0;
  uint32_t leaf1Ecx = 0;
  uint32_t leaf7Ebx = 0;
};

struct SIMDLevels {
  int32_t sse = 20;
  int32_t avx = 0;
};

CpuidBits ReadCpuid();
// The levels the bits give: SSE 42 / 41 / 30 / 20, AVX 20 / 10 / 0.
SIMDLevels DecideSIMDLevels(const CpuidBits& bits);

class CSIMD : public IQuillonSIMD {
 public:
  CSIMD() = default;
  // Tests give the CPUID bits.
  explicit CSIMD(const CpuidBits& bits) : bits_(bits), haveBits_(true) {}

  bool init() override;
  int32_t getSupportedSSE() const override { return supportedSSE_; }
  int32_t getCurrentSSE() const override { return currentSSE_; }
  int32_t getCurrentAVX() const { return currentAVX_; }
  int32_t getSupportedAVX() const { return supportedAVX_; }

 private:
  CpuidBits bits_;
  bool haveBits_ = false;
  int32_t supportedSSE_ = 20;
  int32_t supportedAVX_ = 0;
  int32_t currentSSE_ = 20;
  int32_t currentAVX_ = 0;
};

}  // namespace qil
