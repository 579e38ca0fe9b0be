// Files for FFmpeg without FFmpeg's own file access. Inputs: a demuxer reads only the bytes it
// is given (a local regular file, or a caller's source) and every further input a container
// names (a playlist's segments, a list's files, any address) is refused. Outputs: a muxer
// writes through the file layer's replacement, so the file at the path is the old one until
// the new one is complete. Only files of this folder include it. One thread per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "os/fs/File.hpp"
#include "os/media/AudioDecoder.hpp"  // ByteSource
#include "os/media/FFmpeg.hpp"

namespace qil::os::media {

// A local regular file as a ByteSource; null for a path that is not one (a folder, a FIFO,
// a device, a missing file), with the reason in `error`.
std::unique_ptr<ByteSource> OpenLocalFile(const std::string& path, std::string* error);

// Frees an I/O context made here, with its buffer; null stays null.
void FreeIO(AVIOContext** io);

// Opens a demuxer that reads `source` only (through an I/O context put in `*io`, which the
// caller frees with FreeIO after the demuxer): no protocol, and every further input the
// container names is refused, which sets `*refused` (it must outlive the demuxer); a list of
// files in FFmpeg's own format is refused before it is opened. `name` (may be null) helps the
// probe by its extension only. 0, with the demuxer in `format`, or FFmpeg's negative error
// code. The source must outlive both.
int OpenOwnBytes(ByteSource& source, const char* name, bool* refused, AVIOContext** io,
                 FormatInput& format);

// The reason to give for a failed open: that the container named further inputs when it did,
// else FFmpeg's text of the code.
std::string OpenErrorText(int code, bool refused);

// A muxer's file, written through os::FileReplacement.
class ReplacementOutput {
 public:
  ReplacementOutput() = default;
  // Discards an uncommitted file: the old one stays.
  ~ReplacementOutput();
  ReplacementOutput(const ReplacementOutput&) = delete;
  ReplacementOutput& operator=(const ReplacementOutput&) = delete;

  // Starts the replacement of `path` and gives `format` an I/O context over it (refusing every
  // further file the muxer would open itself). False, with the reason in `error`, when the
  // path is refused (a folder stands there, it may not be written) or the muxer writes files
  // of its own; the path is then left as it was. `format` must be freed before this object.
  bool open(const std::string& path, AVFormatContext* format, std::string* error);
  // Flushes what the muxer wrote and puts the file in place. False, with the old file kept,
  // when any write fell short or the file could not be put in place. Frees the I/O context:
  // the muxer writes nothing after it.
  bool commit(std::string* error);
  // The old file stays; the temporary file is removed and the I/O context freed.
  void discard();

 private:
  void release();

  os::FileReplacement file_;
  AVIOContext* io_ = nullptr;
};

}  // namespace qil::os::media
