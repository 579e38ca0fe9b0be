// The first-generation depth camera: the absent runtime, and through a fake runtime the
// start-up calls, frame hand-over, the body choice and the tilt and accelerometer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "sensors/CKinectV1.hpp"
#include "sensors/FakeSensorRuntimes.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using test::FakeNuiRuntime;
using test::FakeNuiSensor;
using test::LoggerEngine;
using ::testing::ElementsAre;

// Drives CKinectV1 against the fake sensor and checks the calls it makes, the data it hands out
// and the lines it logs. A test usually starts the streams, puts a frame into the fake, signals
// the stream's event, calls update() and then reads through the getters. The order matters:
// update() is what moves a frame into the component, and an image stream is read only once its
// event is signalled, while skeleton frames need no signal here. The logger engine is created
// before the component so that its lines are captured.
String U(const char* utf8) {
  return FromUTF8(utf8);
}

// Uses the component's own loader, so it expects a machine without the sensor library. The whole
// sequence of calls may log just one line.
TEST(KinectV1, AbsentRuntimeGivesNeutralResults) {
  LoggerEngine engine;
  CKinectV1 kinect;
  EXPECT_FALSE(kinect.init());
  EXPECT_FALSE(kinect.isAvailable());
  EXPECT_FALSE(kinect.connect());
  EXPECT_FALSE(kinect.start(KinectV1Start::Color640x480 | KinectV1Start::Depth320x240));
  kinect.update();
  Image image;
  EXPECT_FALSE(kinect.getColorImage(image));
  bool called = false;
  EXPECT_FALSE(kinect.getDepthImage(image, [&](uint16_t) {
    called = true;
    return Color{};
  }));
  EXPECT_FALSE(called);
  EXPECT_FALSE(kinect.getBodyIndexImage(image, [](uint8_t) { return Color{}; }));
  // Both places start filled, so the check below proves that getBodies empties them even though it
  // returns true with no sensor.
  std::array<std::optional<KinectV1Body>, 2> bodies{KinectV1Body{}, KinectV1Body{}};
  EXPECT_TRUE(kinect.getBodies(bodies));
  EXPECT_FALSE(bodies[0] || bodies[1]);
  kinect.setTiltAngle(10);
  EXPECT_EQ(kinect.getTiltAngle(), 0);
  EXPECT_EQ(kinect.getAccelerometer(), Vec3{});
  EXPECT_FALSE(kinect.hasNewColor() || kinect.hasNewDepth() || kinect.hasNewBodyIndex() ||
               kinect.hasNewBodies());
  EXPECT_THAT(engine.logger().utf8Texts(), ElementsAre("Kinect v1 は使用できません。"));
}

TEST(KinectV1, LibraryWithoutEntryPointsFails) {
  LoggerEngine engine;
  // The library counts as loaded but brings no runtime, which is told apart from an absent library
  // by an extra line ahead of the usual one.
  CKinectV1 kinect([] { return os::NuiLibrary{true, nullptr}; });
  EXPECT_FALSE(kinect.init());
  EXPECT_THAT(
      engine.logger().utf8Texts(),
      ElementsAre("Kinect v1: NuiGetSensorCount と NuiCreateSensorByIndex のロードに失敗しました。",
                  "Kinect v1 は使用できません。"));
}

// Member order matters: the engine and the runtime are declared before the component, so they
// exist when it is built and outlive it. The loader captures `this`, so a fixture must not be
// copied or moved.
struct V1Fixture {
  V1Fixture() : kinect([this] { return os::NuiLibrary{true, runtime}; }) {
    EXPECT_TRUE(kinect.init());
  }
  FakeNuiSensor& sensor() { return *runtime->sensor; }
  LoggerEngine engine;
  std::shared_ptr<FakeNuiRuntime> runtime = std::make_shared<FakeNuiRuntime>();
  CKinectV1 kinect;
};

