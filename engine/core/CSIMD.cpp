// CPUID-based SSE/AVX detection. Only the CPUID bits are read; whether the OS saves the AVX
// registers is not asked.
#include "core/CSIMD.hpp"

#include <cpuid.h>  // __get_cpuid_max, __cpuid_count

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "io/IQuillonConfig.hpp"
#include "text/Format.hpp"

namespace qil {

// Reduces raw CPUID words to one SSE and one AVX level and offers both as settings. ReadCpuid
// collects the words and DecideSIMDLevels maps them without touching the processor, so init can
// work from given bits as well. init then logs the levels and registers a validator for each,
// through which a setting's text reaches the current level.
CpuidBits ReadCpuid() {
  CpuidBits bits;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  bits.maxLeaf = __get_cpuid_max(0, nullptr);
  if (bits.maxLeaf >= 1) {
    __cpuid_count(1, 0, eax, ebx, ecx, edx);
    bits.leaf1Ecx = ecx;
  }
  // Asked only when reported, since a query past the highest leaf can return another leaf's data.
  if (bits.maxLeaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    bits.leaf7Ebx = ebx;
  }
  return bits;
}

SIMDLevels DecideSIMDLevels(const CpuidBits& bits) {
  SIMDLevels levels;
  if (bits.maxLeaf >= 1) {
    if (bits.leaf1Ecx & (1u << 20)) {
      levels.sse = 42;
    } else if (bits.leaf1Ecx & (1u << 19)) {
      levels.sse = 41;
    } else if (bits.leaf1Ecx & 1u) {
      levels.sse = 30;
    }
    if (bits.leaf1Ecx & (1u << 28)) levels.avx = 10;
  }
  // Replaces a 10 from leaf 1: ECX 0x10100000 gives SSE 42 and AVX 10, and EBX 0x20 with maxLeaf 7
  // makes that AVX 20.
  if (bits.maxLeaf >= 7 && (bits.leaf7Ebx & (1u << 5))) levels.avx = 20;
  return levels;
}

bool CSIMD::init() {
  const SIMDLevels levels = DecideSIMDLevels(haveBits_ ? bits_ : ReadCpuid());
  supportedSSE_ = levels.sse;
  supportedAVX_ = levels.avx;
  if (supportedSSE_ == 42) {
    Logger::WriteMessage(LogLevel::Info, msg::SIMD1);
  } else if (supportedSSE_ == 41) {
    Logger::WriteMessage(LogLevel::Info, msg::SIMD2);
  } else if (supportedSSE_ == 30) {
    Logger::WriteMessage(LogLevel::Info, msg::SIMD3);
  }
  if (supportedAVX_ == 20) {
    Logger::WriteMessage(LogLevel::Info, msg::SIMD4);
  } else if (supportedAVX_ == 10) {
    Logger::WriteMessage(LogLevel::Info, msg::SIMD5);
  }
  currentSSE_ = supportedSSE_;
  currentAVX_ = supportedAVX_;

  IQuillonConfig* config = QuillonEngine::instance->get<IQuillonConfig>();
  // The validator keeps a reference to the member, so this object must outlive its calls.
  auto lowering = [](int32_t& current, int32_t supported) {
    return [&current, supported](const String& text) {
      Optional<int32_t> value = ParseOpt<int32_t>(text);
      // The bound is the supported level, not the current one: with 42 supported, "30" and later
      // "42" are both taken, "50" is refused.
      if (!value || value.value() > supported) return false;
      current = value.value();
      return true;
    };
  };
  config->registerSetting(u"SIMD.CurrentSSE", ToString(currentSSE_, 0),
                          lowering(currentSSE_, supportedSSE_));
  config->registerSetting(u"SIMD.CurrentAVX", ToString(currentAVX_, 0),
                          lowering(currentAVX_, supportedAVX_));
  return true;
}

}  // namespace qil
