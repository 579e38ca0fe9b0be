// The modal panel of the score's parameters: tempo, time signature, string count and the
// tuning of each string, as text fields committed when they lose the focus. Opened from the
// option panel, which hands it the modal lock. Main thread only; keeps references to the
// score, settings and pitch table, which must outlive it.
#pragma once

#include <cstdint>
#include <map>

#include "gui/GUI.hpp"
#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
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
  // True once, in the first frame a field is no longer active after an edit whose text
  // differs from what the panel last put in it; otherwise the field shows `value` unless it
  // is active.
  bool syncField(const String& name, const String& value);
  // The pitch fields of the strings in use enabled with their names, the others disabled
  // and empty; a field being edited is left as it is.
  void refreshPitchFields();

  GUI gui;
  // Whether each field was being edited at the last check.
  std::map<String, bool> editingFields;

 private:
  void registerField(const String& name);
  // Sets the field's text and remembers what it then shows.
  void showText(const String& name, const String& text);
  int32_t stringsInUse() const;

  LkScore& score_;
  LkSettings& settings_;
  const LkPitchTable& pitches_;
  // The text the panel last put in each field.
  std::map<String, String> shownTexts_;
  int32_t refreshedStringCount_ = -1;
};

}  // namespace qil
