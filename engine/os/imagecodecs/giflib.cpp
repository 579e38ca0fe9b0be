// GIF decoding on giflib. Implements: first frame from memory, every frame of a file with
// disposal methods 1-3 applied. Leaves out: frame delays, looping, plain-text extensions.
// Records are read one by one (not DGifSlurp) so that a frame's size is checked before
// any of its pixels are allocated.
#include <algorithm>
#include <cstring>

#include <gif_lib.h>  // DGifOpen, DGifGetRecordType, DGifGetImageDesc, DGifGetLine

#include "os/imagecodecs/ImageCodecs.hpp"

namespace qil::os {
namespace {

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* source = static_cast<MemorySource*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t n = std::min(size_t(count), source->size - source->pos);
  std::memcpy(buffer, source->data + source->pos, n);
  source->pos += n;
  return int(n);
}

void Close(GifFileType* gif) {
  int error = 0;
  DGifCloseFile(gif, &error);
}

bool ScreenFits(const GifFileType* gif, uint32_t maxSide) {
  return gif->SWidth > 0 && gif->SHeight > 0 && uint32_t(gif->SWidth) <= maxSide &&
         uint32_t(gif->SHeight) <= maxSide;
}

// A frame's pixels come from LZW codes, each at least a bit long and standing for at most 4096
// of them: a frame the rest of the data cannot fill is refused before its pixels are allocated.
bool DataCanFill(const GifFileType* gif, const GifImageDesc& desc) {
  const auto* source = static_cast<const MemorySource*>(gif->UserData);
  const uint64_t left = source->size - source->pos;
  return uint64_t(desc.Width) * uint64_t(desc.Height) <= left * 8 * 4096;
}

// How a frame's pixels are read: decoded into indices, or passed over (frames counted).
enum class Pixels { Decoded, Skipped };

bool DecodePixels(GifFileType* gif, const GifImageDesc& desc, std::vector<GifPixelType>& indices) {
  if (!DataCanFill(gif, desc)) return false;
  indices.assign(size_t(desc.Width) * desc.Height, 0);
  if (!desc.Interlace)
    return DGifGetLine(gif, indices.data(), desc.Width * desc.Height) != GIF_ERROR;
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < desc.Height; y += kStep[pass]) {
      if (DGifGetLine(gif, indices.data() + size_t(y) * desc.Width, desc.Width) == GIF_ERROR) {
        return false;
      }
    }
  }
  return true;
}

bool SkipPixels(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// Reads every frame (or only the first) and hands each to `onFrame`(pixels of the frame's
// rectangle as indices, empty when skipped; the descriptor, the colour map, the control
// block).
template <class OnFrame>
bool ReadFrames(GifFileType* gif, uint32_t maxSide, bool firstOnly, Pixels pixels,
                OnFrame onFrame) {
  if (!ScreenFits(gif, maxSide)) return false;
  GraphicsControlBlock control{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  std::vector<GifPixelType> indices;
  bool any = false;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return any;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        DGifExtensionToGCB(block[0], block + 1, &control);
      }
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || uint32_t(desc.Width) > maxSide ||
        uint32_t(desc.Height) > maxSide) {
      return false;
    }
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return false;
    if (!(pixels == Pixels::Decoded ? DecodePixels(gif, desc, indices) : SkipPixels(gif))) {
      return false;
    }
    onFrame(indices, desc, *map, control);
    any = true;
    if (firstOnly) return true;
    control = GraphicsControlBlock{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
  }
}

// Opens the stream and hands it to `read`; its result, false when giflib rejects the stream.
template <class Read>
bool WithGIF(const uint8_t* data, size_t size, Read read) {
  if (!data || size == 0) return false;
  MemorySource source{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, ReadMemory, &error);
  if (!gif) return false;
  const bool ok = read(gif);
  Close(gif);
  return ok;
}

