// ByteArray: memory reads, and saving through a BinaryWriter.
#include "io/ByteArray.hpp"

#include "io/BinaryWriter.hpp"
#include "io/MemoryRead.hpp"
#include "text/Base64.hpp"

namespace qil {

// Keeps a byte array, a read position and an opened flag behind one shared pointer, so a change
// made through one copy of the handle shows in the others. The create overloads replace that
// state. Reads go through detail::CopyFromMemory and advance the position by the count it returns,
// while lookahead makes the same copy and leaves the position alone; save hands the bytes to a
// BinaryWriter.
struct ByteArray::CByteArray {
  Array<uint8_t> bytes;
  int64_t pos = 0;
  bool opened = false;
};

ByteArray::ByteArray() : impl_(std::make_shared<CByteArray>()) {}

ByteArray::ByteArray(Array<uint8_t>&& bytes) : ByteArray() {
  create(std::move(bytes));
}

ByteArray::ByteArray(const void* data, size_t size) : ByteArray() {
  create(data, size);
}

bool ByteArray::create(Array<uint8_t>&& bytes) {
  impl_->bytes = std::move(bytes);
  impl_->pos = 0;
  impl_->opened = true;
  return true;
}

bool ByteArray::create(const void* data, size_t size) {
  // Rewound before the null check, so a refused create also leaves the position at 0.
  impl_->pos = 0;
  if (data == nullptr) {
    impl_->bytes.clear();
    impl_->opened = false;
    return false;
  }
  const auto* begin = static_cast<const uint8_t*>(data);
  impl_->bytes.assign(begin, begin + size);
  impl_->opened = true;
  return true;
}

const uint8_t* ByteArray::data() const {
  return impl_->bytes.empty() ? nullptr : impl_->bytes.data();
}

bool ByteArray::save(const String& path) const {
  BinaryWriter writer(path, OpenMode::Truncate);
  if (!writer.isOpened()) {
    return false;
  }
  const int64_t size = static_cast<int64_t>(impl_->bytes.size());
  // An empty array skips the write: written and size are both 0, and the result rests on the open
  // and the close.
  const int64_t written = size == 0 ? 0 : writer.write(impl_->bytes.data(), size);
  // The last buffered bytes reach the file only at close, which may still fail.
  const bool flushed = writer.close();
  return written == size && flushed;
}

bool ByteArray::isOpened() const {
  return impl_->opened;
}

int64_t ByteArray::size() const {
  return static_cast<int64_t>(impl_->bytes.size());
}

int64_t ByteArray::getPos() const {
  return impl_->pos;
}

bool ByteArray::setPos(int64_t pos) {
  // pos == size() is accepted as the end position: with 10 bytes, 10 passes and 11 is refused.
  if (pos < 0 || pos > size()) {
    return false;
  }
  impl_->pos = pos;
  return true;
}

int64_t ByteArray::skip(int64_t n) {
  impl_->pos += n;
  return impl_->pos;
}

int64_t ByteArray::read(void* dst, int64_t pos, int64_t size) {
  // Tested before the position is set, so a null destination leaves it where it was.
  if (dst == nullptr) {
    return 0;
  }
  impl_->pos = pos;
  return read(dst, size);
}

int64_t ByteArray::read(void* dst, int64_t size) {
  const int64_t count =
      detail::CopyFromMemory(dst, impl_->bytes.data(), this->size(), impl_->pos, size);
  impl_->pos += count;
  return count;
}

int64_t ByteArray::lookahead(void* dst, int64_t pos, int64_t size) const {
  return detail::CopyFromMemory(dst, impl_->bytes.data(), this->size(), pos, size);
}

int64_t ByteArray::lookahead(void* dst, int64_t size) const {
  return lookahead(dst, impl_->pos, size);
}

namespace Base64 {

String Encode(const ByteArray& bytes) {
  return Encode(bytes.data(), static_cast<size_t>(bytes.size()));
}

}  // namespace Base64
}  // namespace qil
