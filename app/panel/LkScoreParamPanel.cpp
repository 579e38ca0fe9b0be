// The score-parameter panel: its fields, their commits and the pitch rows.
#include "panel/LkScoreParamPanel.hpp"

#include <algorithm>

#include "gui/GUIButton.hpp"
#include "gui/GUIText.hpp"
#include "gui/GUITextField.hpp"
#include "panel/LkPanelLook.hpp"
#include "platform/Window.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

// Half of the twelve string slots: each pitch row holds string i and string i + 6.
constexpr int32_t kPitchRows = LkSettings::kMaxStrings / 2;

// Names both the widget in the window and its entry in editingFields; k counts from 0, so the
// first string is TabStringPitch0.
String PitchFieldName(int32_t k) {
  return Format(u"TabStringPitch", k);
}

}  // namespace

// The field pointers are set only by init, so init has to run before the first update.
LkScoreParamPanel::LkScoreParamPanel(LkScore& score, LkSettings& settings,
                                     const LkPitchTable& pitches)
    : score_(score), settings_(settings), pitches_(pitches) {}

// Takes the next slot of fields_ and ties it to the widget and to its entry in editingFields. The
// slot is reset first, so nothing remembered from an earlier build survives. A field beyond the
// last slot makes at() throw.
LkScoreParamPanel::Field& LkScoreParamPanel::registerField(const String& name,
                                                           const std::shared_ptr<IWidget>& widget) {
  bool& editing = editingFields[name] = false;
  Field& field = fields_.at(builtFields_++);
  field = Field{};
  field.widget = std::static_pointer_cast<GUITextField>(widget);
  field.editing = &editing;
  return field;
}

void LkScoreParamPanel::init(int32_t orderKey) {
  gui = GUI(LkPanelWindowStyle(1, orderKey));
  gui.setTitle(kTitle);
  // Starting again from 0 lets a repeated init reuse the slots instead of running past the end.
  builtFields_ = 0;
  const WidgetStyle look = LkPanelWidgetStyle();
  // Creates a text field, fills it with at most maxLength characters, registers it and stores the
  // slot's address in the member that update later reads.
  const auto field = [this](const String& name, size_t maxLength, const WidgetStyle& style,
                            const String& text, Field** slot) {
    std::shared_ptr<IWidget> widget = GUITextField::Create(maxLength, style);
    static_cast<GUITextField&>(*widget).text = FirstCharacters(text, maxLength);
    *slot = &registerField(name, widget);
    return widget;
  };
  gui.addln(u"ScoreParamText", GUIText::Create(u"楽譜設定", look));
  gui.add(u"BpmText", GUIText::Create(u"BPM:", look));
  gui.addln(u"BpmNum", field(u"BpmNum", 4, look, Format(score_.bpm), &bpm_));
  gui.add(u"TempoText", GUIText::Create(u"拍子:", look));
  gui.add(u"TempoNumeratorText",
          field(u"TempoNumeratorText", 1, look, Format(score_.measureNumerator), &numerator_));
  gui.add(u"TempoSlashText", GUIText::Create(u"/", look));
  gui.addln(u"TempoDenominatorText", field(u"TempoDenominatorText", 1, look,
                                           Format(score_.measureDenominator), &denominator_));
  gui.add(u"hr", LkPanelRule(look));
  gui.addln(u"TabParamText", GUIText::Create(u"TAB譜設定", look));
  gui.add(u"TabStringNumText", GUIText::Create(u"弦の数:", look));
  gui.addln(u"TabStringNum",
            field(u"TabStringNum", 2, look, Format(settings_.stringCount), &strings_));
  gui.addln(u"TabStringPitchText", GUIText::Create(u"弦のピッチ", look));
  const WidgetStyle label30 = LkPanelWidgetStyle(30);
  const WidgetStyle width50 = LkPanelWidgetStyle(50);
  // Row 0 holds strings 1 and 7, row 5 strings 6 and 12; the labels are one above the index.
  for (int32_t i = 0; i < kPitchRows; ++i) {
    const int32_t j = i + kPitchRows;
    gui.add(Format(u"TabStringPitchText", i), GUIText::Create(Format(u"弦", i + 1, u":"), label30));
    gui.add(PitchFieldName(i), field(PitchFieldName(i), 3, width50, String(), &pitch_[size_t(i)]));
    gui.add(Format(u"TabStringPitchText", j),
            GUIText::Create(Format(u"　弦", j + 1, u":"), width50));
    gui.addln(PitchFieldName(j),
              field(PitchFieldName(j), 3, width50, String(), &pitch_[size_t(j)]));
  }
  // Needs all twelve pitch_ pointers, so it follows the loop. It fills in the note names and
  // disables the strings not in use.
  refreshPitchFields();
  gui.add(u"Close", GUIButton::Create(u"閉じる", LkPanelWidgetStyle(100)));
  close_ = gui.button(u"Close").widget;
  gui.hide();
}

// Leaves the modal lock alone: the option panel raises it when it calls this, and Close in update
// lowers it.
void LkScoreParamPanel::open() {
  gui.setCenter(Window::Center());
  gui.show(true);
}

