// The media component's encoding: a clip goes to a 16-bit WAV work file, which the media
// layer's encoder transcodes into MP3, AAC in MPEG-4 or WMA in ASF. The steps log the way the
// transcoder's steps always have: a failing step of a chain logs its own text and the texts of
// every step after it.
#include <array>
#include <cstdint>
#include <optional>

#include "audio/CMF.hpp"
#include "audio/WaveWriter.hpp"
#include "base/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/fs/File.hpp"
#include "os/media/AudioEncoder.hpp"

namespace qil {

namespace {

namespace media = os::media;

// kbit/s by MP3 quality index.
constexpr std::array<int64_t, 14> kMP3KilobitsPerSecond{32,  40,  48,  56,  64,  80,  96,
                                                        112, 128, 160, 192, 224, 256, 320};
// Average bytes per second by AAC quality index.
constexpr std::array<int64_t, 4> kAACBytesPerSecond{12000, 16000, 20000, 24000};

std::optional<media::AudioCodec> CodecOf(AudioFormat format) {
  switch (format) {
    case AudioFormat::MP3:
      return media::AudioCodec::MP3;
    case AudioFormat::AAC:
      return media::AudioCodec::AAC;
    case AudioFormat::WMA:
      return media::AudioCodec::WMA;
    default:
      return std::nullopt;
  }
}

void Fail(const char16_t* text) {
  Logger::Write(LogLevel::Fail, String(text));
}

// Logs the texts from the failed step to the end of the chain.
template <size_t N>
void LogFrom(const std::array<const char16_t*, N>& texts, size_t failed) {
  for (size_t i = failed; i < N; ++i) Fail(texts[i]);
}

// Where in a chain of texts an output step's failure starts.
size_t OutputTextIndex(media::OutputStep step) {
  switch (step) {
    case media::OutputStep::None:
    case media::OutputStep::Codec:
      return 0;
    case media::OutputStep::Count:
      return 1;
    case media::OutputStep::Type:
      return 2;
    case media::OutputStep::Format:
      return 3;
    case media::OutputStep::Context:
      return 4;
    case media::OutputStep::Copy:
      return 5;
  }
  return 0;
}

// The state of one encoding: the media layer's encoder, driven step by step.
class AudioTranscoder {
 public:
  bool OpenFile(const String& source) {
    switch (encoder_.openSource(NarrowPath(source))) {
      case media::SourceStep::None:
        return true;
      case media::SourceStep::Allocate:
        Fail(u"Failed: MFCreateSourceResolver()");
        Fail(u"Failed: CreateMediaSource()");
        return false;
      case media::SourceStep::Open:
        Fail(u"Failed: CreateObjectFromURL()");
        Fail(u"Failed: CreateMediaSource()");
        return false;
      case media::SourceStep::Stream:
        Fail(u"Failed: QueryInterface()");
        Fail(u"Failed: CreateMediaSource()");
        return false;
      case media::SourceStep::Session:
        Fail(u"Failed: MFCreateMediaSession()");
        return false;
      case media::SourceStep::Decoder:
        Fail(u"Failed: MFCreateTranscodeProfile()");
        return false;
    }
    return false;
  }

  // The MP3 type at the table's bit rate; an index outside the table fails the last step.
  bool configureAudioOutputMP3(int32_t index) {
    static constexpr std::array<const char16_t*, 7> kTexts{
        u"Failed: MFTranscodeGetAudioOutputAvailableTypes() MP3",
        u"Failed: GetElementCount() MP3",
        u"Failed: GetElement() MP3",
        u"Failed: QueryInterface() MP3",
        u"Failed: MFCreateAttributes() MP3",
        u"Failed: CopyAllItems() MP3",
        u"Failed: CopyAllItems() MP3",
    };
    const media::OutputStep step = encoder_.configureOutput(media::AudioCodec::MP3);
    if (step != media::OutputStep::None) {
      LogFrom(kTexts, OutputTextIndex(step));
      return false;
    }
    if (index < 0 || index >= static_cast<int32_t>(kMP3KilobitsPerSecond.size()) ||
        !encoder_.setBitRate(kMP3KilobitsPerSecond[static_cast<size_t>(index)] * 1000)) {
      LogFrom(kTexts, 6);
      return false;
    }
    return true;
  }

  // 44100 Hz stereo AAC-LC at the table's byte rate; no texts of its own.
  bool configureAudioOutputAAC(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(kAACBytesPerSecond.size())) return false;
    return encoder_.configureOutput(media::AudioCodec::AAC) == media::OutputStep::None &&
           encoder_.setBitRate(kAACBytesPerSecond[static_cast<size_t>(index)] * 8) &&
           encoder_.setLowComplexityProfile();
  }

