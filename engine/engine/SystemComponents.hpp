// The component interfaces the system component drives at start-up and in the frame loop,
// gathered in one place, with the two helpers whose form depends on them.
// Window thread (start-up) and main thread (frame), as CSystem says.
#pragma once

#include "core/standins/IQuillonAddon.hpp"
#include "core/standins/IQuillonApplicationUtility.hpp"
#include "core/standins/IQuillonAsset.hpp"
#include "core/standins/IQuillonClipboard.hpp"
#include "core/standins/IQuillonDialog.hpp"
#include "core/standins/IQuillonDragdrop.hpp"
#include "core/standins/IQuillonEffect.hpp"
#include "core/standins/IQuillonFFT.hpp"
#include "core/standins/IQuillonFont.hpp"
#include "core/standins/IQuillonGDIPlus.hpp"
#include "core/standins/IQuillonGUI.hpp"
#include "core/standins/IQuillonGraphics.hpp"
#include "core/standins/IQuillonKinectV1.hpp"
#include "core/standins/IQuillonKinectV2.hpp"
#include "core/standins/IQuillonMF.hpp"
#include "core/standins/IQuillonMP3.hpp"
#include "core/standins/IQuillonMediaPlayer.hpp"
#include "core/standins/IQuillonSound.hpp"
#include "core/standins/IQuillonTobiiEyeX.hpp"
#include "core/standins/IQuillonWebcam.hpp"
#include "graphics/Renderer2DStateSnapshot.hpp"
#include "io/FileMonitor.hpp"
#include "io/IQuillonConfig.hpp"
#include "platform/IQuillonCursor.hpp"
#include "platform/IQuillonIME.hpp"
#include "platform/IQuillonInput.hpp"
#include "platform/IQuillonWindow.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"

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
