// Start-up, the window-thread loop, the main thread, and shut-down.
#include "engine/Entry.hpp"

#include <unistd.h>  // chdir

#include <atomic>
#include <chrono>
#include <locale>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/IQuillonLogger.hpp"
#include "base/Logger.hpp"
#include "core/CCommandLine.hpp"
#include "core/IQuillonCommandLine.hpp"
#include "core/IQuillonMessageBox.hpp"
#include "core/IQuillonNotifier.hpp"
#include "core/IQuillonSplash.hpp"
#include "core/IQuillonSystem.hpp"
#include "engine/CSystem.hpp"
#include "engine/StartupHeap.hpp"
#include "engine/SystemComponents.hpp"
#include "io/FileSystem.hpp"
#include "os/dialogs/Dialogs.hpp"
#include "os/glyphs/Glyphs.hpp"
#include "os/gpu/Gpu.hpp"
#include "os/midi/MidiOut.hpp"
#include "os/window/Window.hpp"

// Ask hybrid-graphics drivers for the discrete GPU.
extern "C" {
__attribute__((visibility("default"))) int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"))) int32_t AmdPowerXpressRequestHighPerformance = 1;
}

namespace qil {
namespace {

constexpr char16_t kInitErrorCaption[] = u"Quillon 初期化エラー";
constexpr char16_t kSeparator[] = u"<hr width=\"76%\">";

// The Japanese locale with the "C" numeric category; false when it is not installed, and
// the classic locale then stays.
bool SetJapaneseLocale() {
  for (const char* name : {"ja_JP.UTF-8", "ja_JP.utf8", "ja_JP"}) {
    try {
      std::locale::global(
          std::locale(std::locale(name), std::locale::classic(), std::locale::numeric));
      return true;
    } catch (const std::runtime_error&) {
    }
  }
  return false;
}

void ShowErrorBox(const char16_t* text) {
  os::Dialogs().messageBox(ToUTF8(kInitErrorCaption), ToUTF8(text), os::kMbOk);
}

// 0: the quit message (the window is gone); 1: a message was handled; 2: none waited.
int PumpOneMessage() {
  // GTK's events too: calls queued for GTK's thread and clipboard requests of other programs.
  os::PumpGtkEvents();
  return os::PumpWindowMessage();
}

}  // namespace

void ServeMainThreadRequest(QuillonEngine& engine) {
  IQuillonNotifier* notifier = engine.get<IQuillonNotifier>();
  const int32_t code = notifier->getRequest();
  if (code == MainThreadRequest::None) return;
  int32_t result = 0;
  switch (code) {
    case MainThreadRequest::MessageBox:
      result = engine.get<IQuillonMessageBox>()->run();
      break;
    case MainThreadRequest::OpenFileDialog:
      engine.get<IQuillonDialog>()->runOpenDialog();
      break;
    case MainThreadRequest::SaveFileDialog:
      engine.get<IQuillonDialog>()->runSaveDialog();
      break;
    case MainThreadRequest::ColorDialog:
      engine.get<IQuillonDialog>()->runColorDialog();
      break;
    case MainThreadRequest::FolderDialog:
      engine.get<IQuillonDialog>()->runFolderDialog();
      break;
    case MainThreadRequest::FontDialog:
      engine.get<IQuillonDialog>()->runFontDialog();
      break;
    default:
      break;
  }
  notifier->complete(result);
}

namespace {

// What the window thread's start-up allocates before the first frame (17 MB: the GL driver's
// context, compiler and first targets, the window system, the engine's components), with a
// little room, and the most that the main thread's first frame does (it allocates 8-10 MB): a
// page reserved but not used costs a small part of what a page that faults in costs (see
// ReserveStartupHeap).
constexpr size_t kWindowThreadHeapBytes = 20u << 20;
constexpr size_t kMainThreadHeapBytes = 10u << 20;
// What loading the GL driver's libraries allocates on their thread (1.3 MB, most of it the
// code generator's own start-up), with a little room.
constexpr size_t kDriverThreadHeapBytes = 2u << 20;

// Before the engine exists: what must precede every thread and X connection, and what starts
// now so that the steps before the window overlap it. True when the Japanese locale is set.
bool PrepareProcess(int argc, char** argv) {
  os::PrepareWindowThreads();
  os::gpu::PrepareDriverThreads();
  os::PrepareSynthEnvironment();
  // The window's GL driver loads while everything before the window runs, and the font
  // configuration while the driver loads.
  os::gpu::PreloadDriver([] { ReserveStartupHeap(kDriverThreadHeapBytes); });
  os::PrepareFonts();
  // The synthesiser the editor opens before its first frame starts after it.
  os::DeferSynthStarts(true);
  ReserveStartupHeap(kWindowThreadHeapBytes);
  const bool japaneseLocale = SetJapaneseLocale();
  SetProcessArguments(argc, argv);
  return japaneseLocale;
}

// Exactly one argument that names an existing file or folder: the program's folder becomes the
// working directory.
void EnterProgramFolder(QuillonEngine& engine) {
  const Array<String>& args = engine.get<IQuillonCommandLine>()->getArgs();
  if (args.size() == 2 && FileSystem::Exists(args[1])) {
    const std::string folder = ToUTF8(FileSystem::ParentPath(FileSystem::ModulePath()));
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
      // The log does not exist yet; the page then lands in the inherited directory.
    }
  }
}

bool StartLogger(QuillonEngine& engine, bool japaneseLocale) {
  if (!engine.get<IQuillonLogger>()->init()) return false;
  if (!japaneseLocale) {
    Logger::Write(LogLevel::Info,
                  u"日本語ロケールが見つからないため、標準のロケールを使用します。");
  }
  return true;
}

// A stopped start-up: the error line and the error box; the caller ends the process.
void ReportFailedStartUp(QuillonEngine& engine) {
  // Nobody may be there to press OK (a session without a user, a display without input):
  // SIGINT and SIGTERM end the box, and the process with it.
  os::EndDialogsOnCloseSignals();
  if (os::MainNativeWindow()) os::WindowSystem().setAlwaysOnTop(true);
  engine.get<IQuillonSplash>()->close();
  Logger::Write(LogLevel::Error, u"エンジンの初期化に失敗したため、アプリケーションを終了します。");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ShowErrorBox(u"エンジンの初期化に失敗しました。詳細は生成されたログファイルを確認してください。");
}

// The main thread, which runs `mainFunction` with the GL context; `mainEnded` is set as its last
// act. False, after the error line and box, when no thread could be made.
bool StartMainThread(QuillonEngine& engine, void (*mainFunction)(), std::atomic<bool>& mainEnded,
                     std::thread& mainThread) {
  // Rendering belongs to the main thread from here on; the window thread takes the GL context
  // back for teardown once the main thread has ended. (Without a context these do nothing.)
  os::gpu::ReleaseContext();
  try {
    mainThread = std::thread([&mainEnded, mainFunction] {
      ReserveStartupHeap(kMainThreadHeapBytes);
      os::gpu::MakeContextCurrent();
      Logger::Write(LogLevel::Info, Logger::MessageText(msg::Engine1));
      Logger::WriteRaw(kSeparator);
      mainFunction();
      os::gpu::ReleaseContext();
      os::EndThread();
      mainEnded = true;
    });
  } catch (const std::system_error&) {
    os::EndDialogsOnCloseSignals();
    os::gpu::MakeContextCurrent();
    constexpr char16_t kText[] =
        u"メインスレッドの作成に失敗したため、アプリケーションを終了します。";
    engine.get<IQuillonSplash>()->close();
    Logger::Write(LogLevel::Error, kText);
    ShowErrorBox(kText);
    return false;
  }
  return true;
}

// One round of the window thread's loop after the main-thread request: the start of what waits
// for the first frame, then at most 100 messages. 0: the window is gone; 1: messages may be
// waiting; 2: none waited.
int PumpWindowRound(bool& firstFrameStarts) {
  // GTK (the dialogs, the clipboard) and the MIDI synthesiser start once the first frame is on
  // the screen (GTK earlier when something needs it).
  if (!firstFrameStarts && FirstFrameDrawn().load(std::memory_order_relaxed)) {
    os::AllowGtkStart();
    os::DeferSynthStarts(false);
    firstFrameStarts = true;
  }
  for (int i = 0; i < 100; ++i) {
    const int pumped = PumpOneMessage();
    if (pumped != 1) return pumped;
  }
  return 1;
}

// The window thread's loop while the main thread runs; false when the window went away first.
bool RunWindowLoop(QuillonEngine& engine, const std::atomic<bool>& mainEnded) {
  // With nothing to pump the window thread sleeps until a message, a queued window call, a
  // main-thread request or a call queued for GTK arrives; the time-out (longer once the window
  // has been quiet for a while) bounds how late it sees a close asked for by a signal and a
  // pointer moving outside the window.
  constexpr int kIdleWaitMs = 10;
  bool firstFrameStarts = false;
  for (;;) {
    ServeMainThreadRequest(engine);
    if (mainEnded) return true;
    const int pumped = PumpWindowRound(firstFrameStarts);
    if (pumped == 0) return false;
    // A request posted while the loop pumped may have had its wake taken by the pump.
    const bool requested = engine.get<IQuillonNotifier>()->getRequest() != MainThreadRequest::None;
    if (pumped == 2 && !requested) os::WaitWindowMessage(kIdleWaitMs);
  }
}

// The window went away under a running main thread: the frame loop is asked to end, and the
// main thread is served (every request answered 0) until it has, so that the engine is never
// destroyed under it.
void EndMainThreadWithoutWindow(QuillonEngine& engine, const std::atomic<bool>& mainEnded) {
  engine.get<IQuillonSystem>()->exit();
  while (!mainEnded) {
    IQuillonNotifier* notifier = engine.get<IQuillonNotifier>();
    if (notifier->getRequest() != MainThreadRequest::None) notifier->complete(0);
    PumpOneMessage();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// After the main thread: the window goes, and its last messages are pumped.
void CloseWindow(QuillonEngine& engine) {
  os::gpu::MakeContextCurrent();
  Logger::WriteRaw(kSeparator);
  Logger::Write(LogLevel::Info, Logger::MessageText(msg::Engine2));
  engine.get<IQuillonSystem>()->onMainThreadEnd();
  Logger::Write(LogLevel::Info, u"ウィンドウメッセージの終了を待機中です。");
  for (int i = 0; i < 16; ++i) {
    if (PumpOneMessage() == 0) break;
    Logger::Write(LogLevel::Info, u".");
  }
  Logger::Write(LogLevel::Info, u"ウィンドウ表示を終了しました。");
}

}  // namespace

int RunEngine(int argc, char** argv, const ComponentTable& table, void (*mainFunction)()) {
  const bool japaneseLocale = PrepareProcess(argc, argv);
  std::optional<QuillonEngine> engine;
  engine.emplace(table);
  EnterProgramFolder(*engine);
  if (!StartLogger(*engine, japaneseLocale)) {
    engine.reset();
    return -1;
  }
  if (!engine->get<IQuillonSystem>()->init()) {
    ReportFailedStartUp(*engine);
    engine.reset();
    return -1;
  }
  std::atomic<bool> mainEnded{false};
  std::thread mainThread;
  if (!StartMainThread(*engine, mainFunction, mainEnded, mainThread)) {
    engine.reset();
    return -1;
  }
  if (!RunWindowLoop(*engine, mainEnded) && !mainEnded) {
    EndMainThreadWithoutWindow(*engine, mainEnded);
  }
  mainThread.join();
  CloseWindow(*engine);
  engine.reset();
  return 0;
}

}  // namespace qil
