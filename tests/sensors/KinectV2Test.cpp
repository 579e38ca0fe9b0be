// The second-generation depth camera: the absent runtime, and through a fake runtime the
// opening order, the reader switches, frame hand-over, bodies and the audio beam.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sensors/CKinectV2.hpp"
#include "sensors/FakeSensorRuntimes.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using test::FakeKinectV2Runtime;
using test::FakeKinectV2Sensor;
using test::LoggerEngine;
using ::testing::ElementsAre;
using Calls = std::vector<std::string>;

// Drives CKinectV2 through its public calls, first without a sensor runtime and then with a fake
// one that records what it is asked to do. The fake runtime is shared: a test writes frames,
// bodies, the beam or availability into its sensor, update() fetches them, the hasNew flags report
// them and the getters hand them over. Results therefore depend on the order init, start, fill the
// fake, update, read. The fake names its readers by number: 0 colour, 1 depth, 2 body index, 3
// bodies, 4 infrared, 5 audio beam.
TEST(KinectV2, AbsentRuntimeGivesNeutralResults) {
  LoggerEngine engine;
  CKinectV2 kinect;
  EXPECT_FALSE(kinect.init());
  EXPECT_FALSE(kinect.connect());
  EXPECT_FALSE(kinect.start(KinectV2Start::Color | KinectV2Start::Bodies));
  kinect.update();
  Image image;
  EXPECT_FALSE(kinect.getColorImage(image));
  EXPECT_FALSE(kinect.getDepthImage(image, [](uint16_t) { return Color{}; }));
  EXPECT_FALSE(kinect.getInfraredImage(image, [](uint16_t) { return Color{}; }));
  EXPECT_FALSE(kinect.getBodyIndexImage(image, [](uint8_t) { return Color{}; }));
  std::array<std::optional<KinectV2Body>, 6> bodies;
  // Filled beforehand so the check shows that getBodies() empties the caller's slots even without
  // a sensor; the beam below starts at 1, 1 for the same reason.
  bodies[3] = KinectV2Body{};
  EXPECT_TRUE(kinect.getBodies(bodies));
  for (const auto& body : bodies) EXPECT_FALSE(body);
  KinectV2AudioBeam beam{1, 1};
  EXPECT_TRUE(kinect.getAudioBeam(beam));
  EXPECT_EQ(beam.angle, 0);
  EXPECT_EQ(beam.confidence, 0);
  EXPECT_FALSE(kinect.setColorEnabled(true));
  EXPECT_FALSE(kinect.setAudioEnabled(false));
  // ElementsAre demands the whole log, so the failed connect(), start() and getters after init()
  // must add no lines of their own.
  EXPECT_THAT(engine.logger().utf8Texts(), ElementsAre("Kinect v2 は使用できません。"));
}

TEST(KinectV2, LibraryWithoutEntryPointFails) {
  LoggerEngine engine;
  // The library reports itself as present but supplies no runtime, so init() logs two lines: the
  // specific cause first, then the general one that the absent runtime also gives.
  CKinectV2 kinect([] { return os::KinectV2Library{true, nullptr}; });
  EXPECT_FALSE(kinect.init());
  EXPECT_THAT(engine.logger().utf8Texts(),
              ElementsAre("Kinect v2: GetDefaultKinectSensor のロードに失敗しました。",
                          "Kinect v2 は使用できません。"));
}

// Members are built in declaration order, so the logger and the runtime exist before kinect, whose
// loader reads runtime through this. Keep kinect last: it is then also destroyed first, while both
// are still alive.
struct V2Fixture {
  V2Fixture() : kinect([this] { return os::KinectV2Library{true, runtime}; }) {
    EXPECT_TRUE(kinect.init());
  }
  FakeKinectV2Sensor& sensor() { return *runtime->sensor; }
  LoggerEngine engine;
  std::shared_ptr<FakeKinectV2Runtime> runtime = std::make_shared<FakeKinectV2Runtime>();
  CKinectV2 kinect;
};