// Every start begins with a shutdown. When two sizes of a stream are asked for, the larger wins:
// 640x480 with 80x60 opens resolution 2. Depth alone initializes with 32 and opens type 4; body
// index turns that into 1 and type 0, and bodies make it 9. Near mode is set by a separate call
// after the open.
TEST(KinectV1, StartChoosesRuntimeFlagsAndStreams) {
  struct Case {
    KinectV1StartFlags flags;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {KinectV1Start::Color640x480 | KinectV1Start::Color80x60,
       {"shutdown", "initialize 2", "open type 1 res 2 flags 0 limit 2"}},
      {KinectV1Start::Depth80x60 | KinectV1Start::NearMode,
       {"shutdown", "initialize 32", "open type 4 res 0 flags 0 limit 2", "frame flags 131072"}},
      // Bodies and the body index both ask for the depth-with-index stream.
      {KinectV1Start::Depth320x240 | KinectV1Start::Bodies | KinectV1Start::Seated,
       {"shutdown", "initialize 9", "open type 0 res 1 flags 0 limit 2", "skeleton 4"}},
      {KinectV1Start::Depth640x480 | KinectV1Start::BodyIndex,
       {"shutdown", "initialize 1", "open type 0 res 2 flags 0 limit 2"}},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps the calls of one start out of the next comparison.
    V1Fixture f;
    EXPECT_TRUE(f.kinect.start(c.flags)) << c.flags;
    EXPECT_EQ(f.sensor().calls, c.calls) << c.flags;
  }
}

TEST(KinectV1, StartFailuresLogTheirTexts) {
  {
    V1Fixture f;
    EXPECT_FALSE(f.kinect.start(KinectV1Start::Bodies));
    EXPECT_FALSE(f.kinect.start(KinectV1Start::BodyIndex | KinectV1Start::Color80x60));
    // Both requests are turned down after the shutdown but before initialize, so no stream is
    // opened.
    EXPECT_EQ(f.sensor().calls, (std::vector<std::string>{"shutdown", "shutdown"}));
    EXPECT_TRUE(f.engine.logger().contains(U("Body を取得するには Depth を有効にしてください。")));
    EXPECT_TRUE(
        f.engine.logger().contains(U("BodyIndex を取得するには Depth を有効にしてください。")));
  }
  {
    V1Fixture f;
    // The component already holds this same sensor object, so a change made after init() still
    // takes effect.
    f.sensor().initializeResult = -1;
    EXPECT_FALSE(f.kinect.start(KinectV1Start::Color80x60));
    EXPECT_TRUE(f.engine.logger().contains(U("Kinect v1 の初期化に失敗しました。")));
  }
  {
    V1Fixture f;
    f.sensor().failDepthOpen = true;
    EXPECT_FALSE(f.kinect.start(KinectV1Start::Depth80x60));
    EXPECT_TRUE(f.engine.logger().contains(U("Kinect v1 Depth の初期化に失敗")));
    f.kinect.update();
    EXPECT_FALSE(f.kinect.hasNewDepth());
  }
  {
    // A runtime without the near range fails the depth stream that asks for it.
    V1Fixture f;
    // Only near mode sets frame flags, so this result fails the first start and leaves the plain
    // depth start at the end of the block unaffected.
    f.sensor().frameFlagsResult = -1;
    EXPECT_FALSE(f.kinect.start(KinectV1Start::Depth640x480 | KinectV1Start::NearMode));
    EXPECT_TRUE(f.engine.logger().contains(U("Kinect v1 Depth の初期化に失敗")));
    EXPECT_FALSE(f.engine.logger().contains(U("Kinect を初期化しました。")));
    EXPECT_TRUE(f.kinect.start(KinectV1Start::Depth640x480));
  }
}

