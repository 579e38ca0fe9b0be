// The GUI's measured text sizes: looked up by font id and text, measured through Font on a miss.
#include "gui/GUITextSizes.hpp"

#include "font/Font.hpp"

namespace qil {

uint64_t GUITextSizes::NextEpoch() {
  static uint64_t last = 0;
  return ++last;
}

void GUITextSizes::clear() {
  epoch_ = NextEpoch();
  fonts_.clear();
  texts_ = 0;
  lastFont_ = nullptr;
  for (Recent& r : recent_) r.at = nullptr;
}

GUITextSizes::FontEntry& GUITextSizes::fontEntry(IQuillonFont& fonts, const Font& font) {
  if (measuredWith_ != &fonts) {
    clear();
    measuredWith_ = &fonts;
  }
  const uint32_t id = font.id();
  // Most texts are in the GUI's default font; an entry stays where it is until clear().
  if (lastFont_ && lastFontId_ == id) return *lastFont_;
  auto it = fonts_.find(id);
  if (it == fonts_.end()) {
    // Fonts made and released one after another leave entries of ids that never come back.
    if (fonts_.size() >= kCapacity) clear();
    it = fonts_.try_emplace(id).first;
  }
  lastFontId_ = id;
  lastFont_ = &it->second;
  return it->second;
}

GUITextSizes::TextEntry& GUITextSizes::textEntry(IQuillonFont& fonts, const Font& font,
                                                 const String& text) {
  FontEntry* entry = &fontEntry(fonts, font);
  auto it = entry->texts.find(text);
  if (it != entry->texts.end()) return it->second;
  if (texts_ >= kCapacity) {
    clear();
    entry = &fontEntry(fonts, font);
  }
  ++texts_;
  return entry->texts[text];
}

Rect GUITextSizes::region(IQuillonFont& fonts, const Font& font, const String& text) {
  // Widgets lie a fixed stride apart: the address is mixed so that they spread over the slots.
  const uint64_t mixed =
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&text)) * 0x9E3779B97F4A7C15ull;
  Recent& recent = recent_[static_cast<size_t>(mixed >> 56)];
  // The set is emptied when another font component measures; the recent regions with it.
  if (measuredWith_ == &fonts && recent.at == &text && recent.fontId == font.id() &&
      recent.text == text) {
    return recent.region;
  }
  TextEntry& entry = textEntry(fonts, font, text);
  if (!entry.region) entry.region = font.region(text);
  recent.at = &text;
  recent.fontId = font.id();
  recent.text = text;
  recent.region = entry.region.value();
  return entry.region.value();
}

size_t GUITextSizes::fitChars(IQuillonFont& fonts, const Font& font, const String& text,
                              double width) {
  TextEntry& entry = textEntry(fonts, font, text);
  if (!entry.fitCount || entry.fitWidth != width) {
    entry.fitCount = static_cast<size_t>(font.countFittingChars(text, width));
    entry.fitWidth = width;
  }
  return entry.fitCount.value();
}

int32_t GUITextSizes::height(IQuillonFont& fonts, const Font& font) {
  FontEntry& entry = fontEntry(fonts, font);
  if (!entry.height) entry.height = font.height();
  return entry.height.value();
}

}  // namespace qil
