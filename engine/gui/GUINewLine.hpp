// The end of a layout row: no input, no drawing, one font line high. GUI::addln adds one
// after a widget. Main thread only.
#pragma once

#include <memory>

#include "gui/IWidget.hpp"

namespace qil {

class GUINewLine : public IWidget {
 public:
  static const String& TypeName();
  static std::shared_ptr<IWidget> Create(const WidgetStyle& style = {});

  explicit GUINewLine(const WidgetStyle& style = {}) : IWidget(style) {}

  const String& typeName() const override { return TypeName(); }
  // (0, font height), without margin or padding.
  Point getSize() const override;
  bool startsNewRow() const override { return false; }
  bool endsRow() const override { return true; }
  void update(const WidgetState&) override {}
  void draw(const WidgetState&) const override {}

 private:
  WidgetMeasures measured_;  // of the font
};

}  // namespace qil