TEST(KinectV2, StartOpensOnceThenSwitchesReaders) {
  V2Fixture f;
  ASSERT_TRUE(f.kinect.start(KinectV2Start::Color | KinectV2Start::Bodies));
  // All six readers are opened whatever was requested, and the unwanted ones are paused
  // afterwards. Colour and bodies were asked for, so 0 and 3 stay running while 1, 2, 4 and 5 are
  // paused.
  EXPECT_EQ(f.sensor().calls,
            (Calls{"open", "reader 0", "reader 1", "reader 2", "mapper", "reader 3", "reader 4",
                   "reader 5", "pause 1", "pause 2", "pause 4", "pause 5"}));
  EXPECT_TRUE(f.kinect.isColorEnabled());
  EXPECT_TRUE(f.kinect.isBodyEnabled());
  EXPECT_FALSE(f.kinect.isDepthEnabled());
  EXPECT_TRUE(f.engine.logger().contains(FromUTF8("Kinect v2 センサーを使用できます。")));

  f.sensor().calls.clear();
  ASSERT_TRUE(f.kinect.start(KinectV2Start::Depth));
  // A second start() opens nothing and touches only readers whose state changes: 0 and 3 stop, 1
  // resumes, and 2, 4 and 5 are already paused, so they get no call.
  EXPECT_EQ(f.sensor().calls, (Calls{"pause 0", "resume 1", "pause 3"}));
  f.sensor().calls.clear();
  EXPECT_TRUE(f.kinect.setInfraredEnabled(false));
  // Infrared was already paused, so switching it off succeeds without reaching the sensor.
  EXPECT_TRUE(f.sensor().calls.empty());
}

TEST(KinectV2, FramesAreHandedOverWhileTheSensorIsAvailable) {
  V2Fixture f;
  ASSERT_TRUE(f.kinect.start(KinectV2Start::Color | KinectV2Start::Depth |
                             KinectV2Start::BodyIndex | KinectV2Start::Infrared |
                             KinectV2Start::AudioBeam));
  // Colour takes four bytes a pixel, so 2 x 1 needs eight bytes and pixel 1 is bytes 5 to 8. Body
  // index uses one byte a pixel, depth and infrared one 16-bit value.
  os::KinectV2Frame color{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {}};
  os::KinectV2Frame depth{3, 1, {}, {499, 500, 501}};
  os::KinectV2Frame index{3, 1, {0, 255, 5}, {}};
  os::KinectV2Frame infrared{3, 1, {}, {7, 8, 9}};
  auto deliver = [&] {
    f.sensor().frames = {{0, color}, {1, depth}, {2, index}, {4, infrared}};
    f.sensor().beam = std::make_pair(0.5f, 0.75f);
  };
  deliver();
  // The frames are already waiting, yet an update with the sensor unavailable must report none of
  // them. They are not delivered again, so the next update has to find the same ones.
  f.sensor().available = false;
  f.kinect.update();
  EXPECT_FALSE(f.kinect.hasNewColor() || f.kinect.hasNewDepth() || f.kinect.hasNewAudioBeam());
  f.sensor().available = true;
  f.kinect.update();
  EXPECT_TRUE(f.kinect.hasNewColor() && f.kinect.hasNewDepth() && f.kinect.hasNewBodyIndex() &&
              f.kinect.hasNewInfrared() && f.kinect.hasNewAudioBeam());

  Image image;
  ASSERT_TRUE(f.kinect.getColorImage(image));
  EXPECT_EQ(image.data()[1], (Color{5, 6, 7, 8}));
  const Color white{255, 255, 255, 255}, black{0, 0, 0, 255};
  // The callback gets each raw depth value; the neighbours 499 and 501 turn black, which shows
  // that 500 arrives exactly.
  ASSERT_TRUE(
      f.kinect.getDepthImage(image, [&](uint16_t mm) { return mm == 500 ? white : black; }));
  EXPECT_EQ(image.data()[0], black);
  EXPECT_EQ(image.data()[1], white);
  EXPECT_EQ(image.data()[2], black);
  // Taking the picture uses up the new flag, as taking the beam does further down.
  EXPECT_FALSE(f.kinect.hasNewDepth());
  std::vector<uint8_t> indexes;
  ASSERT_TRUE(f.kinect.getBodyIndexImage(image, [&](uint8_t i) {
    indexes.push_back(i);
    return Color{};
  }));
  // Every index reaches the callback in pixel order, with 255 passed on like the others.
  EXPECT_EQ(indexes, (std::vector<uint8_t>{0, 255, 5}));
  EXPECT_EQ(f.kinect.getInfraredData(), (std::vector<uint16_t>{7, 8, 9}));
  KinectV2AudioBeam beam;
  ASSERT_TRUE(f.kinect.getAudioBeam(beam));
  EXPECT_EQ(beam.angle, 0.5);
  EXPECT_EQ(beam.confidence, 0.75);
  EXPECT_FALSE(f.kinect.hasNewAudioBeam());

  // A colour frame shorter than its size claims leaves nothing new.
  f.sensor().frames = {{0, os::KinectV2Frame{4, 4, {1, 2, 3}, {}}}};
  // A 4 x 4 colour frame needs 64 bytes and this one has three.
  f.kinect.update();
  EXPECT_FALSE(f.kinect.hasNewColor());
}

