// MemoryWriter: writes into a growable byte array.
#include "io/MemoryWriter.hpp"

#include <cstring>

namespace qil {

// Holds the byte block and the write position that copies of a writer share. The position stays
// within 0 and the block's size, so a write leaves no gap.
struct MemoryWriter::CMemoryWriter {
  Array<uint8_t> bytes;
  int64_t pos = 0;
};

MemoryWriter::MemoryWriter() : impl_(std::make_shared<CMemoryWriter>()) {}

ByteArray MemoryWriter::takeByteArray() {
  ByteArray result(std::move(impl_->bytes));
  impl_->bytes.clear();
  // The old position would lie beyond the end of the emptied block.
  impl_->pos = 0;
  return result;
}

int64_t MemoryWriter::size() const {
  return static_cast<int64_t>(impl_->bytes.size());
}

int64_t MemoryWriter::getPos() const {
  return impl_->pos;
}

bool MemoryWriter::setPos(int64_t pos) {
  if (pos < 0 || pos > size()) {
    return false;
  }
  impl_->pos = pos;
  return true;
}

int64_t MemoryWriter::write(const void* src, int64_t size) {
  if (impl_->pos < 0 || src == nullptr || size <= 0) {
    return 0;
  }
  const auto* begin = static_cast<const uint8_t*>(src);
  const size_t pos = static_cast<size_t>(impl_->pos);
  if (pos == impl_->bytes.size()) {
    impl_->bytes.insert(impl_->bytes.end(), begin, begin + size);
  } else {
    // Grows only by what runs past the end: with 10 bytes and position 8, writing 4 bytes makes
    // the size 12.
    if (pos + static_cast<size_t>(size) > impl_->bytes.size()) {
      impl_->bytes.resize(pos + static_cast<size_t>(size));
    }
    std::memcpy(impl_->bytes.data() + pos, begin, static_cast<size_t>(size));
  }
  impl_->pos += size;
  return size;
}

}  // namespace qil
