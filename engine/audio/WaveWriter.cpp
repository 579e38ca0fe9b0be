// Saving a clip: the kind from a path's extension, and the RIFF/WAVE and Ogg Vorbis writers.
#include "audio/WaveWriter.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/IQuillonMF.hpp"
#include "audio/OpusWriter.hpp"
#include "audio/Wave.hpp"
#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "io/BinaryWriter.hpp"
#include "io/FileSystem.hpp"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

namespace qil {

namespace {

// Turns a clip of 16-bit stereo frames into a file's bytes. SaveWave settles the kind,
// SaveWaveWithFormat picks the encoder, and the WAV, Vorbis and Opus ones write to the IWriter
// that SaveToFile hands them, while MP3, AAC and WMA go to the IQuillonMF component with the path
// itself. WAV sizes are known up front, so its header goes out first and is never revisited;
// Vorbis leaves page by page as the encoder fills them. A short write ends either writer with
// false.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Lowest byte first, as RIFF needs, whatever the host's byte order: 0x12345678 becomes 78 56 34
// 12.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A partial write counts as failure; the remainder is not retried.
bool WriteAll(IWriter& writer, const void* data, int64_t size) {
  return writer.write(data, size) == size;
}

constexpr uint64_t kBlockFrames = 16384;

bool WritePage(IWriter& writer, const ogg_page& page) {
  return WriteAll(writer, page.header, page.header_len) &&
         WriteAll(writer, page.body, page.body_len);
}

// The libvorbis and libogg states, cleared in reverse order of their set-up.
struct VorbisEncoder {
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  ogg_stream_state stream{};
  // Each flag is set only after its states are initialised, so an early return makes the
  // destructor clear just what exists.
  bool analysing = false;
  bool streaming = false;

