// The System group of public functions: the frame loop's update, the exit request and a
// sleep. Main thread only, between start-up and shut-down.
#pragma once

#include <cstdint>

namespace qil {
namespace System {

// One frame; false when the application's frame loop should end.
bool Update();
// Ends the frame loop at the next Update.
void Exit();
// Sleeps `ms` milliseconds; a negative value sleeps 0.
void Sleep(int32_t ms);

}  // namespace System
}  // namespace qil
