// The settings' palettes and derived heights.
#include "model/LkSettings.hpp"

namespace qil {

namespace {

// Keeps the two six-colour palettes, switches between them and works out heights from the view
// flags and the string count. A switch stores the mode and the colours before it calls the
// background handler, so a handler that reads the settings finds the new state. Heights are
// computed on each call, so a changed flag or string count needs no refresh.
constexpr std::array<Color, LkSettings::kPaletteSize> kDarkPalette = {
    Color(255, 255, 255, 255), Color(255, 255, 255, 96), Color(255, 255, 255, 255),
    Color(255, 255, 255, 64),  Color(255, 255, 255, 32), Color(11, 22, 33, 255),
};
constexpr std::array<Color, LkSettings::kPaletteSize> kWhitePalette = {
    Color(0, 0, 0, 255), Color(0, 0, 0, 96), Color(0, 0, 0, 255),
    Color(0, 0, 0, 64),  Color(0, 0, 0, 32), Color(255, 255, 255, 255),
};

}  // namespace

LkSettings::LkSettings() : palette(kDarkPalette) {}

void LkSettings::setColorMode(bool white) {
  if (white) {
    applyWhitePalette();
  } else {
    applyDarkPalette();
  }
}

void LkSettings::applyDarkPalette() {
  colorMode = 0;
  palette = kDarkPalette;
  showBackground(Color(11, 22, 33));
}

void LkSettings::applyWhitePalette() {
  colorMode = 1;
  palette = kWhitePalette;
  showBackground(Color(255, 255, 255));
}

Color LkSettings::paletteColor(int32_t index) const {
  // Checked before the cast, because a negative index would become a huge size_t.
  if (index < 0 || index >= static_cast<int32_t>(kPaletteSize)) return Color();
  return palette[static_cast<size_t>(index)];
}

int32_t LkSettings::lineHeight() const {
  // Six strings give 20 * 6 + 150 = 270.
  if (drawStaffNotation && drawTabScore) return 20 * stringCount + 150;
  if (drawStaffNotation) return 120;
  if (drawTabScore) return 20 * stringCount + 35;
  return 0;
}

int32_t LkSettings::indicatorHeight() const {
  if (drawStaffNotation && drawTabScore) return 20 * stringCount + 110;
  if (drawStaffNotation) return 80;
  if (drawTabScore) return 20 * stringCount + 15;
  return 20;
}

void LkSettings::showBackground(const Color& background) const {
  // Calling an empty std::function would throw.
  if (backgroundHandler_) backgroundHandler_(background);
}

}  // namespace qil
