// The code-page back ends behind CodePage.hpp: a hand-written UTF-8 codec (UTF8.cpp) and
// CP932 through iconv (Iconv.cpp). Internal to the codepage layer; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qil::os {

// Returns the count; writes only when `out` is not null (it must hold the count).
size_t EncodeUTF8(std::u16string_view text, char* out);
size_t DecodeUTF8(std::string_view bytes, char16_t* out);

// Append to `out`; false when the converter cannot be opened.
bool EncodeCP932(std::u16string_view text, std::string& out);
bool DecodeCP932(std::string_view bytes, std::u16string& out);

}  // namespace qil::os
