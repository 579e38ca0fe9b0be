// The component interfaces the system component drives at start-up and in the frame loop,
// gathered in one place, with the two helpers whose form depends on them.
// Window thread (start-up) and main thread (frame), as CSystem says.
#pragma once

#include "audio/IQuillonFFT.hpp"
#include "audio/IQuillonMF.hpp"
#include "audio/IQuillonMP3.hpp"
#include "audio/IQuillonSound.hpp"
#include "core/IQuillonAddon.hpp"
#include "core/IQuillonAsset.hpp"
#include "font/IQuillonFont.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics/Renderer2DStateSnapshot.hpp"
#include "gui/IQuillonApplicationUtility.hpp"
#include "gui/IQuillonGUI.hpp"
#include "image/GDIPlus.hpp"
#include "io/FileMonitor.hpp"
#include "io/IQuillonConfig.hpp"
#include "platform/IQuillonClipboard.hpp"
#include "platform/IQuillonCursor.hpp"
#include "platform/IQuillonDialog.hpp"
#include "platform/IQuillonDragdrop.hpp"
#include "platform/IQuillonIME.hpp"
#include "platform/IQuillonInput.hpp"
#include "platform/IQuillonWindow.hpp"
#include "sensors/IQuillonKinectV1.hpp"
#include "sensors/IQuillonKinectV2.hpp"
#include "sensors/IQuillonTobiiEyeX.hpp"
#include "sensors/IQuillonWebcam.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"
#include "video/IQuillonEffect.hpp"
#include "video/IQuillonMediaPlayer.hpp"

namespace qil {

// A bool of "Engine/config.ini" ("Window.bDisplaySplash"); `fallback` when absent or not a
// bool.
bool ConfigBool(const String& key, bool fallback);

// Holds the 2D renderer's state and the mouse transform while the engine draws its overlays
// with 2D preset 0 and the identity transform; restore() puts them back. An engine without a
// 2D renderer (tests) keeps only the transform.
class SaveFrameState {
 public:
  SaveFrameState();
  void restore();

 private:
  Optional<Renderer2DStateSnapshot> state2D_;
  Mat3x2 mouseTransform_;
};

}  // namespace qil
