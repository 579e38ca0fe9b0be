// The GUI component: window table, default font and the per-frame passes.
#include "gui/CGUI.hpp"

#include <algorithm>

#include "base/Logger.hpp"
#include "gui/GUIComponent.hpp"
#include "gui/IWidget.hpp"

namespace qil {

// Keeps the windows in a handle table and turns each call that carries an id into a call on that
// window's GUIData. init has to run before windows are created: it sets the default font first,
// then makes the Null GUI, and make copies that font into each window it builds. Getters given an
// unknown id answer from the Null GUI, while setters and addWidget return early. The frame passes
// walk a sorted copy of the table.
Font DefaultGUIFont() {
  if (IQuillonGUI* gui = QuillonEngine::Find<IQuillonGUI>()) return gui->getDefaultFont();
  return Font();
}

GUIStyle::GUIStyle() : font(DefaultGUIFont()) {
  background.color = Color(242, 242, 242, 255);
}

std::unique_ptr<IQuillonComponent> MakeGUIComponent() {
  return std::make_unique<CGUI>();
}

CGUI::CGUI() = default;
CGUI::~CGUI() = default;

std::shared_ptr<GUIData> CGUI::make() {
  // The count is used up by init's own Null GUI as well: set to 1 before init, it makes init fail
  // and lets the next creation through.
  if (failCreations_ > 0) {
    --failCreations_;
    return nullptr;
  }
  std::shared_ptr<GUIData> data = GUIData::create();
  if (data) data->getStyle().font = defaultFont_;
  return data;
}

bool CGUI::init() {
  defaultFont_ = Font(11, u"M+ 1p medium", FontStyle::Regular);
  std::shared_ptr<GUIData> null = make();
  if (!null) {
    Logger::Write(LogLevel::Fail, u"CGUI: Null GUI の作成に失敗しました。");
    return false;
  }
  guis_.setNull(std::move(null));
  return true;
}

Array<std::shared_ptr<GUIData>> CGUI::snapshot() const {
  Array<std::shared_ptr<GUIData>> windows;
  windows.reserve(guis_.size());
  for (const auto& [id, data] : guis_) windows.push_back(data);
  // Ascending order means a window with a higher order draws later, over the others. std::sort is
  // not stable, so windows with equal order have no fixed sequence.
  std::sort(windows.begin(), windows.end(),
            [](const auto& a, const auto& b) { return a->getStyle().order < b->getStyle().order; });
  return windows;
}

void CGUI::updateAll() {
  // The snapshot keeps every window alive for the whole pass.
  for (const auto& window : snapshot()) window->update();
}

void CGUI::drawAll() {
  for (const auto& window : snapshot()) window->draw();
}

uint32_t CGUI::create() {
  std::shared_ptr<GUIData> data = make();
  if (!data) {
    Logger::Write(LogLevel::Fail, u"CGUI: GUI の作成に失敗しました。");
    // 0 is the Null GUI's id, so after a failed creation the caller's later setter calls do
    // nothing.
    return 0;
  }
  return guis_.add(std::move(data));
}

void CGUI::release(uint32_t id) {
  guis_.erase(id);
}

GUIData& CGUI::window(uint32_t id) {
  // Tries the id, then the Null GUI, then a fallback built once without make, so the reference is
  // valid even before init.
  if (GUIData* data = guis_.find(id)) return *data;
  if (GUIData* null = guis_.find(0)) return *null;
  if (!fallback_) fallback_ = std::make_shared<GUIData>();
  return *fallback_;
}

std::shared_ptr<IWidget> CGUI::getWidget(uint32_t id, const String& typeName, const String& name) {
  const std::shared_ptr<IWidget>* widget = window(id).findWidget(typeName, name);
  return widget ? *widget : nullptr;
}

void CGUI::addWidget(uint32_t id, const String& name, std::shared_ptr<IWidget> widget) {
  // Both tests are needed: id 0 is in the table once init has run, and an unknown id would be
  // redirected by window to the Null GUI, which must stay without widgets.
  if (id == 0 || !guis_.contains(id)) return;
  window(id).addWidget(name, std::move(widget));
}

String CGUI::getTitle(uint32_t id) {
  return window(id).getTitle();
}

void CGUI::setTitle(uint32_t id, const String& title) {
  if (id == 0 || !guis_.contains(id)) return;
  window(id).setTitle(title);
}

Point CGUI::getPos(uint32_t id) {
  return window(id).getPos();
}

void CGUI::setPos(uint32_t id, const Point& pos) {
  if (id == 0 || !guis_.contains(id)) return;
  window(id).setPos(pos);
}

Rect CGUI::getRect(uint32_t id) {
  return window(id).getRect();
}

GUIStyle& CGUI::getStyle(uint32_t id) {
  return window(id).getStyle();
}

}  // namespace qil
