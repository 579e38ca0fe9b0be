// The webcam permission dialog: "はい" or "いいえ", asked in a GUI window on top of all others;
// a "yes" is kept for the run, a "no" lets a later request ask again.
#pragma once

#include "gui/GUI.hpp"
#include "sensors/IQuillonWebcam.hpp"

namespace qil {

class CWebcam : public IQuillonWebcam {
 public:
  void update() override;
  Optional<bool> getPermission() override { return permission_; }
  void requestPermission() override;
  // The open dialog, or the Null GUI.
  const GUI& dialog() const { return dialog_; }

 private:
  GUI dialog_;  // the Null GUI while no dialog is open
  Optional<bool> permission_;
};

}  // namespace qil
