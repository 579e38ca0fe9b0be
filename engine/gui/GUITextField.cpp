// The text field: geometry, editing, frame update, look and the reference.
#include "gui/GUITextField.hpp"

#include <algorithm>
#include <limits>

#include "gui/GUIBackend.hpp"
#include "os/codepage/Surrogates.hpp"

namespace qil {
namespace {

using os::IsHighSurrogate;
using os::IsLowSurrogate;

// 2 for a surrogate pair at `at`, else 1.
size_t UnitsAt(const String& text, size_t at) {
  // Needs at < text.length(). The bound on at + 1 is tested before the second unit is read, so a
  // lone high surrogate at the end counts as one character.
  const bool pair =
      IsHighSurrogate(text[at]) && at + 1 < text.length() && IsLowSurrogate(text[at + 1]);
  return pair ? 2 : 1;
}

// Units of the first `count` characters.
size_t UnitsOf(const String& text, size_t count) {
  size_t units = 0;
  // For a surrogate pair followed by "ab", a count of 2 gives 3 units. A count beyond the end
  // stops at the text's length.
  for (size_t n = 0; n < count && units < text.length(); ++n) units += UnitsAt(text, units);
  return units;
}

// Applies one frame of typed (and pasted) units; true when the input ends.
bool EditText(String& text) {
  const IGUIInput& input = CurrentGUIInput();
  String chars = input.typedText();
  const bool pasted = input.keyPressed(kGUIKeyControl) && input.keyJustPressed(kGUIKeyV);
  // Pasted units join the typed ones and pass the same filter, so line breaks are dropped and a
  // pasted "a", 13, 10, "b" adds "ab".
  if (pasted) chars += input.clipboardText();
  bool enter = false;
  for (char16_t c : chars) {
    if (c >= 32 && !(c >= 127 && c <= 159)) {
      text += c;
    } else if (c == 8) {
      text = RemoveLastCharacter(text);
    } else if (c == 13) {
      enter = true;
    }
  }
  // A pasted carriage return never ends the input.
  return enter && !pasted;
}

}  // namespace

String RemoveLastCharacter(const String& text) {
  const size_t n = text.length();
  if (n == 0) return text;
  // Both halves must go together, or a lone high surrogate would stay at the end of the text.
  const bool pair = n >= 2 && IsLowSurrogate(text[n - 1]) && IsHighSurrogate(text[n - 2]);
  return text.substr(0, n - (pair ? 2 : 1));
}

String FirstCharacters(const String& text, size_t count) {
  return text.substr(0, UnitsOf(text, count));
}

size_t CharacterCount(const String& text) {
  size_t count = 0;
  for (size_t units = 0; units < text.length(); ++count) units += UnitsAt(text, units);
  return count;
}

const String& GUITextField::TypeName() {
  static const String name(u"TextField");
  return name;
}

std::shared_ptr<IWidget> GUITextField::Create(const Optional<size_t>& maxLength,
                                              const WidgetStyle& style) {
  auto field = std::make_shared<GUITextField>(style);
  field->maxLength = maxLength;
  return field;
}

Point GUITextField::contentSize() const {
  const int32_t f = measured_.fontHeight(style);
  int32_t w = 0;
  if (style.width) {
    w = style.width.value();
  } else {
    const double chars = maxLength ? static_cast<double>(maxLength.value()) : 8.0;
    // With a font height of 20 and no maxLength this is 20 + 0.8 * 20 * 8 = 148, and the height
    // below is 24.
    const double width = f + 0.8 * f * chars;
    // An unlimited-looking maxLength must not overflow the integer width.
    w = static_cast<int32_t>(std::min(width, double{std::numeric_limits<int32_t>::max()}));
  }
  return Point{w, static_cast<int32_t>(f * 1.2)};
}

Point GUITextField::getSize() const {
  return WidgetLayoutSize(style, contentSize());
}

void GUITextField::update(const WidgetState& state) {
  // Focus and animations are dropped at once, but the text stays. Enabling the field again does
  // not bring the focus back.
  if (!state.enabled || !enabled) {
    mouseOver = false;
    highlight = 0;
    activeAnimation = 0;
    active = false;
    return;
  }
  const Rect box = ComputeWidgetBoxes(style, state.position, contentSize()).content;
  mouseOver = GUIMouseOver(box);
  // Focus is settled before the editing below, so text typed in the same frame as the click
  // already reaches the field.
  if (GUILeftWentDown()) {
    // A click anywhere else takes the focus away.
    active = mouseOver;
    if (!mouseOver) activeAnimation = 0;
  }
  if (active) {
    const bool ended = EditText(text);
    // The cut comes after the whole frame's input: with a maxLength of 3 and "abc", typing "d" and
    // then Backspace in one frame leaves "abc".
    if (maxLength && CharacterCount(text) > maxLength.value()) {
      text = FirstCharacters(text, maxLength.value());
    }
    activeAnimation = std::min(activeAnimation + 0.2, 1.0);
    // Cleared only after the edit, so characters that arrive in the same frame as Enter are kept.
    if (ended) active = false;
  }
  // The highlight climbs from 0 to 0.2 in five frames and is back at 0 after three.
  highlight = mouseOver ? std::min(highlight + 0.04, 0.2) : std::max(highlight - 0.08, 0.0);
}

void GUITextField::draw(const WidgetState& state) const {
  IGUIPainter& painter = CurrentGUIPainter();
  const WidgetBoxes boxes = ComputeWidgetBoxes(style, state.position, contentSize());
  const Rect& c = boxes.content;
  const RectF box{static_cast<double>(c.x), static_cast<double>(c.y), static_cast<double>(c.w),
                  static_cast<double>(c.h)};
  const int32_t f = measured_.fontHeight(style);
  Color frame;
  if (!enabled) {
    painter.rect(box, Color(250, 250, 250, 255));
    frame = Color(216, 216, 216, 255);
  } else if (active) {
    const double a = activeAnimation;
    // The glow is drawn before the white fill, which covers its inner part and leaves it visible
    // only around the box.
    painter.shadow(box, Vec2{0, 0}, 6 * a, 2 * a, ColorF(0.2, 0.6, 0.9, 1.0));
    painter.rect(box, Color(255, 255, 255, 255));
    frame = ColorF(0.1, 0.5, 1.0, 1.0).toColor();
  } else {
    painter.rect(box, HighlightFill(highlight));
    frame = Color(127, 127, 127, 255);
  }
  painter.rectFrame(box, 1, 0, frame);

  const Color textColor = enabled ? WidgetColor(style) : Color(216, 216, 216, 255);
  const int32_t textHeight = measured_.textSize(style, text).y;
  // The text starts half a font height in from the left and is centred vertically: in a box 24
  // high, a text 20 high starts 2 pixels down.
  const Point pos{c.x + f / 2, c.y + (c.h - textHeight) / 2};
  const Rect r = painter.textRegion(style.font, text, pos);
  const Vec2 at{static_cast<double>(pos.x), static_cast<double>(pos.y)};
  if (active) {
    // While active the text is drawn whole and may run past the right edge of the box, so its own
    // region is filled white behind it.
    painter.rect(RectF{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
                       static_cast<double>(r.h)},
                 Color(255, 255, 255, 255));
    painter.text(style.font, text, at, textColor);
    if (CurrentGUIInput().milliseconds() % 1060 < 530) {
      // The caret stands one pixel right of the measured text region, so it follows the end of the
      // text.
      const double x = r.x + r.w + 1;
      painter.line(Vec2{x, static_cast<double>(r.y + 2)},
                   Vec2{x, static_cast<double>(r.y + r.h - 3)}, 1.0, Color(0, 0, 0, 255));
    }
  } else {
    // The room is the box less the left inset and 2 pixels: 148 - 10 - 2 = 136 at font height 20.
    // Text that does not fit is cut off at its end.
    size_t n = painter.fitChars(style.font, text, c.w - f / 2 - 2);
    n = std::min(n, text.length());
    // Never show half of a surrogate pair.
    if (n > 0 && n < text.length() && IsHighSurrogate(text[n - 1])) --n;
    painter.text(style.font, text.substr(0, n), at, textColor);
  }
  if (state.showBoxes) DrawWidgetBoxes(boxes);
}

bool GUITextField::describeLook(LookKey& key) const {
  // The focus glows and the caret blinks on the clock, read again by draw: an active field is
  // drawn anew.
  if (active) return false;
  key.add(style).add(text).add(maxLength).add(enabled);
  // A disabled field is drawn in fixed colours, so the highlight matters to the look only while it
  // is enabled.
  if (enabled) key.add(highlight);
  return true;
}

// The field must not be null: the references are bound to its members, and the shared pointer
// keeps them valid.
GUITextFieldRef::GUITextFieldRef(std::shared_ptr<GUITextField> field)
    : widget(std::move(field)),
      enabled(widget->enabled),
      active(widget->active),
      style(widget->style) {}

void GUITextFieldRef::setText(const String& text) {
  // Cut here at once, since update cuts the text only while the field is active. The focus is left
  // as it is.
  widget->text = text;
  if (widget->maxLength && CharacterCount(text) > widget->maxLength.value()) {
    widget->text = FirstCharacters(text, widget->maxLength.value());
  }
}

}  // namespace qil
