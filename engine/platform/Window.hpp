// The Window group of public functions: the window's size, state and style for the
// application. Main thread only, between start-up and shut-down.
#pragma once

#include "platform/IQuillonWindow.hpp"

namespace qil {
namespace Window {

// The client size.
Point Size();
int32_t Width();
int32_t Height();
// Width / height.
double AspectRatio();
// Half the client size, truncated.
Point Center();
// (0, 0, width, height).
Rect ClientRect();
const WindowState& GetState();
bool IsFocused();
bool IsMaximized();
bool IsWindowed();
bool HasFrame();
bool IsSizeable();
// The top-left corner of the whole window.
void SetPos(int32_t x, int32_t y);
// Centres the window in the screen less the taskbar; nothing in fullscreen.
void CenterOnScreen();
void Resize(const Point& clientSize);
void SetStyle(WindowType type);
void SetTitle(const String& title);

}  // namespace Window
}  // namespace qil