  VorbisEncoder() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~VorbisEncoder() {
    if (streaming) ogg_stream_clear(&stream);
    if (analysing) {
      // The block refers to the dsp state, and the dsp state to info, hence this order.
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
};

}  // namespace

AudioFormat GetAudioFormatFromExtension(const String& path) {
  const String ext = FileSystem::Extension(path);
  static constexpr std::array<std::pair<const char16_t*, AudioFormat>, 6> kTable{{
      {u"wav", AudioFormat::WAVE},
      {u"opus", AudioFormat::OggOpus},
      {u"ogg", AudioFormat::OggVorbis},
      {u"mp3", AudioFormat::MP3},
      {u"m4a", AudioFormat::AAC},
      {u"wma", AudioFormat::WMA},
  }};
  // The comparison is exact, so it relies on Extension giving lower case without a dot.
  for (const auto& [name, format] : kTable) {
    if (ext == name) return format;
  }
  return AudioFormat::Unknown;
}

bool SaveWave(const Wave& wave, const String& path, AudioFormat format) {
  if (wave.empty() || path.empty()) return false;
  // An extension outside the table leaves Unknown, which ends in the default branch of
  // SaveWaveWithFormat: one fail line and false.
  if (format == AudioFormat::Unknown) format = GetAudioFormatFromExtension(path);
  return SaveWaveWithFormat(wave, format, path);
}

bool SaveWaveWithFormat(const Wave& wave, AudioFormat format, const String& path) {
  // The file takes the new content only once the writer made all of it and every byte,
  // buffered ones included, was written; otherwise it stays as it was.
  switch (format) {
    case AudioFormat::WAVE:
      return SaveToFile(
          path, [&](IWriter& writer) { return SaveWAV(wave, writer, WAVEFormat::Stereo16S); });
    case AudioFormat::OggVorbis:
      return SaveToFile(path, [&](IWriter& writer) { return SaveOggVorbis(wave, writer, 60); });
    case AudioFormat::MP3:
    case AudioFormat::AAC:
    case AudioFormat::WMA: {
      // Without this component in its slot the save returns false and logs nothing here.
      IQuillonMF* mf = QuillonEngine::Find<IQuillonMF>();
      return mf != nullptr && mf->encodeWave(path, wave, format, 2, 10);
    }
    case AudioFormat::OggOpus:
      return SaveToFile(path, [&](IWriter& writer) { return SaveOggOpus(wave, writer, 96); });
    default:
      Logger::Write(LogLevel::Fail, u"この形式での保存には対応していません。");
      return false;
  }
}

bool SaveWAV(const Wave& wave, IWriter& writer, WAVEFormat format) {
  if (wave.empty() || !writer.isOpened()) return false;
  uint32_t bytesPerSample = 2;
  if (format == WAVEFormat::Stereo8U)
    bytesPerSample = 1;
  else if (format == WAVEFormat::Stereo32F)
    bytesPerSample = 4;
  else if (format != WAVEFormat::Stereo16S)
    return false;
  // Two channels per frame: 1000 frames of Stereo16S give 4000 bytes, and a RIFF size field of
  // 4036.
  const uint64_t dataSize = wave.size() * 2 * bytesPerSample;
  // The RIFF size field holds data size + 36.
  if (dataSize > UINT32_MAX - 36) return false;

  std::array<uint8_t, 44> header{};
  std::memcpy(&header[0], "RIFF", 4);
  PutU32(&header[4], static_cast<uint32_t>(dataSize + 36));
  std::memcpy(&header[8], "WAVE", 4);
  std::memcpy(&header[12], "fmt ", 4);
  PutU32(&header[16], 16);
  // Format tag 3 is IEEE float, 1 is integer PCM.
  PutU16(&header[20], format == WAVEFormat::Stereo32F ? 3 : 1);
  PutU16(&header[22], 2);
  PutU32(&header[24], wave.samplingRate());
  // Bytes per second, then bytes per frame: 44100 Hz at 16 bits gives 176400 and 4.
  PutU32(&header[28], wave.samplingRate() * bytesPerSample * 2);
  PutU16(&header[32], static_cast<uint16_t>(bytesPerSample * 2));
  PutU16(&header[34], static_cast<uint16_t>(bytesPerSample * 8));
  std::memcpy(&header[36], "data", 4);
  PutU32(&header[40], static_cast<uint32_t>(dataSize));
  if (!WriteAll(writer, &header[0], 12) || !WriteAll(writer, &header[12], 8) ||
      !WriteAll(writer, &header[20], 16) || !WriteAll(writer, &header[36], 8)) {
    return false;
  }

  if (format == WAVEFormat::Stereo16S) {
    // The frames go out as they lie in memory, which relies on WaveSample being exactly left then
    // right, 16 bits each, in little-endian order.
    return WriteAll(writer, wave.data(), static_cast<int64_t>(dataSize));
  }
  // The other two formats need converting, so one block is reused instead of holding a converted
  // copy of the whole clip.
  std::vector<uint8_t> block(kBlockFrames * 2 * bytesPerSample);
  for (uint64_t first = 0; first < wave.size(); first += kBlockFrames) {
    const uint64_t count = std::min(kBlockFrames, wave.size() - first);
    uint8_t* out = block.data();
    for (uint64_t i = 0; i < count; ++i) {
      const WaveSample& s = wave[first + i];
      for (const int16_t v : {s.left, s.right}) {
        // 8-bit WAV is unsigned with silence at 128: -32768 becomes 0, 0 becomes 128, 32767
        // becomes 255.
        if (format == WAVEFormat::Stereo8U) {
          *out++ = static_cast<uint8_t>((static_cast<int32_t>(v) + 32768) >> 8);
        } else {
          // Scales to -1.0 up to just below 1.0; -16384 becomes -0.5.
          const float f = static_cast<float>(v) * (1.0f / 32768.0f);
          std::memcpy(out, &f, 4);
          out += 4;
        }
      }
    }
    if (!WriteAll(writer, block.data(), static_cast<int64_t>(count * 2 * bytesPerSample))) {
      return false;
    }
  }
  return true;
}

bool SaveOggVorbis(const Wave& wave, IWriter& writer, int32_t quality,
                   const std::optional<LoopRange>& loop) {
  if (!writer.isOpened()) return false;
  // Subtracting after the start check avoids the wrap that start + length could have. With 1000
  // frames, start 900 and length 200 fail, since 100 < 200.
  if (loop && (wave.size() < loop->start || wave.size() - loop->start < loop->length)) {
    return false;
  }
  VorbisEncoder e;
  // Maps 0..100 to libvorbis's scale: 60 becomes 0.6, and 0 becomes its lowest quality, -0.1,
  // rather than 0.0.
  const float q = quality == 0 ? -0.1f : static_cast<float>(quality) * 0.01f;
  if (vorbis_encode_init_vbr(&e.info, 2, static_cast<long>(wave.samplingRate()), q) != 0) {
    return false;
  }
  // Tags must be added before vorbis_analysis_headerout, which packs them into the comment header.
  vorbis_comment_add_tag(&e.comment, "ENCODER", "Quillon");
  if (loop) {
    char text[32];
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(loop->start));
    vorbis_comment_add_tag(&e.comment, "LOOPSTART", text);
    std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(loop->length));
    vorbis_comment_add_tag(&e.comment, "LOOPLENGTH", text);
  }
  if (vorbis_analysis_init(&e.dsp, &e.info) != 0) return false;
  vorbis_block_init(&e.dsp, &e.block);
  e.analysing = true;
  // The serial number tells this logical stream apart from others in the same Ogg container.
  if (ogg_stream_init(&e.stream, std::rand()) != 0) return false;
  e.streaming = true;

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&e.dsp, &e.comment, &header, &comments, &codebooks);
  ogg_stream_packetin(&e.stream, &header);
  ogg_stream_packetin(&e.stream, &comments);
  ogg_stream_packetin(&e.stream, &codebooks);
  ogg_page page;
  // Flushing, unlike pageout, also emits part-filled pages, so the audio starts on a fresh page as
  // Vorbis in Ogg requires.
  while (ogg_stream_flush(&e.stream, &page) != 0) {
    if (!WritePage(writer, page)) return false;
  }

