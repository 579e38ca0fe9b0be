// libFuzzer entry for opening and decoding a video file held in memory: any bytes are either
// refused with a reason or open into streams whose decoded frames and sound have the sizes the
// source reports.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "os/media/VideoSession.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qil::os::media::MediaSource;
  std::string error;
  auto source = MediaSource::OpenMemory(data, size, &error);
  if (!source) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!source->hasVideo() && !source->hasAudio()) std::abort();
  if (source->duration() <= 0) std::abort();
  qil::os::media::VideoFrame frame;
  qil::os::media::AudioBlock sound;
  for (int i = 0; i < 64; ++i) {
    const MediaSource::Item item = source->next(frame, sound);
    if (item == MediaSource::Item::End || item == MediaSource::Item::Error) break;
    if (item == MediaSource::Item::Video) {
      if (frame.width != source->width() || frame.height != source->height()) std::abort();
      if (frame.rgba.size() != size_t(frame.width) * size_t(frame.height) * 4) std::abort();
      if (frame.time < 0) std::abort();
    } else if (item == MediaSource::Item::Audio) {
      if (sound.samples.empty() || sound.samples.size() % 2 != 0) std::abort();
      if (sound.rate != source->audioRate()) std::abort();
    }
  }
  source->seek(0);
  source->next(frame, sound);
  return 0;
}
