// The cursor component on the OS layer's window system. The style is written on the main
// thread and read by the window thread (onSetCursor) as one atomic value.
#pragma once

#include <atomic>

#include "os/window/Window.hpp"
#include "platform/IQuillonCursor.hpp"

namespace qil {

class CCursor final : public IQuillonCursor {
 public:
  CCursor();
  // On `system`, which must outlive the component (tests).
  explicit CCursor(os::IWindowSystem& system) : system_(system) {}

  bool init() override;
  void setPos(const Point& clientPos) override;
  const CursorStyle& getStyle() const override { return style_; }
  void setStyle(const CursorStyle& style) override;
  void onSetCursor() override;
  // The custom picture needs the texture component; until it exists nothing is drawn.
  void draw() override {}

 private:
  os::IWindowSystem& system_;
  os::NativeWindow window_ = nullptr;
  CursorStyle style_{};
  std::atomic<int32_t> shownStyle_ = CursorStyle::kArrow;
};

}  // namespace qil
