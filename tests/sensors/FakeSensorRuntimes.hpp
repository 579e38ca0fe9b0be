// Fake sensor runtimes for the sensor components' tests: each records the calls it gets, in
// order, and hands out the frames, bodies and results the test puts in.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/sensors/SensorRuntimes.hpp"

namespace qil::test {

// Stands in for the sensor runtimes in memory. A test fills the public fields with frames, bodies
// and result codes, the component under test takes them through the os interfaces, and the test
// then compares the recorded call texts. Frames, bodies and the audio beam are handed out once: a
// fetch with nothing waiting returns -1 and leaves its output untouched. Each runtime fake shares
// one sensor object with the component, so a test can go on changing and reading it after the
// component has it. The fakes record the order of calls but do not enforce it.
class FakeNuiSensor : public os::NuiSensor {
 public:
  int32_t initialize(uint32_t flags) override {
    log("initialize " + std::to_string(flags));
    return initializeResult;
  }
  void shutdown() override { log("shutdown"); }
  // Handles count up from 1, so each event is distinct and 0 never names one.
  uint64_t createEvent() override { return ++lastEvent; }
  void resetEvent(uint64_t event) override { signalled.erase(event); }
  bool isSignalled(uint64_t event) override { return signalled.count(event) != 0; }
  void closeEvent(uint64_t event) override { signalled.erase(event); }
  int32_t imageStreamOpen(int32_t imageType, int32_t resolution, uint32_t frameFlags,
                          uint32_t frameLimit, uint64_t event, uint64_t& stream) override {
    log("open type " + std::to_string(imageType) + " res " + std::to_string(resolution) +
        " flags " + std::to_string(frameFlags) + " limit " + std::to_string(frameLimit));
    // Type 1 is colour and every other type counts as depth. The call is already logged here, so a
    // refused open still shows in the list, while the stream and its event stay unset.
    if (imageType == 1 ? failColorOpen : failDepthOpen) return -1;
    // These fixed handles are what the frame fetch tells the queues apart by and what tests pass
    // to signal().
    stream = imageType == 1 ? 100 : 200;
    streamEvents[stream] = event;
    return 0;
  }
  int32_t imageStreamSetImageFrameFlags(uint64_t, uint32_t flags) override {
    log("frame flags " + std::to_string(flags));
    return frameFlagsResult;
  }
  int32_t imageStreamGetNextFrame(uint64_t stream, uint32_t, std::vector<uint8_t>& bytes) override {
    // Any handle other than 100 reads the depth queue.
    std::deque<std::vector<uint8_t>>& queue = stream == 100 ? colorFrames : depthFrames;
    if (queue.empty()) return -1;
    bytes = queue.front();
    queue.pop_front();
    return 0;
  }
  int32_t imageStreamReleaseFrame(uint64_t) override { return releaseResult; }
  int32_t skeletonTrackingEnable(uint64_t event, uint32_t flags) override {
    log("skeleton " + std::to_string(flags));
    skeletonEvent = event;
    return 0;
  }
  int32_t skeletonGetNextFrame(uint32_t, os::NuiSkeletonFrame& frame) override {
    // A single slot, not a queue: once taken, the next fetch fails until the test puts in another
    // frame.
    if (!skeletonFrame) return -1;
    frame = *skeletonFrame;
    skeletonFrame.reset();
    return 0;
  }
  int32_t transformSmooth(os::NuiSkeletonFrame&) override { return 0; }
  int32_t skeletonSetTrackedSkeletons(const uint32_t (&ids)[2]) override {
    log("track " + std::to_string(ids[0]) + " " + std::to_string(ids[1]));
    return 0;
  }
  int32_t cameraElevationGetAngle(int32_t& degrees) override {
    degrees = tilt;
    return 0;
  }
  int32_t cameraElevationSetAngle(int32_t degrees) override {
    // Stored exactly as asked, with no limit applied, so a test sees the angle the component
    // itself settled on.
    tilt = degrees;
    return 0;
  }
  int32_t accelerometerGetCurrentReading(float (&reading)[4]) override {
    // These values are exact in binary, so a test can compare them with == after widening to
    // double.
    reading[0] = 0.25f;
    reading[1] = -1.0f;
    reading[2] = 0.5f;
    reading[3] = 0;
    return 0;
  }

  // Signals the event of a stream ("colour" 100, "depth" 200).
  void signal(uint64_t stream) { signalled.insert(streamEvents[stream]); }
  void log(const std::string& call) { calls.push_back(call); }

