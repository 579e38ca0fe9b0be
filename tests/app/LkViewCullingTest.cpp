// The views send drawing only for the display lines that meet the window: on a score of
// several pages, at several scroll offsets, in every mode and display setting, the drawing
// that meets the window is the same, call for call and in the same order, as when every line
// is drawn (so the window's pixels cannot differ), and the layout, hover state and scroll the
// views write are the same too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "LkRecordingCanvas.hpp"
#include "view/LkStaffView.hpp"
#include "view/LkTabView.hpp"

namespace qil {
namespace {

constexpr int32_t kWidth = 768;
constexpr int32_t kHeight = 480;

// A bounding box generous enough to include thick lines and smoothed edges.
struct Box {
  double left, top, right, bottom;
};

Box BoxOf(const LkDrawCall& call) {
  switch (call.kind) {
    case LkDrawCall::kRect:
      return {double(call.rect.x), double(call.rect.y), double(call.rect.x) + call.rect.w,
              double(call.rect.y) + call.rect.h};
    case LkDrawCall::kLine: {
      const double pad = call.thickness + 1;
      return {std::min(call.a.x, call.b.x) - pad, std::min(call.a.y, call.b.y) - pad,
              std::max(call.a.x, call.b.x) + pad, std::max(call.a.y, call.b.y) + pad};
    }
    case LkDrawCall::kEllipse:
    case LkDrawCall::kCircle:
      return {call.a.x - call.b.x - 1, call.a.y - call.b.y - 1, call.a.x + call.b.x + 1,
              call.a.y + call.b.y + 1};
    case LkDrawCall::kText:
      // The recording canvas's metrics: 7 pixels a unit, 12 high.
      return {double(call.pos.x), double(call.pos.y),
              double(call.pos.x) + 7.0 * static_cast<double>(call.text.size()),
              double(call.pos.y) + 12};
  }
  return {};
}

bool MeetsWindow(const LkDrawCall& call) {
  const Box box = BoxOf(call);
  return box.right >= 0 && box.left <= kWidth && box.bottom >= 0 && box.top <= kHeight;
}

std::vector<LkDrawCall> InWindow(const std::vector<LkDrawCall>& calls) {
  std::vector<LkDrawCall> kept;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(kept), MeetsWindow);
  return kept;
}

struct Case {
  const char* name;
  LkScoreMode mode;
  int32_t sheet;
  int32_t scrollY;
  bool staff, tab, equivalentTab, hideMuted;
  Point mouse;
  bool followCursor;
};

// One score, its settings, the two views and the canvas they draw on.
struct Editor {
  Editor(const Case& c, bool everyLine)
      : staff(settings, score, pitches, canvas), tab(settings, score, pitches, canvas) {
    canvas.width = kWidth;
    canvas.height = kHeight;
    staff.drawEveryLine = everyLine;
    tab.drawEveryLine = everyLine;
    canvas.mouse = c.mouse;
    tab.init();
    settings.drawStaffNotation = c.staff;
    settings.drawTabScore = c.tab;
    settings.equivalentTabNote = c.equivalentTab;
    settings.hideMuteTabNote = c.hideMuted;
    score.clear();
    // Pitches over the whole range (the highest and lowest heads reach far beyond their
    // line), sharps, dots, rests, blanks, several lengths and some strings played.
    static const int32_t kLengths[] = {4, 8, 2, 16, 4, 1, 8};
    for (int32_t i = 0; i < 160; ++i) {
      const uint8_t pitch = i % 23 == 0 ? 0 : i % 29 == 0 ? 127 : static_cast<uint8_t>(40 + i % 50);
      const int32_t state = i % 13 == 12 ? 1 : i % 19 == 18 ? 2 : 0;
      score.addColumn(pitch, kLengths[i % 7], i % 5, state);
      score.setStringMute(false, i, i % 6);
      score.setStringMute(false, i, (i + 3) % 6);
    }
    score.mode = c.mode;
    score.sheet = c.sheet;
    score.cursorColumn = 97;
    score.cursorString = 2;
    score.playStart = 41;
    score.playEnd = 133;
    score.playColumn = 88;
    score.playElapsed = 0.1f;
    score.scrollY = c.scrollY;
    score.followCursor = c.followCursor;
  }
  void drawFrame() {
    canvas.calls.clear();
    staff.draw();
    tab.draw();
  }

  LkSettings settings;
  LkScore score;
  LkPitchTable pitches;
  LkRecordingCanvas canvas;
  LkStaffView staff;
  LkTabView tab;
};

void ExpectSameWindow(const Case& c) {
  SCOPED_TRACE(c.name);
  Editor culled(c, false);
  Editor full(c, true);
  // Two frames: the second draws at the scroll the first one set.
  for (int frame = 0; frame < 2; ++frame) {
    culled.drawFrame();
    full.drawFrame();
  }
  const std::vector<LkDrawCall> seen = InWindow(culled.canvas.calls);
  const std::vector<LkDrawCall> expected = InWindow(full.canvas.calls);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t k = 0; k < seen.size(); ++k) {
    ASSERT_TRUE(LkSameCall(seen[k], expected[k])) << "call " << k;
  }
  // Lines outside the window were left out.
  EXPECT_LT(culled.canvas.calls.size() * 2, full.canvas.calls.size());

