// libFuzzer entry for audio decoding on FFmpeg: any bytes either open as a container or are
// refused; an opened one gives its tags, and its first audio stream decodes into whole 16-bit
// frames of one or two channels, every sample readable.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "os/media/AudioDecoder.hpp"

namespace {

class MemorySource final : public qil::os::media::ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int64_t length() override { return static_cast<int64_t>(size_); }
  int64_t read(uint8_t* buffer, int64_t count) override {
    const size_t n = std::min(static_cast<size_t>(count), size_ - position_);
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<int64_t>(n);
  }
  int64_t seek(int64_t offset, int origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position_) : -1;
    if (base < 0) return -1;
    position_ = static_cast<size_t>(std::clamp<int64_t>(base + offset, 0, length()));
    return static_cast<int64_t>(position_);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

// Keeps the reads of every sample.
volatile int64_t kept = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  const auto decoder = qil::os::media::OpenAudioSource(source);
  if (!decoder) return 0;
  const qil::os::media::AudioTags tags = decoder->tags();
  if (tags.title.size() > size || tags.artist.size() > size) std::abort();
  if (!decoder->selectFirstAudioStream()) return 0;
  const uint32_t channels = decoder->channels();
  if (channels != 1 && channels != 2) std::abort();
  uint64_t frames = 0;
  int64_t sum = 0;
  decoder->decode([&](const int16_t* samples, size_t count) {
    if (samples == nullptr || count == 0) std::abort();
    for (size_t i = 0; i < count * channels; ++i) sum += samples[i];
    frames += count;
  });
  kept = sum;
  return 0;
}
