// Joysticks, pads and the pen in the input component: the axis, dead-zone, hat and pen rules as
// tables; connection lines, held keys and polling on a fake device input and a fake tablet;
// and the SDL device layer through SDL's virtual joysticks.
#include <SDL.h>  // SDL_JoystickAttachVirtualEx, for a device the test controls
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/CInput.hpp"
#include "platform/PlatformFakes.hpp"
#include "support/CapturingLogger.hpp"

namespace qil {
namespace {

using namespace input_rules;
using ::testing::ElementsAre;

// Checks device input at three levels. The rule tests feed tables of raw values straight to the
// functions that scale axes, cut dead zones, split hats and turn pen tilt into angles. The fixture
// then runs a CInput on fakes: a test edits the fake's maps or event queue, calls onDeviceChange
// when something is plugged in, calls update for a frame, and reads the log, the state records and
// Key. There start must come before input() is used and after any setting the component reads
// while starting. The last test drives the SDL layer with a virtual pad.
TEST(InputRules, AxesDeadZonesAndHats) {
  // The signed range has no exact middle: (0 + 32768) / 65535 * 2 - 1 leaves 1/65535, so a centred
  // stick does not read as exactly zero.
  EXPECT_DOUBLE_EQ(NormalizeAxis(0, -32768, 32767), 1.0 / 65535);
  EXPECT_DOUBLE_EQ(NormalizeAxis(32767, -32768, 32767), 1.0);
  EXPECT_DOUBLE_EQ(NormalizeAxis(-32768, -32768, 32767), -1.0);
  EXPECT_DOUBLE_EQ(NormalizeAxis(65535, 0, 65535), 1.0);
  // An axis flagged as absent reads zero whatever its raw value, and so does a range without a
  // span, which would otherwise divide by zero.
  EXPECT_EQ(NormalizeAxis(9, 0, 65535, false), 0.0);
  EXPECT_EQ(NormalizeAxis(9, 5, 5), 0.0);

  const DeadZone trigger{0.2, 1, 1};
  // 51/255 is exactly the 0.2 threshold, so the edge itself still counts as dead. Beyond it the
  // rest is stretched back to the full range with the sign kept: -0.6 gives -(0.6 - 0.2) / (1 -
  // 0.2) = -0.5.
  EXPECT_EQ(ApplyDeadZone(51 / 255.0, trigger), 0.0);
  EXPECT_DOUBLE_EQ(ApplyDeadZone(1.0, trigger), 1.0);
  EXPECT_DOUBLE_EQ(ApplyDeadZone(-0.6, trigger), -0.5);
  EXPECT_DOUBLE_EQ(ApplyDeadZone(0.7, DeadZone{}), 0.7);
  struct Row2 {
    double x, y;
    DeadZone zone;
    double ex, ey;
  };
  // The zone's last number selects how the two axes combine. With 2 they are judged together:
  // (0.1, 0.1) is dead under 0.04 because its squared length is 0.02, although each axis alone
  // exceeds 0.04. With 1 each axis is cut by itself: 0.1 falls to 0 and 0.5 becomes 0.3 / 0.8 =
  // 0.375.
  for (const Row2& r :
       {Row2{0.1, 0.1, {0.04, 1, 2}, 0, 0}, Row2{1.0, 0.0, {}, 1.0, 0.0},
        Row2{0.1, 0.5, {0.2, 1, 1}, 0, 0.375}, Row2{1.0, 0.0, {0.0, 1, 2}, 1.0, 0.0}}) {
    double x = r.x, y = r.y;
    ApplyDeadZone2D(x, y, r.zone);
    EXPECT_NEAR(x, r.ex, 1e-12) << r.x << "," << r.y;
    EXPECT_NEAR(y, r.ey, 1e-12) << r.x << "," << r.y;
  }

  struct Hat {
    uint32_t angle;
    std::array<bool, 4> upRightDownLeft;
  };
  // Angles are hundredths of a degree, clockwise from up. A diagonal holds both neighbouring
  // directions, as 4500 does with up and right, and 65535 is the centred hat, which holds none.
  for (const Hat& h :
       {Hat{0, {true, false, false, false}}, Hat{4500, {true, true, false, false}},
        Hat{9000, {false, true, false, false}}, Hat{18000, {false, false, true, false}},
        Hat{27000, {false, false, false, true}}, Hat{31500, {true, false, false, true}},
        Hat{65535, {false, false, false, false}}}) {
    EXPECT_EQ(HatDirections(h.angle), h.upRightDownLeft) << h.angle;
  }
}

TEST(InputRules, PenValuatorsScaleIntoPressureAndOrientation) {
  // Values as tablet events carry them: a pen whose pressure runs 0..65535 and whose tilt runs
  // -64..63 degrees, an older one of 1024 levels without tilt, and a device whose pressure
  // valuator has no span.
  os::PenDevice pen;
  pen.pressure = {true, 0, 65535};
  pen.tiltX = {true, -64, 63};
  pen.tiltY = {true, -64, 63};
  os::PenDevice untilted;
  untilted.pressure = {true, 0, 1023};
  os::PenDevice flat;
  // Minimum and maximum are equal, so pressure must come out as 0 instead of dividing by a zero
  // span, while the tilt of the same device still works.
  flat.pressure = {true, 5, 5};
  flat.tiltX = flat.tiltY = {true, -64, 63};
  struct Row {
    const char* name;
    const os::PenDevice* device;
    os::PenValues values;
    double pressure;
    int32_t azimuth, altitude;
  };
  // Angles are tenths of a degree. Azimuth runs clockwise from "away from the user": right is 900,
  // toward the user 1800, left 2700. Altitude is 900 for an upright pen and falls as it leans, so
  // a tilt of 40 degrees gives 500. Two tilts combine through their tangents: 30 and 30 give
  // atan(sqrt(2) * tan 30) = 39.23 degrees of lean, hence 508. Tilts of 90 and more stop at
  // altitude 0, and pressure is clamped to 0..1.
  const Row rows[] = {
      {"upright, untouched", &pen, {0, 0, 0}, 0.0, 0, 900},
      {"half pressure", &pen, {32767.5, 0, 0}, 0.5, 0, 900},
      {"full pressure", &pen, {65535, 0, 0}, 1.0, 0, 900},
      {"past the range", &pen, {70000, 0, 0}, 1.0, 0, 900},
      {"below the range", &pen, {-3, 0, 0}, 0.0, 0, 900},
      {"leaning right", &pen, {100, 40, 0}, 100 / 65535.0, 900, 500},
      {"leaning left", &pen, {100, -40, 0}, 100 / 65535.0, 2700, 500},
      {"leaning toward the user", &pen, {100, 0, 40}, 100 / 65535.0, 1800, 500},
      {"leaning away", &pen, {100, 0, -40}, 100 / 65535.0, 0, 500},
      {"right and toward the user", &pen, {100, 30, 30}, 100 / 65535.0, 1350, 508},
      {"left and away", &pen, {100, -30, -30}, 100 / 65535.0, 3150, 508},
      {"near the ends of its tilt", &pen, {100, 63, -64}, 100 / 65535.0, 437, 194},
      {"lying flat", &pen, {100, 90, 0}, 100 / 65535.0, 900, 0},
      {"beyond flat", &pen, {100, 120, 0}, 100 / 65535.0, 900, 0},
      {"no tilt valuators", &untilted, {512, 40, 40}, 512 / 1023.0, 0, 0},
      {"no pressure span", &flat, {5, 0, 40}, 0.0, 1800, 500},
  };
  for (const Row& r : rows) {
    const PenReading reading = ReadPen(*r.device, r.values);
    EXPECT_DOUBLE_EQ(reading.pressure, r.pressure) << r.name;
    EXPECT_EQ(reading.azimuth, r.azimuth) << r.name;
    EXPECT_EQ(reading.altitude, r.altitude) << r.name;
  }
  // This is the span, maximum less minimum; the log line of the component shows one more, 65536
  // for this pen.
  EXPECT_EQ(PenPressureLevels(pen.pressure), 65535);
  EXPECT_EQ(PenPressureLevels(untilted.pressure), 1023);
  EXPECT_EQ(PenPressureLevels(flat.pressure), 0);
}

// A tablet the test describes and whose events it queues.
class FakePenTablet : public os::IPenTablet {
 public:
  bool open(void* window, os::PenDevice* out) override {
    ++opens;
    openedWindow = window;
    // The description is written only on success and when the caller passed somewhere to put it.
    if (found && out) *out = device;
    return found;
  }
  bool poll(os::PenValues* values) override {
    if (events.empty()) return false;
    *values = events.back();
    // The newest event has been copied out, and the older ones are dropped with it, so the next
    // poll finds nothing until a test queues more.
    events.clear();
    return true;
  }
  void close() override { ++closes; }

