// The media component on our FFmpeg media layer (engine/os/media). Decoding and the tags live
// in CMF.cpp, encoding in CMFEncode.cpp.
#pragma once

#include <array>
#include <optional>

#include "audio/IQuillonMF.hpp"

namespace qil {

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

  bool initialised() const { return m_initialised; }

 private:
  MFFunctionTable m_functions;
  // The first answers of isEncoderAvailable for MP3, AAC and WMA, in that order.
  std::array<std::optional<bool>, 3> m_encoderAvailable;
  bool m_initialised = false;
  bool m_started = false;
};

}  // namespace qil
