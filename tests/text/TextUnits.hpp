// Shared helper of the text tests: a String made of exactly the given UTF-16 code units, zero
// units and lone surrogates included.
#pragma once

#include <initializer_list>
#include <string>

#include "text/String.hpp"

namespace qil::test {

inline String Units(std::initializer_list<char16_t> units) {
  return String(std::u16string(units));
}

}  // namespace qil::test
