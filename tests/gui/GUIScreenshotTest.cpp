// A window with every widget drawn by the real 2D renderer on the headless GL back end and
// read back: interior pixels of the background, title bar, title line, button, check box,
// rule and text field must have their colours. Text is measured by fixed metrics and not
// drawn, so the probes stay clear of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "graphics/CD3D11Renderer2D.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/GraphicsTestSupport.hpp"
#include "gui/GUI.hpp"
#include "gui/GUITestSupport.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The leak checker's stop-the-world pass crashes in this binary inside the sanitizer's own
// tracer (it faults reading the main thread's thread-local blocks after llvmpipe's threads
// have come and gone), so the check at exit is off here; the other GL tests of the same
// renderer, fonts and widgets keep it.
extern "C" int __lsan_is_turned_off() {
  return 1;
}
#endif

namespace qil {
namespace {

namespace gpu = os::gpu;

class GUIOnGL : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = testing::HeadlessGLMissing(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    testing::MapConfig::Values().clear();
    ComponentTable table = testing::GraphicsTable();
    table[SlotIndex(ComponentSlot::Renderer2D)] = [] { return MakeComponent<CD3D11Renderer2D>(); };
    table[SlotIndex(ComponentSlot::Font)] = [] {
      return MakeComponent<testing::FixedMetricsFont>();
    };
    table[SlotIndex(ComponentSlot::GUI)] = [] { return MakeComponent<CGUI>(); };
    engine_ = std::make_unique<testing::LoggerEngine>(table);
    ASSERT_TRUE(engine().get<IQuillonGraphics>()->init());
    ASSERT_TRUE(renderer().init());
    ASSERT_TRUE(gui().init());
    targets().setClearColor(ColorF(Color(11, 22, 33, 255)));
    targets().clear2D();
  }
  void TearDown() override { engine_.reset(); }

  QuillonEngine& engine() { return engine_->engine(); }
  D3D11RenderTargetSet& targets() { return *engine().get<IQuillonGraphics>()->getRenderTargets(); }
  CD3D11Renderer2D& renderer() {
    return *static_cast<CD3D11Renderer2D*>(engine().get<IQuillonRenderer2D>());
  }
  CGUI& gui() { return *static_cast<CGUI*>(engine().get<IQuillonGUI>()); }

  void readBack() {
    auto* textures = engine().get<IQuillonTexture>();
    std::shared_ptr<gpu::Texture2D> target = textures->getTexture2D(targets().target2D().id());
    ASSERT_TRUE(target);
    gpu::Texture2DDesc d = target->desc();
    ASSERT_EQ(d.sampleDesc.count, 1u);
    d.usage = gpu::UsageStaging;
    d.bindFlags = 0;
    d.cpuAccessFlags = gpu::CpuRead;
    d.mipLevels = 1;
    std::shared_ptr<gpu::Texture2D> staging;
    auto& device = *engine().get<IQuillonGraphics>()->getDevice();
    ASSERT_EQ(device.device()->createTexture2D(d, nullptr, &staging), gpu::Result::Ok);
    device.context()->copyResource(staging, target);
    gpu::MappedSubresource m;
    ASSERT_EQ(device.context()->map(staging, 0, gpu::MapRead, 0, &m), gpu::Result::Ok);
    width_ = d.width;
    pixels_.resize(size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
      std::memcpy(&pixels_[size_t(y) * d.width],
                  static_cast<const uint8_t*>(m.data) + size_t(y) * m.rowPitch, d.width * 4);
    }
    device.context()->unmap(staging, 0);
  }
  Color at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }

  testing::FakeGUIInput input_;
  ScopedGUIBackend backend_{&input_, nullptr};
  std::unique_ptr<testing::LoggerEngine> engine_;
  std::vector<Color> pixels_;
  uint32_t width_ = 0;
};

::testing::AssertionResult Near(const Color& actual, const Color& expected, int tolerance = 2) {
  auto off = [&](int a, int b) { return std::abs(a - b) > tolerance; };
  if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b)) {
    return ::testing::AssertionFailure()
           << "(" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b)
           << ") instead of (" << int(expected.r) << ", " << int(expected.g) << ", "
           << int(expected.b) << ")";
  }
  return ::testing::AssertionSuccess();
}

