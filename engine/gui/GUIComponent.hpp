// Makes the GUI component for the engine's table without pulling the GUI's headers into the
// table's source. Window thread, while the engine is built.
#pragma once

#include <memory>

#include "base/Component.hpp"

namespace qil {

std::unique_ptr<IQuillonComponent> MakeGUIComponent();

}  // namespace qil
