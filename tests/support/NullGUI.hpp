// A GUI component that holds no windows, for engines built without one (tests): every window
// id reads as one empty window whose style may be changed.
#pragma once

#include "gui/IQuillonGUI.hpp"

namespace qil {

class NullGUI : public IQuillonGUI {
 public:
  bool init() override { return true; }
  const Font& getDefaultFont() override { return font_; }
  void updateAll() override {}
  void drawAll() override {}
  uint32_t create() override { return 0; }
  void release(uint32_t) override {}
  std::shared_ptr<IWidget> getWidget(uint32_t, const String&, const String&) override {
    return nullptr;
  }
  void addWidget(uint32_t, const String&, std::shared_ptr<IWidget>) override {}
  String getTitle(uint32_t) override { return String(); }
  void setTitle(uint32_t, const String&) override {}
  Point getPos(uint32_t) override { return Point{}; }
  void setPos(uint32_t, const Point&) override {}
  Rect getRect(uint32_t) override { return Rect{}; }
  GUIStyle& getStyle(uint32_t) override { return style_; }

 private:
  Font font_;
  GUIStyle style_;
};

}  // namespace qil
