// The media component on our FFmpeg media layer (engine/os/media). Decoding and the tags live
// in CMF.cpp, encoding in CMFEncode.cpp.
#pragma once

#include <array>
#include <optional>

#include "audio/IQuillonMF.hpp"
#include "os/media/AudioDecoder.hpp"

namespace qil {

// The media layer's byte source over an engine reader, which must outlive it. Reads go to the
// reader at the stream's own position; seeks are clamped to 0..the reader's size.
class ReaderStream final : public os::media::ByteSource {
 public:
  explicit ReaderStream(IReader& reader) : reader_(reader) {}

  int64_t length() override;
  // A reader that is not open: -1.
  int64_t read(uint8_t* buffer, int64_t count) override;
  // Origin 0 from the start, 1 from the current position, anything else -1 (no move).
  int64_t seek(int64_t offset, int origin) override;
  int64_t position() const { return position_; }

 private:
  IReader& reader_;
  int64_t position_ = 0;
};

class CMF : public IQuillonMF {
 public:
  CMF();
  // Shuts the media layer down when init started it.
  ~CMF() override;

  bool init() override;
  std::optional<AudioMetadata> getMetadata(const String& path) override;
  bool isEncoderAvailable(AudioFormat format) override;
  Wave decodeReader(IReader& reader) override;
  Wave decodeFile(const String& path) override;
  bool encodeWave(const String& path, const Wave& wave, AudioFormat format, int32_t aacQuality,
                  int32_t mp3Quality) override;
  bool getFunctions(MFFunctionTable* functions) const override;

  bool initialised() const { return initialised_; }

 private:
  MFFunctionTable functions_;
  // The first answers of isEncoderAvailable for MP3, AAC and WMA, in that order.
  std::array<std::optional<bool>, 3> encoderAvailable_;
  bool initialised_ = false;
  bool started_ = false;
};

}  // namespace qil
