// ByteArray: bytes in memory read through IReader. A handle: copies share one array and one
// position; the bytes live as long as the last copy. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/Reader.hpp"
#include "text/Array.hpp"
#include "text/String.hpp"

namespace qil {

class ByteArray : public IReader {
 public:
  // Empty and not opened.
  ByteArray();
  // Takes the bytes over; opened at position 0.
  explicit ByteArray(Array<uint8_t>&& bytes);
  // Copies `size` bytes; a null pointer leaves the array not opened.
  ByteArray(const void* data, size_t size);

  // Takes the bytes over; opened at position 0; true.
  bool create(Array<uint8_t>&& bytes);
  // A null pointer drops the bytes and answers false (not opened); otherwise copies them.
  bool create(const void* data, size_t size);

  // The first byte (null when there are none).
  const uint8_t* data() const;
  // Writes every byte to the file at `path` (truncating); true when every byte reached it.
  bool save(const String& path) const;

  bool isOpened() const override;
  int64_t size() const override;
  int64_t getPos() const override;
  bool setPos(int64_t pos) override;
  // Not range-checked: reads past the end copy nothing.
  int64_t skip(int64_t n) override;
  int64_t read(void* dst, int64_t pos, int64_t size) override;
  int64_t read(void* dst, int64_t size) override;
  bool supportsLookahead() const override { return true; }
  int64_t lookahead(void* dst, int64_t pos, int64_t size) const override;
  int64_t lookahead(void* dst, int64_t size) const override;

  struct CByteArray;

 private:
  std::shared_ptr<CByteArray> impl_;
};

namespace Base64 {
// The array's bytes in standard Base64 (RFC 4648, section 4).
String Encode(const ByteArray& bytes);
}  // namespace Base64

}  // namespace qil
