// Recording fakes of every component the system component drives: each call is appended to
// one shared list as "Component.operation", and any call can be made to fail by name.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/IQuillonProfiler.hpp"
#include "core/IQuillonMessageBox.hpp"
#include "core/IQuillonSIMD.hpp"
#include "core/IQuillonSplash.hpp"
#include "engine/CSystem.hpp"
#include "engine/SystemComponents.hpp"
#include "io/CConfig.hpp"
#include "support/NullApplicationUtility.hpp"
#include "support/NullAssetAddon.hpp"
#include "support/NullClipboard.hpp"
#include "support/NullDialog.hpp"
#include "support/NullDragdrop.hpp"
#include "support/NullEffect.hpp"
#include "support/NullFFT.hpp"
#include "support/NullFont.hpp"
#include "support/NullGDIPlus.hpp"
#include "support/NullGUI.hpp"
#include "support/NullGraphics.hpp"
#include "support/NullMF.hpp"
#include "support/NullMP3.hpp"
#include "support/NullMediaPlayer.hpp"
#include "support/NullPlatform.hpp"
#include "support/NullSensors.hpp"
#include "support/NullSound.hpp"

namespace qil::test {

// Stands in for the components around a real CSystem, so that a test can check which operations it
// calls and in what order, and how it reacts when one fails. The fakes write to one CallLog
// reached through Calls(), and mostly take their remaining behaviour from the Null classes.
// FakeSystemTable() puts their factories into a component table, from which an engine builds them.
// A test sets failing or mediaActive before the step it examines and reads calls afterwards.
struct CallLog {
  std::vector<std::string> calls;
  // Full names as recorded, such as "Sound.init". Only operations that return the result of call()
  // can fail this way; for the others an entry has no effect.
  std::set<std::string> failing;
  bool mediaActive = false;
  // Records `name`; false when it is set to fail.
  bool call(const std::string& name) {
    // Recorded before the failure check, so a failing call appears in the list too.
    calls.push_back(name);
    return failing.count(name) == 0;
  }
};

// One log for the whole program, which is how fakes built by an engine and the test body share it
// without passing pointers. It lives until the process ends, so calls, failing names and
// mediaActive carry over to the next test in the process unless cleared.
inline CallLog& Calls() {
  static CallLog log;
  return log;
}

// For operations without parameters that are not const. The override makes a changed interface
// signature a compile error instead of a fake that is silently bypassed.
#define QIL_FAKE_BOOL(op, name) \
  bool op() override {          \
    return Calls().call(name);  \
  }
// Drops the result of call(), so listing such a name in failing changes nothing.
#define QIL_FAKE_VOID(op, name) \
  void op() override {          \
    Calls().call(name);         \
  }

// Built on the interface itself, so it must answer every operation: watching a path gives 0 and
// nothing ever changes.
struct FakeFileMonitor : IQuillonFileMonitor {
  QIL_FAKE_BOOL(init, "FileMonitor.init")
  QIL_FAKE_VOID(update, "FileMonitor.update")
  uint32_t create(const String&) override { return 0; }
  void release(uint32_t) override {}
  bool hasChanged(uint32_t) override { return false; }
  FileChangeKind retrieve(uint32_t) override { return {}; }
  String getPath(uint32_t) override { return {}; }
};
// Runs the real configuration after logging the call. The result is that of CConfig::init(), so
// "Config.init" in failing does not make it fail.
struct FakeConfig : CConfig {
  bool init() override {
    Calls().call("Config.init");
    return CConfig::init();
  }
};
struct FakeSplash : IQuillonSplash {
  QIL_FAKE_BOOL(init, "Splash.init")
  QIL_FAKE_VOID(close, "Splash.close")
};
// Reports the same fixed level as supported and current, so results do not depend on the machine
// running the tests.
struct FakeSIMD : IQuillonSIMD {
  QIL_FAKE_BOOL(init, "SIMD.init")
  int32_t getSupportedSSE() const override { return 20; }
  int32_t getCurrentSSE() const override { return 20; }
};
struct FakeGDIPlus : NullGDIPlus {
  QIL_FAKE_BOOL(init, "GDIPlus.init")
};
struct FakeMF : NullMF {
  QIL_FAKE_BOOL(init, "MF.init")
};
struct FakeMP3 : NullMP3 {
  QIL_FAKE_BOOL(init, "MP3.init")
};
struct FakeFFT : NullFFT {
  QIL_FAKE_BOOL(init, "FFT.init")
};
struct FakeWindow : NullWindow {
  bool init() override {
    // The base is initialized even when "Window.init" is set to fail; its own result is ignored,
    // and the log alone decides what is returned.
    NullWindow::init();
    return Calls().call("Window.init");
  }
  QIL_FAKE_VOID(show, "Window.show")
  QIL_FAKE_BOOL(update, "Window.update")
  QIL_FAKE_VOID(destroy, "Window.destroy")
};
struct FakeClipboard : NullClipboard {
  QIL_FAKE_BOOL(init, "Clipboard.init")
};
struct FakeDragdrop : NullDragdrop {
  QIL_FAKE_BOOL(init, "Dragdrop.init")
};
struct FakeDialog : NullDialog {
  QIL_FAKE_BOOL(init, "Dialog.init")
  QIL_FAKE_VOID(runOpenDialog, "Dialog.runOpenDialog")
  QIL_FAKE_VOID(runSaveDialog, "Dialog.runSaveDialog")
  QIL_FAKE_VOID(runColorDialog, "Dialog.runColorDialog")
  QIL_FAKE_VOID(runFolderDialog, "Dialog.runFolderDialog")
  QIL_FAKE_VOID(runFontDialog, "Dialog.runFontDialog")
};
// Logs the four operations made with the macros and ignores all reported counts, so statistics
// keeps whatever the test puts there.
struct FakeProfiler : IQuillonProfiler {
  QIL_FAKE_BOOL(init, "Profiler.init")
  QIL_FAKE_VOID(updateFPS, "Profiler.updateFPS")
  QIL_FAKE_VOID(commitStatistics, "Profiler.commitStatistics")
  QIL_FAKE_BOOL(checkAssetChurn, "Profiler.checkAssetChurn")
  int32_t getFPS() const override { return 0; }
  void reportAssetCreation() override {}
  void reportAssetRelease() override {}
  // Returns a reference to the member, valid only as long as this fake lives.
  const ProfilerStatistics& getStatistics() const override { return statistics; }
  void addDeferredDrawCalls(int32_t) override {}
  void addForwardDrawCalls(int32_t) override {}
  void addDrawCalls2D(int32_t) override {}
  void addFullScreenDraws(int32_t) override {}
  ProfilerStatistics statistics;
};
struct FakeIME : NullIME {
  QIL_FAKE_BOOL(init, "IME.init")
};
struct FakeInput : NullInput {
  QIL_FAKE_BOOL(init, "Input.init")
  QIL_FAKE_VOID(update, "Input.update")
  void setMouseTransform(const Mat3x2& transform) override {
    // Tells just two cases apart: every transform other than the identity is logged as "saved",
    // whatever its values.
    Calls().call(transform == Mat3x2::Identity() ? "Input.setMouseTransform(identity)"
                                                 : "Input.setMouseTransform(saved)");
    // Still passed on to the base after logging, so the fake adds the record without replacing the
    // base's handling.
    NullInput::setMouseTransform(transform);
  }
};
struct FakeKinectV1 : NullKinectV1 {
  QIL_FAKE_BOOL(init, "KinectV1.init")
  QIL_FAKE_VOID(update, "KinectV1.update")
};
struct FakeKinectV2 : NullKinectV2 {
  QIL_FAKE_BOOL(init, "KinectV2.init")
  QIL_FAKE_VOID(update, "KinectV2.update")
};
// Only update() is recorded here, so no "TobiiEyeX.init" entry comes from this fake.
struct FakeTobiiEyeX : NullTobiiEyeX {
  QIL_FAKE_BOOL(update, "TobiiEyeX.update")
};
struct FakeSound : NullSound {
  QIL_FAKE_BOOL(init, "Sound.init")
};
struct FakeMediaPlayer : NullMediaPlayer {
  QIL_FAKE_BOOL(init, "MediaPlayer.init")
  bool isActive() override {
    Calls().call("MediaPlayer.isActive");
    // The answer comes from mediaActive, not from failing: set it to true to take the path for
    // active media. The query itself is logged, so it counts in an expected call order.
    return Calls().mediaActive;
  }
  QIL_FAKE_BOOL(update, "MediaPlayer.update")
};
// render and present can fail separately by name, while clear is only recorded.
struct FakeGraphics : NullGraphics {
  QIL_FAKE_BOOL(init, "Graphics.init")
  QIL_FAKE_BOOL(render, "Graphics.render")
  QIL_FAKE_BOOL(present, "Graphics.present")
  QIL_FAKE_VOID(clear, "Graphics.clear")
};
struct FakeFont : NullFont {
  QIL_FAKE_BOOL(init, "Font.init")
};
struct FakeGUI : NullGUI {
  QIL_FAKE_BOOL(init, "GUI.init")
  QIL_FAKE_VOID(updateAll, "GUI.updateAll")
  QIL_FAKE_VOID(drawAll, "GUI.drawAll")
};
struct FakeCursor : NullCursor {
  QIL_FAKE_BOOL(init, "Cursor.init")
  QIL_FAKE_VOID(draw, "Cursor.draw")
};
struct FakeWebcam : NullWebcam {
  QIL_FAKE_VOID(update, "Webcam.update")
};
struct FakeEffect : NullEffect {
  QIL_FAKE_BOOL(init, "Effect.init")
};
struct FakeAsset : NullAsset {
  QIL_FAKE_VOID(update, "Asset.update")
};
struct FakeApplicationUtility : NullApplicationUtility {
  QIL_FAKE_VOID(draw, "ApplicationUtility.draw")
};
struct FakeAddon : NullAddon {
  QIL_FAKE_BOOL(update, "Addon.update")
};

#undef QIL_FAKE_BOOL
#undef QIL_FAKE_VOID

// Every slot the system component reaches, with a fake; the real CSystem in slot 3.
inline ComponentTable FakeSystemTable(ComponentTable table = {}) {
  // Fills only empty slots, so a factory the caller has put in the table wins over the fake. With
  // a test's own Sound factory in place, for example, that one is kept and the other slots still
  // get their fakes.
  auto set = [&table](ComponentSlot slot, ComponentFactory factory) {
    if (!table[SlotIndex(slot)]) table[SlotIndex(slot)] = std::move(factory);
  };
  set(ComponentSlot::Config, MakeComponent<FakeConfig>);
  set(ComponentSlot::System, MakeComponent<CSystem>);
  set(ComponentSlot::Splash, MakeComponent<FakeSplash>);
  set(ComponentSlot::FileMonitor, MakeComponent<FakeFileMonitor>);
  set(ComponentSlot::SIMD, MakeComponent<FakeSIMD>);
  set(ComponentSlot::GDIPlus, MakeComponent<FakeGDIPlus>);
  set(ComponentSlot::MF, MakeComponent<FakeMF>);
  set(ComponentSlot::MP3, MakeComponent<FakeMP3>);
  set(ComponentSlot::FFT, MakeComponent<FakeFFT>);
  set(ComponentSlot::Window, MakeComponent<FakeWindow>);
  set(ComponentSlot::Clipboard, MakeComponent<FakeClipboard>);
  set(ComponentSlot::Dragdrop, MakeComponent<FakeDragdrop>);
  set(ComponentSlot::Dialog, MakeComponent<FakeDialog>);
  set(ComponentSlot::Profiler, MakeComponent<FakeProfiler>);
  set(ComponentSlot::IME, MakeComponent<FakeIME>);
  set(ComponentSlot::Input, MakeComponent<FakeInput>);
  set(ComponentSlot::KinectV1, MakeComponent<FakeKinectV1>);
  set(ComponentSlot::KinectV2, MakeComponent<FakeKinectV2>);
  set(ComponentSlot::TobiiEyeX, MakeComponent<FakeTobiiEyeX>);
  set(ComponentSlot::Sound, MakeComponent<FakeSound>);
  set(ComponentSlot::MediaPlayer, MakeComponent<FakeMediaPlayer>);
  set(ComponentSlot::Graphics, MakeComponent<FakeGraphics>);
  set(ComponentSlot::Font, MakeComponent<FakeFont>);
  set(ComponentSlot::GUI, MakeComponent<FakeGUI>);
  set(ComponentSlot::Cursor, MakeComponent<FakeCursor>);
  set(ComponentSlot::Webcam, MakeComponent<FakeWebcam>);
  set(ComponentSlot::Effect, MakeComponent<FakeEffect>);
  set(ComponentSlot::Asset, MakeComponent<FakeAsset>);
  set(ComponentSlot::ApplicationUtility, MakeComponent<FakeApplicationUtility>);
  set(ComponentSlot::Addon, MakeComponent<FakeAddon>);
  // Holds factories, not components, so building the table records no calls. The logger slot is
  // not set here; LoggerEngine puts its capturing logger there when given this table.
  return table;
}

}  // namespace qil::test
