// The editor's drop-down menus under the tab bar: File (with the confirmation before a new
// score), Play, Score and the advanced score menu. Each is one GUI window of buttons built
// in init and served in update; a button edits the score or sets a request flag of the
// settings. Main thread only; the menus keep references to the score and settings, which
// must outlive them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gui/GUI.hpp"
#include "gui/GUIButton.hpp"
#include "model/LkScore.hpp"
#include "model/LkSettings.hpp"
#include "text/String.hpp"

namespace qil {

// One button of a menu or the tab bar: its label, widget name and fixed width.
struct LkMenuButton {
  const char16_t* label;
  const char16_t* name;
  int32_t width;
};

// Where the menus open, just under the tab bar.
inline constexpr Point kLkMenuPos{0, 28};

class LkEditorMenuMainBase {
 public:
  LkEditorMenuMainBase(LkScore& score, LkSettings& settings) : score_(score), settings_(settings) {}
  virtual ~LkEditorMenuMainBase() = default;
  LkEditorMenuMainBase(const LkEditorMenuMainBase&) = delete;
  LkEditorMenuMainBase& operator=(const LkEditorMenuMainBase&) = delete;

  virtual void init(int32_t /*orderKey*/) {}
  // Visible and enabled.
  virtual void show();
  // Invisible and disabled, so its buttons never fire.
  virtual void hide();
  virtual void toggle();
  virtual int32_t isVisible() const { return visible; }
  virtual void update() {}

  GUI gui;
  int32_t visible = 0;

 protected:
  // The window of one row of buttons at the menu position, hidden.
  void buildRow(int32_t orderKey, std::span<const LkMenuButton> buttons);
  // The button at `index` of the row's table: found once when built, not by its name each
  // frame.
  GUIButton& rowButton(size_t index) const { return *row_[index]; }
  // A button of the row and the edit of the score it makes when pushed.
  struct ScoreEdit {
    size_t button;
    void (*edit)(LkScore& score);
  };
  // The edits of the pushed buttons, in the order given.
  void editPushed(std::span<const ScoreEdit> edits);

  LkScore& score_;
  LkSettings& settings_;

 private:
  std::vector<std::shared_ptr<GUIButton>> row_;
};

class LkEditorMenuMainFile : public LkEditorMenuMainBase {
 public:
  static const std::span<const LkMenuButton> Buttons();
  static constexpr const char16_t* kConfirmText =
      u"　保存していないデータは消えてしまいます\n　よろしいですか？";

  using LkEditorMenuMainBase::LkEditorMenuMainBase;
  ~LkEditorMenuMainFile() override = default;
  void init(int32_t orderKey) override;
  // The confirmation's buttons first (they work while it holds the modal lock), then New
  // (or Ctrl+N's newRequest) and the four request buttons. Nothing outside editing mode.
  void update() override;

  // The confirmation before a new score; modal while shown.
  GUI confirmGui;

 private:
  std::shared_ptr<GUIButton> yes_;
  std::shared_ptr<GUIButton> no_;
};

class LkEditorMenuMainPlay : public LkEditorMenuMainBase {
 public:
  static const std::span<const LkMenuButton> Buttons();

  using LkEditorMenuMainBase::LkEditorMenuMainBase;
  ~LkEditorMenuMainPlay() override = default;
  void init(int32_t orderKey) override;
  // The first button reads Play while editing and Stop while playing and requests either;
  // the range buttons work only while editing.
  void update() override;

  String playCaption = u"Play";
  String stopCaption = u"Stop";
};

class LkEditorMenuMainScore : public LkEditorMenuMainBase {
 public:
  static const std::span<const LkMenuButton> Buttons();

  using LkEditorMenuMainBase::LkEditorMenuMainBase;
  ~LkEditorMenuMainScore() override = default;
  void init(int32_t orderKey) override;
  // The pitch, length and dot buttons only on the staff sheet; Mute toggles the string's
  // mute on the TAB sheet and cycles the note's state on the staff sheet.
  void update() override;
};

class LkEditorMenuMainScoreAdvanced : public LkEditorMenuMainBase {
 public:
  static const std::span<const LkMenuButton> Buttons();

  using LkEditorMenuMainBase::LkEditorMenuMainBase;
  ~LkEditorMenuMainScoreAdvanced() override = default;
  void init(int32_t orderKey) override;
  // Every button only on the staff sheet.
  void update() override;
};

}  // namespace qil
