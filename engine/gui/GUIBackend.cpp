// The backend in use, the test override, and the pointer and button tests on it.
#include "gui/GUIBackend.hpp"

#include "gui/EngineGUIBackend.hpp"

namespace qil {
namespace {

// Chooses the input and painter the GUI works with: an installed one if set, else an engine-backed
// object made on first use. ScopedGUIBackend saves both pointers and puts them back, so nested
// scopes must end in reverse order. It does not own the fakes, which must outlive it. The button
// tests read through CurrentGUIInput, so an installed fake drives them too.
IGUIInput* installedInput = nullptr;
IGUIPainter* installedPainter = nullptr;

}  // namespace

IGUIInput& CurrentGUIInput() {
  if (installedInput) return *installedInput;
  static EngineGUIInput engineInput;
  return engineInput;
}

IGUIPainter& CurrentGUIPainter() {
  if (installedPainter) return *installedPainter;
  static EngineGUIPainter enginePainter;
  return enginePainter;
}

ScopedGUIBackend::ScopedGUIBackend(IGUIInput* input, IGUIPainter* painter)
    : previousInput_(installedInput), previousPainter_(installedPainter) {
  if (input) installedInput = input;
  if (painter) installedPainter = painter;
}

ScopedGUIBackend::~ScopedGUIBackend() {
  installedInput = previousInput_;
  installedPainter = previousPainter_;
}

bool GUIMouseOver(const Rect& r) {
  const RectF area{static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.w),
                   static_cast<double>(r.h)};
  // Doubles keep the pointer's fraction: with x 10 and w 20, 29.5 is inside and 30 is not.
  return area.contains(CurrentGUIInput().mousePosF());
}

bool GUILeftJustPressed(const Rect& r) {
  return GUILeftWentDown() && GUIMouseOver(r);
}
bool GUILeftPressed(const Rect& r) {
  return GUILeftDown() && GUIMouseOver(r);
}
bool GUILeftJustReleased(const Rect& r) {
  return GUILeftWentUp() && GUIMouseOver(r);
}
bool GUILeftDown() {
  return CurrentGUIInput().keyPressed(kGUIKeyLeftButton);
}
bool GUILeftWentDown() {
  return CurrentGUIInput().keyJustPressed(kGUIKeyLeftButton);
}
bool GUILeftWentUp() {
  return CurrentGUIInput().keyJustReleased(kGUIKeyLeftButton);
}

}  // namespace qil