  constexpr uint64_t kVorbisBlock = 4096;
  uint64_t next = 0;
  bool ended = false;
  while (!ended) {
    // 10000 frames are fed as 4096, 4096 and 1808; a fourth round has count 0.
    const uint64_t count = std::min(kVorbisBlock, wave.size() - next);
    if (count > 0) {
      float** buffer = vorbis_analysis_buffer(&e.dsp, static_cast<int>(kVorbisBlock));
      for (uint64_t i = 0; i < count; ++i) {
        buffer[0][i] = wave[next + i].left * (1.0f / 32768.0f);
        buffer[1][i] = wave[next + i].right * (1.0f / 32768.0f);
      }
      next += count;
    }
    // A count of 0 tells libvorbis that the input has ended, so this call must also run when no
    // frames are left.
    vorbis_analysis_wrote(&e.dsp, static_cast<int>(count));
    // One submission may complete no block or several; all ready blocks are drained before more
    // input goes in.
    while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1) {
      vorbis_analysis(&e.block, nullptr);
      vorbis_bitrate_addblock(&e.block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&e.dsp, &packet) == 1) {
        ogg_stream_packetin(&e.stream, &packet);
        // The page carrying the end-of-stream mark finishes both this loop and the outer one.
        while (!ended && ogg_stream_pageout(&e.stream, &page) != 0) {
          if (!WritePage(writer, page)) return false;
          ended = ogg_page_eos(&page) != 0;
        }
      }
    }
    // Past the end with nothing left to give: the encoder would never close the stream.
    if (count == 0 && !ended) return false;
  }
  return true;
}

}  // namespace qil
