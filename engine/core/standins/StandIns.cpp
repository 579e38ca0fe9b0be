// The stand-ins that do more than succeed.
#include <thread>

#include "core/standins/IQuillonGraphics.hpp"

namespace qil {

bool StandInGraphics::present() {
  using Clock = std::chrono::steady_clock;
  constexpr auto kFrame = std::chrono::microseconds(16667);
  const Clock::time_point now = Clock::now();
  if (nextFrame_ == Clock::time_point{} || now > nextFrame_ + kFrame) {
    nextFrame_ = now + kFrame;  // first frame, or far behind: start a new cadence
  } else {
    std::this_thread::sleep_until(nextFrame_);
    nextFrame_ += kFrame;
  }
  return true;
}

}  // namespace qil
