// The application utility: console wrapping and history, and its drawing with a shadow.
#include "gui/CApplicationUtility.hpp"

#include <algorithm>

#include "platform/Window.hpp"

namespace qil {

namespace print_rules {

// Allows 16 pixels per character: a 1280-pixel client gives 80, and a 100-pixel one gives the
// minimum of 10 rather than 6.
int32_t WidthLimit(int32_t clientWidth) {
  return std::max(10, clientWidth / 16);
}

// A height of 720 with 20-pixel lines gives 690 / 20 = 34. A line height of 0 or less skips the
// division.
int32_t VisibleLines(int32_t clientHeight, int32_t lineHeight) {
  if (lineHeight <= 0) return 5;
  return std::max(5, (clientHeight - 30) / lineHeight);
}

// `current` carries an unfinished line over to the next call, so "ab" followed by "c\n" makes one
// line "abc". Wrapping counts UTF-16 units, not pixels.
void Append(std::deque<String>& history, String& current, const String& text, int32_t limit) {
  auto finish = [&] {
    // Dropping the oldest line before adding keeps the history within kHistoryLines.
    if (history.size() >= kHistoryLines) history.pop_front();
    history.push_back(std::move(current));
    current.clear();
  };
  for (char16_t unit : text) {
    if (unit == u'\n') {
      finish();
      continue;
    }
    current.append(unit);
    if (static_cast<int32_t>(current.length()) >= limit) finish();
  }
}

// `visible` limits only the finished lines; the unfinished one is added after them. `shown` never
// exceeds the history size, so the start index cannot wrap below zero.
String ConsoleText(const std::deque<String>& history, const String& current, int32_t visible) {
  String text;
  const size_t shown = std::min(history.size(), static_cast<size_t>(std::max(visible, 0)));
  for (size_t i = history.size() - shown; i < history.size(); ++i) {
    text += history[i];
    text += u'\n';
  }
  text += current;
  return text;
}

}  // namespace print_rules

CApplicationUtility::CApplicationUtility() : CApplicationUtility(&Window::Size) {}

// The size function is called on each print and draw, so a resize affects later wrapping, while
// lines already in the history keep their breaks.
CApplicationUtility::CApplicationUtility(ClientSize clientSize)
    : clientSize_(std::move(clientSize)) {}

// Queued text lasts for one draw only, unlike printed text, which stays until clearPrint.
void CApplicationUtility::putText(const String& text, const Vec2& position, bool centred) {
  queued_.push_back(QueuedText{centred, position, text});
}

void CApplicationUtility::print(const String& text) {
  print_rules::Append(history_, current_, text, print_rules::WidthLimit(clientSize_().x));
}

void CApplicationUtility::draw() {
  const bool anything = !history_.empty() || !current_.empty() || !queued_.empty();
  // The font is created once, at the first draw that has something to show.
  if (!fontMade_ && anything) {
    font_ = Font(11, u"Meiryo");
    fontMade_ = true;
  }
  const Color black(0, 0, 0, 255);
  const Color white(255, 255, 255, 255);
  for (const QueuedText& queued : queued_) {
    // The black copy sits one pixel right and down and is drawn first, so the white text lands on
    // top.
    const Vec2 shadow{queued.position.x + 1, queued.position.y + 1};
    if (queued.centred) {
      font_.drawCenter(queued.text, shadow, black, 1.0);
      font_.drawCenter(queued.text, queued.position, white, 1.0);
    } else {
      font_.draw(queued.text, shadow, black, 1.0);
      font_.draw(queued.text, queued.position, white, 1.0);
    }
  }
  // Cleared before the early return below, so queued text is not repeated when the console is
  // empty.
  queued_.clear();
  if (history_.empty() && current_.empty()) return;
  const int32_t visible = print_rules::VisibleLines(clientSize_().y, font_.height());
  buffer_ = print_rules::ConsoleText(history_, current_, visible);
  if (buffer_.empty()) return;
  const DrawableText text = font_(buffer_);
  text.draw(11, 11, black, 1.0);
  text.draw(10, 10, white, 1.0);
}

void CApplicationUtility::clearPrint() {
  history_.clear();
  current_.clear();
}

}  // namespace qil
