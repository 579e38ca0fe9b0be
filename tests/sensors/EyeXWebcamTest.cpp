// The eye tracker (absent library, and a fake client for the set-up, the data exchange and the
// shut-down) and the webcam permission dialog on the real GUI component.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/GUITestSupport.hpp"
#include "sensors/CTobiiEyeX.hpp"
#include "sensors/CWebcam.hpp"
#include "sensors/FakeSensorRuntimes.hpp"
#include "support/CapturingLogger.hpp"
#include "support/NullPlatform.hpp"

namespace qil {
namespace {

using test::FakeEyeXClient;
using test::LoggerEngine;
using Calls = std::vector<std::string>;

// The loader runs on the first question and its result is kept, so three calls that need the
// library load it once. An absent library is a normal case: nothing is logged, and disconnect
// without a connection does nothing.
TEST(EyeX, AbsentLibraryIsSilentAndNotRetried) {
  LoggerEngine engine;
  int loads = 0;
  CTobiiEyeX eyes([&](const char* path) {
    ++loads;
    EXPECT_STREQ(path, "engine/dll(x64)/TobiiEyeX/Tobii.EyeX.Client.dll");
    return os::EyeXLibrary{};
  });
  EXPECT_FALSE(eyes.isAvailable());
  EXPECT_FALSE(eyes.isAvailable());
  EXPECT_FALSE(eyes.connect());
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(eyes.update());  // true even with nothing connected
  EyeXData data;
  EXPECT_FALSE(eyes.getData(data));
  EXPECT_FALSE(eyes.hasNewData());
  eyes.disconnect();
  EXPECT_TRUE(engine.logger().texts().empty());
  // Built without a loader, the component uses its own, which must also cope with a machine that
  // lacks the library.
  CTobiiEyeX real;
  EXPECT_FALSE(real.isAvailable());
}

// Here the library is found but offers no client. Unlike an absent library this is logged, first
// the find and then the failed load.
TEST(EyeX, MissingFunctionsFailTheLoad) {
  LoggerEngine engine;
  CTobiiEyeX eyes([](const char*) { return os::EyeXLibrary{true, nullptr}; });
  EXPECT_FALSE(eyes.isAvailable());
  EXPECT_THAT(engine.logger().utf8Texts(),
              ::testing::ElementsAre("Tobii.EyeX.Client.dll が見つかりました。",
                                     "Tobii.EyeX.Client.dll 関数のロードに失敗しました。"));
}

// A window with a scale of 2 and its client origin at screen point (100, 50), so that scaling and
// the move to client coordinates each leave a visible trace in the results.
class ScaledWindow : public NullWindow {
 public:
  ScaledWindow() {
    state.dpiScale = 2.0;
    state.clientSize = {640, 480};
  }
  const WindowState& getState() const override { return state; }
  Point screenToClient(const Point& screen) const override {
    return Point{screen.x - 100, screen.y - 50};
  }
  WindowState state;
};

// Replaces just the window slot; the other entries of the table stay empty.
ComponentTable WindowTable() {
  ComponentTable table;
  table[SlotIndex(ComponentSlot::Window)] = [] { return MakeComponent<ScaledWindow>(); };
  return table;
}

TEST(EyeX, ConnectSetsUpTheContextInOrder) {
  const char* steps[] = {"initialize",         "context",       "snapshot Quillon-EyeX",
                         "connection handler", "event handler", "state handler userPresence"};
  // Makes one set-up step fail per round. Connect must stop there, so the failing step is the last
  // call the client sees, and the last log line must have the Fail level.
  for (const char* failing : steps) {
    LoggerEngine engine;
    auto client = std::make_shared<FakeEyeXClient>();
    client->failing = failing;
    CTobiiEyeX eyes([&](const char*) { return os::EyeXLibrary{true, client}; });
    EXPECT_FALSE(eyes.connect()) << failing;
    EXPECT_EQ(client->calls.back(), failing);
    EXPECT_EQ(engine.logger().lines().back().level, LogLevel::Fail) << failing;
  }
  LoggerEngine engine;
  auto client = std::make_shared<FakeEyeXClient>();
  {
    CTobiiEyeX eyes([&](const char*) { return os::EyeXLibrary{true, client}; });
    ASSERT_TRUE(eyes.connect());
    // Connecting again while connected succeeds without repeating a step, which the single run of
    // calls below proves.
    ASSERT_TRUE(eyes.connect());
    EXPECT_EQ(client->calls,
              (Calls{"initialize", "context", "snapshot Quillon-EyeX", "connection handler",
                     "event handler", "state handler userPresence", "enable"}));
    client->calls.clear();
    // From here the shutdown step fails. Leaving the block destroys the tracker, and its clean-up
    // must still release the context and uninitialize afterwards, or a failed shutdown would leave
    // both behind. The engine lives outside the block, so its log can be read after that.
    client->failing = "shutdown 500";
  }
  EXPECT_EQ(client->calls, (Calls{"disable", "release snapshot", "shutdown 500", "release context",
                                  "uninitialize"}));
  EXPECT_TRUE(engine.logger().contains(u"failed: txShutdownContext() : 1"));
}

// Points are divided by the window's scale of 2 and cut to whole numbers: 1501 and 901 become 750
// and 450, 401 and 203 become 200 and 101. The client point then subtracts the origin, 750 - 100 =
// 650 and 450 - 50 = 400. Screen bounds lose their fraction but are not scaled.
TEST(EyeX, UpdateScalesPointsAndDerivesPresence) {
  LoggerEngine engine(WindowTable());
  auto client = std::make_shared<FakeEyeXClient>();
  CTobiiEyeX eyes([&](const char*) { return os::EyeXLibrary{true, client}; });
  ASSERT_TRUE(eyes.connect());
  EXPECT_TRUE(eyes.update());
  EXPECT_FALSE(eyes.hasNewData());  // nothing received yet

  // Presence is reported as absent on purpose. The right eye's distance of 600 pushed below
  // overrides it, so userPresent ends up true.
  eyes.setUserPresence(false);
  eyes.setDisplaySize(520.5, 290.25);
  eyes.setScreenBounds(1920.9, 1080.2);
  EyeXEyePositionData positions;
  positions.timestamp = 10;
  positions.rightEyeZ = 600;
  eyes.pushEyePositions(positions);
  eyes.pushGazePoint(EyeXGazePointData{2, 11, 1501, 901});
  eyes.pushFixation(EyeXFixationData{2, 1, 9, 401, 203});
  // Pushed values stay in the received records until update turns them into the data that getData
  // hands out.
  eyes.update();
  ASSERT_TRUE(eyes.hasNewData());
  EyeXData data;
  ASSERT_TRUE(eyes.getData(data));
  // Reading the data also clears the mark for new data.
  EXPECT_FALSE(eyes.hasNewData());
  EXPECT_EQ(data.gazePoint, (Point{750, 450}));
  EXPECT_EQ(data.fixationPoint, (Point{200, 101}));
  EXPECT_EQ(data.gazePointClient, (Vec2{650, 400}));
  EXPECT_EQ(data.displaySize, (Vec2{520.5, 290.25}));
  EXPECT_EQ(data.screenBounds, (Point{1920, 1080}));
  EXPECT_EQ(data.rightEyeZ, 600);
  EXPECT_TRUE(data.userPresent);

  // No newer event and no presence change: nothing new.
  eyes.pushGazePoint(EyeXGazePointData{2, 5, 0, 0});
  // This gaze point has the stamp 5, older than the 11 already taken in, so update does not count
  // it as new.
  eyes.update();
  EXPECT_FALSE(eyes.hasNewData());
  eyes.disconnect();
  EXPECT_FALSE(eyes.getData(data));
}

// Pushes a button of the open dialog the way the GUI marks it for one frame.
void Push(const CWebcam& webcam, const char16_t* name) {
  // The flag is set on the widget that the dialog itself uses, so the next webcam.update() sees it
  // without any mouse input. The dialog must be open.
  webcam.dialog().button(name).widget->pushed = true;
}

// The permission has three states: no answer yet, denied and allowed. A denial is stored but a new
// request opens the dialog again, while after an allowance a request opens nothing.
TEST(Webcam, AllowIsKeptAndDenyAsksAgain) {
  test::GUIEngine engine;
  ASSERT_TRUE(engine.initOk);
  CWebcam webcam;
  EXPECT_FALSE(webcam.getPermission().hasValue());
  webcam.update();  // no dialog: nothing
  webcam.requestPermission();
  ASSERT_NE(webcam.dialog().id(), 0u);
  GUI dialog = webcam.dialog();
  EXPECT_EQ(dialog.getTitle(), FromUTF8("カメラの使用"));
  // This is the largest signed 32-bit value, so no other order can be higher.
  EXPECT_EQ(dialog.style().order, 2147483647);
  const uint32_t first = dialog.id();
  webcam.requestPermission();  // open already: the same dialog
  EXPECT_EQ(webcam.dialog().id(), first);

  // An update without a pushed button leaves the question open and the permission without a value.
  webcam.update();
  EXPECT_FALSE(webcam.getPermission().hasValue());
  Push(webcam, u"deny");
  webcam.update();
  ASSERT_TRUE(webcam.getPermission().hasValue());
  EXPECT_FALSE(webcam.getPermission().value());
  EXPECT_EQ(webcam.dialog().id(), 0u);

  webcam.requestPermission();
  ASSERT_NE(webcam.dialog().id(), 0u);
  Push(webcam, u"allow");
  webcam.update();
  EXPECT_TRUE(webcam.getPermission().value());
  EXPECT_EQ(webcam.dialog().id(), 0u);
  webcam.requestPermission();
  EXPECT_EQ(webcam.dialog().id(), 0u);
}

}  // namespace
}  // namespace qil

