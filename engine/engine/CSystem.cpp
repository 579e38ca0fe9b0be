// Engine start-up, the frame sequence and the exit check.
#include "engine/CSystem.hpp"

#include <malloc.h>  // malloc_trim

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/IQuillonProfiler.hpp"
#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "core/IQuillonSIMD.hpp"
#include "core/IQuillonSplash.hpp"
#include "engine/StartupHeap.hpp"
#include "engine/SystemComponents.hpp"
#include "engine/WindowHooks.hpp"
#include "graphics/Texture.hpp"
#include "os/fs/File.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/Time.hpp"

namespace qil {
namespace {

std::atomic<uint32_t> exitEventWord{0};

void LogNow() {
  Logger::Write(LogLevel::Info, DateTime::Now().format(u"yyyy/M/d HH:mm:ss"));
}

// Tests only: with QIL_FRAME_LOG=<file>, every drawn frame appends the frame count and the
// milliseconds since the Unix epoch (the MIDI capture's clock), so a test waits for frames
// rather than for time. The file stays open until the process ends.
void LogDrawnFrame(uint32_t count) {
  static FILE* const file = [] {
    const char* path = std::getenv("QIL_FRAME_LOG");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  if (!file) return;
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  std::fprintf(file, "%u %lld\n", count, ms);
  std::fflush(file);
}

}  // namespace

std::atomic<uint32_t>& ExitEventWord() {
  return exitEventWord;
}

std::atomic<bool>& FirstFrameDrawn() {
  static std::atomic<bool> drawn{false};
  return drawn;
}

SaveFrameState::SaveFrameState()
    : mouseTransform_(QuillonEngine::instance->get<IQuillonInput>()->getMouse().transform) {
  if (IQuillonRenderer2D* renderer = QuillonEngine::instance->get<IQuillonRenderer2D>()) {
    state2D_ = Renderer2DStateSnapshot(*renderer);
    Renderer2DStateSnapshot(RenderStatePresets::State2DPreset(0)).restore(*renderer);
  }
  QuillonEngine::instance->get<IQuillonInput>()->setMouseTransform(Mat3x2::Identity());
}

void SaveFrameState::restore() {
  if (state2D_) state2D_.value().restore(*QuillonEngine::instance->get<IQuillonRenderer2D>());
  QuillonEngine::instance->get<IQuillonInput>()->setMouseTransform(mouseTransform_);
}

bool ConfigBool(const String& key, bool fallback) {
  return QuillonEngine::instance->get<IQuillonConfig>()->getINI().getOpt<bool>(key).valueOr(
      fallback);
}

CSystem::~CSystem() {
  Logger::Write(LogLevel::Info, u"エンジンを終了しました。");
  LogNow();
}

bool CSystem::init() {
  Logger::Write(LogLevel::Info, u"アプリケーションを開始します。");
  LogNow();
  Logger::Write(LogLevel::Info, u"エンジンを初期化します。");
  Logger::Write(LogLevel::Info, u"Quillon Engine version March 2016 (x64)");
  // What the encoders of a killed run left in $TMPDIR goes now.
  os::RemoveDeadWorkFolders();

  if (!QuillonEngine::Find<IQuillonFileMonitor>()->init()) return false;
  QuillonEngine::Find<IQuillonConfig>()->init();
  if (ConfigBool(u"Window.bDisplaySplash", true)) QuillonEngine::Find<IQuillonSplash>()->init();
  QuillonEngine::Find<IQuillonSIMD>()->init();
  if (!QuillonEngine::Find<IQuillonGDIPlus>()->init()) return false;
  if (!QuillonEngine::Find<IQuillonMF>()->init()) {
    Logger::Write(
        LogLevel::Warning,
        u"Media Foundation に対応していないため AAC / WMA オーディオファイルを読み込めません。");
    return false;
  }
  QuillonEngine::Find<IQuillonMP3>()->init();
  QuillonEngine::Find<IQuillonFFT>()->init();
  QuillonEngine::Find<IQuillonWindow>()->setHooks(EngineWindowHooks());
  if (!QuillonEngine::Find<IQuillonWindow>()->init()) {
    Logger::Write(LogLevel::Error, u"ウィンドウの初期化でエラーが発生しました。");
    return false;
  }
  QuillonEngine::Find<IQuillonClipboard>()->init();
  QuillonEngine::Find<IQuillonDialog>()->init();
  QuillonEngine::Find<IQuillonIME>()->init();
  QuillonEngine::Find<IQuillonDragdrop>()->init();
  QuillonEngine::Find<IQuillonCursor>()->init();
  QuillonEngine::Find<IQuillonCursor>()->setPainter(
      [](const TextureRegion& region, const Vec2& pos, const Color& color) {
        region.draw(pos, color);
      });
  QuillonEngine::Find<IQuillonProfiler>()->init();
  QuillonEngine::Find<IQuillonInput>()->init();
  QuillonEngine::Find<IQuillonKinectV1>()->init();
  QuillonEngine::Find<IQuillonKinectV2>()->init();
  const bool ignoreSoundError = ConfigBool(u"Sound.bIgnoreError", false);
  if (!QuillonEngine::Find<IQuillonSound>()->init()) {
    if (!ignoreSoundError) return false;
    Logger::Write(LogLevel::Warning, u"サウンドデバイスは使用できません。");
  }
  if (!QuillonEngine::Find<IQuillonMediaPlayer>()->init()) return false;
  if (!QuillonEngine::Find<IQuillonGraphics>()->init()) return false;
  if (!QuillonEngine::Find<IQuillonFont>()->init()) return false;
  if (!QuillonEngine::Find<IQuillonGUI>()->init()) return false;
  if (!QuillonEngine::Find<IQuillonEffect>()->init()) return false;
  state_ = 1;
  Logger::Write(LogLevel::Info, u"エンジンの初期化が完了しました。");
  return true;
}

void CSystem::exit() {
  uint32_t word = exitEventWord.load();
  while (!(word & ExitEvent::ExitRequest) &&
         !exitEventWord.compare_exchange_weak(word, word | ExitEvent::ExitRequest)) {
  }
}

void CSystem::reportEvent(uint32_t bits) {
  uint32_t word = exitEventWord.load();
  while (!(word & ExitEvent::ExitRequest) &&
         !exitEventWord.compare_exchange_weak(word, word | bits)) {
  }
}

bool CSystem::update(bool repeat) {
  bool drawn = false;
  if (state_ == 1) {
    QuillonEngine::Find<IQuillonWindow>()->show();
    QuillonEngine::Find<IQuillonSplash>()->close();
    state_ = 2;
    if (repeat) QuillonEngine::Find<IQuillonGraphics>()->clear();
  } else {
    // The engine's overlays are drawn with the 2D renderer's default state and an identity
    // mouse transform; the application's state is put back afterwards.
    SaveFrameState saved;
    if (state_ != 3) {
      QuillonEngine::Find<IQuillonGUI>()->updateAll();
      QuillonEngine::Find<IQuillonGUI>()->drawAll();
      QuillonEngine::Find<IQuillonCursor>()->draw();
    }
    if (!repeat || state_ != 3) {
      QuillonEngine::Find<IQuillonApplicationUtility>()->draw();
      state_ = 3;
    }
    saved.restore();
    if (!QuillonEngine::Find<IQuillonGraphics>()->render()) return false;
    QuillonEngine::Find<IQuillonProfiler>()->commitStatistics();
    if (QuillonEngine::Find<IQuillonMediaPlayer>()->isActive()) {
      // The player shows its frame over this one itself.
      QuillonEngine::Find<IQuillonMediaPlayer>()->repaint();
      // The window shows the video now: the first frame after it is drawn in full.
      QuillonEngine::Find<IQuillonGraphics>()->requestRedraw();
      std::this_thread::sleep_for(std::chrono::milliseconds(13));
    } else if (!QuillonEngine::Find<IQuillonGraphics>()->present()) {
      return false;
    }
    drawn = true;
  }
  if (!repeat) state_ = 2;
  QuillonEngine::Find<IQuillonProfiler>()->updateFPS();
  if (!repeat) ++frameCount_;
  if (drawn && !repeat) {
    LogDrawnFrame(frameCount_);
    FirstFrameDrawn().store(true, std::memory_order_relaxed);
    releaseStartupMemory();
  }
  if (!checkExit()) return false;
  QuillonEngine::Find<IQuillonWebcam>()->update();
  QuillonEngine::Find<IQuillonFileMonitor>()->update();
  QuillonEngine::Find<IQuillonAsset>()->update();
  if (!QuillonEngine::Find<IQuillonWindow>()->update()) return false;
  if (!QuillonEngine::Find<IQuillonProfiler>()->checkAssetChurn()) return false;
  if (!repeat) QuillonEngine::Find<IQuillonGraphics>()->clear();
  if (!QuillonEngine::Find<IQuillonMediaPlayer>()->update()) return false;
  QuillonEngine::Find<IQuillonKinectV1>()->update();
  QuillonEngine::Find<IQuillonKinectV2>()->update();
  QuillonEngine::Find<IQuillonTobiiEyeX>()->update();
  QuillonEngine::Find<IQuillonInput>()->update();
  return QuillonEngine::Find<IQuillonAddon>()->update();
}

bool CSystem::checkExit() {
  // Taken with one exchange, so an event that arrives during the check is never lost: when
  // the loop stops, what was taken is put back.
  const uint32_t word = exitEventWord.exchange(0);
  previousEvents_ = word;
  const uint32_t hits = word & (exitMask_ | ExitEvent::ExitRequest);
  if (hits == 0) return true;
  exitEventWord.fetch_or(word);
  struct Line {
    uint32_t bit;
    const char16_t* text;
  };
  static constexpr Line kLines[] = {
      {ExitEvent::CloseButton, u"System::Update() : ExitEvent CloseButton"},
      {ExitEvent::EscapeKey, u"System::Update() : ExitEvent EscapeKey"},
      {ExitEvent::LeftClick, u"System::Update() : ExitEvent LeftClick"},
      {ExitEvent::RightClick, u"System::Update() : ExitEvent RightClick"},
      {ExitEvent::Unfocus, u"System::Update() : ExitEvent Unfocus"},
      {ExitEvent::AnyKey, u"System::Update() : ExitEvent AnyKey"},
      {ExitEvent::ExitRequest, u"System::Update() : ExitEvent System::Exit() called"},
  };
  for (const Line& line : kLines) {
    if (hits & line.bit) {
      Logger::Write(LogLevel::Info, line.text);
      break;
    }
  }
  return false;
}

void CSystem::releaseStartupMemory() {
  if (startupMemoryReleased_) return;
  const auto now = std::chrono::steady_clock::now();
  if (firstFrameTime_ == std::chrono::steady_clock::time_point{}) firstFrameTime_ = now;
  if (now - firstFrameTime_ < std::chrono::seconds(1)) return;
  startupMemoryReleased_ = true;
  // The shaders of the frames are made by now; the GL compiler's tables are not needed until
  // another one is.
  os::gpu::ReleaseShaderCompiler();
  ReleaseStartupHeap();
  // The allocator keeps the pages of freed blocks (the window's warm-up frame, decoded
  // images, the GL driver's scratch, the compiler's tables, what of the start-up's heap
  // reserves went unused) for later allocations that an idle editor never makes.
  malloc_trim(0);
}

void CSystem::onMainThreadEnd() {
  QuillonEngine::Find<IQuillonSplash>()->close();
  QuillonEngine::Find<IQuillonWindow>()->destroy();
}

}  // namespace qil
