// The media component's start, its decoding of readers and files into clips, and file tags.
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
  // Counts the frames really stored; the clip's size is only the room made for them until the
  // final trim.
  uint64_t written = 0;
  const bool decoded = decoder.decode([&](const int16_t* samples, size_t frames) {
    // Doubling keeps the number of copies low when the container promised too little: with room
    // for 1000 frames, 900 written and 200 arriving, the clip grows to 2000, not 1100. From an
    // empty clip, where doubling gives 0, the first term sets the size. The write address is taken
    // after this, since a resize may move the frames.
    if (written + frames > wave.size()) wave.resize(std::max(written + frames, wave.size() * 2));
    CopyFrames16(samples, frames, channels == 1, wave.data() + written);
    written += frames;
  });
  // Cuts the unused room, also after a failed decode, so the clip then holds just the frames that
  // came before the failure.
  wave.resize(written);
  return decoded;
}

// Turns running out of memory into a plain false, so the exceptions do not reach the callers.
bool DecodeSamples(media::AudioDecoder& decoder, Wave& wave) {
  try {
    return AppendSamples(decoder, wave);
  } catch (const std::bad_alloc&) {
    // More sound than memory: the decode fails, as any other.
  } catch (const std::length_error&) {
  }
  // Reached only after an exception. An ordinary decoding failure returns above with its partial
  // frames still in the clip, so each caller drops them itself.
  wave.clear();
  return false;
}

}  // namespace

int64_t ReaderStream::length() {
  return reader_.size();
}

int64_t ReaderStream::read(uint8_t* buffer, int64_t count) {
  if (!reader_.isOpened()) return -1;
  const int64_t n = reader_.read(buffer, position_, count);
  if (n < 0) return -1;
  // Moves by what was delivered, not by what was asked, so a short read continues at the next
  // unread byte.
  position_ += n;
  return n;
}

int64_t ReaderStream::seek(int64_t offset, int origin) {
  int64_t target = 0;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = position_ + offset;
  } else {
    return -1;
  }
  // With a size of 100 and position 90, an offset of 20 from the current position stops at 100 and
  // one of -200 at 0. The inner max keeps the upper bound from falling below the lower one, which
  // std::clamp requires.
  position_ = std::clamp<int64_t>(target, 0, std::max<int64_t>(reader_.size(), 0));
  return position_;
}

CMF::CMF() = default;

CMF::~CMF() {
  // Set only once the startup succeeded, so a failed init is not paired with a shutdown.
  if (!started_) return;
  if (auto shutdown = functions_.get<decltype(&media::Shutdown)>(MFEntry::MFShutdown)) {
    shutdown();
  }
}

bool CMF::init() {
  // A repeated call must not start the layer again, as the destructor shuts it down once. After a
  // failure the next call tries afresh.
  if (initialised_) return true;
  functions_ = LayerFunctions();
  auto startup = functions_.get<decltype(&media::Startup)>(MFEntry::MFStartup);
  if (startup == nullptr || startup() != 0) {
    Logger::Write(LogLevel::Fail, u"MFStartup が失敗しました。");
    return false;
  }
  started_ = true;
  initialised_ = true;
  return true;
}

bool CMF::getFunctions(MFFunctionTable* functions) const {
  if (functions == nullptr) return false;
  *functions = functions_;
  return true;
}

std::optional<AudioMetadata> CMF::getMetadata(const String& path) {
  if (!initialised_ || path.empty()) return std::nullopt;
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
  if (!initialised_ || !reader.isOpened()) return {};
  // Declared before the decoder that reads through it, so it is destroyed after it.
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
  if (!initialised_) return {};
  const auto decoder = media::OpenAudioFile(NarrowPath(path));
  if (!decoder) {
    Logger::Write(LogLevel::Fail, u"fail: MFCreateSourceReaderFromURL");
    return {};
  }
  Wave wave;
  // Without an audio stream nothing is decoded; both failures share one log text and end in an
  // empty clip.
  if (!decoder->selectFirstAudioStream() || !DecodeSamples(*decoder, wave)) {
    Logger::Write(LogLevel::Fail, u"fail: loadFile 対応していないオーディオファイル形式です");
    wave.clear();
  }
  return wave;
}

}  // namespace qil
