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

String PitchFieldName(int32_t k) {
  return Format(u"TabStringPitch", k);
}

}  // namespace

LkScoreParamPanel::LkScoreParamPanel(LkScore& score, LkSettings& settings,
                                     const LkPitchTable& pitches)
    : score_(score), settings_(settings), pitches_(pitches) {}

void LkScoreParamPanel::registerField(const String& name) {
  editingFields[name] = false;
}

void LkScoreParamPanel::init(int32_t orderKey) {
  gui = GUI(LkPanelWindowStyle(1, orderKey));
  gui.setTitle(kTitle);
  const WidgetStyle look = LkPanelWidgetStyle();
  const auto field = [this](const String& name, size_t maxLength, const WidgetStyle& style,
                            const String& text) {
    std::shared_ptr<IWidget> widget = GUITextField::Create(maxLength, style);
    static_cast<GUITextField&>(*widget).text = FirstCharacters(text, maxLength);
    registerField(name);
    return widget;
  };
  gui.addln(u"ScoreParamText", GUIText::Create(u"楽譜設定", look));
  gui.add(u"BpmText", GUIText::Create(u"BPM:", look));
  gui.addln(u"BpmNum", field(u"BpmNum", 4, look, Format(score_.bpm)));
  gui.add(u"TempoText", GUIText::Create(u"拍子:", look));
  gui.add(u"TempoNumeratorText",
          field(u"TempoNumeratorText", 1, look, Format(score_.measureNumerator)));
  gui.add(u"TempoSlashText", GUIText::Create(u"/", look));
  gui.addln(u"TempoDenominatorText",
            field(u"TempoDenominatorText", 1, look, Format(score_.measureDenominator)));
  gui.add(u"hr", LkPanelRule(look));
  gui.addln(u"TabParamText", GUIText::Create(u"TAB譜設定", look));
  gui.add(u"TabStringNumText", GUIText::Create(u"弦の数:", look));
  gui.addln(u"TabStringNum", field(u"TabStringNum", 2, look, Format(settings_.stringCount)));
  gui.addln(u"TabStringPitchText", GUIText::Create(u"弦のピッチ", look));
  const WidgetStyle label30 = LkPanelWidgetStyle(30);
  const WidgetStyle width50 = LkPanelWidgetStyle(50);
  for (int32_t i = 0; i < kPitchRows; ++i) {
    gui.add(Format(u"TabStringPitchText", i), GUIText::Create(Format(u"弦", i + 1, u":"), label30));
    gui.add(PitchFieldName(i), field(PitchFieldName(i), 3, width50, String()));
    gui.add(Format(u"TabStringPitchText", i + kPitchRows),
            GUIText::Create(Format(u"　弦", i + 1 + kPitchRows, u":"), width50));
    gui.addln(PitchFieldName(i + kPitchRows),
              field(PitchFieldName(i + kPitchRows), 3, width50, String()));
  }
  refreshPitchFields();
  gui.add(u"Close", GUIButton::Create(u"閉じる", LkPanelWidgetStyle(100)));
  gui.hide();
}

void LkScoreParamPanel::open() {
  gui.setCenter(Window::Center());
  gui.show(true);
}

void LkScoreParamPanel::showText(const String& name, const String& text) {
  GUITextFieldRef field = gui.textField(name);
  field.setText(text);
  shownTexts_[name] = field.text();
}

bool LkScoreParamPanel::syncField(const String& name, const String& value) {
  GUITextFieldRef field = gui.textField(name);
  bool& editing = editingFields[name];
  if (field.active) {
    editing = true;
    return false;
  }
  if (editing) {
    editing = false;
    // Focus that came and went without a change commits nothing: re-reading the shown text
    // could change a value the field cannot show whole (a cut note name).
    const auto shown = shownTexts_.find(name);
    if (shown == shownTexts_.end() || shown->second != field.text()) return true;
  }
  showText(name, value);
  return false;
}

int32_t LkScoreParamPanel::stringsInUse() const {
  return std::clamp(settings_.stringCount, 0, LkSettings::kMaxStrings);
}

void LkScoreParamPanel::refreshPitchFields() {
  const int32_t strings = stringsInUse();
  for (int32_t k = 0; k < LkSettings::kMaxStrings; ++k) {
    const String name = PitchFieldName(k);
    GUITextFieldRef field = gui.textField(name);
    if (field.active) continue;
    if (k < strings) {
      field.enabled = true;
      showText(name, pitches_.noteNumberToName(settings_.tuning[static_cast<size_t>(k)]));
    } else {
      field.enabled = false;
      showText(name, String());
    }
  }
  refreshedStringCount_ = settings_.stringCount;
}

void LkScoreParamPanel::update() {
  if (gui.button(u"Close").pushed()) {
    gui.hide();
    if (settings_.modalLock > 0) --settings_.modalLock;
  }
  const auto commit = [this](const String& name, int32_t value) {
    showText(name, Format(value));
    return value;
  };
  if (syncField(u"BpmNum", Format(score_.bpm))) {
    const int32_t bpm = std::max(10, pitches_.parseDigitsAsInt(gui.textField(u"BpmNum").text()));
    score_.setBpm(commit(u"BpmNum", bpm));
  }
  if (syncField(u"TempoNumeratorText", Format(score_.measureNumerator))) {
    const int32_t value =
        std::max(1, pitches_.parseDigitsAsInt(gui.textField(u"TempoNumeratorText").text()));
    score_.setMeasure(commit(u"TempoNumeratorText", value), score_.measureDenominator);
  }
  if (syncField(u"TempoDenominatorText", Format(score_.measureDenominator))) {
    const int32_t value =
        std::max(1, pitches_.parseDigitsAsInt(gui.textField(u"TempoDenominatorText").text()));
    score_.setMeasure(score_.measureNumerator, commit(u"TempoDenominatorText", value));
  }
  if (syncField(u"TabStringNum", Format(settings_.stringCount))) {
    const int32_t value =
        std::clamp(pitches_.parseDigitsAsInt(gui.textField(u"TabStringNum").text()), 1,
                   LkSettings::kMaxStrings);
    settings_.stringCount = commit(u"TabStringNum", value);
  }
  if (settings_.stringCount != refreshedStringCount_) refreshPitchFields();
  const int32_t strings = stringsInUse();
  for (int32_t k = 0; k < strings; ++k) {
    const String name = PitchFieldName(k);
    uint8_t& tuning = settings_.tuning[static_cast<size_t>(k)];
    if (syncField(name, pitches_.noteNumberToName(tuning))) {
      const uint8_t pitch = pitches_.parseNoteText(gui.textField(name).text());
      showText(name, pitches_.noteNumberToName(pitch));
      tuning = pitch;
    }
  }
}

}  // namespace qil