  bool found = true;
  os::PenDevice device;
  std::vector<os::PenValues> events;
  void* openedWindow = nullptr;
  int opens = 0;
  int closes = 0;
};

// A device is connected while its key is in the map: adding an entry plugs it in and clearing the
// map unplugs it. Failed reads are counted too, which lets tests prove that an empty slot was left
// alone.
class FakeDevices : public os::IDeviceInput {
 public:
  uint32_t joystickSlots() override { return slots; }
  bool padsAvailable() override { return pads; }
  void update() override {}
  void rescan() override { ++rescans; }
  bool readJoystick(uint32_t slot, os::JoystickReading& out) override {
    ++joystickReads[slot];
    // find is used rather than the index operator, because indexing would insert a default entry
    // and make the slot look connected from then on.
    const auto found = joysticks.find(slot);
    if (found == joysticks.end()) return false;
    out = found->second;
    return true;
  }
  bool readPad(uint32_t user, os::PadReading& out) override {
    ++padReads[user];
    const auto found = padStates.find(user);
    if (found == padStates.end()) return false;
    out = found->second;
    return true;
  }
  void setRumble(uint32_t user, uint16_t left, uint16_t right) override {
    rumbles.push_back({user, left, right});
  }

  uint32_t slots = 16;
  bool pads = true;
  int rescans = 0;
  std::map<uint32_t, os::JoystickReading> joysticks;
  std::map<uint32_t, os::PadReading> padStates;
  std::map<uint32_t, int> joystickReads;
  std::map<uint32_t, int> padReads;
  std::vector<std::array<uint32_t, 3>> rumbles;
};

// The factory and clock lambdas below capture nothing, so they reach the current test's objects
// through these globals. The fixture must set them before the factory runs.
FakeDevices* gDevices = nullptr;
os::IWindowSystem* gWindow = nullptr;
FakePenTablet* gTablet = nullptr;
// The clock does not reset between tests, so checks on durations should rest on differences
// between times that the test sets itself.
uint32_t gNow = 1000;

class InputDevicesTest : public ::testing::Test {
 protected:
  InputDevicesTest() {
    gDevices = &devices_;
    gWindow = &window_;
  }
  // The input component on the fake devices, and on the fake tablet when `tablet` is set (else
  // on the process's tablet, which without a window finds none).
  void start(FakePenTablet* tablet = nullptr) {
    gTablet = tablet;
    ComponentTable table{};
    table[SlotIndex(ComponentSlot::Input)] = [] {
      // The choice is made when the factory runs, from the pointer that start has just stored;
      // without a fake tablet the shorter constructor is used.
      if (gTablet) {
        return std::unique_ptr<IQuillonComponent>(new CInput(
            *gWindow, [] { return gNow; }, *gDevices, *gTablet));
      }
      return std::unique_ptr<IQuillonComponent>(new CInput(
          *gWindow, [] { return gNow; }, *gDevices));
    };
    engine_ = std::make_unique<test::LoggerEngine>(std::move(table));
    input().init();
  }
  // The downcast holds because the table above puts nothing but a CInput into the input slot.
  CInput& input() { return *static_cast<CInput*>(engine_->engine().get<IQuillonInput>()); }
  std::vector<std::string> log() const { return engine_->logger().utf8Texts(); }