TEST(KinectV2, BodiesFromTrackedObjectsOnly) {
  V2Fixture f;
  ASSERT_TRUE(f.kinect.start(KinectV2Start::Bodies));
  os::KinectV2BodyObject tracked;
  tracked.tracked = true;
  tracked.joints[3] = {0.5f, 0.25f, 2.0f, 2};
  tracked.handLeftState = 3;
  tracked.handRightConfidence = 1;
  tracked.leanX = 0.5f;
  // Copied from the tracked body so that unreadable joints are the only difference, and alone
  // enough to drop it.
  os::KinectV2BodyObject unreadable = tracked;
  unreadable.jointsReadable = false;
  os::KinectV2BodyObject untracked;
  // Slots 0, 4 and 5 stay empty, 2 has unreadable joints and 3 is untracked, so only slot 1 yields
  // a body, and it keeps its index.
  std::array<std::optional<os::KinectV2BodyObject>, 6> objects;
  objects[1] = tracked;
  objects[2] = unreadable;
  objects[3] = untracked;
  f.sensor().bodies = objects;
  f.kinect.update();
  ASSERT_TRUE(f.kinect.hasNewBodies());
  std::array<std::optional<KinectV2Body>, 6> bodies;
  f.kinect.getBodies(bodies);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(bodies[i].has_value(), i == 1) << i;
  // Refers into bodies, so it must not be used after the later getBodies() call empties that slot.
  const KinectV2Joint& joint = bodies[1]->joints[3];
  EXPECT_EQ(joint.position, (Vec3{0.5, 0.25, 2.0}));
  // The colour and depth points are not among the values set on the joint; they are the joint's
  // position mapped into each picture.
  EXPECT_EQ(joint.colorPoint, (Vec2{1460, 290}));
  EXPECT_EQ(joint.depthPoint, (Vec2{306, 187}));
  EXPECT_EQ(joint.trackingState, 2);
  EXPECT_EQ(bodies[1]->leftHandState, 3);
  EXPECT_FALSE(bodies[1]->leftHandConfidence);
  EXPECT_TRUE(bodies[1]->rightHandConfidence);
  EXPECT_EQ(bodies[1]->lean, (Vec2{0.5, 0}));

  // A frame with no tracked body empties all six and is still new.
  f.sensor().bodies = std::array<std::optional<os::KinectV2BodyObject>, 6>{};
  f.kinect.update();
  EXPECT_TRUE(f.kinect.hasNewBodies());
  // Slot 1 still holds the earlier body here, so the loop shows that old entries are cleared.
  f.kinect.getBodies(bodies);
  for (const auto& body : bodies) EXPECT_FALSE(body);
}

}  // namespace
}  // namespace qil
