// A push button: a label in a rounded box that highlights under the pointer, reads as pressed
// while the left button holds it and as pushed for one frame after a release inside it.
// Owned by shared pointers (the window and GUIButtonRef). Main thread only.
//
// Frame by frame (box = content box; "window" = the state's enabled flag, "own" = enabled):
//   | this frame's input             | pressed after     | pushed | highlight           |
//   |--------------------------------|-------------------|--------|---------------------|
//   | window or own disabled         | false             | false  | 0                   |
//   | left went down inside          | true              | false  | min(h + 0.25, 1.0)  |
//   | left down inside, pressed      | true              | false  | min(h + 0.25, 1.0)  |
//   | left down outside, pressed     | true              | false  | max(h - 0.1, 0.4)   |
//   | left went up inside, pressed   | false             | true   | min(h + 0.04, 0.2)  |
//   | left went up outside, pressed  | false             | false  | max(h - 0.08, 0)    |
//   | over, left not down            | false             | false  | min(h + 0.04, 0.2)  |
//   | elsewhere, left not down       | false             | false  | max(h - 0.08, 0)    |
// A press that began outside never makes the button pressed, so its release pushes nothing.
#pragma once

#include <memory>

#include "gui/IWidget.hpp"

namespace qil {

class GUIButton : public IWidget {
 public:
  static const String& TypeName();
  static std::shared_ptr<IWidget> Create(const String& label, const WidgetStyle& style = {});

  explicit GUIButton(const WidgetStyle& style = {}) : IWidget(style) {}

  const String& typeName() const override { return TypeName(); }
  Point getSize() const override;
  bool startsNewRow() const override { return false; }
  bool endsRow() const override { return false; }
  void update(const WidgetState& state) override;
  void draw(const WidgetState& state) const override;
  bool describeLook(LookKey& key) const override;

  // Content size: style width, else int(label width + 2.5 f); int(label height * 1.2).
  Point contentSize() const;

  double highlight = 0;
  bool pressed = false;  // held since a press inside
  bool mouseOver = false;
  bool pushed = false;  // released inside in the last update
  bool enabled = true;
  String label;

 private:
  WidgetMeasures measured_;  // of the label
};

class GUIButtonRef {
 public:
  explicit GUIButtonRef(std::shared_ptr<GUIButton> button);

  // Read after the frame's GUI update, i.e. in the next frame's code.
  bool pressed() const { return widget->pressed; }
  bool pushed() const { return widget->pushed; }

  std::shared_ptr<GUIButton> widget;
  bool& enabled;
  String& label;
  WidgetStyle& style;
};

}  // namespace qil
