// A depth camera's planes of values (depth, body index, infrared) painted into an image or a
// texture through the caller's colour function. Main thread only; the caller owns every
// buffer passed in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/Texture.hpp"
#include "image/Image.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// True when `texture` is still empty or already width x height.
inline bool TextureFits(const DynamicTexture& texture, int64_t width, int64_t height) {
  return texture.isEmpty() ||
         texture.size() == Point{static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

// `image` becomes width x height, pixel i colorOf(data[i] >> shift) (`shift` drops the bits
// below the value; values past the image are ignored). False (nothing painted) while the
// plane is empty or `colorOf` is unset; else `fresh` is cleared.
template <class T, class F>
bool PaintPlane(const std::vector<T>& data, int64_t width, int64_t height, int shift,
                const F& colorOf, Image& image, bool& fresh) {
  if (data.empty() || !colorOf) return false;
  image.resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  Color* pixel = image.data();
  const size_t count = std::min(data.size(), size_t{image.width()} * image.height());
  for (size_t i = 0; i < count; ++i) pixel[i] = colorOf(static_cast<T>(data[i] >> shift));
  fresh = false;
  return true;
}

// The same through `scratch` into `texture`, which must be empty or of the plane's size; the
// result of the texture's fill.
template <class T, class F>
bool PaintPlaneTexture(const std::vector<T>& data, int64_t width, int64_t height, int shift,
                       const F& colorOf, Image& scratch, DynamicTexture& texture, bool& fresh) {
  if (!TextureFits(texture, width, height)) return false;
  return PaintPlane(data, width, height, shift, colorOf, scratch, fresh) && texture.fill(scratch);
}

}  // namespace qil
