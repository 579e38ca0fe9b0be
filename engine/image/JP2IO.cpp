// JPEG 2000 (JP2 files) through OpenJPEG 2, on memory streams of our own.
#include <algorithm>
#include <cstring>
#include <vector>

#include <openjpeg.h>

#include "image/ImageCodecs.hpp"
#include "image/ReadAll.hpp"

namespace qil::jp2IO {
namespace {

// Converts between JP2 data and RGBA images, with the whole compressed stream held in memory.
// Decode reads the rest of the reader into a buffer and lets OpenJPEG pull from it through ReadIn,
// SkipIn and SeekIn; Encode collects the output in a MemoryOut through the matching three
// callbacks and passes it to the writer in one piece. Each callback gets its cursor through the
// user pointer, so that struct must outlive the stream. The codec's messages are swallowed, and
// failures show only in the results.
void Quiet(const char*, void*) {}

void SilenceCodec(opj_codec_t* codec) {
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
}

struct MemoryIn {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

OPJ_SIZE_T ReadIn(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* in = static_cast<MemoryIn*>(user);
  // OpenJPEG takes -1, not 0, as the end of the stream. A read that crosses the end returns the
  // shorter count first, and the next one gets -1.
  if (in->pos >= in->size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, in->size - in->pos);
  std::memcpy(buffer, in->data + in->pos, n);
  in->pos += n;
  return n;
}
OPJ_OFF_T SkipIn(OPJ_OFF_T count, void* user) {
  auto* in = static_cast<MemoryIn*>(user);
  // The move is cut to the buffer and the distance really covered is returned: at position 90 of
  // 100, a skip of 20 stops at 100 and returns 10.
  const int64_t target = std::clamp<int64_t>(int64_t(in->pos) + count, 0, int64_t(in->size));
  const OPJ_OFF_T moved = target - int64_t(in->pos);
  in->pos = size_t(target);
  return moved;
}
OPJ_BOOL SeekIn(OPJ_OFF_T pos, void* user) {
  auto* in = static_cast<MemoryIn*>(user);
  // A position equal to the size is valid; the next read there reports the end.
  if (pos < 0 || uint64_t(pos) > in->size) return OPJ_FALSE;
  in->pos = size_t(pos);
  return OPJ_TRUE;
}

struct MemoryOut {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

OPJ_SIZE_T WriteOut(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* out = static_cast<MemoryOut*>(user);
  // Grows only when the write passes the end. After a seek back the same code overwrites in place:
  // 8 bytes at position 40 of 100 leave the size at 100.
  if (out->pos + count > out->bytes.size()) out->bytes.resize(out->pos + count);
  std::memcpy(out->bytes.data() + out->pos, buffer, count);
  out->pos += count;
  return count;
}
OPJ_OFF_T SkipOut(OPJ_OFF_T count, void* user) {
  auto* out = static_cast<MemoryOut*>(user);
  const int64_t target = std::max<int64_t>(0, int64_t(out->pos) + count);
  // Moving past the end fills the gap with zeros, so pos never exceeds the size of the buffer.
  // SeekOut keeps the same rule.
  if (size_t(target) > out->bytes.size()) out->bytes.resize(size_t(target));
  const OPJ_OFF_T moved = target - int64_t(out->pos);
  out->pos = size_t(target);
  return moved;
}
OPJ_BOOL SeekOut(OPJ_OFF_T pos, void* user) {
  auto* out = static_cast<MemoryOut*>(user);
  if (pos < 0) return OPJ_FALSE;
  if (size_t(pos) > out->bytes.size()) out->bytes.resize(size_t(pos));
  out->pos = size_t(pos);
  return OPJ_TRUE;
}

// A sample scaled to 8 bits with rounding, saturated.
uint8_t ToByte(int64_t sample, const opj_image_comp_t& comp) {
  int64_t v = sample;
  // Shifts signed samples to start at 0: with 8 bits, -128 becomes 0 and 127 becomes 255. prec
  // must be at least 1 for this shift, which Decode checks beforehand.
  if (comp.sgnd) v += int64_t(1) << (comp.prec - 1);
  const int s = comp.prec > 8 ? int(comp.prec) - 8 : 0;
  // Adds the highest bit shifted out, which rounds to nearest. With 12 bits s is 4: 2056 gives 128
  // + 1 = 129, while 4095 gives 255 + 1 = 256, which the clamp brings back to 255.
  if (s > 0) v = (v >> s) + ((v >> (s - 1)) & 1);
  return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

}  // namespace

Image Decode(IReader& reader) {
  if (!reader.isOpened()) return Image();
  std::vector<uint8_t> bytes = detail::ReadRest(reader);
  if (bytes.empty()) return Image();
  // Points into `bytes`, which must be neither resized nor destroyed while the stream is in use.
  MemoryIn in{bytes.data(), bytes.size(), 0};

  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!stream) return Image();
  opj_stream_set_user_data(stream, &in, nullptr);
  // OpenJPEG works out how many bytes are left from this length, so it must match the buffer.
  opj_stream_set_user_data_length(stream, bytes.size());
  opj_stream_set_read_function(stream, ReadIn);
  opj_stream_set_skip_function(stream, SkipIn);
  opj_stream_set_seek_function(stream, SeekIn);

  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_image_t* decoded = nullptr;
  Image image;
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (codec) {
    SilenceCodec(codec);
    bool ok = opj_setup_decoder(codec, &params) && opj_read_header(stream, codec, &decoded);
    // Only full-resolution colour streams at the origin are taken; anything else would be
    // read past its component data.
    ok = ok && decoded && decoded->numcomps >= 3 && decoded->x0 == 0 && decoded->y0 == 0 &&
         decoded->x1 >= 1 && decoded->y1 >= 1 && decoded->x1 <= Image::kMaxSide &&
         decoded->y1 <= Image::kMaxSide;
    for (uint32_t c = 0; ok && c < 3; ++c) {
      const opj_image_comp_t& comp = decoded->comps[c];
      ok = comp.dx == 1 && comp.dy == 1 && comp.prec >= 1 && comp.prec <= 31;
    }
    // The size and precision tests above need only the header, so an unsuitable picture is turned
    // away before its samples are decoded.
    ok = ok && opj_decode(codec, stream, decoded) && opj_end_decompress(codec, stream);
    // The copy below uses one index for all three components, up to x1 * y1 - 1, so each must have
    // data of exactly that size.
    for (uint32_t c = 0; ok && c < 3; ++c) {
      const opj_image_comp_t& comp = decoded->comps[c];
      ok = comp.data && comp.w == decoded->x1 && comp.h == decoded->y1;
    }
    if (ok) {
      image.resize(decoded->x1, decoded->y1);
      const size_t count = image.pixelCount();
      Color* out = image.data();
      for (size_t i = 0; i < count; ++i) {
        out[i] = Color(ToByte(decoded->comps[0].data[i], decoded->comps[0]),
                       ToByte(decoded->comps[1].data[i], decoded->comps[1]),
                       ToByte(decoded->comps[2].data[i], decoded->comps[2]), 255);
      }
    }
  }
  // Reached on success and failure alike. `decoded` stays null when no header was read, hence the
  // tests.
  if (decoded) opj_image_destroy(decoded);
  if (codec) opj_destroy_codec(codec);
  opj_stream_destroy(stream);
  return image;
}

bool Encode(const Image& image, IWriter& writer, double rate) {
  if (image.isEmpty()) return false;
  rate = std::clamp(rate, 0.0, 1000.0);
  const uint32_t w = image.width(), h = image.height();

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.cp_disto_alloc = 1;
  params.tcp_numlayers = 1;
  // OpenJPEG takes this as a compression ratio: at 10, a 1000 x 1000 image of 4,000,000 raw bytes
  // aims at about 400,000.
  params.tcp_rates[0] = float(rate);
  // The colour transform works on the first three components, so r, g and b must stay in places 0
  // to 2 with alpha after them.
  params.tcp_mct = 1;
  // The default six resolutions need sides of at least 32; smaller images get fewer levels
  // instead of a refusal.
  while (params.numresolution > 1 && (std::min(w, h) >> (params.numresolution - 1)) == 0) {
    --params.numresolution;
  }

  opj_image_cmptparm_t parts[4];
  std::memset(parts, 0, sizeof(parts));
  for (opj_image_cmptparm_t& part : parts) {
    part.dx = part.dy = 1;
    part.w = w;
    part.h = h;
    part.x0 = part.y0 = 0;
    part.prec = 8;
    part.sgnd = 0;
  }
  opj_image_t* encoded = opj_image_create(4, parts, OPJ_CLRSPC_SRGB);
  if (!encoded) return false;
  // opj_image_create sets up the components only; the image's own area has to be set here, and
  // with dx and dy of 1 it equals w by h.
  encoded->x0 = encoded->y0 = 0;
  encoded->x1 = w;
  encoded->y1 = h;
  const Color* pixels = image.data();
  for (size_t i = 0, n = image.pixelCount(); i < n; ++i) {
    encoded->comps[0].data[i] = pixels[i].r;
    encoded->comps[1].data[i] = pixels[i].g;
    encoded->comps[2].data[i] = pixels[i].b;
    encoded->comps[3].data[i] = pixels[i].a;
  }

  MemoryOut out;
  bool ok = false;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  if (codec && stream) {
    SilenceCodec(codec);
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, WriteOut);
    opj_stream_set_skip_function(stream, SkipOut);
    opj_stream_set_seek_function(stream, SeekOut);
    ok = opj_setup_encoder(codec, &params, encoded) && opj_start_compress(codec, encoded, stream) &&
         opj_encode(codec, stream) && opj_end_compress(codec, stream);
  }
  // Destroying the stream flushes what it still buffers into `out`.
  if (stream) opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  opj_image_destroy(encoded);
  // `out` is looked at only after the stream is gone, and a failed encode returns before the
  // writer has received a byte.
  if (!ok || out.bytes.empty()) return false;
  return writer.write(out.bytes.data(), int64_t(out.bytes.size())) == int64_t(out.bytes.size());
}

}  // namespace qil::jp2IO
