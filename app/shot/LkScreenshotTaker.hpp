// Page screenshots: after the user confirms, the score is shown one page of display lines
// per frame with a page label in the top-right corner, and each presented frame is saved as
// a PNG file; a message tells when it is done. Main thread only; keeps references to the
// score and settings, which must outlive it. Builds its windows in the constructor, so the
// GUI and font components must exist.
#pragma once

#include <cstdint>
#include <functional>

#include "font/Font.hpp"
#include "gui/GUI.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "shot/LkPageImageNames.hpp"
#include "text/String.hpp"

namespace qil {

class LkScreenshotTaker {
 public:
  // Saves the next presented frame to the path; the engine's screen capture unless a test
  // gives its own.
  using CaptureRequest = std::function<void(const String& path)>;

  static constexpr const char16_t* kConfirmText =
      u"　\"実行ファイル/Screenshot/\" フォルダに　\n　スクリーンショットを保存します　\n"
      u"　よろしいですか？";
  static constexpr const char16_t* kDoneText =
      u"　\"実行ファイル/Screenshot/\" フォルダに　\n　スクリーンショットを保存しました！";

  LkScreenshotTaker(LkScore& score, LkSettings& settings, CaptureRequest request = {},
                    LkPageImageNames names = LkPageImageNames(LkPageImageNames::DefaultFolder()));

  // The file name, a space, the page from 1, "/" and the page count.
  static String PageLabel(const String& fileName, int32_t page, int32_t pageCount);

  // Ends a finished capture or takes its next page; keeps both windows centred; serves the
  // windows' buttons and the screenshot request.
  void update();
  // One page: its label, the scroll to it and the request to save the frame.
  void captureStep();

  int32_t linesPerPage = 0;
  int32_t lastLineIndex = 0;
  int32_t pageCount = 0;
  int32_t pageIndex = 0;
  Font font;
  GUI confirmGui;
  GUI doneGui;

 private:
  void begin();

  LkScore& score_;
  LkSettings& settings_;
  CaptureRequest request_;
  LkPageImageNames names_;
};

}  // namespace qil