TEST(KinectV1, ColourFrameBecomesRGBA) {
  V1Fixture f;
  ASSERT_TRUE(f.kinect.start(KinectV1Start::Color80x60));
  std::vector<uint8_t> bgra(80 * 60 * 4, 0);
  bgra[0] = 10;  // blue
  bgra[1] = 20;  // green
  bgra[2] = 30;  // red
  // Alpha goes in as 0 and is expected out as 255: the component makes colour pixels opaque
  // whatever the sensor sent.
  bgra[3] = 0;
  f.sensor().colorFrames.push_back(bgra);
  f.kinect.update();
  EXPECT_FALSE(f.kinect.hasNewColor());  // event not signalled: nothing taken
  f.sensor().signal(100);
  f.kinect.update();
  ASSERT_TRUE(f.kinect.hasNewColor());
  Image image;
  ASSERT_TRUE(f.kinect.getColorImage(image));
  EXPECT_FALSE(f.kinect.hasNewColor());
  ASSERT_EQ(image.width(), 80u);
  EXPECT_EQ(image.data()[0], (Color{30, 20, 10, 255}));
  // A frame that cannot be fetched logs and keeps the old data.
  f.kinect.update();
  // No second signal was given: the event was still set in the fake, so the component fetched
  // again and met an empty queue.
  EXPECT_TRUE(f.engine.logger().contains(u"Fail GetNextFrame RGB"));
  EXPECT_FALSE(f.kinect.hasNewColor());
}

TEST(KinectV1, DepthPassesMillimetresAndBodyIndex) {
  V1Fixture f;
  ASSERT_TRUE(f.kinect.start(KinectV1Start::Depth80x60 | KinectV1Start::BodyIndex));
  std::vector<uint16_t> depth(80 * 60, 0);
  // The low three bits hold the body index and the rest the millimetres: 1500 * 8 | 3 is 12003,
  // which splits back into 1500 and 3.
  depth[0] = static_cast<uint16_t>(1500 * 8 | 3);
  depth[1] = static_cast<uint16_t>(500 * 8);
  std::vector<uint8_t> bytes(depth.size() * 2);
  std::memcpy(bytes.data(), depth.data(), bytes.size());
  f.sensor().depthFrames.push_back(bytes);
  f.sensor().signal(200);
  f.kinect.update();
  ASSERT_TRUE(f.kinect.hasNewDepth());
  ASSERT_TRUE(f.kinect.hasNewBodyIndex());
  std::vector<uint16_t> seen;
  Image image;
  ASSERT_TRUE(f.kinect.getDepthImage(image, [&](uint16_t mm) {
    seen.push_back(mm);
    return mm == 500 ? Color{255, 255, 255, 255} : Color{0, 0, 0, 255};
  }));
  // The callback runs once for each of the 4800 pixels, starting with the first.
  ASSERT_EQ(seen.size(), depth.size());
  EXPECT_EQ(seen[0], 1500);
  EXPECT_EQ(image.data()[1], (Color{255, 255, 255, 255}));
  EXPECT_EQ(f.kinect.getBodyIndexData()[0], 3);
  EXPECT_EQ(f.kinect.getBodyIndexData()[1], 0);
}

// Joint states cycle through 0, 1 and 2, so joint 2 has state 2 and joint 4 has state 1. Each
// joint takes the body's own distance.
os::NuiSkeletonData Skeleton(uint32_t id, float z, int32_t state = 2) {
  os::NuiSkeletonData s;
  s.trackingState = state;
  s.trackingId = id;
  s.position[0] = 0.1f;
  s.position[1] = 0.2f;
  s.position[2] = z;
  for (int j = 0; j < os::kNuiJointCount; ++j) {
    s.joints[j][2] = z;
    s.jointStates[j] = j % 3;
  }
  return s;
}

