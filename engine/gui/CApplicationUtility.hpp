// The application utility: the debug console's history and queue, drawn with one lazily made
// font. Main thread only. The text building is apart in print_rules so it can be checked
// without a window or a font.
#pragma once

#include <deque>
#include <functional>

#include "font/Font.hpp"
#include "gui/IQuillonApplicationUtility.hpp"
#include "text/Array.hpp"

namespace qil {

namespace print_rules {

inline constexpr size_t kHistoryLines = 100;

// Units per console line for a client width.
int32_t WidthLimit(int32_t clientWidth);
// Console lines shown for a client height and a line height.
int32_t VisibleLines(int32_t clientHeight, int32_t lineHeight);
// Appends `text` to the current line, finishing lines at line feeds and at `limit` units.
void Append(std::deque<String>& history, String& current, const String& text, int32_t limit);
// The last `visible` history lines, each with a line feed, then the current line.
String ConsoleText(const std::deque<String>& history, const String& current, int32_t visible);

}  // namespace print_rules

class CApplicationUtility final : public IQuillonApplicationUtility {
 public:
  using ClientSize = std::function<Point()>;

  // On the window's client size.
  CApplicationUtility();
  // On `clientSize` (tests).
  explicit CApplicationUtility(ClientSize clientSize);

  void putText(const String& text, const Vec2& position, bool centred) override;
  void print(const String& text) override;
  void draw() override;
  void clearPrint() override;

  const std::deque<String>& history() const { return history_; }
  const String& currentLine() const { return current_; }

 private:
  struct QueuedText {
    bool centred = false;
    Vec2 position{};
    String text;
  };

  ClientSize clientSize_;
  std::deque<String> history_;
  String current_;
  Array<QueuedText> queued_;
  String buffer_;
  Font font_;
  bool fontMade_ = false;
};

}  // namespace qil
