// The font and texture handles the GUI's styles hold. While the font or texture library is
// not part of the build, a placeholder of the same shape stands in (it names nothing and
// measures as the null font through the painter). Value types; main thread.
#pragma once

#include <cstdint>

#include "text/String.hpp"

#ifdef QIL_GUI_HAS_FONT
#include "font/Font.hpp"
#else
namespace qil {
class Font {
 public:
  Font() = default;
  Font(uint32_t, const String&, FontStyle = FontStyle::Regular) {}
  uint32_t id() const { return 0; }
};
}  // namespace qil
#endif

#ifdef QIL_GUI_HAS_TEXTURE
#include "graphics/Texture.hpp"
#else
namespace qil {
class Texture {
 public:
  uint32_t id() const { return 0; }
  bool isEmpty() const { return true; }
  int32_t width() const { return 0; }
  int32_t height() const { return 0; }
};
}  // namespace qil
#endif
