// The two programmable stages the engine binds textures, samplers and constants to. A plain
// value; any thread.
#pragma once

#include <cstdint>

namespace qil {

enum class ShaderStage : int32_t { VS = 0, PS = 1 };

}  // namespace qil