  EXPECT_EQ(culled.score.measuresPerLine, full.score.measuresPerLine);
  EXPECT_EQ(culled.score.scrollY, full.score.scrollY);
  EXPECT_EQ(culled.score.followCursor, full.score.followCursor);
  for (int32_t i = 0; i < full.score.columnCount(); ++i) {
    ASSERT_EQ(culled.score.columns[i].lineIndex, full.score.columns[i].lineIndex) << i;
  }
  EXPECT_EQ(culled.settings.hoverColumn, full.settings.hoverColumn);
  EXPECT_EQ(culled.settings.hoverAppendSlot, full.settings.hoverAppendSlot);
  EXPECT_EQ(culled.settings.hoverTabColumn, full.settings.hoverTabColumn);
  EXPECT_EQ(culled.settings.hoverTabString, full.settings.hoverTabString);
}

TEST(LkViewCulling, WindowShowsTheSameDrawingAndLayoutAsWhenEveryLineIsDrawn) {
  // With both views a display line is 270 pixels high and the score runs to about 20 lines.
  constexpr LkScoreMode kEdit = LkScoreMode::Editing;
  // name, mode, sheet, scroll, staff, TAB, equal TAB widths, hide muted, pointer, follow.
  const Case cases[] = {
      {"top", kEdit, 0, 0, true, true, false, false, {300, 130}, false},
      {"third line", kEdit, 0, -540, true, true, false, false, {200, 120}, false},
      {"between lines", kEdit, 1, -1337, true, true, false, false, {150, 260}, false},
      // A TAB line whose top string lies 98 pixels above the window and its lowest just in.
      {"TAB strings hanging in", kEdit, 1, -1378, true, true, false, false, {150, 10}, false},
      {"cursor line", kEdit, 0, 0, true, true, false, false, {-1000, -1000}, true},
      {"far down, TAB sheet", kEdit, 1, -4000, true, true, true, true, {400, 200}, false},
      {"staff only", kEdit, 0, -2400, true, false, false, false, {250, 110}, false},
      {"TAB only", kEdit, 1, -1850, false, true, false, true, {250, 100}, false},
      {"playing", LkScoreMode::Playing, 0, 0, true, true, false, false, {300, 130}, false},
      {"past the end", kEdit, 0, -900000, true, true, false, false, {100, 100}, false},
      {"nothing shown", kEdit, 0, -800, false, false, false, false, {100, 100}, false},
  };
  for (const Case& c : cases) ExpectSameWindow(c);

  // A line just below the window whose highest head reaches into it, and a line just above
  // the window whose lowest head hangs into it.
  Editor probe(cases[0], true);
  probe.drawFrame();
  const int32_t lineHeight = probe.settings.lineHeight();
  const auto lineTopAt = [&](int32_t column, int32_t y) {
    return y - probe.score.viewOrigin.y - probe.score.columns[column].lineIndex * lineHeight;
  };
  ASSERT_EQ(probe.score.columns[29].notes[0].pitch, 127);
  ASSERT_EQ(probe.score.columns[23].notes[0].pitch, 0);
  Case high = cases[0];
  high.name = "highest head of the line below";
  high.scrollY = lineTopAt(29, kHeight + 60);
  ExpectSameWindow(high);
  Case low = cases[0];
  low.name = "lowest head of the line above";
  low.scrollY = lineTopAt(23, -150);
  low.tab = false;
  ExpectSameWindow(low);
}

TEST(LkViewCulling, HoverAndScrollFollowReachLinesOutsideTheWindow) {
  // The pointer may rest on a line the window does not show only if the window is smaller
  // than the canvas says; the hover test must still find it, and a cursor far down still
  // scrolls its line to the top.
  const Case c{"", LkScoreMode::Editing, 0, 0, true, true, false, false, {130, 5500}, true};
  Editor editor(c, false);
  editor.drawFrame();
  Editor full(c, true);
  full.drawFrame();
  EXPECT_NE(full.settings.hoverColumn, -1);
  EXPECT_EQ(editor.settings.hoverColumn, full.settings.hoverColumn);
  EXPECT_LT(editor.score.scrollY, -kHeight);
  EXPECT_EQ(editor.score.scrollY, full.score.scrollY);
}

TEST(LkViewCulling, LastPageScreenshotIsUnchanged) {
  // Page screenshots scroll a page of lines at a time; the last page shows the last lines.
  const Case c{"", LkScoreMode::PageScreenshots, 0, 0, true, true, false, false, {300, 200}, false};
  Editor probe(c, true);
  probe.drawFrame();
  const int32_t lineHeight = probe.settings.lineHeight();
  const int32_t linesPerPage = kHeight / lineHeight;
  const int32_t lastLine = probe.score.columns.back().lineIndex;
  const int32_t lastPage = lastLine / linesPerPage;
  ASSERT_GE(lastPage, 3);
  Case last = c;
  last.scrollY = -50 - lastPage * linesPerPage * lineHeight;
  Editor culled(last, false);
  Editor full(last, true);
  culled.drawFrame();
  full.drawFrame();
  const std::vector<LkDrawCall> seen = InWindow(culled.canvas.calls);
  const std::vector<LkDrawCall> expected = InWindow(full.canvas.calls);
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t k = 0; k < seen.size(); ++k) ASSERT_TRUE(LkSameCall(seen[k], expected[k])) << k;
  // The last line's label is on the page.
  const std::string number = std::to_string(lastLine + 1);
  const std::u16string label = u"Line:" + std::u16string(number.begin(), number.end());
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [&](const LkDrawCall& call) { return call.text == label; }));
}

}  // namespace
}  // namespace qil
