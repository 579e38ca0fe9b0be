// The window's kept looks: a window with every widget goes through a script of changes (to
// texts, styles, states, the pointer and the window itself) on the engine's painter and the
// 2D renderer without a GPU, once drawing its looks again from what it kept (with the sizes
// its widgets measured kept) and once drawing and measuring everything anew; every frame of
// the two must be the same to the byte, and the frames in which nothing changed must have
// come from the kept looks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/Renderer2DTestSupport.hpp"
#include "gui/EngineGUIBackend.hpp"
#include "gui/GUI.hpp"
#include "gui/GUITestSupport.hpp"

namespace qil {
namespace {

// The engine's painter, counting the looks it drew again.
class CountingPainter : public EngineGUIPainter {
 public:
  bool replay(const GUIRecording& recording) override {
    const bool drawn = EngineGUIPainter::replay(recording);
    replays += drawn ? 1 : 0;
    return drawn;
  }
  int replays = 0;
};

// The engine's painter keeping nothing: every look is drawn through its calls, and every
// widget measures its texts again.
class FreshPainter : public EngineGUIPainter {
 public:
  uint64_t measureEpoch() override { return 0; }
  void beginRecording(GUIRecording&) override {}
  bool endRecording() override { return false; }
  bool replay(const GUIRecording&) override { return false; }
};

using test::FrameBytes;

// Fonts of fixed metrics whose glyph generation the script moves on.
class GlyphCountingFont : public test::FixedMetricsFont {
 public:
  uint64_t glyphGeneration() const override { return generation; }
  uint64_t generation = 0;
};

// The window of the script and its widgets.
struct Scene {
  test::FakeGUIInput& input;
  GlyphCountingFont& fonts;
  GUI& window;
  GUIButton& button;
  GUIText& text;
  GUICheckBox& check;
  GUITextField& field;
  GUIHorizontalLine& line;
  // The middle of a widget's box as last laid out.
  Vec2 middleOf(const IWidget& widget) const {
    const Rect r = window.getRect();
    for (const WidgetEntry& entry :
         static_cast<CGUI*>(QuillonEngine::Find<IQuillonGUI>())->getWidgets(window.id())) {
      if (entry.widget.get() == &widget) {
        return Vec2{r.x + 10.0 + entry.position.x + 20, r.y + 38.0 + entry.position.y + 12};
      }
    }
    return Vec2{};
  }
};

struct Step {
  const char* name;
  std::function<void(Scene&)> change;
  int frames;
  bool still = false;  // nothing changes: the window and its five widgets are drawn again
};

const Step kScript[] = {
    {"the first frames, the checked box fading", [](Scene&) {}, 16},
    {"nothing changes", [](Scene&) {}, 2, true},
    {"a longer button label", [](Scene& s) { s.button.label = u"Press me"; }, 1},
    {"a button colour", [](Scene& s) { s.button.style.color = Color(200, 0, 0, 255); }, 1},
    {"the button disabled", [](Scene& s) { s.button.enabled = false; }, 1},
    {"the button enabled", [](Scene& s) { s.button.enabled = true; }, 1},
    {"another text", [](Scene& s) { s.text.text = u"Hello, another line wider than the rest"; }, 1},
    {"a text background", [](Scene& s) { s.text.style.background.color = Color(1, 2, 3, 255); }, 1},
    {"a box checked", [](Scene& s) { s.check.items[0].checked = true; }, 5},
    {"a thicker rule", [](Scene& s) { s.line.thickness = 6; }, 1},
    {"the field's text", [](Scene& s) { s.field.text = u"12"; }, 1},
    {"the window moved", [](Scene& s) { s.window.setPos(61, 44); }, 1},
    {"another title", [](Scene& s) { s.window.setTitle(u"Another"); }, 1},
    {"another frame colour", [](Scene& s) { s.window.style().frameColor = Color(0, 90, 0, 255); },
     1},
    {"square corners", [](Scene& s) { s.window.style().cornerRadius = 0; }, 1},
    {"another background",
     [](Scene& s) { s.window.style().background.color = Color(200, 210, 220, 255); }, 1},
    {"the pointer over the button",
     [](Scene& s) {
       const Vec2 p = s.middleOf(s.button);
       s.input.moveTo(p.x, p.y);
     },
     6},
    {"the button held", [](Scene& s) { s.input.setLeft(true); }, 2},
    {"the button let go", [](Scene& s) { s.input.setLeft(false); }, 2},
    {"the pointer away", [](Scene& s) { s.input.moveTo(700, 500); }, 6},
    {"the field clicked",
     [](Scene& s) {
       const Vec2 p = s.middleOf(s.field);
       s.input.moveTo(p.x, p.y);
       s.input.setLeft(true);
     },
     1},
    {"typing into the field",
     [](Scene& s) {
       s.input.setLeft(false);
       s.input.typed = u"3";
     },
     3},
    {"the field left",
     [](Scene& s) {
       s.input.moveTo(700, 500);
       s.input.setLeft(true);
     },
     1},
    {"the pointer let go", [](Scene& s) { s.input.setLeft(false); }, 1},
    {"a glyph cached", [](Scene& s) { ++s.fonts.generation; }, 2},
    {"nothing changes again", [](Scene&) {}, 8, true},
};

struct ScriptRun {
  std::vector<FrameBytes> frames;
  std::vector<int> replays;  // by frame
};

ScriptRun RunScript(IGUIPainter& painter, const std::function<int()>& replays) {
  test::FakeGUIInput input;
  ScopedGUIBackend backend(&input, &painter);
  ComponentTable table;
  table[SlotIndex(ComponentSlot::Font)] = [] { return MakeComponent<GlyphCountingFont>(); };
  table[SlotIndex(ComponentSlot::GUI)] = [] { return MakeComponent<CGUI>(); };
  table[SlotIndex(ComponentSlot::Renderer2D)] = [] { return MakeComponent<CD3D11Renderer2D>(); };
  test::LoggerEngine engine(table);
  EXPECT_TRUE(engine.engine().get<IQuillonGUI>()->init());
  auto& renderer = engine.component<CD3D11Renderer2D, IQuillonRenderer2D>();
  auto& gui = engine.component<CGUI, IQuillonGUI>();

  GUI window{GUIStyle()};
  window.setPos(40, 30);
  window.setTitle(u"Widgets");
  const auto button = GUIButton::Create(u"Press");
  const auto text = GUIText::Create(u"Hello, a line of text wider than the rest");
  const auto check = GUICheckBox::Create({u"One", u"Two"}, {1});
  const auto field = GUITextField::Create(size_t{4});
  const auto line = GUIHorizontalLine::Create(2);
  window.addln(u"Button", button);
  window.addln(u"Text", text);
  window.addln(u"Check", check);
  window.addln(u"Field", field);
  window.addln(u"Line", line);
  Scene scene{input,
              engine.component<GlyphCountingFont, IQuillonFont>(),
              window,
              static_cast<GUIButton&>(*button),
              static_cast<GUIText&>(*text),
              static_cast<GUICheckBox&>(*check),
              static_cast<GUITextField&>(*field),
              static_cast<GUIHorizontalLine&>(*line)};
  ScriptRun run;
  for (const Step& step : kScript) {
    step.change(scene);
    for (int f = 0; f < step.frames; ++f) {
      const int before = replays();
      gui.updateAll();
      gui.drawAll();
      run.frames.push_back(test::BytesOf(renderer));
      run.replays.push_back(replays() - before);
      renderer.discard();
      input.nextFrame();
      input.ms += 16;
    }
  }
  return run;
}

TEST(GUILookCache, EveryFrameIsTheFrameDrawnAnew) {
  CountingPainter counting;
  FreshPainter fresh;
  const ScriptRun kept = RunScript(counting, [&] { return counting.replays; });
  const ScriptRun anew = RunScript(fresh, [] { return 0; });
  ASSERT_EQ(kept.frames.size(), anew.frames.size());
  size_t frame = 0;
  for (const Step& step : kScript) {
    for (int f = 0; f < step.frames; ++f, ++frame) {
      SCOPED_TRACE(std::string(step.name) + ", frame " + std::to_string(f));
      EXPECT_FALSE(kept.frames[frame].vertices.empty());
      EXPECT_TRUE(kept.frames[frame] == anew.frames[frame]) << "not the look drawn anew";
      // Looks all drawn again give the last frame again; a change draws some look anew.
      if (kept.replays[frame] == 6) {
        EXPECT_TRUE(kept.frames[frame] == kept.frames[frame - 1]);
      }
      if (f == 0 && frame > 0) {
        EXPECT_EQ(kept.replays[frame] == 6, step.still);
      }
      if (f > 0 && step.still) {
        EXPECT_EQ(kept.replays[frame], 6);
      }
    }
  }
}

}  // namespace
}  // namespace qil
