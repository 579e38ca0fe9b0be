// The engine canvas's kept passes: which frames count as the last one again, and that a pass
// drawn from what it kept gives, byte for byte, the frame that drawing its calls afresh gives,
// across frames that change, shrink, grow and move.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LkEngineCanvas.hpp"
#include "LkPaintMemo.hpp"
#include "base/QuillonEngine.hpp"
#include "graphics/Renderer2DTestSupport.hpp"
#include "support/NullFont.hpp"
#include "text/Format.hpp"

namespace qil {
namespace {

namespace gpu = os::gpu;
using Call = LkPaintMemo::Call;

Call RectCall(double x, const Color& color = Color(0, 0, 0, 255)) {
  Call call;
  call.a = {x, 10};
  call.b = {20, 30};
  call.color = color;
  return call;
}

Call TextCall(const char16_t* text) {
  Call call;
  call.kind = Call::Kind::Text;
  call.a = {5, 5};
  call.text = text;
  return call;
}

TEST(LkPaintMemo, AFrameIsTheLastOneAgainOnlyWhenEveryCallIsTheSame) {
  const Call a = RectCall(1), b = RectCall(2), c = TextCall(u"(3)");
  struct Frame {
    const char* name;
    std::vector<Call> calls;
    bool same;
  };
  const Frame frames[] = {
      {"the first frame", {a, b, c}, false},
      {"the same calls", {a, b, c}, true},
      {"one moved", {a, RectCall(9), c}, false},
      {"that frame again", {a, RectCall(9), c}, true},
      {"one of another colour", {a, RectCall(9, Color(255, 0, 0, 255)), c}, false},
      {"another text", {a, RectCall(9, Color(255, 0, 0, 255)), TextCall(u"(4)")}, false},
      {"fewer", {a}, false},
      {"more", {a, b}, false},
      {"the same calls after a change", {a, b}, true},
      {"none", {}, false},
      {"none again", {}, true},
  };
  LkPaintMemo memo;
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.name);
    memo.begin();
    for (Call call : frame.calls) memo.add(std::move(call));
    EXPECT_EQ(memo.sameAsLast(), frame.same);
    // Without a renderer nothing is kept: the frame's own calls are drawn, in order.
    std::vector<Call> painted;
    memo.end([&](const Call& call) { painted.push_back(call); });
    EXPECT_TRUE(painted == frame.calls);
  }
}

// The canvas over the 2D renderer on the recording back end (and fonts that draw nothing).
class EngineCanvasPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    ComponentTable table{};
    table[SlotIndex(ComponentSlot::Font)] = MakeComponent<NullFont>;
    table[SlotIndex(ComponentSlot::Renderer2D)] = MakeComponent<test::TestRenderer2D>;
    engine_ = std::make_unique<QuillonEngine>(table);
    renderer_ = static_cast<test::TestRenderer2D*>(QuillonEngine::Find<IQuillonRenderer2D>());
    const gpu::FeatureLevel levels[] = {gpu::Level11_0};
    std::shared_ptr<gpu::Context> inner;
    ASSERT_EQ(
        driver_.createDevice(nullptr, gpu::DriverType::Warp, 0, levels, &device_, nullptr, &inner),
        gpu::Result::Ok);
    spy_ = std::make_unique<test::MapSpyContext>(inner);
    ASSERT_TRUE(renderer_->start(std::make_unique<test::LoggingReplayDevice>(*spy_, &log_),
                                 *device_, test::TestTexture(70), test::TestTexture(71)));
    canvas_ = std::make_unique<LkEngineCanvas>();
  }
  void TearDown() override {
    canvas_.reset();
    if (renderer_) renderer_->discard();
    engine_.reset();
  }

  // One frame of `scene` under `transform`, drawn straight or as a kept pass.
  test::FrameBytes frame(const std::function<void(LkCanvas&)>& scene, const Mat3x2& transform,
                         bool pass) {
    // Each frame starts from the same states: the frame's header records them.
    renderer_->setTransform(Mat3x2::Identity());
    renderer_->discard();
    renderer_->setTransform(transform);
    if (pass) canvas_->beginPaint(LkCanvas::kTabPass);
    scene(*canvas_);
    if (pass) canvas_->endPaint();
    return test::BytesOf(*renderer_);
  }

  gpu::RecordingDriver driver_;
  std::shared_ptr<gpu::Device> device_;
  std::unique_ptr<test::MapSpyContext> spy_;
  std::vector<std::string> log_;
  std::unique_ptr<QuillonEngine> engine_;
  test::TestRenderer2D* renderer_ = nullptr;
  std::unique_ptr<LkEngineCanvas> canvas_;
};

