// The GUI handle and the look-ups of widgets by name.
#include "gui/GUI.hpp"

#include <typeinfo>

namespace qil {
namespace {

// Forwards window operations to the engine's GUI component, using the id in a shared handle. Get
// dereferences the engine instance unchecked, so the engine must exist before any call that
// reaches it; a default GUI can be built without one. Named look-ups pass through Find, which
// gives the Ref types a widget of the right class even on a miss.
IQuillonGUI& Get() {
  return *QuillonEngine::instance->get<IQuillonGUI>();
}

// The widget of class W under `name`, or a fresh one that belongs to no window.
template <class W>
std::shared_ptr<W> Find(uint32_t id, const String& name) {
  std::shared_ptr<IWidget> found = Get().getWidget(id, W::TypeName(), name);
  // A widget of exactly the class needs no search of its class tree.
  if (found && typeid(*found) == typeid(W)) return std::static_pointer_cast<W>(std::move(found));
  // Reached with null or another class: a widget derived from W is still accepted, and anything
  // else falls through to the fresh one.
  if (auto widget = std::dynamic_pointer_cast<W>(std::move(found))) return widget;
  return std::make_shared<W>();
}

}  // namespace

GUI::GUI() : handle_(std::make_shared<QuillonHandle<Handle>>(0)) {}

GUI::GUI(const GUIStyle& style) : handle_(std::make_shared<QuillonHandle<Handle>>(Get().create())) {
  // Id 0 means the creation failed; without this test the style would overwrite that of the Null
  // GUI, which default handles share.
  if (id() != 0) Get().getStyle(id()) = style;
}

GUIStyle& GUI::style() {
  return Get().getStyle(id());
}

void GUI::add(const String& name, const std::shared_ptr<IWidget>& widget) {
  Get().addWidget(id(), name, widget);
}

void GUI::addln(const String& name, const std::shared_ptr<IWidget>& widget) {
  add(name, widget);
  add(String(), GUINewLine::Create());
}

void GUI::addln(const std::shared_ptr<IWidget>& widget) {
  addln(String(), widget);
}

Rect GUI::getRect() const {
  return Get().getRect(id());
}

void GUI::setPos(int32_t x, int32_t y) {
  Get().setPos(id(), Point{x, y});
}

void GUI::setCenter(const Point& center) {
  const Rect r = getRect();
  // Only the rectangle's size matters here, not its old position: a 101 by 50 window centred on
  // (200, 100) goes to (150, 75).
  Get().setPos(id(), Point{center.x - r.w / 2, center.y - r.h / 2});
}

String GUI::getTitle() const {
  return Get().getTitle(id());
}

void GUI::setTitle(const String& title) {
  Get().setTitle(id(), title);
}

void GUI::show(bool on) {
  GUIStyle& s = style();
  s.visible = on;
  s.enabled = on;
}

void GUI::hide() {
  show(false);
}

// Drops only this copy's share of the handle; other copies keep the window alive.
void GUI::release() {
  *this = GUI();
}

GUIButtonRef GUI::button(const String& name) const {
  return GUIButtonRef(Find<GUIButton>(id(), name));
}

GUITextRef GUI::text(const String& name) const {
  return GUITextRef(Find<GUIText>(id(), name));
}

GUIHorizontalLineRef GUI::horizontalLine(const String& name) const {
  return GUIHorizontalLineRef(Find<GUIHorizontalLine>(id(), name));
}

GUICheckBoxRef GUI::checkBox(const String& name) const {
  return GUICheckBoxRef(Find<GUICheckBox>(id(), name));
}

GUITextFieldRef GUI::textField(const String& name) const {
  return GUITextFieldRef(Find<GUITextField>(id(), name));
}

}  // namespace qil