  std::vector<std::string> calls;
  int32_t initializeResult = 0;
  int32_t releaseResult = 0;
  int32_t frameFlagsResult = 0;
  bool failColorOpen = false;
  bool failDepthOpen = false;
  uint64_t lastEvent = 0;
  uint64_t skeletonEvent = 0;
  // An event stays here until it is reset or closed; taking a frame does not clear it.
  std::set<uint64_t> signalled;
  // Filled when a stream opens; signal() looks the event up here, so a stream must be open before
  // it is signalled.
  std::map<uint64_t, uint64_t> streamEvents;
  std::deque<std::vector<uint8_t>> colorFrames, depthFrames;
  std::optional<os::NuiSkeletonFrame> skeletonFrame;
  int32_t tilt = 0;
};

class FakeNuiRuntime : public os::NuiRuntime {
 public:
  int32_t getSensorCount(int32_t& count) override {
    count = sensorCount;
    return 0;
  }
  int32_t createSensorByIndex(int32_t index, std::shared_ptr<os::NuiSensor>& out) override {
    // Only index 0 exists, and a count of 0 makes creation fail as well.
    if (index != 0 || sensorCount == 0) return -1;
    out = sensor;
    return 0;
  }
  int32_t sensorCount = 1;
  std::shared_ptr<FakeNuiSensor> sensor = std::make_shared<FakeNuiSensor>();
};

class FakeKinectV2Sensor : public os::KinectV2Sensor {
 public:
  int32_t open() override {
    calls.push_back("open");
    return 0;
  }
  void close() override { calls.push_back("close"); }
  int32_t getIsAvailable(bool& value) override {
    value = available;
    return 0;
  }
  int32_t openReader(os::KinectV2Reader reader) override {
    calls.push_back("reader " + std::to_string(int(reader)));
    return 0;
  }
  int32_t openCoordinateMapper() override {
    calls.push_back("mapper");
    return 0;
  }
  int32_t setPaused(os::KinectV2Reader reader, bool value) override {
    calls.push_back((value ? "pause " : "resume ") + std::to_string(int(reader)));
    return 0;
  }
  int32_t acquireLatestFrame(os::KinectV2Reader reader, os::KinectV2Frame& frame) override {
    auto found = frames.find(int(reader));
    if (found == frames.end()) return -1;
    frame = found->second;
    // The frame is copied out first because erasing ends the iterator's life. Each reader holds
    // one waiting frame.
    frames.erase(found);
    return 0;
  }
  int32_t refreshBodies(std::array<std::optional<os::KinectV2BodyObject>, 6>& out) override {
    // An empty outer optional means no new body frame; an empty inner one is a place without a
    // body within a frame that did arrive.
    if (!bodies) return -1;
    out = *bodies;
    bodies.reset();
    return 0;
  }
  int32_t mapCameraToColor(float x, float y, float, float& u, float& v) override {
    // A plain linear mapping that ignores depth, with y turned over: (0.1, 0.2) gives (1060, 340).
    u = 960 + x * 1000;
    v = 540 - y * 1000;
    return 0;
  }
  int32_t mapCameraToDepth(float x, float y, float, float& u, float& v) override {
    // The same shape at a tenth of the scale: (0.1, 0.2) gives (266, 192).
    u = 256 + x * 100;
    v = 212 - y * 100;
    return 0;
  }
  int32_t acquireAudioBeam(float& angle, float& confidence) override {
    if (!beam) return -1;
    angle = beam->first;
    confidence = beam->second;
    beam.reset();
    return 0;
  }

  std::vector<std::string> calls;
  bool available = true;
  std::map<int, os::KinectV2Frame> frames;
  std::optional<std::array<std::optional<os::KinectV2BodyObject>, 6>> bodies;
  std::optional<std::pair<float, float>> beam;
};

class FakeKinectV2Runtime : public os::KinectV2Runtime {
 public:
  int32_t getDefaultKinectSensor(std::shared_ptr<os::KinectV2Sensor>& out) override {
    out = sensor;
    return 0;
  }
  std::shared_ptr<FakeKinectV2Sensor> sensor = std::make_shared<FakeKinectV2Sensor>();
};

class FakeEyeXClient : public os::EyeXClient {
 public:
  int32_t initializeEyeX() override { return step("initialize"); }
  int32_t createContext(uint64_t& context) override {
    // Set before the step, so the handle is filled in even when the call is told to fail.
    context = 7;
    return step("context");
  }
  int32_t createGlobalInteractorSnapshot(uint64_t, const char* id, uint64_t& snapshot) override {
    snapshot = 9;
    return step(std::string("snapshot ") + id);
  }
  int32_t registerConnectionStateChangedHandler(uint64_t) override {
    return step("connection handler");
  }
  int32_t registerEventHandler(uint64_t) override { return step("event handler"); }
  int32_t registerStateChangedHandler(uint64_t, const char* path) override {
    return step(std::string("state handler ") + path);
  }
  int32_t commitSnapshotAsync(uint64_t) override { return step("commit"); }
  int32_t getStateAsync(uint64_t, const char* path) override {
    return step(std::string("state ") + path);
  }
  int32_t enableConnection(uint64_t) override { return step("enable"); }
  int32_t disableConnection(uint64_t) override { return step("disable"); }
  int32_t releaseObject(uint64_t&) override { return step("release snapshot"); }
  int32_t shutdownContext(uint64_t, uint32_t timeoutMs, bool) override {
    return step("shutdown " + std::to_string(timeoutMs));
  }
  int32_t releaseContext(uint64_t&) override { return step("release context"); }
  int32_t uninitializeEyeX() override { return step("uninitialize"); }

  // The one path by which the client's calls are recorded and given their result. The text must
  // equal `failing` in full, arguments included: a shutdown with a 1000 ms timeout fails only for
  // "shutdown 1000". A failing call is recorded too.
  int32_t step(const std::string& call) {
    calls.push_back(call);
    return call == failing ? 1 : os::kEyeXOk;
  }
  std::vector<std::string> calls;
  std::string failing;  // the call that fails
};

}  // namespace qil::test
