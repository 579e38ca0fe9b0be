// The editor's window resized while a panel is open (and while none is): the picture one frame
// after the resize and a second later is, pixel for pixel, the one an editor shows that was
// resized first and only then opened the panel (dragged by its title bar to the same place),
// and the panel's own button takes a click where it is drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "system/EditorHarness.hpp"

namespace {

using qil::test::Editor;
using qil::test::kStateMs;
using qil::test::kStateSeconds;
using qil::test::Picture;
using qil::test::ReadFrames;
using qil::test::Rgb;
using qil::test::WaitFor;

struct Size {
  int w, h;
};
struct Spot {
  int x, y;
};

// The window's first size, where Ctrl+O centres a panel; then a larger and a smaller one in
// which both panels stand whole where they were opened.
constexpr Size kFirst{768, 480};
constexpr Size kSizes[] = {{1024, 600}, {640, 460}};

enum class Panel { kNone, kOption, kScoreParameters };

// Places of a panel opened in a window of the first size (its centre at 384, 240): a point of
// its title bar and its button "閉じる". The option panel's "楽譜情報を設定" opens the
// score-parameter panel in its place.
struct PanelPlaces {
  Spot title, close;
};
constexpr Spot kScoreParametersButton{324, 115};
PanelPlaces PlacesOf(Panel panel) {
  return panel == Panel::kOption ? PanelPlaces{{384, 86}, {289, 384}}
                                 : PanelPlaces{{384, 49}, {332, 426}};
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The pointer off the window, so that nothing in either picture shows a hover.
void PointAway(Editor& editor) {
  editor.xdotool("mousemove 1020 764");
  editor.waitFrames(3);
}

// The window's client area made `size` from outside, as a user's drag of its frame does, and
// the frames that take it: one that may be under way, one that takes the new size, the first
// drawn at it.
::testing::AssertionResult Resize(Editor& editor, Size size) {
  const std::string want = "Geometry: " + std::to_string(size.w) + "x" + std::to_string(size.h);
  editor.xdotool("windowsize --sync " + editor.window() + " " + std::to_string(size.w) + " " +
                 std::to_string(size.h));
  if (!WaitFor(
          [&] {
            return editor.xdotool("getwindowgeometry " + editor.window()).find(want) !=
                   std::string::npos;
          },
          kStateMs)) {
    return ::testing::AssertionFailure() << "the window never became " << want;
  }
  if (!editor.waitFrames(3)) return ::testing::AssertionFailure() << "no frames after the resize";
  return ::testing::AssertionSuccess();
}

// Ctrl+O, and for the score parameters the option panel's button that opens them; either is
// centred in the window as it is now.
void Open(Editor& editor, Panel panel, Size window) {
  if (panel == Panel::kNone) return;
  editor.key("ctrl+o");
  if (panel == Panel::kScoreParameters) {
    editor.click(kScoreParametersButton.x + window.w / 2 - kFirst.w / 2,
                 kScoreParametersButton.y + window.h / 2 - kFirst.h / 2);
  }
}

// The panel opened in a window of `window`'s size, dragged by its title bar to where it
// stands when opened in a window of the first size.
void DragToFirstPlace(Editor& editor, Panel panel, Size window) {
  const Spot title = PlacesOf(panel).title;
  editor.pointTo(title.x + window.w / 2 - kFirst.w / 2, title.y + window.h / 2 - kFirst.h / 2);
  editor.button("mousedown", 1);
  editor.pointTo(title.x + 20, title.y + 20);
  editor.pointTo(title.x, title.y);
  editor.button("mouseup", 1);
}

::testing::AssertionResult Capture(const Editor& editor, Picture& picture,
                                   const std::string& name) {
  if (!editor.capture(picture,
                      std::string(QIL_BINARY_DIR) + "/tests/system/resize_" + name + ".png")) {
    return ::testing::AssertionFailure() << "no picture of the window (" << name << ")";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SamePixels(const Picture& shown, const Picture& expected) {
  if (shown.width() != expected.width() || shown.height() != expected.height()) {
    return ::testing::AssertionFailure()
           << shown.width() << "x" << shown.height() << " shown, " << expected.width() << "x"
           << expected.height() << " expected";
  }
  int differing = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const Rgb a = shown.at(x, y), b = expected.at(x, y);
      if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
      if (differing++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << differing << " pixels differ, the first at " << firstX << "," << firstY;
}

// The views laid out for the window's width and drawn from its top: the tab bar's "File",
// the staff's top line and its closing bar after as many 200-pixel measures as fit beside the
// 130 pixels of label and margin, and nothing of the staff beyond that bar.
::testing::AssertionResult DrawnForItsSize(const Picture& picture, Size size) {
  const int bar = 120 + 200 * ((size.w - 130) / 200);
  const struct {
    const char* what;
    int x, y;
    bool bright;
  } probes[] = {{"the tab bar", 35, 12, true},
                {"the staff's top line", 90, 100, true},
                {"the closing bar", bar, 106, true},
                {"past the closing bar", bar + 10, 100, false}};
  for (const auto& p : probes) {
    if ((picture.at(p.x, p.y).brightness() > 200) != p.bright) {
      return ::testing::AssertionFailure() << p.what << " at " << p.x << "," << p.y;
    }
  }
  return ::testing::AssertionSuccess();
}

std::string NameOf(Panel panel) {
  return panel == Panel::kNone     ? "NoPanel"
         : panel == Panel::kOption ? "OptionPanel"
                                   : "ScoreParameterPanel";
}

// The editor started and its window moved to the top left of its screen, where a window of the
// larger size lies wholly on it.
void StartAtTopLeft(Editor& editor) {
  ASSERT_TRUE(editor.start());
  editor.xdotool("windowmove --sync " + editor.window() + " 0 0");
  editor.waitFrames(3);
}

// What the reference shows at `size` without the panel and, unless there is none, with it
// opened there and dragged into place; the panel's button then closes it again.
void ExpectedAt(Editor& reference, Panel panel, Size size, const std::string& at, Picture& bare,
                Picture& withPanel) {
  ASSERT_TRUE(Resize(reference, size));
  PointAway(reference);
  ASSERT_TRUE(Capture(reference, bare, at + "_bare"));
  ASSERT_TRUE(DrawnForItsSize(bare, size));
  if (panel == Panel::kNone) return;
  Open(reference, panel, size);
  DragToFirstPlace(reference, panel, size);
  PointAway(reference);
  ASSERT_TRUE(Capture(reference, withPanel, at));
  const Spot close = PlacesOf(panel).close;
  reference.click(close.x, close.y);
  PointAway(reference);
  Picture closed;
  ASSERT_TRUE(Capture(reference, closed, at + "_closed"));
  ASSERT_TRUE(SamePixels(closed, bare)) << "the reference's panel did not close";
}

// The editor resized to `size`: the picture one frame after the resize and a second later is
// the expected one.
void ShowsAfterResize(Editor& editor, Size size, const std::string& at, const Picture& expected) {
  const long long resized = NowMs();
  ASSERT_TRUE(Resize(editor, size));
  Picture shown;
  ASSERT_TRUE(Capture(editor, shown, at));
  EXPECT_TRUE(SamePixels(shown, expected))
      << "just after the resize to " << size.w << "x" << size.h;
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto frames = ReadFrames(editor.file("frames.txt"));
        return !frames.empty() && frames.back().ms >= resized + 1000;
      },
      kStateMs));
  ASSERT_TRUE(Capture(editor, shown, at + "_later"));
  EXPECT_TRUE(SamePixels(shown, expected))
      << "a second after the resize to " << size.w << "x" << size.h;
}

class EditorResize : public ::testing::TestWithParam<Panel> {};

TEST_P(EditorResize, ShowsWhatAnEditorOfThatSizeShowsAndThePanelButtonWhereDrawn) {
  const Panel panel = GetParam();
  const std::string name = NameOf(panel);
  // Both start at once; each has an X server of its own.
  Editor reference;
  Editor editor;
  for (Editor* e : {&reference, &editor}) ASSERT_NO_FATAL_FAILURE(StartAtTopLeft(*e));

  // What each size shows without the panel and with it opened there, dragged into place.
  Picture expectedBare[2], expectedPanel[2];
  for (int i = 0; i < 2; ++i) {
    const std::string at = name + "_" + std::to_string(kSizes[i].w) + "_expected";
    ASSERT_NO_FATAL_FAILURE(
        ExpectedAt(reference, panel, kSizes[i], at, expectedBare[i], expectedPanel[i]));
  }

  Open(editor, panel, kFirst);
  PointAway(editor);
  for (int i = 0; i < 2; ++i) {
    const std::string at = name + "_" + std::to_string(kSizes[i].w);
    const Picture& expected = panel == Panel::kNone ? expectedBare[i] : expectedPanel[i];
    ASSERT_NO_FATAL_FAILURE(ShowsAfterResize(editor, kSizes[i], at, expected));
  }

  if (panel != Panel::kNone) {
    // The button takes the click where it is drawn, and the panel closes.
    const Spot close = PlacesOf(panel).close;
    editor.click(close.x, close.y);
    PointAway(editor);
    Picture closed;
    ASSERT_TRUE(Capture(editor, closed, name + "_closed"));
    EXPECT_TRUE(SamePixels(closed, expectedBare[1])) << "the panel is still shown";
  }

  for (Editor* e : {&reference, &editor}) {
    e->key("Escape");
    EXPECT_EQ(e->wait(kStateSeconds), 0) << e->err();
  }
}

INSTANTIATE_TEST_SUITE_P(Panels, EditorResize,
                         ::testing::Values(Panel::kNone, Panel::kOption, Panel::kScoreParameters),
                         [](const ::testing::TestParamInfo<Panel>& info) {
                           return NameOf(info.param);
                         });

}  // namespace
