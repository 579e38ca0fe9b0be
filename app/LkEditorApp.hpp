// The editor's top object: the parts with per-frame work (views, controllers and the file,
// menu, playing and screenshot parts) and the reader of "config.ini", run in one fixed order
// every frame over the process-wide settings, score and pitch table. Created by Main once the
// engine runs and destroyed when the frame loop ends. Main thread only.
#pragma once

#include <cstdint>

#include "LkEngineCanvas.hpp"
#include "LkFrameClock.hpp"
#include "control/LkInput.hpp"
#include "control/LkKeyboardController.hpp"
#include "control/LkMouseController.hpp"
#include "file/LkScoreLoader.hpp"
#include "file/LkScoreSaver.hpp"
#include "model/LkConfigFile.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "panel/LkMainMenu.hpp"
#include "play/LkMidiPlayer.hpp"
#include "shot/LkScreenshotTaker.hpp"
#include "text/String.hpp"
#include "view/LkStaffView.hpp"
#include "view/LkTabView.hpp"

namespace qil {

// The window caption before a score has a file name.
inline constexpr const char16_t* kLkEditorTitle = u"Stavelark ver1.02";

class LkEditorApp {
 public:
  // Connects the score's caption to the window and the settings' background to the graphics.
  LkEditorApp(LkSettings& settings, LkScore& score, const LkPitchTable& pitches);
  ~LkEditorApp();

  // Once, after construction: the TAB view, "config.ini", the menus and the caption.
  void init();
  // The frame delta into the score, then the parts in their fixed order.
  void update();
  // The staff view, then the TAB view.
  void draw();

 private:
  LkSettings& settings_;
  LkScore& score_;
  const LkPitchTable& pitches_;
  // What the views draw on and the controllers read; before the parts that use them.
  LkEngineCanvas canvas_;
  LkEngineInput input_;

  LkStaffView staffView;
  LkTabView tabView;
  // Sends the program change as it is built.
  LkMidiPlayer midiPlayer;
  LkScoreLoader scoreLoader;
  LkScoreSaver scoreSaver;
  LkKeyboardController keyboardController;
  LkMouseController mouseController;
  LkMainMenu mainMenu;
  LkConfigFile configFile;
  LkScreenshotTaker screenshotTaker;
  // Time::Milliseconds of the previous update.
  uint32_t lastFrameTime = 0;
};

}  // namespace qil