  FakeDevices devices_;
  test::FakeWindowSystem window_;
  FakePenTablet tablet_;  // given to start by the pen's tests
  // Declared last so that it is destroyed first: the component works on the devices, window and
  // tablet above, which must outlive it.
  std::unique_ptr<test::LoggerEngine> engine_;
};

TEST_F(InputDevicesTest, StartUpReportsEachDeviceKindAndTheAbsentPen) {
  // These must be set before start, since the log lines and the number of joystick records are
  // settled there.
  devices_.slots = 0;
  devices_.pads = false;
  start();
  const auto lines = log();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Wintab32.dll が無いので、ペンタブは利用できません。");
  EXPECT_EQ(lines[1], "ゲームパッドを使用できません。");
  EXPECT_EQ(lines[2], "XInput コントローラーは使用できません。");
  EXPECT_TRUE(input().getJoysticks().empty());
  const PenTabletState& pen = input().getPenTablet();
  EXPECT_EQ(pen.pressure, 0.0);
  EXPECT_FALSE(pen.ready || pen.loaded || pen.pressureSupported);
  input().update();
  input().onDeviceChange();
  input().update();
  const auto after = log();
  EXPECT_EQ(std::count(after.begin(), after.end(), lines[0]), 1) << "the pen line is written once";
  // With zero slots there is no record 0 to look into, and the key must simply read as up.
  EXPECT_FALSE((Key{1, 0, 0, 0}.pressed()));
}

TEST_F(InputDevicesTest, TabletIsReportedAndItsEventOfEachFrameFillsThePenRecord) {
  tablet_.device.name = "Tablet Pen stylus";
  tablet_.device.pressure = {true, 0, 65535};
  tablet_.device.tiltX = tablet_.device.tiltY = {true, -64, 63};
  start(&tablet_);
  EXPECT_EQ(tablet_.opens, 1);
  const auto lines = log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Wintab32.dll をロードしました。ペンタブを利用できます。");
  // The log counts levels, 0 to 65535 inclusive, while the record checked below keeps the span,
  // 65535.
  EXPECT_EQ(lines[1], "ペンタブの筆圧分解能: 65536 レベル");
  const PenTabletState& pen = input().getPenTablet();
  EXPECT_TRUE(pen.loaded && pen.ready && pen.pressureSupported);
  EXPECT_EQ(pen.pressureLevels, 65535);
  // A full turn and a quarter turn in tenths of a degree, the same unit as the angles themselves;
  // both are 0 for a pen without tilt.
  EXPECT_EQ(pen.azimuthRange, 3600.0);
  EXPECT_EQ(pen.altitudeRange, 900.0);

  // The frame's latest event is read; a frame without one reads zero.
  tablet_.events = {{100, 0, 0}, {32767.5, 30, 30}};
  // Of the two queued events the later one wins: 32767.5 / 65535 = 0.5. The reference taken above
  // shows the new values because the component updates the same record in place.
  input().update();
  EXPECT_DOUBLE_EQ(pen.pressure, 0.5);
  EXPECT_EQ(pen.azimuth, 1350);
  EXPECT_EQ(pen.altitude, 508);
  input().update();
  EXPECT_EQ(pen.pressure, 0.0);
  EXPECT_EQ(pen.azimuth, 0);
  EXPECT_EQ(pen.altitude, 0);
  input().onDeviceChange();
  input().update();
  EXPECT_EQ(tablet_.opens, 1) << "a ready tablet is not looked for again";
  // Destroying the engine is what closes the tablet, so it has to happen here, before the count is
  // read, and not in the fixture's destructor.
  engine_.reset();
  EXPECT_EQ(tablet_.closes, 1);
}

TEST_F(InputDevicesTest, TabletWithoutTiltReportsItAndReadsPressureOnly) {
  tablet_.device.pressure = {true, 0, 1023};
  start(&tablet_);
  const auto lines = log();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "ペンタブは角度取得機能をサポートしていません。");
  EXPECT_EQ(lines[1], "Wintab32.dll をロードしました。ペンタブを利用できます。");
  EXPECT_EQ(lines[2], "ペンタブの筆圧分解能: 1024 レベル");
  const PenTabletState& pen = input().getPenTablet();
  EXPECT_EQ(pen.azimuthRange, 0.0);
  EXPECT_EQ(pen.altitudeRange, 0.0);
  // The event carries tilts of 20, but without tilt valuators they must not reach the angles.
  tablet_.events = {{1023, 20, 20}};
  input().update();
  EXPECT_EQ(pen.pressure, 1.0);
  EXPECT_EQ(pen.azimuth, 0);
  EXPECT_EQ(pen.altitude, 0);
}

TEST_F(InputDevicesTest, WithoutATabletThePenIsAbsentAndNeverPolled) {
  tablet_.found = false;
  // The queued event acts as a probe: a poll would clear it, so its presence at the end shows that
  // none took place.
  tablet_.events = {{500, 0, 0}};
  start(&tablet_);
  EXPECT_EQ(log()[0], "Wintab32.dll が無いので、ペンタブは利用できません。");
  input().onDeviceChange();
  input().update();
  EXPECT_EQ(tablet_.opens, 1);
  EXPECT_EQ(tablet_.events.size(), 1u) << "nothing polls an absent tablet";
  EXPECT_EQ(input().getPenTablet().pressure, 0.0);
  engine_.reset();
  // A tablet whose open failed is not closed either.
  EXPECT_EQ(tablet_.closes, 0);
}

TEST_F(InputDevicesTest, JoystickConnectsHoldsButtonsAndHatAndDisconnects) {
  start();
  EXPECT_EQ(log()[1], "ゲームパッドを使用できます。最大接続数: 16");
  EXPECT_EQ(log()[2], "XInput コントローラーを使用できます。");
  os::JoystickReading stick;
  stick.name = "Stick";
  stick.numButtons = 12;
  stick.numAxes = 2;
  // Raw Z is at its maximum on purpose: with numAxes at 2 it must still read 0.0 below.
  stick.axes = {65535, 0, 65535, 65535, 0, 0};  // Z and beyond are not on this stick
  stick.buttons = 1u << 3;
  stick.hasHat = true;
  stick.pov = 4500;
  devices_.joysticks[0] = stick;
  input().update();
  EXPECT_FALSE(input().getJoysticks()[0].connected) << "polled only after a device change";
  // An empty slot is looked at again only after this call, which is why the update before it did
  // not notice the stick.
  input().onDeviceChange();
  gNow = 2000;
  input().update();
  EXPECT_EQ(log().back(), "Gamepad [0] (Stick) が接続されました。 ボタン数: 12");
  const JoystickState& j = input().getJoysticks()[0];
  EXPECT_EQ(j.axes[0], 1.0);
  EXPECT_EQ(j.axes[1], -1.0);
  EXPECT_EQ(j.axes[2], 0.0);
  EXPECT_TRUE((Key{1, 0, 3, 0}.justPressed()));
  // Codes from 0x80 up are the hat's directions, in the order up, right, down, left. The hat at
  // 4500 holds the first two.
  EXPECT_TRUE((Key{1, 0, 0x80, 0}.pressed()));   // up
  EXPECT_TRUE((Key{1, 0, 0x81, 0}.pressed()));   // right
  EXPECT_FALSE((Key{1, 0, 0x82, 0}.pressed()));  // down
  EXPECT_FALSE((Key{1, 255, 3, 0}.pressed()));
  EXPECT_FALSE((Key{1, 16, 3, 0}.pressed())) << "no 17th joystick record";
  gNow = 2250;
  input().update();
  EXPECT_TRUE((Key{1, 0, 3, 0}.pressed()));
  EXPECT_FALSE((Key{1, 0, 3, 0}.justPressed()));
  // Pressed in the frame at 2000 and still held at 2250, which makes 250.
  EXPECT_EQ(j.buttonDurations[3], 250);
  const int slot5Reads = devices_.joystickReads[5];
  input().update();
  EXPECT_EQ(devices_.joystickReads[5], slot5Reads) << "an empty slot waits for a device change";
  // Unplugging needs no onDeviceChange: a connected slot is read in each frame, so the failed read
  // reveals it.
  devices_.joysticks.clear();
  input().update();
  EXPECT_EQ(log().back(), "Gamepad [0] が切断されました。");
  EXPECT_FALSE((Key{1, 0, 3, 0}.pressed()));
  EXPECT_TRUE((Key{1, 0, 3, 0}.justReleased()));
  EXPECT_FALSE((Key{1, 0, 0x80, 0}.pressed())) << "a gone hat is not held";
  EXPECT_EQ(input().getJoysticks()[0].axes[0], 1.0) << "axes keep their last values";
}

TEST_F(InputDevicesTest, PadReadsButtonsSticksAndDeadZonesAndIgnoresUsersOutOfRange) {
  start();
  os::PadReading pad;
  pad.buttons = os::kPadA;
  pad.leftTrigger = 51;
  pad.rightTrigger = 255;
  pad.thumbLX = 32767;
  devices_.padStates[1] = pad;
  // Dead zones are set before the pad connects and must still apply afterwards. The left trigger's
  // 51/255 sits exactly on 0.2 and reads 0.
  input().setXInputDeadZone(1, 0, DeadZone{0.2, 1, 1});
  input().setXInputDeadZone(1, 1, DeadZone{0.2, 1, 1});
  input().setXInputDeadZone(7, 0, DeadZone{0.5, 1, 1});  // ignored
  input().setXInputDeadZone(0, 9, DeadZone{0.5, 1, 1});  // ignored
  input().onDeviceChange();
  input().update();
  EXPECT_EQ(log().back(), "XInput コントローラ [1] が接続されました。");
  const XInputPad& p = input().getXInput().pads[1];
  EXPECT_EQ(p.leftTrigger, 0.0);
  EXPECT_DOUBLE_EQ(p.rightTrigger, 1.0);
  EXPECT_DOUBLE_EQ(p.leftStickX, 1.0);
  // This stick was left centred and has no dead zone set, so it shows the small offset of the
  // signed range.
  EXPECT_DOUBLE_EQ(p.leftStickY, 1.0 / 65535);
  EXPECT_TRUE((Key{2, 1, 12, 0}.justPressed()));  // A is bit 12
  EXPECT_FALSE((Key{2, 0, 12, 0}.pressed()));
  EXPECT_FALSE((Key{2, 4, 12, 0}.pressed()));
  EXPECT_FALSE((Key{2, 255, 12, 0}.pressed()));
  // A copy of the counts, so the next frame can be compared with it. The at calls below throw if a
  // user was not read even once after the device change.
  const auto reads = devices_.padReads;
  input().update();
  EXPECT_EQ(devices_.padReads[1], reads.at(1) + 1) << "a connected pad is polled every frame";
  EXPECT_EQ(devices_.padReads[0], reads.at(0));
  EXPECT_EQ(devices_.padReads[3], reads.at(3));
  // The values reach the device unchanged; user 4 is past the last pad, so the second call must
  // add no entry.
  input().setXInputVibration(1, 100, 200);
  input().setXInputVibration(4, 1, 1);  // ignored
  ASSERT_EQ(devices_.rumbles.size(), 1u);
  EXPECT_EQ(devices_.rumbles[0], (std::array<uint32_t, 3>{1, 100, 200}));
  devices_.padStates.clear();
  input().update();
  EXPECT_EQ(log().back(), "XInput コントローラ [1] が切断されました。");
  EXPECT_TRUE((Key{2, 1, 12, 0}.justReleased()));
}

// SDL's virtual joystick of the game-controller kind stands in for a real pad.
TEST(SdlDeviceInput, AVirtualPadReadsAsJoystickAndPadAndGoesWhenDetached) {
  os::IDeviceInput& devices = os::DeviceInput();
  ASSERT_EQ(devices.joystickSlots(), 16u);
  ASSERT_TRUE(devices.padsAvailable());
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.nhats = 1;
  desc.name = "Quillon test pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  // The test needs its own handle to set the virtual controls; the layer under test finds the
  // device by itself in rescan.
  SDL_Joystick* handle = SDL_JoystickOpen(index);
  ASSERT_NE(handle, nullptr);
  devices.rescan();
  SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // fully up
  SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHTUP);
  // SDL applies the values set on a virtual joystick at its next update, so the readings below
  // depend on this call.
  devices.update();
  os::JoystickReading stick;
  ASSERT_TRUE(devices.readJoystick(0, stick));
  EXPECT_EQ(stick.name, "Quillon test pad");
  // The shift binds tighter than the bitwise and, so this tests the single bit of button A.
  EXPECT_TRUE(stick.buttons & 1u << SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(stick.pov, 4500u);
  // The joystick reading shifts the signed range to 0..65535, so -32768 becomes 0.
  EXPECT_EQ(stick.axes[SDL_CONTROLLER_AXIS_LEFTY], 0u);
  os::PadReading pad;
  ASSERT_TRUE(devices.readPad(0, pad));
  EXPECT_EQ(pad.buttons & os::kPadA, os::kPadA);
  // The pad reading flips the axis, and plain negation of -32768 would give 32768, one more than
  // 16 signed bits hold, so the result stops at 32767.
  EXPECT_EQ(pad.thumbLY, 32767) << "up is positive";
  EXPECT_EQ(pad.rightTrigger, 255);
  devices.setRumble(0, 1000, 2000);  // a virtual pad takes it without a motor
  // The handle is closed before the device goes away, and the rescan after the detach lets the
  // layer notice the loss.
  SDL_JoystickClose(handle);
  SDL_JoystickDetachVirtual(index);
  devices.rescan();
  EXPECT_FALSE(devices.readJoystick(0, stick));
  EXPECT_FALSE(devices.readPad(0, pad));
}

}  // namespace
}  // namespace qil