// Draws the frame's opaque pixels onto the canvas (clipped to the screen).
void Draw(RGBAFrame& canvas, const std::vector<GifPixelType>& indices, const GifImageDesc& desc,
          const ColorMapObject& map, int transparent) {
  for (int y = 0; y < desc.Height; ++y) {
    const int64_t cy = int64_t(desc.Top) + y;
    if (cy < 0 || cy >= canvas.height) continue;
    for (int x = 0; x < desc.Width; ++x) {
      const int64_t cx = int64_t(desc.Left) + x;
      if (cx < 0 || cx >= canvas.width) continue;
      const int index = indices[size_t(y) * desc.Width + x];
      if (index == transparent || index >= map.ColorCount) continue;
      uint8_t* out = canvas.rgba.data() + (size_t(cy) * canvas.width + size_t(cx)) * 4;
      out[0] = map.Colors[index].Red;
      out[1] = map.Colors[index].Green;
      out[2] = map.Colors[index].Blue;
      out[3] = 255;
    }
  }
}

void ClearRect(RGBAFrame& canvas, const GifImageDesc& desc) {
  for (int64_t y = std::max<int64_t>(0, desc.Top);
       y < std::min<int64_t>(canvas.height, int64_t(desc.Top) + desc.Height); ++y) {
    for (int64_t x = std::max<int64_t>(0, desc.Left);
         x < std::min<int64_t>(canvas.width, int64_t(desc.Left) + desc.Width); ++x) {
      std::memset(canvas.rgba.data() + (size_t(y) * canvas.width + size_t(x)) * 4, 0, 4);
    }
  }
}

RGBAFrame EmptyCanvas(const GifFileType* gif) {
  RGBAFrame canvas;
  canvas.width = uint32_t(gif->SWidth);
  canvas.height = uint32_t(gif->SHeight);
  canvas.rgba.assign(size_t(canvas.width) * canvas.height * 4, 0);
  return canvas;
}

}  // namespace

bool DecodeGIFFirstFrame(const uint8_t* data, size_t size, uint32_t maxSide, RGBAFrame& frame) {
  frame = RGBAFrame();
  RGBAFrame canvas;
  const bool ok = WithGIF(data, size, [&](GifFileType* gif) {
    return ReadFrames(gif, maxSide, true, Pixels::Decoded,
                      [&](const std::vector<GifPixelType>& indices, const GifImageDesc& desc,
                          const ColorMapObject& map, const GraphicsControlBlock& control) {
                        canvas = EmptyCanvas(gif);
                        Draw(canvas, indices, desc, map, control.TransparentColor);
                      });
  });
  if (!ok) return false;
  frame = std::move(canvas);
  return true;
}

std::vector<RGBAFrame> DecodeGIFFrames(const uint8_t* data, size_t size, uint32_t maxSide,
                                       uint64_t maxPixels) {
  // Counted first, their pixels passed over: a frame of a few bytes is kept at the screen's
  // size, so the count, which the file's size cannot bound, decides what the frames cost.
  uint64_t count = 0;
  const bool fit = WithGIF(data, size, [&](GifFileType* gif) {
    const auto screen = uint64_t(gif->SWidth) * uint64_t(std::max(gif->SHeight, 0));
    return ReadFrames(gif, maxSide, false, Pixels::Skipped,
                      [&](const std::vector<GifPixelType>&, const GifImageDesc&,
                          const ColorMapObject&, const GraphicsControlBlock&) { ++count; }) &&
           count * screen <= maxPixels;
  });
  std::vector<RGBAFrame> frames;
  const bool ok =
      fit && WithGIF(data, size, [&](GifFileType* gif) {
        RGBAFrame canvas = EmptyCanvas(gif);
        RGBAFrame saved;
        int pendingDisposal = DISPOSAL_UNSPECIFIED;
        GifImageDesc pendingRect{};
        frames.reserve(size_t(count));
        return ReadFrames(gif, maxSide, false, Pixels::Decoded,
                          [&](const std::vector<GifPixelType>& indices, const GifImageDesc& desc,
                              const ColorMapObject& map, const GraphicsControlBlock& control) {
                            // The previous frame's disposal happens before this frame is drawn.
                            if (pendingDisposal == DISPOSE_BACKGROUND)
                              ClearRect(canvas, pendingRect);
                            if (pendingDisposal == DISPOSE_PREVIOUS && !saved.rgba.empty())
                              canvas = saved;
                            if (control.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
                            Draw(canvas, indices, desc, map, control.TransparentColor);
                            frames.push_back(canvas);
                            pendingDisposal = control.DisposalMode;
                            pendingRect = desc;
                          });
      });
  if (!ok) return {};
  return frames;
}

}  // namespace qil::os