TEST_F(EngineCanvasPasses, AKeptPassDrawsWhatItsCallsDrawAfresh) {
  const Color ink(20, 30, 40, 255), mark(200, 0, 0, 128);
  const auto shapes = [&](double shift, int extra) {
    return [=](LkCanvas& canvas) {
      canvas.fillRect(Rect{10, 10, 200, 40}, ink);
      canvas.drawLine({10 + shift, 60}, {300, 60}, 1.5, ink);
      canvas.fillEllipse({50 + shift, 100}, 6, 4, ink);
      canvas.fillCircle({80, 100}, 3, mark);
      for (int i = 0; i < extra; ++i) canvas.fillRect(Rect{20 * i, 150, 10, 10}, mark);
    };
  };
  const Mat3x2 still = Mat3x2::Identity(), moved{1, 0, 0, 1, 0, -24};
  struct Frame {
    const char* name;
    std::function<void(LkCanvas&)> scene;
    Mat3x2 transform;
  };
  const Frame frames[] = {
      {"the first frame", shapes(0, 2), still},
      {"the same", shapes(0, 2), still},
      {"the same once more", shapes(0, 2), still},
      {"a line and an ellipse moved", shapes(7, 2), still},
      {"that frame again", shapes(7, 2), still},
      {"fewer shapes", shapes(7, 1), still},
      {"more shapes", shapes(7, 5), still},
      {"the same shapes under another transform", shapes(7, 5), moved},
      {"back under the first", shapes(7, 5), still},
      {"nothing", [](LkCanvas&) {}, still},
      {"the first frame again", shapes(0, 2), still},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    const test::FrameBytes fresh = frame(f.scene, f.transform, false);
    EXPECT_TRUE(frame(f.scene, f.transform, true) == fresh);
  }
}

// A frame that sends the last frame's calls is drawn from what was kept, without drawing its
// calls; any other frame, and the same calls under another transform, draws them.
TEST_F(EngineCanvasPasses, TheSameCallsAreDrawnFromWhatWasKept) {
  const Mat3x2 still = Mat3x2::Identity(), moved{1, 0, 0, 1, 0, -24};
  struct Frame {
    const char* name;
    double x;
    Mat3x2 transform;
    bool drawsItsCalls;
  };
  const Frame frames[] = {
      {"the first frame", 10, still, true},         {"the same", 10, still, false},
      {"a rectangle moved", 30, still, true},       {"that frame again", 30, still, false},
      {"under another transform", 30, moved, true}, {"that frame again", 30, moved, false},
  };
  LkPaintMemo memo;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    renderer_->setTransform(Mat3x2::Identity());
    renderer_->discard();
    renderer_->setTransform(f.transform);
    memo.begin();
    memo.add(RectCall(f.x));
    int drawn = 0;
    memo.end([&](const Call& call) {
      ++drawn;
      renderer_->addRect({float(call.a.x), float(call.a.y), float(call.a.x + call.b.x),
                          float(call.a.y + call.b.y)},
                         call.color);
    });
    EXPECT_EQ(drawn, f.drawsItsCalls ? 1 : 0);
    EXPECT_EQ(renderer_->batcher().totalVertices(), 4u);
  }
}

// A font component whose texts measure by their length, counting what it is asked.
class CountingFont : public NullFont {
 public:
  uint32_t create(const String&, int32_t, FontStyle) override { return 1; }
  Rect getRegion(uint32_t, const String& text, double) override {
    ++measured;
    return Rect{0, 0, int32_t(text.length()) * 6, 12};
  }
  int measured = 0;
};

TEST(LkEngineCanvasText, EachTextIsMeasuredOnceAndKeepsItsSize) {
  ComponentTable table{};
  table[SlotIndex(ComponentSlot::Font)] = MakeComponent<CountingFont>;
  QuillonEngine engine(table);
  auto& font = static_cast<CountingFont&>(*QuillonEngine::Find<IQuillonFont>());
  LkEngineCanvas canvas;
  EXPECT_EQ(canvas.textSize(u"(3)"), (Point{18, 12}));
  EXPECT_EQ(canvas.textSize(u"(12)"), (Point{24, 12}));
  EXPECT_EQ(canvas.textSize(u"(3)"), (Point{18, 12}));
  EXPECT_EQ(font.measured, 2);
  // Past the texts it keeps it empties itself and goes on measuring right.
  for (int32_t n = 0; n < int32_t(GUITextSizes::kCapacity) + 500; ++n) {
    const String text = Format(u"(", n, u")");
    ASSERT_EQ(canvas.textSize(text).x, int32_t(text.length()) * 6) << n;
  }
  EXPECT_EQ(canvas.textSize(u"(12)"), (Point{24, 12}));
}

}  // namespace
}  // namespace qil
