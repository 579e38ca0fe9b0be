// Log levels, most severe first. Any thread may log at any level.
#pragma once

#include <cstdint>

namespace qil {

enum class LogLevel : int32_t {
  Error = 0,
  Fail = 1,
  Warning = 2,
  Script = 3,
  App = 4,
  Info = 5,
  Debug = 6,
};

}  // namespace qil
