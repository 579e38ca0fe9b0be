// A Dragdrop component that drops every drop, for engines built without one (tests).
#pragma once

#include "platform/IQuillonDragdrop.hpp"

namespace qil {

class NullDragdrop : public IQuillonDragdrop {
 public:
  bool init() override { return true; }
  bool isAccepting() override { return true; }
  void setAccept(bool) override {}
  bool hasItems() override { return false; }
  Array<String> takeItems() override { return {}; }
  Point getDropPos() override { return {}; }
  void onDropFiles(const os::DroppedFiles&) override {}
  void clear() override {}
};

}  // namespace qil
