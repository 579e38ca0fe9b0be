// The splash thread: decode picture 101, show it, fade it in, wait for close.
#include "core/CSplash.hpp"

#include <chrono>
#include <string>

#include "base/Logger.hpp"
#include "image/Image.hpp"
#include "io/FileSystem.hpp"
#include "os/splash/Splash.hpp"

namespace qil {

// Shows a start-up picture from a separate thread that owns the window from creation to
// destruction. init starts Run, which decodes the picture, premultiplies it and fades the window
// in until the shared stop flag is set. close sets that flag and joins the thread.
std::vector<uint8_t> PremultiplyToBGRA(const uint8_t* rgba, size_t pixelCount) {
  std::vector<uint8_t> bgra(pixelCount * 4);
  for (size_t i = 0; i < pixelCount; ++i) {
    const uint8_t* p = rgba + i * 4;
    const double f = p[3] / 255.0;
    bgra[i * 4 + 0] = static_cast<uint8_t>(p[2] * f);
    bgra[i * 4 + 1] = static_cast<uint8_t>(p[1] * f);
    bgra[i * 4 + 2] = static_cast<uint8_t>(p[0] * f);
    bgra[i * 4 + 3] = p[3];
  }
  return bgra;
}

bool CSplash::init() {
  // A thread that ended by itself stays joinable, so another init starts nothing until close has
  // run.
  if (thread_.joinable()) return true;
  stop_ = false;
  thread_ = std::thread(Run, &stop_);
  return true;
}

void CSplash::close() {
  // Set before the join, or a thread still in its display loop would never end.
  stop_.exchange(true);
  // Joined whenever joinable, also after the thread ended by itself.
  if (thread_.joinable()) thread_.join();
}

void CSplash::Run(std::atomic<bool>* stop) {
  if (!FileSystem::Exists(u"/101")) {
    stop->exchange(true);
    return;
  }
  Image picture(u"/101");
  if (picture.isEmpty()) {
    Logger::Write(LogLevel::Fail, u"スプラッシュ画像のロードに失敗しました。");
    return;
  }
  static_assert(sizeof(Color) == 4, "pixels are r, g, b, a bytes");
  std::vector<uint8_t> bgra =
      PremultiplyToBGRA(reinterpret_cast<const uint8_t*>(picture.data()), picture.pixelCount());
  const int32_t width = static_cast<int32_t>(picture.width());
  const int32_t height = static_cast<int32_t>(picture.height());
  // Frees the decoded pixels while the window is up; the size and the converted copy are already
  // taken.
  picture = Image();
  std::string error;
  std::unique_ptr<os::SplashWindow> window =
      os::CreateSplashWindow(width, height, std::move(bgra), &error);
  if (!window) return;
  int opacity = 15;
  window->setOpacity(static_cast<uint8_t>(opacity));
  window->pumpOne();
  while (!stop->load()) {
    // From 15, twelve steps of 20 land exactly on 255, so the cast to a byte cannot wrap.
    if (opacity < 255) {
      opacity += 20;
      window->setOpacity(static_cast<uint8_t>(opacity));
      window->pumpOne();
    }
    window->pumpOne();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qil
