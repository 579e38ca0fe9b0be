// The Mouse and Input groups of public functions (the key and rectangle tests are members of
// Key and Rect): this frame's sampled input. Main thread only, after the frame's update.
#pragma once

#include "platform/IQuillonInput.hpp"

namespace qil {
namespace Mouse {

// The pointer through the mouse transform, truncated toward zero.
Point Pos();
Vec2 PosF();
// Vertical wheel steps of this frame; positive toward the user.
int32_t Wheel();
Mat3x2 GetTransform();
void SetTransform(const Mat3x2& transform);
bool InClientArea();

}  // namespace Mouse

namespace Input {

// The characters typed during the last frame (Backspace 8 and Enter 13 among them).
String GetTypedText();

}  // namespace Input
}  // namespace qil