namespace qil {
namespace {

// The first drawn text that equals `text`, or null.
const test::DrawCall* TextCall(const std::vector<test::DrawCall>& calls, const String& text) {
  for (const test::DrawCall& call : calls) {
    if (call.text == text) return &call;
  }
  return nullptr;
}

TEST(Webcam, DialogShowsTheQuestionAboveTwoButtonsThatAnswerIt) {
  test::GUIEngine engine;
  ASSERT_TRUE(engine.initOk);
  CWebcam webcam;
  webcam.requestPermission();
  engine.frame();
  // Kept in a local variable because the three pointers below refer to its elements.
  const std::vector<test::DrawCall> texts = engine.painter.of("text");
  const test::DrawCall* question = nullptr;
  for (const test::DrawCall& call : texts) {
    if (call.text.startsWith(FromUTF8("アプリケーションがカメラを"))) question = &call;
  }
  const test::DrawCall* yes = TextCall(texts, FromUTF8("はい"));
  const test::DrawCall* no = TextCall(texts, FromUTF8("いいえ"));
  // Stops the test here when a text was not drawn, since the lines below follow the pointers.
  ASSERT_TRUE(question && yes && no);
  EXPECT_GT(yes->p[0].y, question->p[0].y);
  EXPECT_EQ(yes->p[0].y, no->p[0].y);
  EXPECT_GT(no->p[0].x, yes->p[0].x);

  // A click on "はい" answers yes and closes the dialog.
  const Vec2 target{yes->p[0].x + 2, yes->p[0].y + 2};
  // The click takes three frames, one each to hover, press and release, because the GUI compares
  // the button state between frames. The webcam reads the answer in its own update after the last
  // of them.
  engine.input.moveTo(target.x, target.y);
  engine.frame();
  engine.input.setLeft(true);
  engine.frame();
  engine.input.setLeft(false);
  engine.frame();
  webcam.update();
  ASSERT_TRUE(webcam.getPermission().hasValue());
  EXPECT_TRUE(webcam.getPermission().value());
  EXPECT_EQ(webcam.dialog().id(), 0u);
}

}  // namespace
}  // namespace qil

