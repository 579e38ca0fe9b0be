// The media component (slot 11): the engine's one gateway to the media layer. It starts the
// layer, hands out the table of the layer's entry points (which the video player and the video
// writer copy and call instead of linking the layer themselves), reads the tags and duration of
// an audio file, decodes an audio file or an engine reader into a 16-bit stereo clip, and
// encodes a clip as MP3, AAC or WMA. Every operation but getFunctions does nothing until init
// has succeeded. Caller's thread, no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "audio/Wave.hpp"
#include "audio/WaveWriter.hpp"
#include "base/Component.hpp"
#include "text/String.hpp"

namespace qil {

class IReader;

// One entry of the table, type-erased: a caller casts it back to the function type the media
// layer declares for that slot (MFFunctionTable::get).
using MFEntryPoint = void (*)();

// The slots of the entry-point table, in their fixed order. A slot whose operation the media
// layer does not offer holds null.
enum class MFEntry : int32_t {
  MFStartup = 0,
  MFShutdown = 1,
  MFCreateTranscodeTopology = 2,
  MFCreateSourceResolver = 3,
  MFCreateAttributes = 4,
  MFCreateMediaType = 5,
  MFCreateAsyncResult = 6,
  MFInvokeCallback = 7,
  MFCreateMemoryBuffer = 8,
  MFCreateSample = 9,
  MFFrameRateToAverageTimePerFrame = 10,
  MFCreateMediaSession = 11,
  MFCreateTranscodeProfile = 12,
  MFTranscodeGetAudioOutputAvailableTypes = 13,
  MFGetService = 14,
  MFCreateTopology = 15,
  MFCreateTopologyNode = 16,
  MFCreateAudioRendererActivate = 17,
  MFCreateVideoRendererActivate = 18,
  MFCreateSourceReaderFromURL = 19,
  MFCreateSourceReaderFromByteStream = 20,
  MFCreateSinkWriterFromURL = 21,
};

struct MFFunctionTable {
  static constexpr size_t kCount = 22;
  std::array<MFEntryPoint, kCount> entries{};

  MFEntryPoint operator[](MFEntry entry) const { return entries[static_cast<size_t>(entry)]; }
  MFEntryPoint& operator[](MFEntry entry) { return entries[static_cast<size_t>(entry)]; }
  // The entry as the function type F it was stored from; null for an empty slot.
  template <class F>
  F get(MFEntry entry) const {
    return reinterpret_cast<F>((*this)[entry]);
  }
  // Stores a function of the media layer in its slot.
  template <class F>
  void set(MFEntry entry, F function) {
    (*this)[entry] = reinterpret_cast<MFEntryPoint>(function);
  }
};

// Tags and duration of an audio file.
struct AudioMetadata {
  // Not filled; zero.
  uint32_t reserved = 0;
  uint32_t durationMs = 0;
  // Bits per second.
  uint32_t bitrate = 0;
  String title;
  String artist;
  String album;
  String albumArtist;
  std::optional<uint32_t> year;
  std::optional<uint32_t> track;
};

class IQuillonMF : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::MF;

  // Starts the media layer and fills the entry-point table; false (with its log line) stops
  // start-up.
  virtual bool init() = 0;
  // Empty before init, for an empty path, or when the file cannot be opened.
  virtual std::optional<AudioMetadata> getMetadata(const String& path) = 0;
  // Whether MP3 (3), AAC (4) or WMA (5) can be encoded; the first answer per format is kept.
  virtual bool isEncoderAvailable(AudioFormat format) = 0;
  // The first audio stream as 16-bit stereo at its own rate; the empty clip (no frames,
  // 44100 Hz) on failure or for a reader that is not open.
  virtual Wave decodeReader(IReader& reader) = 0;
  virtual Wave decodeFile(const String& path) = 0;
  // Writes the clip as MP3, AAC (MPEG-4) or WMA (ASF) with the given quality indices
  // (AAC 0..3, MP3 0..13).
  virtual bool encodeWave(const String& path, const Wave& wave, AudioFormat format,
                          int32_t aacQuality, int32_t mp3Quality) = 0;
  // Copies the whole table, empty slots included, also before init; false for null.
  virtual bool getFunctions(MFFunctionTable* functions) const = 0;
};

}  // namespace qil
