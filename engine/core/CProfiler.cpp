// Frame counting, draw statistics and the asset-churn guard.
#include "core/CProfiler.hpp"

#include <algorithm>

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "core/IQuillonMessageBox.hpp"
#include "io/IQuillonConfig.hpp"
#include "text/Format.hpp"
#include "text/Time.hpp"

namespace qil {
namespace {

constexpr char16_t kChurnText[] =
    u"アセットの生成と破棄を大量に繰り返しています。コードが間違っている可能性があります。"
    u"この動作が意図的であり、アプリを終了させたくない場合は Profiler::EnableWarning() に "
    u"false を設定してください。";

}  // namespace

uint32_t CProfiler::now() const {
  // An installed clock_ replaces the system time and must count in milliseconds too, as updateFPS
  // compares against 1000.
  return clock_ ? clock_() : Time::Milliseconds();
}

bool CProfiler::init() {
  QuillonEngine::instance->get<IQuillonConfig>()->registerSetting(
      u"Profiler.bWarning", u"true", [this](const String& text) {
        Optional<bool> value = ParseOpt<bool>(text);
        if (!value) return false;
        warning_ = value.value();
        return true;
      });
  return true;
}

void CProfiler::updateFPS() {
  const uint32_t t = now();
  // The unsigned difference stays right when the millisecond counter wraps past zero.
  if (t - secondStart_ < 1000) {
    ++framesThisSecond_;
  } else {
    framesPerSecond_ = framesThisSecond_;
    // The frame that closes an interval counts as the first of the next. With a frame every 16 ms,
    // those at 0 to 992 make 63, which is published at 1008.
    framesThisSecond_ = 1;
    secondStart_ = t;
  }
}

void CProfiler::commitStatistics() {
  previous_ = current_;
  current_ = ProfilerStatistics{};
}

bool CProfiler::checkAssetChurn() {
  auto positive = [](int32_t n) { return n > 0; };
  // Trips only if each slot of both histories is positive, so a single frame without a creation or
  // without a release is enough to pass.
  if (warning_ && std::all_of(created_.begin(), created_.end(), positive) &&
      std::all_of(released_.begin(), released_.end(), positive)) {
    Logger::Write(LogLevel::Error, kChurnText);
    QuillonEngine::instance->get<IQuillonMessageBox>()->show(u"Quillon アセットエラー", kChurnText,
                                                             MessageBoxStyle::Ok);
    return false;
  }
  // Shifts the history one slot towards the end, dropping the oldest count, and frees slot 0 for
  // the next frame. The copy runs backwards because the ranges overlap.
  std::move_backward(created_.begin(), created_.end() - 1, created_.end());
  std::move_backward(released_.begin(), released_.end() - 1, released_.end());
  created_[0] = 0;
  released_[0] = 0;
  return true;
}

}  // namespace qil
