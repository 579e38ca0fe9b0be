// The editor's three process-wide objects: the settings, the score and the pitch table. They
// are built before Main runs, in that order, from their defaults, and destroyed in reverse
// order at process exit; none of the three constructors uses another. The editor's parts
// meet only in them. Main thread only.
#pragma once

#include "model/LkPitchTable.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"

namespace qil {

LkSettings& EditorSettings();
LkScore& EditorScore();
const LkPitchTable& EditorPitchTable();

}  // namespace qil
