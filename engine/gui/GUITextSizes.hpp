// What the GUI has measured of its texts: each text's region, its fitting count for one
// width and each font's height, measured once per font id and text through the font
// component and kept while they hold (a font keeps its face, size and style under its id,
// and an engine's font ids count up, none given again before 2^32 fonts were made). One set
// belongs to one engine's GUI component, so the font ids of another engine, which count from
// 1 again, never reach it. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "text/Optional.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class Font;
class IQuillonFont;

class GUITextSizes {
 public:
  // Texts (and fonts) kept at most; the next new one empties the set first.
  static constexpr size_t kCapacity = 2048;

  // Font::region(text) at scale 1, at (0, 0).
  Rect region(IQuillonFont& fonts, const Font& font, const String& text);
  // Font::countFittingChars(text, width).
  size_t fitChars(IQuillonFont& fonts, const Font& font, const String& text, double width);
  // Font::height().
  int32_t height(IQuillonFont& fonts, const Font& font);

  // Texts kept, over every font.
  size_t size() const { return texts_; }
  void clear();
  // A number of this set's own, the same while what it measured through `fonts` stays kept,
  // another once that is dropped; 0 while it measures through another font component.
  uint64_t epoch(const IQuillonFont& fonts) const { return measuredWith_ == &fonts ? epoch_ : 0; }

 private:
  struct TextEntry {
    Optional<Rect> region;
    // The last width asked for and its count.
    double fitWidth = 0;
    Optional<size_t> fitCount;
  };
  struct FontEntry {
    Optional<int32_t> height;
    std::unordered_map<String, TextEntry> texts;
  };

  // The font's entry; everything is dropped first when the font component is another one
  // than the one the set was measured with.
  FontEntry& fontEntry(IQuillonFont& fonts, const Font& font);
  TextEntry& textEntry(IQuillonFont& fonts, const Font& font, const String& text);

  const IQuillonFont* measuredWith_ = nullptr;
  uint64_t epoch_ = NextEpoch();
  // Epochs count up over every set of the process, so that no two sets share one.
  static uint64_t NextEpoch();
  std::unordered_map<uint32_t, FontEntry> fonts_;
  size_t texts_ = 0;
  // The entry found last, for the next look-up of the same font.
  uint32_t lastFontId_ = 0;
  FontEntry* lastFont_ = nullptr;
  // The regions last measured for texts that stay where they are (a widget's label asked for
  // every frame), by the text's address: a text equal to the copy kept there, in the same
  // font, has the region without a look-up of the whole set.
  struct Recent {
    const String* at = nullptr;
    uint32_t fontId = 0;
    String text;
    Rect region;
  };
  std::array<Recent, 256> recent_{};  // 2^8 slots, by the top 8 bits of the mixed address
};

}  // namespace qil