// Three bodies stand in scattered places at 2.5, 2.0 and 1.5. Sorting by distance gives 12 then
// 13, and 11 is dropped. Body 13 has state 1 rather than 2, which shows that this state can be
// chosen too.
TEST(KinectV1, TheTwoNearestBodiesAreHandedOut) {
  V1Fixture f;
  ASSERT_TRUE(f.kinect.start(KinectV1Start::Depth320x240 | KinectV1Start::Bodies));
  os::NuiSkeletonFrame frame;
  frame.skeletons[0] = Skeleton(11, 2.5f);
  frame.skeletons[2] = Skeleton(12, 1.5f);
  frame.skeletons[4] = Skeleton(13, 2.0f, 1);
  f.sensor().skeletonFrame = frame;
  f.kinect.update();
  std::array<std::optional<KinectV1Body>, 2> bodies;
  ASSERT_TRUE(f.kinect.getBodies(bodies));
  ASSERT_TRUE(bodies[0] && bodies[1]);
  EXPECT_EQ(bodies[0]->trackingId, 12u);
  EXPECT_EQ(bodies[1]->trackingId, 13u);
  // The chosen ids are passed back to the sensor, nearest first, as the last call of the update.
  EXPECT_EQ(f.sensor().calls.back(), "track 12 13");
  EXPECT_EQ(bodies[0]->joints[2].trackingState, 2);
  EXPECT_EQ(bodies[0]->joints[4].trackingState, 1);
  // Before any depth texture the points are for 640 × 480.
  const Vec2 expected = CKinectV1::DepthImagePoint(0.1f, 0.2f, 1.5f, 640, 480);
  EXPECT_EQ(bodies[0]->depthPoint, expected);
  // The factor 2 is 640 / 320, as 285.63 belongs to a width of 320: 320 + 0.1 * 571.26 / 1.5 is
  // about 358.08.
  EXPECT_FLOAT_EQ(static_cast<float>(expected.x), 320.0f + 0.1f * 2.0f * 285.63f / 1.5f);

  // The next frame without a skeleton frame has no bodies; a far body is never chosen.
  f.kinect.update();
  f.kinect.getBodies(bodies);
  EXPECT_FALSE(bodies[0] || bodies[1]);
  os::NuiSkeletonFrame far;
  // Alone in its frame, this body cannot lose to a nearer one, so only its distance can rule it
  // out.
  far.skeletons[1] = Skeleton(20, 4.2f);
  f.sensor().skeletonFrame = far;
  f.kinect.update();
  f.kinect.getBodies(bodies);
  EXPECT_FALSE(bodies[0] || bodies[1]);
}

TEST(KinectV1, DepthImagePointOfThePointAtTheCamera) {
  // At float's epsilon the distance counts as zero and the point is (0, 0), instead of a division
  // giving a huge coordinate.
  EXPECT_EQ(CKinectV1::DepthImagePoint(1, 1, 1.1920929e-7f, 320, 240), (Vec2{0, 0}));
  const Vec2 p = CKinectV1::DepthImagePoint(0.5f, -0.25f, 2.0f, 320, 240);
  EXPECT_FLOAT_EQ(static_cast<float>(p.x), 160.0f + 0.5f * 285.63f / 2.0f);
  // y is turned over because image rows grow downward: -0.25 lands below the centre, at about
  // 155.7.
  EXPECT_FLOAT_EQ(static_cast<float>(p.y), 120.0f + 0.25f * 285.63f / 2.0f);
}

TEST(KinectV1, TiltIsClampedAndAccelerometerRead) {
  V1Fixture f;
  f.kinect.setTiltAngle(40);
  EXPECT_EQ(f.sensor().tilt, 0);  // not started
  ASSERT_TRUE(f.kinect.start(KinectV1Start::Color80x60));
  // The fake stores any angle unchanged, so the limit of 27 degrees either way comes from the
  // component.
  const std::pair<int32_t, int32_t> cases[] = {{40, 27}, {-90, -27}, {5, 5}};
  for (auto [asked, set] : cases) {
    f.kinect.setTiltAngle(asked);
    EXPECT_EQ(f.kinect.getTiltAngle(), set) << asked;
  }
  EXPECT_EQ(f.kinect.getAccelerometer(), (Vec3{0.25, -1.0, 0.5}));
  f.kinect.stop();
  EXPECT_EQ(f.kinect.getAccelerometer(), Vec3{});
}

}  // namespace
}  // namespace qil