namespace qil {
namespace {

TEST(EyeX, ClientHandlersFeedTheRecords) {
  LoggerEngine engine;
  // The record of which sizes were already read is shared by all trackers, not kept per object.
  // Without this reset an earlier tracker in the same process could have used up the one read.
  CTobiiEyeX::ResetStateReads();
  auto client = std::make_shared<FakeEyeXClient>();
  CTobiiEyeX eyes([&](const char*) { return os::EyeXLibrary{true, client}; });
  ASSERT_TRUE(eyes.connect());
  client->calls.clear();
  // State 0 is ignored, while state 1 commits the snapshot and then asks for the eye tracking
  // state.
  eyes.onConnectionStateChanged(0);
  EXPECT_TRUE(client->calls.empty());
  eyes.onConnectionStateChanged(1);
  EXPECT_EQ(client->calls, (Calls{"commit", "state eyeTracking"}));
  // With the commit failing, the handler has no result to return, so the log is where the failure
  // shows.
  client->failing = "commit";
  eyes.onConnectionStateChanged(1);
  EXPECT_TRUE(engine.logger().contains(u"Failed to initialize the data stream."));

  EyeXStateBag bag;
  bag.result = os::kEyeXOk;
  bag.hasBag = true;
  bag.displaySize = std::make_pair(500.0, 280.0);
  bag.screenBounds = std::make_pair(1920.0, 1080.0);
  bag.userPresence = 1;
  eyes.onStateChanged(bag);
  // The sizes are read once; a later bag changes only the presence.
  bag.displaySize = std::make_pair(1.0, 1.0);
  bag.userPresence = 0;
  // The second bag carries a display size of 1 by 1, but the data below must still show 500 by
  // 280.
  eyes.onStateChanged(bag);
  EyeXEvent event;
  event.gazePoint = EyeXGazePointData{2, 3, 100, 60};
  eyes.onEvent(event);
  eyes.update();
  EyeXData data;
  ASSERT_TRUE(eyes.getData(data));
  EXPECT_EQ(data.displaySize, (Vec2{500, 280}));
  EXPECT_EQ(data.screenBounds, (Point{1920, 1080}));
  // This engine has no scaled window, so the point comes through unchanged.
  EXPECT_EQ(data.gazePoint, (Point{100, 60}));
  EXPECT_FALSE(data.userPresent);  // absent, and no eye position says otherwise
}

}  // namespace
}  // namespace qil
