// A column of labelled boxes that toggle on click, each with its own highlight and tick
// animation. Owned by shared pointers (the window and GUICheckBoxRef). Main thread only.
//
// Geometry (f = font height, rowH = int(1.2 f), content box (cx, cy)):
//   row top of item i   cy + (rowH - f) / 2 + i * rowH
//   box                 (cx, top + 1, f - 2, f - 2)        press and highlight
//   release area        (cx - 2, top - 1, f + 2, f + 2)    the box grown by 2
//   label               (cx + int(0.2 f) + int(1.2 f), top)
// Frame by frame, per item (window or own flag disabled: highlight 0, not pressed, nothing
// else changes):
//   | this frame's input                   | checked   | pressed after | tick (J)         |
//   |--------------------------------------|-----------|---------------|------------------|
//   | left went down in the box            | same      | true          | +0.2 if checked  |
//   | left went up in the release area,    | toggled,  | false         | 0 if unchecked,  |
//   |   pressed                            | hasChanged|               | else +0.2        |
//   | left went up elsewhere               | same      | false         |                  |
//   | left held                            | same      | same          |                  |
// The highlight follows StepHighlight on the item's box; J is 0 while unchecked and grows by
// 0.2 per update up to 1 while checked.
#pragma once

#include <memory>

#include "gui/IWidget.hpp"
#include "text/Array.hpp"

namespace qil {

class GUICheckBox : public IWidget {
 public:
  struct CheckItem {
    double highlight = 0;
    double checkAnimation = 0;  // 0..1, the growth of the tick
    String label;
    bool pressed = false;
    bool checked = false;
  };

  static const String& TypeName();
  // One item per label; listed indices below the item count start checked with highlight 1
  // and a full tick, other indices are ignored.
  static std::shared_ptr<IWidget> Create(const Array<String>& labels,
                                         const Array<size_t>& checkedIndices = {},
                                         bool enabled = true, const WidgetStyle& style = {});

  explicit GUICheckBox(const WidgetStyle& style = {}) : IWidget(style) {}

  const String& typeName() const override { return TypeName(); }
  Point getSize() const override;
  bool startsNewRow() const override { return false; }
  bool endsRow() const override { return false; }
  void update(const WidgetState& state) override;
  void draw(const WidgetState& state) const override;
  bool describeLook(LookKey& key) const override;

  // Style width, else labelWidth + int(0.2 f) + int(1.2 f); items * int(1.2 f).
  Point contentSize() const;
  // The row top of item `index` in a content box whose top is `contentTop`.
  int32_t rowTop(int32_t contentTop, size_t index) const;

  Array<CheckItem> items;
  int32_t labelWidth = 0;  // the widest label, measured at creation
  bool hasChanged = false;
  bool enabled = true;

 private:
  WidgetMeasures measured_;  // of the font
};

class GUICheckBoxRef {
 public:
  explicit GUICheckBoxRef(std::shared_ptr<GUICheckBox> checkBox);

  // A box toggled in the last update.
  bool hasChanged() const { return widget->hasChanged; }
  // False for an index out of range.
  bool checked(size_t index) const;
  // The tick follows in the next updates; hasChanged stays; out of range is ignored.
  void setChecked(size_t index, bool checked);

  std::shared_ptr<GUICheckBox> widget;
  bool& enabled;
  WidgetStyle& style;
};

}  // namespace qil
