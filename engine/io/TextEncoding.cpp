// DetectTextEncoding: byte-order marks and a chunked UTF-8 validity scan.
#include "io/TextEncoding.hpp"

#include <vector>

#include "io/BinaryReader.hpp"

namespace qil {

// Tells a text's encoding from its first bytes or, without a byte-order mark, by checking that
// every lead byte is followed by the right number of continuation bytes. It reads by lookahead in
// chunks, and the first byte that breaks the pattern settles the answer as Default.
TextEncoding DetectTextEncoding(const IReader& reader, int64_t& bomSize) {
  bomSize = 0;
  if (!reader.isOpened()) {
    return TextEncoding::UTF8;
  }
  // Zeroed, so that a file shorter than a mark cannot match one by chance.
  uint8_t head[3] = {0, 0, 0};
  reader.lookahead(head, 0, 3);
  if (head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    bomSize = 3;
    return TextEncoding::UTF8;
  }
  if (head[0] == 0xFF && head[1] == 0xFE) {
    bomSize = 2;
    return TextEncoding::UTF16LE;
  }
  if (head[0] == 0xFE && head[1] == 0xFF) {
    bomSize = 2;
    return TextEncoding::UTF16BE;
  }
  constexpr int64_t kChunk = 65536;
  std::vector<uint8_t> chunk(kChunk);
  int pending = 0;  // following bytes still due, carried across chunks
  for (int64_t pos = 0; pos < reader.size();) {
    const int64_t got = reader.lookahead(chunk.data(), pos, kChunk);
    if (got <= 0) {
      break;
    }
    for (int64_t i = 0; i < got; ++i) {
      const uint8_t b = chunk[static_cast<size_t>(i)];
      // E3 81 82 takes pending from 2 to 0, even when a chunk ends in between. The CP932 pair 82
      // A0 fails at once, as 82 cannot start a sequence.
      if (pending > 0) {
        if (b < 0x80 || b > 0xBF) return TextEncoding::Default;
        --pending;
      } else if (b < 0x80) {
        continue;
      } else if (b <= 0xC1 || b >= 0xFE) {
        return TextEncoding::Default;
      } else if (b <= 0xDF) {
        pending = 1;
      } else if (b <= 0xEF) {
        pending = 2;
      } else if (b <= 0xF7) {
        pending = 3;
      } else if (b <= 0xFB) {
        pending = 4;
      } else {
        pending = 5;
      }
    }
    pos += got;
  }
  return TextEncoding::UTF8;
}

TextEncoding DetectTextEncoding(const String& path, int64_t& bomSize) {
  BinaryReader reader(path);
  return DetectTextEncoding(reader, bomSize);
}

}  // namespace qil
