// DDS files of texel grids: the header through the DDS coder, then the texels as stored.
#include "image/Grid.hpp"

#include "image/DDSIO.hpp"
#include "io/BinaryWriter.hpp"

namespace qil {

// Writes a grid's memory straight into a DDS file, so the texel types must be packed exactly as
// the format stores them, which these assertions check. saveDDS opens the file and lets WriteDDS
// fill it.
static_assert(sizeof(TexelR16F) == 2 && sizeof(TexelRG16F) == 4 && sizeof(TexelRGBA16F) == 8);
static_assert(sizeof(TexelR32F) == 4 && sizeof(TexelRG32F) == 8 && sizeof(TexelRGBA32F) == 16);

namespace {

// Grid sides are 64-bit but the encoder takes 32: unchecked, a width of 2^32 + 1 would be cast to
// 1.
bool FitsHeader(uint64_t width, uint64_t height) {
  return width <= std::numeric_limits<uint32_t>::max() &&
         height <= std::numeric_limits<uint32_t>::max();
}

}  // namespace

template <class Texel>
bool WriteDDS(const Grid<Texel>& grid, IWriter& writer) {
  if (!FitsHeader(grid.width(), grid.height())) return false;
  return ddsIO::EncodeFourCC(grid.data(), static_cast<uint32_t>(grid.width()),
                             static_cast<uint32_t>(grid.height()), kDDSFourCC<Texel>, sizeof(Texel),
                             writer);
}

template <class Texel>
bool Grid<Texel>::saveDDS(const String& path) const {
  if (isEmpty() || !FitsHeader(width_, height_)) return false;
  return SaveToFile(path, [this](IWriter& writer) { return WriteDDS(*this, writer); });
}

// The template bodies live in this file, so a new texel type needs both a class and a WriteDDS
// instantiation here to link.
template class Grid<TexelR16F>;
template class Grid<TexelRG16F>;
template class Grid<TexelRGBA16F>;
template class Grid<TexelR32F>;
template class Grid<TexelRG32F>;
template class Grid<TexelRGBA32F>;
template bool WriteDDS(const Grid<TexelR16F>&, IWriter&);
template bool WriteDDS(const Grid<TexelRG16F>&, IWriter&);
template bool WriteDDS(const Grid<TexelRGBA16F>&, IWriter&);
template bool WriteDDS(const Grid<TexelR32F>&, IWriter&);
template bool WriteDDS(const Grid<TexelRG32F>&, IWriter&);
template bool WriteDDS(const Grid<TexelRGBA32F>&, IWriter&);

}  // namespace qil
