// The cursor component on the OS layer's window system. The style is written on the main
// thread and read by the window thread (onSetCursor) as one atomic value; the picture and
// hot spot are read on the main thread only.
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
  // Style 2 with a picture: the picture at the pointer less the hot spot, in opaque white.
  void draw() override;
  void setPainter(CursorPainter painter) override { painter_ = std::move(painter); }

 private:
  os::IWindowSystem& system_;
  os::NativeWindow window_ = nullptr;
  CursorStyle style_{};
  CursorPainter painter_;
  std::atomic<int32_t> shownStyle_ = CursorStyle::kArrow;
};

}  // namespace qil
