// The splash thread: decode picture 101, show it, fade it in, wait for close.
#include "core/CSplash.hpp"

#include <png.h>  // png_image_begin_read_from_memory, png_image_finish_read

#include <chrono>
#include <string>

#include "core/Logger.hpp"
#include "io/FileSystem.hpp"
#include "os/resources/Resources.hpp"
#include "os/splash/Splash.hpp"

namespace qil {
namespace {

constexpr int32_t kSplashResource = 101;

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;
};

bool DecodePNG(std::span<const unsigned char> bytes, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
    png_image_free(&image);
    return false;
  }
  picture.width = static_cast<int32_t>(image.width);
  picture.height = static_cast<int32_t>(image.height);
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace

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
  if (thread_.joinable()) return true;
  stop_ = false;
  thread_ = std::thread(Run, &stop_);
  return true;
}

void CSplash::close() {
  stop_.exchange(true);
  // Joined whenever joinable, also after the thread ended by itself.
  if (thread_.joinable()) thread_.join();
}

void CSplash::Run(std::atomic<bool>* stop) {
  if (!FileSystem::Exists(u"/101")) {
    stop->exchange(true);
    return;
  }
  Picture picture;
  if (!DecodePNG(os::FindResource(kSplashResource), picture)) {
    Logger::Write(LogLevel::Fail, u"スプラッシュ画像のロードに失敗しました。");
    return;
  }
  std::vector<uint8_t> bgra = PremultiplyToBGRA(picture.rgba.data(), picture.rgba.size() / 4);
  picture.rgba = {};
  std::string error;
  std::unique_ptr<os::SplashWindow> window =
      os::CreateSplashWindow(picture.width, picture.height, std::move(bgra), &error);
  if (!window) return;
  int opacity = 15;
  window->setOpacity(static_cast<uint8_t>(opacity));
  window->pumpOne();
  while (!stop->load()) {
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