// The content box of a window's widget entry.
Rect ContentBox(CGUI& gui, const GUI& window, const IWidget& widget, const Point& content) {
  for (const WidgetEntry& entry : gui.getWidgets(window.id())) {
    if (entry.widget.get() != &widget) continue;
    const Rect r = gui.getRect(window.id());
    const Point pos{r.x + 10 + entry.position.x, r.y + 28 + 10 + entry.position.y};
    return ComputeWidgetBoxes(widget.style, pos, content).content;
  }
  return Rect{};
}

TEST_F(GUIOnGL, WindowWithEveryWidgetHasItsColours) {
  GUI window{GUIStyle()};
  window.setPos(40, 30);
  window.setTitle(u"Widgets");
  auto button = GUIButton::Create(u"Press");
  auto line = GUIHorizontalLine::Create(4);
  auto check = GUICheckBox::Create({u"One"}, {0});
  auto field = GUITextField::Create();
  window.addln(u"Button", button);
  window.addln(u"Text", GUIText::Create(u"Hello"));
  window.add(u"Line", line);
  window.addln(u"Check", check);
  window.addln(u"Field", field);
  gui().drawAll();
  renderer().flush();
  readBack();

  const Rect r = window.getRect();
  ASSERT_EQ(r, (Rect{40, 30, 192, 202}));
  EXPECT_TRUE(Near(at(5, 5), Color(11, 22, 33, 255)));
  EXPECT_TRUE(Near(at(r.x + 5, r.y + r.h / 2), Color(242, 242, 242, 255)));
  EXPECT_TRUE(Near(at(r.x + 3, r.y + 5), Color(226, 226, 226, 255)));
  EXPECT_TRUE(Near(at(r.x + 3, r.y + 27), Color(160, 160, 160, 255)));
  // The shading's bottom row over the bar: 226 less 16 / 255 of it.
  EXPECT_TRUE(Near(at(r.x + 100, r.y + 26), Color(213, 213, 213, 255), 3));

  const auto& b = static_cast<const GUIButton&>(*button);
  const Rect bc = ContentBox(gui(), window, b, b.contentSize());
  EXPECT_EQ(bc, (Rect{55, 73, 105, 26}));
  EXPECT_TRUE(Near(at(bc.x + 5, bc.y + 13), Color(255, 255, 255, 255)));

  const auto& c = static_cast<const GUICheckBox&>(*check);
  const Rect cc = ContentBox(gui(), window, c, c.contentSize());
  const int bx = cc.x, by = c.rowTop(cc.y, 0) + 1;
  EXPECT_TRUE(Near(at(bx + 12, by + 9), Color(255, 255, 255, 255)));
  EXPECT_TRUE(Near(at(bx + 14, by + 15), Color(102, 179, 242, 255)));

  const auto& h = static_cast<const GUIHorizontalLine&>(*line);
  const Rect hc = ContentBox(gui(), window, h, h.contentSize(172));
  EXPECT_EQ(hc.w, 162);
  EXPECT_TRUE(Near(at(hc.x + 20, hc.y + 2), Color(0, 0, 0, 255)));

  const auto& f = static_cast<const GUITextField&>(*field);
  const Rect fc = ContentBox(gui(), window, f, f.contentSize());
  EXPECT_TRUE(Near(at(fc.x + 150, fc.y + 13), Color(255, 255, 255, 255)));
  EXPECT_TRUE(Near(at(fc.x, fc.y + 13), Color(127, 127, 127, 255)));
}

TEST_F(GUIOnGL, PressedButtonAndActiveFieldLook) {
  GUI window{GUIStyle()};
  window.setPos(0, 0);
  auto button = GUIButton::Create(u"Press");
  auto field = GUITextField::Create();
  window.add(u"Button", button);
  window.add(u"Field", field);
  auto& b = static_cast<GUIButton&>(*button);
  b.pressed = true;
  b.highlight = 1.0;
  auto& f = static_cast<GUITextField&>(*field);
  f.active = true;
  f.activeAnimation = 1.0;
  input_.ms = 1000;  // caret off
  gui().drawAll();
  renderer().flush();
  readBack();
  // Button content box (15, 15, 105, 26); field content box (130, 15, 162, 26).
  EXPECT_TRUE(Near(at(20, 28), Color(102, 179, 242, 255)));
  EXPECT_TRUE(Near(at(130, 28), Color(26, 128, 255, 255)));
  EXPECT_TRUE(Near(at(280, 28), Color(255, 255, 255, 255)));
  // The focus glow just outside the field.
  EXPECT_GT(at(130, 12).b, at(130, 12).r + 40);
}

}  // namespace
}  // namespace qil
