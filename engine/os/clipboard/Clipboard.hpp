// The system clipboard as text, image or file list. Any thread: every call runs on GTK's
// thread (the window thread, see os/dialogs) and waits for it. Without a display, or when that
// thread does not answer in time, reads give nothing and writes change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qil::os {

enum class ClipboardFormat : uint8_t { None, Text, Image, FilePaths };

// 8-bit RGBA, rows top to bottom, no padding.
struct ClipboardImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
};

// The first format on offer, in the order text, image, file list.
ClipboardFormat ClipboardFirstFormat();
bool ClipboardHas(ClipboardFormat format);
// UTF-8; "" when there is no text.
std::string ClipboardText();
// Alpha is 255 on every pixel. Empty (0 x 0) when there is no image or a side is over
// `maxSide`; the pixels are not copied then.
ClipboardImage ClipboardGetImage(int32_t maxSide);
// Local files only, as absolute UTF-8 paths in the source's order.
std::vector<std::string> ClipboardFilePaths();
bool ClipboardSetText(const std::string& text);
// Puts the red, green and blue of `image` (alpha is dropped).
bool ClipboardSetImage(const ClipboardImage& image);
// Empties the clipboard, whoever owned it.
void ClipboardClear();

}  // namespace qil::os
