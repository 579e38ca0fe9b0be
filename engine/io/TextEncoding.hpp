// Text encodings of files, and their detection from the byte-order mark or the content.
// Pure functions over readers; any thread (a reader belongs to one thread at a time).
#pragma once

#include <cstdint>

#include "io/Reader.hpp"
#include "text/String.hpp"

namespace qil {

enum class TextEncoding : int32_t {
  Default = 0,  // the ANSI code page (CP932); no byte-order mark
  UTF8 = 1,     // EF BB BF
  UTF16LE = 2,  // FF FE
  UTF16BE = 3,  // FE FF
};

// From the byte-order mark (bomSize 3 or 2); otherwise UTF8 when the whole content is valid
// UTF-8 in the wide sense (old 5- and 6-byte forms, overlongs and surrogates pass; a sequence
// cut off by the end passes), else Default, with bomSize 0. An unopened reader gives UTF8.
// The reader's position does not move.
TextEncoding DetectTextEncoding(const IReader& reader, int64_t& bomSize);
// The same for the file or resource at `path` (a BinaryReader; a missing file logs 14).
TextEncoding DetectTextEncoding(const String& path, int64_t& bomSize);

}  // namespace qil
