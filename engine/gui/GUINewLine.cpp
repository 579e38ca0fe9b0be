// The row end.
#include "gui/GUINewLine.hpp"

namespace qil {

const String& GUINewLine::TypeName() {
  static const String name(u"NewLine");
  return name;
}

std::shared_ptr<IWidget> GUINewLine::Create(const WidgetStyle& style) {
  return std::make_shared<GUINewLine>(style);
}

Point GUINewLine::getSize() const {
  // The style's font alone decides the height; the measurement is repeated only when the font id
  // or measuring epoch changes.
  return Point{0, measured_.fontHeight(style)};
}

}  // namespace qil
