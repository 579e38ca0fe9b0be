// The engine's growable array: a contiguous sequence of values that owns them.
// Any thread may use its own arrays; an array is not shared without a lock.
#pragma once

#include <vector>

namespace qil {

template <class T>
using Array = std::vector<T>;

}  // namespace qil
