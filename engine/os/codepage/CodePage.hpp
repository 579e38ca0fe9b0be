// Conversions between UTF-16 and the byte encodings the engine names by code-page number:
// 0 and 3 (the system and thread ANSI code pages) and 932 are CP932 (Windows-31J), 65001 is
// UTF-8. Pure functions, callable from any thread; the caller owns every buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qil::os {

bool IsCodePageSupported(uint32_t codePage);

// Encodes `text` into `out` and returns the byte count. With `out` null only the count is
// returned. Characters the code page lacks become "?" (CP932); a lone surrogate becomes
// EF BF BD (UTF-8). Returns 0 for an unknown code page or when `capacity` is too small.
size_t EncodeFromUTF16(uint32_t codePage, std::u16string_view text, char* out, size_t capacity);

// Decodes `bytes` into `out` and returns the unit count; with `out` null only the count.
// Invalid bytes become the code page's replacement character (U+FFFD for UTF-8, U+30FB for
// CP932). Returns 0 for an unknown code page or when `capacity` is too small.
size_t DecodeToUTF16(uint32_t codePage, std::string_view bytes, char16_t* out, size_t capacity);

}  // namespace qil::os
