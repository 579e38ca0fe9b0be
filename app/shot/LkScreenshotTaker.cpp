// The page capture's frames: confirm, one page per frame, done.
#include "shot/LkScreenshotTaker.hpp"

#include <algorithm>
#include <utility>

#include "graphics/D3D11SwapChain.hpp"
#include "gui/GUIButton.hpp"
#include "gui/GUIText.hpp"
#include "io/FileSystem.hpp"
#include "menu/LkEditorLook.hpp"
#include "platform/Window.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

constexpr uint32_t kLabelFontSize = 10;
constexpr int32_t kConfirmWidth = 150;
constexpr int32_t kDoneWidth = 300;
// The first display line of every page stands this much higher than on an unscrolled score.
constexpr int32_t kPageTop = -50;

// Stops at 0, so a release without a matching take cannot make the lock negative, which
// LkMidiPlayer, testing for != 0, would treat as taken.
void Release(LkSettings& settings) {
  if (settings.modalLock > 0) --settings.modalLock;
}

}  // namespace

LkScreenshotTaker::LkScreenshotTaker(LkScore& score, LkSettings& settings, CaptureRequest request,
                                     LkPageImageNames names)
    : font(kLabelFontSize, Typeface::UmePlusPGothic),
      confirmGui(LkMessageWindowStyle(0)),
      doneGui(LkMessageWindowStyle(0)),
      score_(score),
      settings_(settings),
      request_(std::move(request)),
      names_(std::move(names)) {
  if (!request_) request_ = [](const String& path) { ScreenCapture::RequestScreenshot(path); };
  confirmGui.addln(u"Text", GUIText::Create(kConfirmText, LkMessageWidgetStyle(kConfirmWidth)));
  confirmGui.add(u"Yes", GUIButton::Create(u"はい", LkMessageWidgetStyle(kConfirmWidth)));
  confirmGui.add(u"No", GUIButton::Create(u"いいえ", LkMessageWidgetStyle(kConfirmWidth)));
  confirmGui.hide();
  doneGui.addln(u"Text", GUIText::Create(kDoneText, LkMessageWidgetStyle(kDoneWidth)));
  doneGui.add(u"Ok", GUIButton::Create(u"OK", LkMessageWidgetStyle(kDoneWidth)));
  doneGui.hide();
  confirmGui.setCenter(Window::Center());
  doneGui.setCenter(Window::Center());
}

String LkScreenshotTaker::PageLabel(const String& fileName, int32_t page, int32_t pageCount) {
  return Format(fileName, u" ", page, u"/", pageCount);
}

void LkScreenshotTaker::update() {
  if (score_.mode == LkScoreMode::PageScreenshots) {
    // Tested before the next step, so the end comes one update after the last request: 3 pages
    // take three updates, and the fourth restores the scroll and shows the message.
    if (pageIndex >= pageCount) {
      score_.mode = LkScoreMode::Editing;
      score_.setScrollY(0);
      doneGui.show(true);
      return;
    }
    captureStep();
  }
  const Point center = Window::Center();
  confirmGui.setCenter(center);
  doneGui.setCenter(center);
  // Both buttons end the dialogue and give back the one lock taken with the request; Yes keeps it
  // for the capture.
  if (doneGui.button(u"Ok").pushed() || confirmGui.button(u"No").pushed()) {
    confirmGui.hide();
    doneGui.hide();
    Release(settings_);
  }
  if (settings_.screenshotRequest == 1) {
    settings_.screenshotRequest = 0;
    confirmGui.show(true);
    ++settings_.modalLock;
  }
  // Comes after the mode test above, so the first page is taken in the next update.
  if (confirmGui.button(u"Yes").pushed()) begin();
}

void LkScreenshotTaker::begin() {
  // The lock stays taken until the completion message is dismissed.
  confirmGui.hide();
  score_.mode = LkScoreMode::PageScreenshots;
  const int32_t lineHeight = settings_.lineHeight();
  // With no view shown or a window lower than a line, a page still holds one line.
  linesPerPage = std::max(1, Window::Height() / std::max(1, lineHeight));
  lastLineIndex = score_.columns.empty() ? 0 : std::max(0, score_.columns.back().lineIndex);
  pageCount = lastLineIndex / linesPerPage + 1;
  pageIndex = 0;
  score_.setScrollY(kPageTop);
  // Scrolls one page the opposite way first, because captureStep() moves on by a page before each
  // request, the first included.
  for (int32_t i = 0; i < linesPerPage; ++i) score_.scrollBy(lineHeight);
  // Done before the first request, so the folder is there when an image is written.
  FileSystem::CreateDirectories(names_.folder());
}

void LkScreenshotTaker::captureStep() {
  const String label = PageLabel(score_.fileName, pageIndex + 1, pageCount);
  const Rect region = font(label).region();
  // Right-aligned by the measured width, 20 pixels from the edge: a 200 pixel label in a 1280
  // pixel window starts at x = 1060.
  font.draw(label, Vec2{static_cast<double>(Window::Width() - region.w - 20), 10.0},
            settings_.paletteColor(LkSettings::kPaletteText), 1.0);
  const int32_t lineHeight = settings_.lineHeight();
  for (int32_t i = 0; i < linesPerPage; ++i) score_.scrollBy(-lineHeight);
  // Advanced only after the label has used it; update() compares the new value with pageCount.
  ++pageIndex;
  // next() may sleep in one-millisecond steps until the name is unused, holding up this frame.
  request_(names_.next());
}

}  // namespace qil
