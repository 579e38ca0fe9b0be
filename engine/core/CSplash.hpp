// The splash component: the built-in picture 101 shown centred while the engine starts,
// fading in, drawn by a thread of its own. init and close on the window thread or the main
// thread; close joins the thread, so no splash code runs after it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/IQuillonSplash.hpp"

namespace qil {

// RGBA pixels (r, g, b, a bytes) to premultiplied BGRA: each colour times a / 255.0,
// truncated toward zero; alpha kept.
std::vector<uint8_t> PremultiplyToBGRA(const uint8_t* rgba, size_t pixelCount);

class CSplash : public IQuillonSplash {
 public:
  CSplash() = default;
  ~CSplash() override { close(); }

  bool init() override;
  void close() override;
  // True from init until close has joined the splash thread.
  bool hasThread() const { return thread_.joinable(); }

 private:
  static void Run(std::atomic<bool>* stop);

  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace qil
