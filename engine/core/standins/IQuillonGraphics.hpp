// Stand-in for the Graphics component until the component itself is built:
// the operations the engine's start-up and frame loop call, each doing nothing and succeeding
// (present only waits for the next 60 Hz frame).
#pragma once

#include <chrono>

#include "core/Component.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

class IQuillonGraphics : public IQuillonComponent {
 public:
  static constexpr ComponentSlot kSlot = ComponentSlot::Graphics;
  virtual bool init() = 0;
  virtual bool render() = 0;
  virtual bool present() = 0;
  virtual void clear() = 0;
  // The back buffers follow the window's new client size; false when they cannot.
  virtual bool resizeBuffers(const Point& size) = 0;
};

class StandInGraphics : public IQuillonGraphics {
 public:
  bool init() override { return true; }
  bool render() override { return true; }
  // Paces the frame loop to 60 Hz, as presenting with vsync would.
  bool present() override;
  void clear() override {}
  bool resizeBuffers(const Point&) override { return true; }

 private:
  std::chrono::steady_clock::time_point nextFrame_{};
};

}  // namespace qil
