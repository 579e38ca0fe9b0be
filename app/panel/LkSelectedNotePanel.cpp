// The selected-note panel.
#include "panel/LkSelectedNotePanel.hpp"

#include "gui/GUIText.hpp"
#include "panel/LkPanelLook.hpp"
#include "platform/Window.hpp"
#include "text/Format.hpp"

namespace qil {

LkSelectedNotePanel::LkSelectedNotePanel(LkScore& score, LkSettings& settings,
                                         const LkPitchTable& pitches)
    : score_(score), settings_(settings), pitches_(pitches) {}

void LkSelectedNotePanel::init(int32_t) {
  gui = GUI(LkPanelWindowStyle(2, kOrder));
  gui.setTitle(kTitle);
  const WidgetStyle look = LkPanelWidgetStyle();
  gui.add(u"ScorePitchText", GUIText::Create(u"音階：", look));
  // This and the other value texts are placeholders: they stay until update() first finds a note
  // under the cursor.
  gui.add(u"ScorePitch", GUIText::Create(u"C4", look));
  gui.add(u"PhoneticValueText", GUIText::Create(u" 音価：", look));
  gui.add(u"PhoneticValue", GUIText::Create(u"4", look));
  gui.add(u"DotText", GUIText::Create(u" 符点：", look));
  gui.addln(u"Dot", GUIText::Create(u"0", look));
  // The window's width before it takes its working size: the panel lands on the right.
  gui.setPos(Window::Width(), 0);
  gui.hide();
  // Looked up once, after the adds that create these names, so that update() can write to the
  // widgets without searching by name each frame.
  pitch_.widget = gui.text(u"ScorePitch").widget;
  length_.widget = gui.text(u"PhoneticValue").widget;
  dots_.widget = gui.text(u"Dot").widget;
}

template <class Make>
void LkSelectedNotePanel::showValue(Shown& shown, int32_t value, Make&& make) {
  const String& text = shown.text.of(value, make);
  // Compared with what the widget holds rather than with the last value, so the first call also
  // replaces the placeholder from init().
  if (shown.widget->text != text) shown.widget->text = text;
}

void LkSelectedNotePanel::show() {
  gui.show(true);
  settings_.showSelectNoteMenu = true;
}

void LkSelectedNotePanel::hide() {
  gui.hide();
  settings_.showSelectNoteMenu = false;
}

// Leaves showSelectNoteMenu as it is, so the setting outlasts a temporary hiding; hide() would
// clear it.
void LkSelectedNotePanel::hideWindow() {
  gui.hide();
}

void LkSelectedNotePanel::update() {
  const int32_t index = score_.cursorColumn;
  // With the cursor outside the score, or on a column without notes, the texts keep showing the
  // last note found.
  if (index < 0 || index >= score_.columnCount()) return;
  const LkScoreColumn& column = score_.columns[static_cast<size_t>(index)];
  if (column.notes.empty()) return;
  const LkNote& note = column.notes[0];
  // The note number is the cache key: the name is looked up again only when the number changes,
  // not when the table gives the same number another name.
  showValue(pitch_, note.pitch, [&] { return pitches_.noteNumberToName(note.pitch); });
  showValue(length_, note.length, [&] { return Format(note.length); });
  showValue(dots_, note.dots, [&] { return Format(note.dots); });
}

}  // namespace qil
