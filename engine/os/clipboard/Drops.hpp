// Whether the main window takes dropped files. Any thread.
#pragma once

namespace qil::os {

// Off: files dropped on the window are refused and no drop message is sent.
void AcceptFileDrops(bool accept);

}  // namespace qil::os