void LkScoreParamPanel::showText(Field& field, const String& text) {
  // The same text again over what the last call left gives what that call gave.
  if (field.hasShown && field.widget->text == field.shown && text == field.given) return;
  GUITextFieldRef(field.widget).setText(text);
  field.hasShown = true;
  // Read back from the widget, which may hold less than it was given; syncField compares with this
  // to tell typing from a cut text.
  field.shown = field.widget->text;
  field.given = text;
}

// Returns true once, on the first call after the field loses focus with a changed text, and the
// caller then commits. While the field has focus its text is left alone; otherwise it follows the
// value. Typing 140 over 120 gives false during the typing, then true once.
bool LkScoreParamPanel::syncField(Field& field, const String& value) {
  bool& editing = *field.editing;
  if (field.widget->active) {
    editing = true;
    return false;
  }
  if (editing) {
    editing = false;
    // Focus that came and went without a change commits nothing: re-reading the shown text
    // could change a value the field cannot show whole (a cut note name).
    if (!field.hasShown || field.shown != field.widget->text) return true;
  }
  showText(field, value);
  return false;
}

const String& LkScoreParamPanel::numberText(Field& field, int32_t value) {
  return field.valueText.of(value, [value] { return Format(value); });
}

const String& LkScoreParamPanel::pitchText(Field& field, uint8_t pitch) {
  return field.valueText.of(pitch, [&] { return pitches_.noteNumberToName(pitch); });
}

// Shows the value actually accepted and passes it on to the setter, so a typed BPM of 5 turns into
// 10 in the field as well.
int32_t LkScoreParamPanel::commit(Field& field, int32_t value) {
  showText(field, Format(value));
  return value;
}

// stringCount is a public field, so it is limited here before it bounds the loops over pitch_ and
// tuning.
int32_t LkScoreParamPanel::stringsInUse() const {
  return std::clamp(settings_.stringCount, 0, LkSettings::kMaxStrings);
}

// Going from six strings to four blanks and disables the fields at index 4 and 5, but their tuning
// stays, so the names return when the count goes up again.
void LkScoreParamPanel::refreshPitchFields() {
  const int32_t strings = stringsInUse();
  for (int32_t k = 0; k < LkSettings::kMaxStrings; ++k) {
    Field& field = *pitch_[static_cast<size_t>(k)];
    // A field with focus is skipped so that typing is not overwritten.
    if (field.widget->active) continue;
    if (k < strings) {
      field.widget->enabled = true;
      showText(field, pitches_.noteNumberToName(settings_.tuning[static_cast<size_t>(k)]));
    } else {
      field.widget->enabled = false;
      showText(field, String());
    }
  }
  // Stores the raw count, not the limited one, because update compares the raw count; otherwise a
  // count out of range would cause a refresh every frame.
  refreshedStringCount_ = settings_.stringCount;
}

// Runs while the window is hidden too, so the fields follow values changed elsewhere, such as by
// an opened score file.
void LkScoreParamPanel::update() {
  if (close_->pushed) {
    gui.hide();
    if (settings_.modalLock > 0) --settings_.modalLock;
  }
  const auto typed = [this](const Field& field) {
    return pitches_.parseDigitsAsInt(field.widget->text);
  };
  if (syncField(*bpm_, numberText(*bpm_, score_.bpm))) {
    score_.setBpm(commit(*bpm_, std::max(10, typed(*bpm_))));
  }
  if (syncField(*numerator_, numberText(*numerator_, score_.measureNumerator))) {
    // setMeasure takes both parts, so the one not edited is passed back from the score. A typed 0
    // becomes 1.
    score_.setMeasure(commit(*numerator_, std::max(1, typed(*numerator_))),
                      score_.measureDenominator);
  }
  if (syncField(*denominator_, numberText(*denominator_, score_.measureDenominator))) {
    score_.setMeasure(score_.measureNumerator,
                      commit(*denominator_, std::max(1, typed(*denominator_))));
  }
  if (syncField(*strings_, numberText(*strings_, settings_.stringCount))) {
    settings_.stringCount =
        commit(*strings_, std::clamp(typed(*strings_), 1, LkSettings::kMaxStrings));
  }
  // Placed after the commit above, so a new count takes effect in the same frame, whether typed
  // here or set elsewhere.
  if (settings_.stringCount != refreshedStringCount_) refreshPitchFields();
  const int32_t strings = stringsInUse();
  // Covers only the strings in use; going further would write note names into the blanked fields.
  for (int32_t k = 0; k < strings; ++k) {
    Field& field = *pitch_[static_cast<size_t>(k)];
    uint8_t& tuning = settings_.tuning[static_cast<size_t>(k)];
    if (syncField(field, pitchText(field, tuning))) {
      const uint8_t pitch = pitches_.parseNoteText(field.widget->text);
      // The name is made from the parsed number, so the field shows what was understood, not what
      // was typed.
      showText(field, pitches_.noteNumberToName(pitch));
      tuning = pitch;
    }
  }
}

}  // namespace qil
