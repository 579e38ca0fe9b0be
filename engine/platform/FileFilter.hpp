// File types for the open and save dialogs: a description and its wildcard patterns, and the
// table of 29 built-in types. Any thread; the table is constant.
#pragma once

#include <cstdint>

#include "text/String.hpp"

namespace qil {

// An index into the built-in table, 0..28.
using FileFilterType = int32_t;

struct FileFilter {
  String description;  // "CSV ファイル (*.csv)"
  String pattern;      // one or more patterns separated by ";": "*.jpg;*.jpeg"

  static constexpr FileFilterType kTypeCount = 29;
  // A copy of row `type` of the built-in table; the empty filter outside 0..28.
  static FileFilter FromType(FileFilterType type);
};

}  // namespace qil
