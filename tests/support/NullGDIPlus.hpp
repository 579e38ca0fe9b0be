// A GDI+ component that decodes and writes nothing, for engines built without one (tests).
#pragma once

#include "image/GDIPlus.hpp"

namespace qil {

class NullGDIPlus : public IQuillonGDIPlus {
 public:
  bool init() override { return true; }
  Image decode(IReader&) override { return {}; }
  bool saveGIF(const String&, const Image&) override { return false; }
  bool encodeGIF(IWriter&, const Image&) override { return false; }
  bool saveTIFF(const String&, const Image&) override { return false; }
  bool encodeTIFF(IWriter&, const Image&) override { return false; }
  Array<Image> loadAnimatedGIF(const String&) override { return {}; }
};

}  // namespace qil
