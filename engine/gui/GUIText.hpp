// A line of text, aligned left, centre or right in its content box, optionally on a filled
// background. It takes no input. Owned by shared pointers (the window and GUITextRef).
// Main thread only.
#pragma once

#include <memory>

#include "gui/IWidget.hpp"

namespace qil {

class GUIText : public IWidget {
 public:
  static const String& TypeName();
  static std::shared_ptr<IWidget> Create(const String& text, const WidgetStyle& style = {});

  explicit GUIText(const WidgetStyle& style = {}) : IWidget(style) {}

  const String& typeName() const override { return TypeName(); }
  Point getSize() const override;
  bool startsNewRow() const override { return false; }
  bool endsRow() const override { return false; }
  void update(const WidgetState&) override {}
  void draw(const WidgetState& state) const override;
  bool describeLook(LookKey& key) const override;

  // Style width, else the text width; the text height.
  Point contentSize() const;
  // Where the text starts right of the content box's left edge: (cw - tw) / 2 for
  // alignment 2, cw - tw for alignment 1, else 0.
  int32_t textOffset() const;

  String text;

 private:
  WidgetMeasures measured_;  // of the text
};

class GUITextRef {
 public:
  explicit GUITextRef(std::shared_ptr<GUIText> text);

  std::shared_ptr<GUIText> widget;
  String& text;
  WidgetStyle& style;
};

}  // namespace qil
