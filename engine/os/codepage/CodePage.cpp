// Picks the back end for a code-page number and applies the count-or-convert contract.
#include "os/codepage/CodePage.hpp"

#include <cstring>
#include <string>

#include "os/codepage/CodePageBackends.hpp"

namespace qil::os {
namespace {

enum class Backend { kNone, kUTF8, kCP932 };

// The one mapping from number to back end, shared by the support check and both conversions so
// that they can't disagree.
Backend BackendFor(uint32_t codePage) {
  switch (codePage) {
    case 0:
    case 3:
    case 932:
      return Backend::kCP932;
    case 65001:
      return Backend::kUTF8;
    default:
      return Backend::kNone;
  }
}

}  // namespace

bool IsCodePageSupported(uint32_t codePage) {
  return BackendFor(codePage) != Backend::kNone;
}

// Nothing is written unless the whole result fits: U+3042 takes 3 bytes in UTF-8, so a capacity of
// 2 returns 0 and leaves `out` untouched. Empty text also returns 0, so 0 alone does not prove
// failure. No terminator is added.
size_t EncodeFromUTF16(uint32_t codePage, std::u16string_view text, char* out, size_t capacity) {
  switch (BackendFor(codePage)) {
    case Backend::kUTF8: {
      // The first pass only counts, because EncodeUTF8 takes no capacity and would write past a
      // short buffer.
      size_t count = EncodeUTF8(text, nullptr);
      if (out == nullptr) return count;
      if (count > capacity) return 0;
      return EncodeUTF8(text, out);
    }
    case Backend::kCP932: {
      // The CP932 back end has no counting mode, so even a request for the count converts
      // everything into a temporary.
      std::string bytes;
      if (!EncodeCP932(text, bytes)) return 0;
      if (out == nullptr) return bytes.size();
      if (bytes.size() > capacity) return 0;
      std::memcpy(out, bytes.data(), bytes.size());
      return bytes.size();
    }
    case Backend::kNone:
      break;
  }
  return 0;
}

size_t DecodeToUTF16(uint32_t codePage, std::string_view bytes, char16_t* out, size_t capacity) {
  switch (BackendFor(codePage)) {
    case Backend::kUTF8: {
      size_t count = DecodeUTF8(bytes, nullptr);
      if (out == nullptr) return count;
      if (count > capacity) return 0;
      return DecodeUTF8(bytes, out);
    }
    case Backend::kCP932: {
      std::u16string units;
      if (!DecodeCP932(bytes, units)) return 0;
      if (out == nullptr) return units.size();
      // Capacity and result are in UTF-16 units; only the copy below needs bytes.
      if (units.size() > capacity) return 0;
      std::memcpy(out, units.data(), units.size() * sizeof(char16_t));
      return units.size();
    }
    case Backend::kNone:
      break;
  }
  return 0;
}

}  // namespace qil::os
