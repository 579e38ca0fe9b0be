// The modal panel of the score's parameters: tempo, time signature, string count and the
// tuning of each string, as text fields committed when they lose the focus. Opened from the
// option panel, which hands it the modal lock. Main thread only; keeps references to the
// score, settings and pitch table, which must outlive it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "gui/GUI.hpp"
#include "gui/GUIButton.hpp"
#include "gui/GUITextField.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "panel/LkValueText.hpp"
#include "text/String.hpp"

namespace qil {

class LkScoreParamPanel {
 public:
  static constexpr const char16_t* kTitle = u"楽譜情報";

  LkScoreParamPanel(LkScore& score, LkSettings& settings, const LkPitchTable& pitches);

  // Builds the window with `orderKey`, hidden.
  void init(int32_t orderKey);
  // Centred on the window and shown; the caller takes the modal lock.
  void open();
  // Close (lock - 1), then each field: kept showing its value while not being edited, its
  // edit committed in the frame after it loses the focus. Runs shown or not.
  void update();
  // The pitch fields of the strings in use enabled with their names, the others disabled
  // and empty; a field being edited is left as it is.
  void refreshPitchFields();

  GUI gui;
  // Whether each field was being edited at the last check.
  std::map<String, bool> editingFields;

 private:
  // A text field, found once when built: its entry of editingFields, the text the panel last
  // put in it (and what it was given for that), and the value whose text it shows last made.
  struct Field {
    std::shared_ptr<GUITextField> widget;
    bool* editing = nullptr;
    bool hasShown = false;
    String shown;
    String given;
    LkValueText valueText;
  };

  Field& registerField(const String& name, const std::shared_ptr<IWidget>& widget);
  // Sets the field's text and remembers what it then shows.
  void showText(Field& field, const String& text);
  // True once, in the first frame a field is no longer active after an edit whose text
  // differs from what the panel last put in it; otherwise the field shows `value` unless it
  // is active.
  bool syncField(Field& field, const String& value);
  // The field's value as a number or a pitch name, made again only for another value.
  const String& numberText(Field& field, int32_t value);
  const String& pitchText(Field& field, uint8_t pitch);
  // Commits the field's value, its text shown back.
  int32_t commit(Field& field, int32_t value);
  int32_t stringsInUse() const;

  LkScore& score_;
  LkSettings& settings_;
  const LkPitchTable& pitches_;
  // Every field in the order built: BPM, the time signature's two, the string count, then
  // the strings' pitches.
  static constexpr size_t kFields = 4 + LkSettings::kMaxStrings;
  std::array<Field, kFields> fields_;
  size_t builtFields_ = 0;
  Field* bpm_ = nullptr;
  Field* numerator_ = nullptr;
  Field* denominator_ = nullptr;
  Field* strings_ = nullptr;
  std::array<Field*, LkSettings::kMaxStrings> pitch_{};
  std::shared_ptr<GUIButton> close_;
  int32_t refreshedStringCount_ = -1;
};

}  // namespace qil
