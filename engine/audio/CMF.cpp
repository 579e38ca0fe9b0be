#include "audio/CMF.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "base/Logger.hpp"
#include "io/Reader.hpp"
#include "os/media/VideoSession.hpp"

namespace qil {

namespace media = os::media;

namespace {

// The media layer's entry points in the table's fixed order; the slots it has no operation for
// stay empty.
MFFunctionTable LayerFunctions() {
  MFFunctionTable table;
  table.set(MFEntry::MFStartup, &media::Startup);
  table.set(MFEntry::MFShutdown, &media::Shutdown);
  table.set(MFEntry::MFCreateSourceResolver, &media::CreateMediaSource);
  table.set(MFEntry::MFCreateMediaSession, &media::CreateMediaSession);
  table.set(MFEntry::MFCreateSourceReaderFromURL, &media::OpenAudioFile);
  table.set(MFEntry::MFCreateSourceReaderFromByteStream, &media::OpenAudioSource);
  return table;
}

// Appends the decoder's frames to the clip: a mono sample fills both channels. Room for the
// frames the container promises is made at once, so a long file is not copied as it grows.
bool AppendSamples(media::AudioDecoder& decoder, Wave& wave) {
  const uint32_t channels = decoder.channels();
  wave.setSamplingRate(decoder.samplingRate());
  wave.resize(decoder.expectedFrames());
  uint64_t written = 0;
  const bool decoded = decoder.decode([&](const int16_t* samples, size_t frames) {
    if (written + frames > wave.size()) wave.resize(std::max(written + frames, wave.size() * 2));
    WaveSample* out = wave.data() + written;
    if (channels == 1) {
      for (size_t i = 0; i < frames; ++i) out[i] = WaveSample{samples[i], samples[i]};
    } else {
      std::copy_n(samples, frames * 2, reinterpret_cast<int16_t*>(out));
    }
    written += frames;
  });
  wave.resize(written);
  return decoded;
}

bool DecodeSamples(media::AudioDecoder& decoder, Wave& wave) {
  try {
    return AppendSamples(decoder, wave);
  } catch (const std::bad_alloc&) {
    // More sound than memory: the decode fails, as any other.
  } catch (const std::length_error&) {
  }
  wave.clear();
  return false;
}

}  // namespace

int64_t ReaderStream::length() {
  return m_reader.size();
}

int64_t ReaderStream::read(uint8_t* buffer, int64_t count) {
  if (!m_reader.isOpened()) return -1;
  const int64_t n = m_reader.read(buffer, m_position, count);
  if (n < 0) return -1;
  m_position += n;
  return n;
}

int64_t ReaderStream::seek(int64_t offset, int origin) {
  int64_t target = 0;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = m_position + offset;
  } else {
    return -1;
  }
  m_position = std::clamp<int64_t>(target, 0, std::max<int64_t>(m_reader.size(), 0));
  return m_position;
}

CMF::CMF() = default;

CMF::~CMF() {
  if (!m_started) return;
  if (auto shutdown = m_functions.get<decltype(&media::Shutdown)>(MFEntry::MFShutdown)) {
    shutdown();
  }
}

bool CMF::init() {
  if (m_initialised) return true;
  m_functions = LayerFunctions();
  auto startup = m_functions.get<decltype(&media::Startup)>(MFEntry::MFStartup);
  if (startup == nullptr || startup() != 0) {
    Logger::Write(LogLevel::Fail, u"MFStartup が失敗しました。");
    return false;
  }
  m_started = true;
  m_initialised = true;
  return true;
}

bool CMF::getFunctions(MFFunctionTable* functions) const {
  if (functions == nullptr) return false;
  *functions = m_functions;
  return true;
}

std::optional<AudioMetadata> CMF::getMetadata(const String& path) {
  if (!m_initialised || path.empty()) return std::nullopt;
  const auto decoder = media::OpenAudioFile(NarrowPath(path));
  if (!decoder) {
    Logger::Write(LogLevel::Fail, u"Failed: CreateObjectFromURL()");
    return std::nullopt;
  }
  const media::AudioTags tags = decoder->tags();
  AudioMetadata metadata;
  metadata.durationMs = tags.durationMs;
  metadata.bitrate = tags.bitrate;
  metadata.title = FromUTF8(tags.title);
  metadata.artist = FromUTF8(tags.artist);
  metadata.album = FromUTF8(tags.album);
  metadata.albumArtist = FromUTF8(tags.albumArtist);
  metadata.year = tags.year;
  metadata.track = tags.track;
  return metadata;
}

Wave CMF::decodeReader(IReader& reader) {
  if (!m_initialised || !reader.isOpened()) return {};
  ReaderStream stream(reader);
  const auto decoder = media::OpenAudioSource(stream);
  if (!decoder) {
    Logger::Write(LogLevel::Fail, u"fail: MFCreateSourceReaderFromByteStream");
    return {};
  }
  if (!decoder->selectFirstAudioStream()) {
    Logger::Write(LogLevel::Fail,
                  u"fail: configureAudioStream (対応していないオーディオフォーマットです)");
    return {};
  }
  Wave wave;
  if (!DecodeSamples(*decoder, wave)) return {};
  return wave;
}

Wave CMF::decodeFile(const String& path) {
  if (!m_initialised) return {};
  const auto decoder = media::OpenAudioFile(NarrowPath(path));
  if (!decoder) {
    Logger::Write(LogLevel::Fail, u"fail: MFCreateSourceReaderFromURL");
    return {};
  }
  Wave wave;
  if (!decoder->selectFirstAudioStream() || !DecodeSamples(*decoder, wave)) {
    Logger::Write(LogLevel::Fail, u"fail: loadFile 対応していないオーディオファイル形式です");
    wave.clear();
  }
  return wave;
}

}  // namespace qil
