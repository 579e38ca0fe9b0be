// The drag-and-drop component. Drops on the window thread, the rest on the main thread; one
// mutex guards the waiting paths and the drop point.
#pragma once

#include <mutex>

#include "platform/IQuillonDragdrop.hpp"

namespace qil {

class CDragdrop final : public IQuillonDragdrop {
 public:
  bool init() override;
  bool isAccepting() override { return accepting_; }
  void setAccept(bool accept) override;
  bool hasItems() override;
  Array<String> takeItems() override;
  Point getDropPos() override;
  void onDropFiles(const os::DroppedFiles& drop) override;
  void clear() override;

 private:
  os::NativeWindow owner_ = nullptr;
  std::mutex mutex_;
  Array<String> items_;
  Point dropPos_;
  bool accepting_ = true;
};

}  // namespace qil
