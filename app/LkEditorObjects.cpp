// The process-wide objects, defined in one file so that their construction order is the
// order of definition: settings, score, pitch table.
#include "LkEditorObjects.hpp"

namespace qil {

namespace {

LkSettings gSettings;
LkScore gScore;
const LkPitchTable gPitchTable;

}  // namespace

LkSettings& EditorSettings() {
  return gSettings;
}
LkScore& EditorScore() {
  return gScore;
}
const LkPitchTable& EditorPitchTable() {
  return gPitchTable;
}

}  // namespace qil
