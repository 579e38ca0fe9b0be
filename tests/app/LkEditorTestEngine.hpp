// An engine for the editor's controller tests: the capturing logger, a font component that
// hands out ids and measures every unit 10 x 20 pixels, the real GUI component on the GUI
// tests' fake input and recording painter (same metrics), a 640 x 480 stand-in window, a
// dialog that answers from a script and records what it was asked, a drop queue the test
// fills, and a MIDI output that records every message. Link qil_gui and qil_core_base.
#pragma once

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/CGUI.hpp"
#include "gui/GUI.hpp"
#include "gui/GUIBackend.hpp"
#include "gui/GUITestSupport.hpp"
#include "support/CapturingLogger.hpp"
#include "support/NullDialog.hpp"
#include "support/NullDragdrop.hpp"
#include "support/NullFont.hpp"
#include "support/NullMidi.hpp"
#include "support/NullPlatform.hpp"

namespace qil::test {

inline constexpr int32_t kTestCharWidth = 10;
inline constexpr int32_t kTestLineHeight = 20;

// Ids for every font, the names and sizes asked for, and the fixed text metrics.
class TestFonts : public NullFont {
 public:
  uint32_t create(const String& name, int32_t size, FontStyle) override {
    created.push_back(name);
    sizes.push_back(size);
    return ++next;
  }
  void release(uint32_t) override {}
  Rect getRegion(uint32_t, const String& text, double) override {
    return FixedTextRegion(text, Point{0, 0}, kTestLineHeight, kTestCharWidth);
  }
  RectF draw(uint32_t, const String& text, const Vec2& pos, const TextDrawParams&) override {
    drawn.push_back({text, pos});
    return {};
  }
  struct Drawn {
    String text;
    Vec2 pos;
  };
  uint32_t next = 0;
  std::vector<String> created;
  std::vector<int32_t> sizes;
  std::vector<Drawn> drawn;
};

struct DialogAsk {
  std::string kind;  // "open" or "save"
  String title;
  String filter;
  String initialDirectory;
};

class ScriptedDialog : public NullDialog {
 public:
  Optional<String> getOpenPath(const String& title, const String& filter,
                               const String& initialDirectory) override {
    asked.push_back({"open", title, filter, initialDirectory});
    return next();
  }
  Optional<String> getSavePath(const String& title, const String& filter,
                               const String& initialDirectory) override {
    asked.push_back({"save", title, filter, initialDirectory});
    return next();
  }
  Optional<String> next() {
    if (answers.empty()) return {};
    Optional<String> answer = answers.front();
    answers.pop_front();
    return answer;
  }

  // An empty Optional cancels.
  std::deque<Optional<String>> answers;
  std::vector<DialogAsk> asked;
};

class QueuedDragdrop : public NullDragdrop {
 public:
  bool hasItems() override { return !items.empty(); }
  Array<String> takeItems() override {
    Array<String> taken;
    taken.swap(items);
    return taken;
  }
  Array<String> items;
};

class RecordingMidi : public NullMidi {
 public:
  bool send(const Array<uint8_t>& bytes) override {
    sent.push_back(bytes);
    return true;
  }
  std::vector<Array<uint8_t>> sent;
};

class EditorTestEngine : public GUIComponentEngine<TestFonts> {
 public:
  EditorTestEngine() : GUIComponentEngine(Table()) {
    painter.lineHeight = kTestLineHeight;
    painter.charWidth = kTestCharWidth;
    initOk = gui().init() && window().init();
    input.client = window().getState().clientSize;
  }

  NullWindow& window() { return component<NullWindow, IQuillonWindow>(); }
  ScriptedDialog& dialog() { return component<ScriptedDialog, IQuillonDialog>(); }
  QueuedDragdrop& drops() { return component<QueuedDragdrop, IQuillonDragdrop>(); }
  RecordingMidi& midi() { return component<RecordingMidi, IQuillonMidi>(); }

 private:
  static ComponentTable Table() {
    ComponentTable table;
    table[SlotIndex(ComponentSlot::Midi)] = [] { return MakeComponent<RecordingMidi>(); };
    table[SlotIndex(ComponentSlot::Window)] = [] { return MakeComponent<NullWindow>(); };
    table[SlotIndex(ComponentSlot::Dragdrop)] = [] { return MakeComponent<QueuedDragdrop>(); };
    table[SlotIndex(ComponentSlot::Dialog)] = [] { return MakeComponent<ScriptedDialog>(); };
    return table;
  }
};

// As the engine's GUI pass leaves a button released inside it: pushed for this frame.
inline void Push(const GUI& gui, const String& name) {
  gui.button(name).widget->pushed = true;
}
inline void Press(const GUI& gui, const String& name) {
  gui.button(name).widget->pressed = true;
}
inline bool IsShown(const GUI& gui) {
  return const_cast<GUI&>(gui).style().visible && const_cast<GUI&>(gui).style().enabled;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace qil::test
