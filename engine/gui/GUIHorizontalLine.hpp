// A horizontal rule on a row of its own: a filled bar `thickness` pixels high across the
// window's widget area (less its margins and paddings), or the style width. It takes no room
// in the width of the layout unless a style width is set. Owned by shared pointers (the
// window and GUIHorizontalLineRef). Main thread only.
#pragma once

#include <memory>

#include "gui/IWidget.hpp"

namespace qil {

class GUIHorizontalLine : public IWidget {
 public:
  static const String& TypeName();
  // A negative thickness becomes 0.
  static std::shared_ptr<IWidget> Create(int32_t thickness = 1, const WidgetStyle& style = {});

  explicit GUIHorizontalLine(const WidgetStyle& style = {}) : IWidget(style) {}

  const String& typeName() const override { return TypeName(); }
  // Taken with an available width of 0.
  Point getSize() const override;
  bool startsNewRow() const override { return true; }
  bool endsRow() const override { return true; }
  // Clamps the thickness to 0 or more.
  void update(const WidgetState& state) override;
  void draw(const WidgetState& state) const override;
  bool describeLook(LookKey& key) const override;

  // Style width, else the available width less the margins and paddings; the thickness.
  Point contentSize(int32_t availableWidth) const;

  int32_t thickness = 1;
};

class GUIHorizontalLineRef {
 public:
  explicit GUIHorizontalLineRef(std::shared_ptr<GUIHorizontalLine> line);

  std::shared_ptr<GUIHorizontalLine> widget;
  int32_t& thickness;
  WidgetStyle& style;
};

}  // namespace qil
