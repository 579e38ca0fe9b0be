// Shared by the font tests: the Debian font files the built-in packages are made from.
#pragma once

namespace qil::test {

inline constexpr const char* kUmePlusFile =
    "/usr/share/fonts/truetype/umeplus/umeplus-p-gothic.ttf";
inline constexpr const char* kMplusFile = "/usr/share/fonts/opentype/mplus/Mplus1-Medium.otf";

}  // namespace qil::test
