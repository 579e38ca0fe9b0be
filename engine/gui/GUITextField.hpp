// A one-line text input: a click inside gives it the keyboard focus, typed characters are
// appended, Backspace removes the last character, Enter ends the input, Ctrl+V pastes the
// clipboard's text. A surrogate pair counts as one character everywhere. Owned by shared
// pointers (the window and GUITextFieldRef). Main thread only.
//
// Frame by frame ("window" = the state's enabled flag, "own" = enabled):
//   | this frame's input                 | active after         | text                    |
//   |------------------------------------|----------------------|-------------------------|
//   | window or own disabled             | false                | same                    |
//   | left went down inside              | true                 | edited (below)          |
//   | left went down outside             | false                | same                    |
//   | active, typed units                | false after Enter    | edited                  |
//   | inactive, typed units              | false                | same                    |
// Editing, per unit of the typed text (then of the clipboard text on Ctrl+V):
//   >= 32 and not 127..159  appended      8  last character removed (if any)
//   13  Enter: ends the input unless something was pasted this frame
//   anything else           dropped
// The text is then cut to maxLength characters; the focus glow grows by 0.2 per active
// frame. The highlight rises by 0.04 (up to 0.2) while the pointer is over, else falls by
// 0.08. The caret blinks on the millisecond clock: shown while ms mod 1060 < 530.
#pragma once

#include <memory>

#include "gui/IWidget.hpp"

namespace qil {

class GUITextField : public IWidget {
 public:
  static const String& TypeName();
  static std::shared_ptr<IWidget> Create(const Optional<size_t>& maxLength = {},
                                         const WidgetStyle& style = {});

  explicit GUITextField(const WidgetStyle& style = {}) : IWidget(style) {}

  const String& typeName() const override { return TypeName(); }
  Point getSize() const override;
  bool startsNewRow() const override { return false; }
  bool endsRow() const override { return false; }
  void update(const WidgetState& state) override;
  void draw(const WidgetState& state) const override;
  bool describeLook(LookKey& key) const override;

  // Style width, else int(f + 0.8 f * (maxLength or 8)); int(1.2 f).
  Point contentSize() const;

  Optional<size_t> maxLength;  // characters; empty = unlimited
  String text;
  double highlight = 0;
  double activeAnimation = 0;  // 0..1, the focus glow
  bool mouseOver = false;
  bool enabled = true;
  bool active = false;  // has the keyboard focus

 private:
  WidgetMeasures measured_;  // of the text
};

class GUITextFieldRef {
 public:
  explicit GUITextFieldRef(std::shared_ptr<GUITextField> field);

  String& text() { return widget->text; }
  // Assigns, then cuts to maxLength characters.
  void setText(const String& text);

  std::shared_ptr<GUITextField> widget;
  bool& enabled;
  // Writing true gives the field the keyboard focus.
  bool& active;
  WidgetStyle& style;
};

// Text helpers of the field, counting a surrogate pair as one character.
// `text` without its last character (unchanged when empty).
String RemoveLastCharacter(const String& text);
// The first `count` characters of `text`.
String FirstCharacters(const String& text, size_t count);
size_t CharacterCount(const String& text);

}  // namespace qil