  // WMA v2 as the media layer offers it (44100 Hz stereo, 128 kbit/s).
  bool configureAudioOutputWMA() {
    static constexpr std::array<const char16_t*, 6> kTexts{
        u"Failed: MFTranscodeGetAudioOutputAvailableTypes() WMA",
        u"Failed: GetElementCount() WMA",
        u"Failed: GetElement() WMA",
        u"Failed: QueryInterface() WMA",
        u"Failed: MFCreateAttributes() WMA",
        u"Failed: CopyAllItems() WMA",
    };
    const media::OutputStep step = encoder_.configureOutput(media::AudioCodec::WMA);
    if (step == media::OutputStep::None) return true;
    LogFrom(kTexts, OutputTextIndex(step));
    return false;
  }

  bool configureContainer(AudioFormat format) {
    static constexpr std::array<const char16_t*, 3> kTexts{
        u"Failed: MFCreateAttributes()",
        u"Failed: SetGUID()",
        u"Failed: SetUINT32()",
    };
    const media::AudioContainer container = format == AudioFormat::MP3 ? media::AudioContainer::MP3
                                            : format == AudioFormat::AAC
                                                ? media::AudioContainer::MPEG4
                                                : media::AudioContainer::ASF;
    switch (encoder_.configureContainer(container)) {
      case media::ContainerStep::None:
        return true;
      case media::ContainerStep::Allocate:
        LogFrom(kTexts, 0);
        return false;
      case media::ContainerStep::Muxer:
        LogFrom(kTexts, 1);
        return false;
      case media::ContainerStep::Codec:
        LogFrom(kTexts, 2);
        return false;
    }
    return false;
  }

  bool encodeToFile(const String& target) {
    if (target.empty()) return false;
    switch (encoder_.encodeToFile(NarrowPath(target))) {
      case media::EncodeStep::None:
        return true;
      case media::EncodeStep::Target:
      case media::EncodeStep::Encode:
        return false;
      case media::EncodeStep::Create:
        Fail(u"Failed: MFCreateTranscodeTopology()");
        Fail(u"Failed: SetTopology()");
        return false;
      case media::EncodeStep::Header:
        Fail(u"Failed: SetTopology()");
        return false;
      case media::EncodeStep::Start:
        Fail(u"Failed to start the session...");
        return false;
    }
    return false;
  }

 private:
  media::AudioEncoder encoder_;
};

bool Transcode(const String& source, const String& target, AudioFormat format, int32_t aacIndex,
               int32_t mp3Index) {
  AudioTranscoder transcoder;
  if (!transcoder.OpenFile(source)) {
    Fail(u"OpenFile に失敗しました。");
    return false;
  }
  switch (format) {
    case AudioFormat::MP3:
      if (!transcoder.configureAudioOutputMP3(mp3Index)) {
        Fail(u"configureAudioOutputMP3 に失敗しました。");
        return false;
      }
      break;
    case AudioFormat::AAC:
      if (!transcoder.configureAudioOutputAAC(aacIndex)) {
        Fail(u"configureAudioOutputAAC に失敗しました。");
        return false;
      }
      break;
    case AudioFormat::WMA:
      if (!transcoder.configureAudioOutputWMA()) {
        Fail(u"configureAudioOutputWMA に失敗しました。");
        return false;
      }
      break;
    default:
      return false;
  }
  if (!transcoder.configureContainer(format)) {
    Fail(u"configureContainer に失敗しました。");
    return false;
  }
  if (!transcoder.encodeToFile(target)) {
    Fail(u"encodeToFile に失敗しました。");
    return false;
  }
  return true;
}

}  // namespace

bool CMF::isEncoderAvailable(AudioFormat format) {
  if (!initialised_) return false;
  const std::optional<media::AudioCodec> codec = CodecOf(format);
  if (!codec) return false;
  const bool available = media::CountAudioEncoders(*codec) > 0;
  std::optional<bool>& kept = encoderAvailable_[static_cast<size_t>(format) - 3];
  if (!kept) kept = available;
  return *kept;
}

bool CMF::encodeWave(const String& path, const Wave& wave, AudioFormat format, int32_t aacQuality,
                     int32_t mp3Quality) {
  if (!initialised_ || path.empty() || wave.empty()) return false;
  // The WAV lives in a folder of this call's own, which no other user can name or plant a
  // link in, and which goes with everything in it when the call ends.
  const os::WorkFolder work;
  if (work.path().empty()) return false;
  const String temporary = FromUTF8(work.path()) + u"/clip.wav";
  if (!SaveWave(wave, temporary, AudioFormat::WAVE)) return false;
  FileSystem::CreateParentDirectories(path);
  return Transcode(temporary, path, format, aacQuality, mp3Quality);
}

}  // namespace qil
