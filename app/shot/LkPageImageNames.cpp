// Unique time-stamped names for the page images.
#include "shot/LkPageImageNames.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "base/Logger.hpp"
#include "io/FileSystem.hpp"

namespace qil {
namespace {

// A clock stuck for longer than this gives up on uniqueness rather than hang the frame.
constexpr int kMaxWaits = 2000;

}  // namespace

LkPageImageNames::LkPageImageNames(String folder, Clock clock, Wait waitOneMillisecond)
    : folder_(std::move(folder)), clock_(std::move(clock)), wait_(std::move(waitOneMillisecond)) {
  if (!clock_) clock_ = [] { return DateTime::Now(); };
  if (!wait_) wait_ = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
}

String LkPageImageNames::DefaultFolder() {
  return FileSystem::InitialDirectory() + u"/Screenshot/";
}

String LkPageImageNames::FileName(const DateTime& time) {
  return time.format(u"yyyyMMdd-HHmmss-SSS") + u".png";
}

String LkPageImageNames::next() {
  String name = FileName(clock_());
  for (int i = 0; i < kMaxWaits && (name == last_ || FileSystem::Exists(folder_ + name)); ++i) {
    wait_();
    name = FileName(clock_());
  }
  if (name == last_ || FileSystem::Exists(folder_ + name)) {
    Logger::Write(LogLevel::Warning, String(u"ページ画像の名前が重複します: ") + name);
  }
  last_ = name;
  return folder_ + name;
}

}  // namespace qil
