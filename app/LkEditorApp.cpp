// The application object's set-up and frame order.
#include "LkEditorApp.hpp"

#include "graphics/Graphics.hpp"
#include "platform/Window.hpp"
#include "text/Time.hpp"

namespace qil {

// Every part gets references into this object or to the process-wide objects, so the parts share
// state through settings_ and score_ and do not call one another.
LkEditorApp::LkEditorApp(LkSettings& settings, LkScore& score, const LkPitchTable& pitches)
    : settings_(settings),
      score_(score),
      pitches_(pitches),
      staffView(settings, score, pitches, canvas_),
      tabView(settings, score, pitches, canvas_),
      midiPlayer(score, settings),
      scoreLoader(score, settings, pitches),
      scoreSaver(score, settings, pitches),
      keyboardController(settings, score, input_),
      mouseController(settings, score, input_),
      mainMenu(score, settings, pitches),
      screenshotTaker(score, settings) {
  score_.setCaptionHandler([](const String& caption) { Window::SetTitle(caption); });
  settings_.setBackgroundHandler(Graphics::SetBackgroundColor);
}

// The score and settings are process-wide and outlive this object, so their handlers are taken
// back here.
LkEditorApp::~LkEditorApp() {
  score_.setCaptionHandler(nullptr);
  settings_.setBackgroundHandler(nullptr);
}

void LkEditorApp::init() {
  tabView.init();
  configFile.loadConfig(settings_, score_, pitches_);
  mainMenu.init();
  mainMenu.setTitle(kLkEditorTitle);
}

void LkEditorApp::update() {
  const uint32_t reading = Time::Milliseconds();
  // Set before any part runs, so that all of them see this frame's delta; readings of 1000 and
  // then 1016 give 0.016 seconds.
  score_.frameDelta = LkFrameDelta(reading, lastFrameTime);
  lastFrameTime = reading;
  midiPlayer.update();
  // The controllers run before the loader and saver, so a saveRequest raised by Ctrl+S can be
  // served in the same frame.
  keyboardController.update();
  mouseController.update();
  scoreLoader.update();
  scoreSaver.update();
  mainMenu.update();
  screenshotTaker.update();
}

void LkEditorApp::draw() {
  staffView.draw();
  tabView.draw();
}

}  // namespace qil
