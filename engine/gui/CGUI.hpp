// The GUI component: a table of GUI windows (kind "GUI", id 0 the Null GUI with no widgets)
// and the default GUI font, "M+ 1p medium" at size 11. The table owns each window's data
// through a shared pointer; GUI handles own the ids. Main thread only, init aside.
#pragma once

#include "base/HandleManager.hpp"
#include "gui/GUIData.hpp"
#include "gui/GUITextSizes.hpp"
#include "gui/IQuillonGUI.hpp"

namespace qil {

class CGUI : public IQuillonGUI {
 public:
  CGUI();
  ~CGUI() override;

  bool init() override;
  const Font& getDefaultFont() override { return defaultFont_; }
  void updateAll() override;
  void drawAll() override;
  uint32_t create() override;
  void release(uint32_t id) override;
  std::shared_ptr<IWidget> getWidget(uint32_t id, const String& typeName,
                                     const String& name) override;
  void addWidget(uint32_t id, const String& name, std::shared_ptr<IWidget> widget) override;
  String getTitle(uint32_t id) override;
  void setTitle(uint32_t id, const String& title) override;
  Point getPos(uint32_t id) override;
  void setPos(uint32_t id, const Point& pos) override;
  Rect getRect(uint32_t id) override;
  GUIStyle& getStyle(uint32_t id) override;

  // Windows in the table, the Null GUI included.
  size_t windowCount() const { return guis_.size(); }
  // The widget list of `id` (tests and diagnostics).
  const Array<WidgetEntry>& getWidgets(uint32_t id) { return window(id).getWidgets(); }

  // The sizes of the texts measured in this engine's fonts (see EngineGUIPainter).
  GUITextSizes& textSizes() { return textSizes_; }

  // Test hook: the next `count` window creations fail as if memory had run out.
  void failCreationsForTest(int count) { failCreations_ = count; }

 private:
  // The window of `id`; the Null GUI for an id that is not in the table.
  GUIData& window(uint32_t id);
  std::shared_ptr<GUIData> make();
  // Every window, sorted ascending by order key.
  Array<std::shared_ptr<GUIData>> snapshot() const;

  HandleManager<GUIData> guis_{u"GUI"};
  Font defaultFont_;
  // Stands for the Null GUI while init has not made it.
  std::shared_ptr<GUIData> fallback_;
  int failCreations_ = 0;
  GUITextSizes textSizes_;
};

}  // namespace qil
