// What every part of the media layer shares: FFmpeg's functions, reached through a table that is
// filled from FFmpeg's libraries the first time media is used (an idle editor never maps them),
// owning pointers for FFmpeg's objects and the text of an FFmpeg error code. Only files of this
// folder include it; callers see the layer's own headers, never FFmpeg's. Any thread.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Every FFmpeg function the layer calls, with the library that exports it. Header functions that
// call into a library are not used: everything goes through the table, which the link checks
// (the layer does not link FFmpeg).
#define QIL_MEDIA_FFMPEG_FUNCTIONS(X)           \
  X(avutil, av_audio_fifo_alloc)                \
  X(avutil, av_audio_fifo_free)                 \
  X(avutil, av_audio_fifo_read)                 \
  X(avutil, av_audio_fifo_size)                 \
  X(avutil, av_audio_fifo_write)                \
  X(avutil, av_channel_layout_compare)          \
  X(avutil, av_channel_layout_copy)             \
  X(avutil, av_channel_layout_default)          \
  X(avutil, av_channel_layout_uninit)           \
  X(avutil, av_dict_free)                       \
  X(avutil, av_dict_get)                        \
  X(avutil, av_dict_set)                        \
  X(avutil, av_frame_alloc)                     \
  X(avutil, av_frame_free)                      \
  X(avutil, av_frame_get_buffer)                \
  X(avutil, av_frame_make_writable)             \
  X(avutil, av_frame_unref)                     \
  X(avutil, av_free)                            \
  X(avutil, av_freep)                           \
  X(avutil, av_log_set_level)                   \
  X(avutil, av_malloc)                          \
  X(avutil, av_mallocz)                         \
  X(avutil, av_opt_set)                         \
  X(avutil, av_rescale)                         \
  X(avutil, av_rescale_q)                       \
  X(avutil, av_samples_alloc_array_and_samples) \
  X(avutil, av_samples_set_silence)             \
  X(avutil, av_strerror)                        \
  X(swresample, swr_alloc_set_opts2)            \
  X(swresample, swr_convert)                    \
  X(swresample, swr_free)                       \
  X(swresample, swr_get_out_samples)            \
  X(swresample, swr_init)                       \
  X(swscale, sws_freeContext)                   \
  X(swscale, sws_getCachedContext)              \
  X(swscale, sws_getContext)                    \
  X(swscale, sws_scale)                         \
  X(avcodec, av_new_packet)                     \
  X(avcodec, av_packet_alloc)                   \
  X(avcodec, av_packet_free)                    \
  X(avcodec, av_packet_rescale_ts)              \
  X(avcodec, av_packet_unref)                   \
  X(avcodec, avcodec_alloc_context3)            \
  X(avcodec, avcodec_descriptor_get)            \
  X(avcodec, avcodec_find_decoder)              \
  X(avcodec, avcodec_find_encoder_by_name)      \
  X(avcodec, avcodec_flush_buffers)             \
  X(avcodec, avcodec_free_context)              \
  X(avcodec, avcodec_open2)                     \
  X(avcodec, avcodec_parameters_from_context)   \
  X(avcodec, avcodec_parameters_to_context)     \
  X(avcodec, avcodec_receive_frame)             \
  X(avcodec, avcodec_receive_packet)            \
  X(avcodec, avcodec_send_frame)                \
  X(avcodec, avcodec_send_packet)               \
  X(avformat, av_find_best_stream)              \
  X(avformat, av_guess_format)                  \
  X(avformat, av_interleaved_write_frame)       \
  X(avformat, av_read_frame)                    \
  X(avformat, av_seek_frame)                    \
  X(avformat, av_write_trailer)                 \
  X(avformat, avformat_alloc_context)           \
  X(avformat, avformat_alloc_output_context2)   \
  X(avformat, avformat_close_input)             \
  X(avformat, avformat_find_stream_info)        \
  X(avformat, avformat_free_context)            \
  X(avformat, avformat_new_stream)              \
  X(avformat, avformat_open_input)              \
  X(avformat, avformat_query_codec)             \
  X(avformat, avformat_write_header)            \
  X(avformat, avio_alloc_context)               \
  X(avformat, avio_closep)                      \
  X(avformat, avio_context_free)                \
  X(avformat, avio_flush)                       \
  X(avformat, avio_open)                        \
  X(avformat, avio_seek)

namespace qil::os::media {

// Pointers typed from Debian's own declarations, so the compiler checks every call.
struct FFmpegFunctions {
#define QIL_MEDIA_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
  QIL_MEDIA_FFMPEG_FUNCTIONS(QIL_MEDIA_FFMPEG_POINTER)
#undef QIL_MEDIA_FFMPEG_POINTER
};

// Opens FFmpeg's libraries (of the major versions the layer was built against) and looks up
// every function, once per process, on the first call from any thread; FFmpeg's own console
// messages are kept to errors. False when a library or a function is missing: every media
// operation then fails as on a file it cannot read, and the reason is written to stderr once.
bool FFmpegAvailable();
// Why FFmpeg could not be loaded ("libavcodec.so.59: cannot open shared object file: ...");
// empty once it is loaded. Loads it when that has not been tried yet.
const std::string& FFmpegLoadError();
// The table. Only after FFmpegAvailable() gave true: code that holds an FFmpeg object may call
// it freely, since no such object exists otherwise.
const FFmpegFunctions& Av();

struct FormatInputDeleter {
  void operator()(AVFormatContext* context) const { Av().avformat_close_input(&context); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { Av().avcodec_free_context(&context); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { Av().av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { Av().av_packet_free(&packet); }
};
struct ResamplerDeleter {
  void operator()(SwrContext* context) const { Av().swr_free(&context); }
};
struct ScalerDeleter {
  void operator()(SwsContext* context) const { Av().sws_freeContext(context); }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

// "Invalid data found when processing input" and the like, for log lines.
std::string ErrorText(int code);

}  // namespace qil::os::media
