// The component table of the real engine: one factory per slot, in slot order.
#pragma once

#include "base/QuillonEngine.hpp"

namespace qil {

ComponentTable DefaultComponentTable();

}  // namespace qil
