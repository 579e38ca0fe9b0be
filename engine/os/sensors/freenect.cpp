// The first-generation depth camera on libfreenect, opened at run time through the loader: the
// runtime's sensor count and sensor, colour and depth streams fed by a thread that runs the
// library's events, the tilt motor and the accelerometer.
#include <libfreenect.h>
#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "os/loader/RuntimeLibrary.hpp"
#include "os/sensors/Freenect.hpp"
#include "os/sensors/SensorRuntimes.hpp"

namespace qil::os {

void ScaleRgbToBgra(const uint8_t* rgb, int32_t width, int32_t height, int32_t factor,
                    std::vector<uint8_t>& bgra) {
  const int32_t w = width / factor;
  const int32_t h = height / factor;
  bgra.resize(size_t(w) * h * 4);
  const uint32_t count = uint32_t(factor) * uint32_t(factor);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t sum[3] = {0, 0, 0};
      for (int32_t dy = 0; dy < factor; ++dy) {
        const uint8_t* p = rgb + (size_t(y * factor + dy) * width + size_t(x) * factor) * 3;
        for (int32_t dx = 0; dx < factor; ++dx, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      uint8_t* out = bgra.data() + (size_t(y) * w + x) * 4;
      out[0] = uint8_t((sum[2] + count / 2) / count);
      out[1] = uint8_t((sum[1] + count / 2) / count);
      out[2] = uint8_t((sum[0] + count / 2) / count);
      out[3] = 255;
    }
  }
}

uint16_t PackDepth(uint32_t millimetres) {
  return uint16_t(std::min<uint32_t>(millimetres, 8191) << 3);
}

uint32_t DisparityToMillimetres(uint16_t raw) {
  // Past 1092 the curve's angle passes a right angle.
  if (raw >= 1093) return 0;
  return uint32_t(std::lround(123.6 * std::tan(raw / 2842.5 + 1.1863)));
}

namespace {

// The library's functions that the runtime calls.
struct FreenectFunctions {
  decltype(&::freenect_init) init = nullptr;
  decltype(&::freenect_shutdown) shutdown = nullptr;
  decltype(&::freenect_select_subdevices) selectSubdevices = nullptr;
  decltype(&::freenect_num_devices) numDevices = nullptr;
  decltype(&::freenect_open_device) openDevice = nullptr;
  decltype(&::freenect_close_device) closeDevice = nullptr;
  decltype(&::freenect_set_user) setUser = nullptr;
  decltype(&::freenect_get_user) getUser = nullptr;
  decltype(&::freenect_get_video_mode_count) videoModeCount = nullptr;
  decltype(&::freenect_get_video_mode) videoMode = nullptr;
  decltype(&::freenect_get_depth_mode_count) depthModeCount = nullptr;
  decltype(&::freenect_get_depth_mode) depthMode = nullptr;
  decltype(&::freenect_set_video_mode) setVideoMode = nullptr;
  decltype(&::freenect_set_depth_mode) setDepthMode = nullptr;
  decltype(&::freenect_set_video_callback) setVideoCallback = nullptr;
  decltype(&::freenect_set_depth_callback) setDepthCallback = nullptr;
  decltype(&::freenect_start_video) startVideo = nullptr;
  decltype(&::freenect_start_depth) startDepth = nullptr;
  decltype(&::freenect_stop_video) stopVideo = nullptr;
  decltype(&::freenect_stop_depth) stopDepth = nullptr;
  decltype(&::freenect_process_events_timeout) processEvents = nullptr;
  decltype(&::freenect_update_tilt_state) updateTiltState = nullptr;
  decltype(&::freenect_get_tilt_state) tiltState = nullptr;
  decltype(&::freenect_get_tilt_degs) tiltDegrees = nullptr;
  decltype(&::freenect_set_tilt_degs) setTiltDegrees = nullptr;
};

void BindFreenect(FunctionBinder& bind, FreenectFunctions& f) {
  bind("freenect_init", f.init);
  bind("freenect_shutdown", f.shutdown);
  bind("freenect_select_subdevices", f.selectSubdevices);
  bind("freenect_num_devices", f.numDevices);
  bind("freenect_open_device", f.openDevice);
  bind("freenect_close_device", f.closeDevice);
  bind("freenect_set_user", f.setUser);
  bind("freenect_get_user", f.getUser);
  bind("freenect_get_video_mode_count", f.videoModeCount);
  bind("freenect_get_video_mode", f.videoMode);
  bind("freenect_get_depth_mode_count", f.depthModeCount);
  bind("freenect_get_depth_mode", f.depthMode);
  bind("freenect_set_video_mode", f.setVideoMode);
  bind("freenect_set_depth_mode", f.setDepthMode);
  bind("freenect_set_video_callback", f.setVideoCallback);
  bind("freenect_set_depth_callback", f.setDepthCallback);
  bind("freenect_start_video", f.startVideo);
  bind("freenect_start_depth", f.startDepth);
  bind("freenect_stop_video", f.stopVideo);
  bind("freenect_stop_depth", f.stopDepth);
  bind("freenect_process_events_timeout", f.processEvents);
  bind("freenect_update_tilt_state", f.updateTiltState);
  bind("freenect_get_tilt_state", f.tiltState);
  bind("freenect_get_tilt_degs", f.tiltDegrees);
  bind("freenect_set_tilt_degs", f.setTiltDegrees);
}

// The OS layer lies below the log: why the library cannot be used (the system's reason, which
// names the file, or the first function it lacks) goes to stderr once; the component logs the
// camera absent as it does for any runtime it cannot use.
RuntimeLibrary<FreenectFunctions>& Freenect() {
  static RuntimeLibrary<FreenectFunctions> library(
      {LibraryFile("libfreenect.so.0.5")}, BindFreenect, [](const LoadFailure& failure) {
        std::fprintf(stderr,
                     "sensors: libfreenect is not available, Kinect v1 cannot be used: %s\n",
                     failure.reason.c_str());
      });
  return library;
}

// The runtime's result codes.
constexpr int32_t kOk = 0;
constexpr int32_t kNotImplemented = int32_t(0x80004001);
constexpr int32_t kFailed = int32_t(0x80004005);
constexpr int32_t kNoFrame = int32_t(0x83010001);

// The runtime's initialisation flags and image types that the library serves.
constexpr uint32_t kInitColour = 0x2;
constexpr uint32_t kInitDepth = 0x20;
constexpr int32_t kImageColour = 1;
constexpr int32_t kImageDepth = 4;
constexpr uint64_t kColourStream = 1;
constexpr uint64_t kDepthStream = 2;
// libusb's result when a wait for events was interrupted by a signal: try again.
constexpr int kInterrupted = -10;

constexpr int32_t kFrameWidth = 640;
constexpr int32_t kFrameHeight = 480;

// The scale-down of a colour resolution code: 0 80 x 60, 1 320 x 240, 2 640 x 480.
std::optional<int32_t> ColourFactor(int32_t resolution) {
  switch (resolution) {
    case 0:
      return 8;
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      return std::nullopt;
  }
}

// One library context; the runtime and its sensors hold it, the last one ends it.
class FreenectContext {
 public:
  // Null when the library cannot start (for one, without access to USB).
  static std::shared_ptr<FreenectContext> Open(const FreenectFunctions& f) {
    freenect_context* context = nullptr;
    if (f.init(&context, nullptr) < 0 || context == nullptr) return nullptr;
    // The motor and the cameras; the microphones are not the runtime's.
    f.selectSubdevices(context,
                       freenect_device_flags(FREENECT_DEVICE_MOTOR | FREENECT_DEVICE_CAMERA));
    return std::shared_ptr<FreenectContext>(new FreenectContext(f, context));
  }
  ~FreenectContext() { f.shutdown(context); }

  const FreenectFunctions& f;
  freenect_context* const context;

 private:
  FreenectContext(const FreenectFunctions& functions, freenect_context* c)
      : f(functions), context(c) {}
};

// One device. Frames arrive on the pump thread, which runs the library's events while a stream
// is open and waits while every open stream holds a frame not yet taken: the caller's taking a
// frame lets the next one in, and a stream never holds more than its latest.
class FreenectSensor final : public NuiSensor {
 public:
  FreenectSensor(std::shared_ptr<FreenectContext> context, freenect_device* device)
      : context_(std::move(context)), f_(context_->f), device_(device) {
    f_.setUser(device_, this);
    f_.setVideoCallback(device_, &FreenectSensor::OnVideo);
    f_.setDepthCallback(device_, &FreenectSensor::OnDepth);
  }
  ~FreenectSensor() override {
    shutdown();
    f_.closeDevice(device_);
  }

  int32_t initialize(uint32_t flags) override {
    // No skeleton tracker, no player index: only colour and depth.
    if ((flags & ~(kInitColour | kInitDepth)) != 0) return kNotImplemented;
    flags_ = flags;
    return kOk;
  }

  void shutdown() override {
    stopPump();
    if (colour_.open) f_.stopVideo(device_);
    if (depth_.open) f_.stopDepth(device_);
    std::lock_guard<std::mutex> lock(lock_);
    colour_ = Stream{};
    depth_ = Stream{};
    flags_ = 0;
  }

  uint64_t createEvent() override {
    std::lock_guard<std::mutex> lock(lock_);
    events_[++lastEvent_] = false;
    return lastEvent_;
  }
  void resetEvent(uint64_t event) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (auto found = events_.find(event); found != events_.end()) found->second = false;
  }
  bool isSignalled(uint64_t event) override {
    startPump();
    std::lock_guard<std::mutex> lock(lock_);
    const auto found = events_.find(event);
    return found != events_.end() && found->second;
  }
  void closeEvent(uint64_t event) override {
    std::lock_guard<std::mutex> lock(lock_);
    events_.erase(event);
  }

  int32_t imageStreamOpen(int32_t imageType, int32_t resolution, uint32_t, uint32_t, uint64_t event,
                          uint64_t& stream) override {
    // Streams change only while the pump is stopped; it starts again at the next poll.
    stopPump();
    if (imageType == kImageColour) {
      const std::optional<int32_t> factor = ColourFactor(resolution);
      const std::optional<freenect_frame_mode> mode =
          findVideoMode(FREENECT_RESOLUTION_MEDIUM, FREENECT_VIDEO_RGB);
      if ((flags_ & kInitColour) == 0 || colour_.open || !factor || !mode) return kFailed;
      if (f_.setVideoMode(device_, *mode) < 0 || f_.startVideo(device_) < 0) return kFailed;
      std::lock_guard<std::mutex> lock(lock_);
      colour_ = Stream{};
      colour_.open = true;
      colour_.event = event;
      colour_.factor = *factor;
      stream = kColourStream;
      return kOk;
    }
    if (imageType == kImageDepth) {
      // Depth comes at 640 x 480 only: in millimetres where the library offers them.
      std::optional<freenect_frame_mode> mode =
          findDepthMode(FREENECT_RESOLUTION_MEDIUM, FREENECT_DEPTH_MM);
      const bool millimetres = mode.has_value();
      if (!mode) mode = findDepthMode(FREENECT_RESOLUTION_MEDIUM, FREENECT_DEPTH_11BIT);
      if ((flags_ & kInitDepth) == 0 || depth_.open || resolution != 2 || !mode) return kFailed;
      if (f_.setDepthMode(device_, *mode) < 0 || f_.startDepth(device_) < 0) return kFailed;
      std::lock_guard<std::mutex> lock(lock_);
      depth_ = Stream{};
      depth_.open = true;
      depth_.event = event;
      depth_.millimetres = millimetres;
      stream = kDepthStream;
      return kOk;
    }
    // The depth stream with player index needs the body tracker.
    return kFailed;
  }

  // Only the plain frames: no near range.
  int32_t imageStreamSetImageFrameFlags(uint64_t stream, uint32_t flags) override {
    return openStream(stream) && flags == 0 ? kOk : kNotImplemented;
  }

  int32_t imageStreamGetNextFrame(uint64_t stream, uint32_t, std::vector<uint8_t>& bytes) override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      Stream* s = stream == kColourStream ? &colour_ : stream == kDepthStream ? &depth_ : nullptr;
      if (!s || !s->open || !s->waiting) return kNoFrame;
      bytes.swap(s->frame);
      s->waiting = false;
      if (auto found = events_.find(s->event); found != events_.end()) found->second = false;
    }
    wake_.notify_all();
    return kOk;
  }
  int32_t imageStreamReleaseFrame(uint64_t stream) override {
    return openStream(stream) ? kOk : kFailed;
  }

  int32_t skeletonTrackingEnable(uint64_t, uint32_t) override { return kNotImplemented; }
  int32_t skeletonGetNextFrame(uint32_t, NuiSkeletonFrame&) override { return kNotImplemented; }
  int32_t transformSmooth(NuiSkeletonFrame&) override { return kNotImplemented; }
  int32_t skeletonSetTrackedSkeletons(const uint32_t (&)[2]) override { return kNotImplemented; }

  int32_t cameraElevationGetAngle(int32_t& degrees) override {
    freenect_raw_tilt_state* state = tiltState();
    if (!state) return kFailed;
    degrees = int32_t(std::lround(f_.tiltDegrees(state)));
    return kOk;
  }
  int32_t cameraElevationSetAngle(int32_t degrees) override {
    return f_.setTiltDegrees(device_, degrees) < 0 ? kFailed : kOk;
  }
  int32_t accelerometerGetCurrentReading(float (&reading)[4]) override {
    const freenect_raw_tilt_state* state = tiltState();
    if (!state) return kFailed;
    reading[0] = float(state->accelerometer_x) / FREENECT_COUNTS_PER_G;
    reading[1] = float(state->accelerometer_y) / FREENECT_COUNTS_PER_G;
    reading[2] = float(state->accelerometer_z) / FREENECT_COUNTS_PER_G;
    reading[3] = 0;
    return kOk;
  }

 private:
  struct Stream {
    bool open = false;
    uint64_t event = 0;
    int32_t factor = 1;        // colour: the scale-down
    bool millimetres = false;  // depth: the library gives millimetres, else raw disparity
    std::vector<uint8_t> frame;
    bool waiting = false;  // `frame` holds a frame not yet taken
  };

  static void OnVideo(freenect_device* device, void* rgb, uint32_t) {
    const FreenectFunctions* f = Freenect().get();
    auto* sensor = static_cast<FreenectSensor*>(f->getUser(device));
    ScaleRgbToBgra(static_cast<const uint8_t*>(rgb), kFrameWidth, kFrameHeight,
                   sensor->colour_.factor, sensor->scratch_);
    sensor->deliver(sensor->colour_);
  }
  static void OnDepth(freenect_device* device, void* depth, uint32_t) {
    const FreenectFunctions* f = Freenect().get();
    auto* sensor = static_cast<FreenectSensor*>(f->getUser(device));
    const size_t count = size_t(kFrameWidth) * kFrameHeight;
    // The library's buffer need not be aligned for 16-bit reads.
    const auto* in = static_cast<const uint8_t*>(depth);
    sensor->scratch_.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
      uint16_t value;
      std::memcpy(&value, in + i * 2, 2);
      const uint16_t packed =
          PackDepth(sensor->depth_.millimetres ? value : DisparityToMillimetres(value));
      std::memcpy(sensor->scratch_.data() + i * 2, &packed, 2);
    }
    sensor->deliver(sensor->depth_);
  }

  // Pump thread: `scratch_` becomes the stream's waiting frame and signals its event.
  void deliver(Stream& stream) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!stream.open) return;
    stream.frame.swap(scratch_);
    stream.waiting = true;
    if (auto found = events_.find(stream.event); found != events_.end()) found->second = true;
  }

  bool openStream(uint64_t stream) {
    std::lock_guard<std::mutex> lock(lock_);
    return (stream == kColourStream && colour_.open) || (stream == kDepthStream && depth_.open);
  }

  // Under the lock: an open stream waits for a frame.
  bool wantsFrames() const {
    return (colour_.open && !colour_.waiting) || (depth_.open && !depth_.waiting);
  }

  void startPump() {
    std::lock_guard<std::mutex> lock(lock_);
    if (pump_.joinable() || (!colour_.open && !depth_.open)) return;
    stopping_ = false;
    pump_ = std::thread([this] { pump(); });
  }
  void stopPump() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (!pump_.joinable()) return;
      stopping_ = true;
    }
    wake_.notify_all();
    pump_.join();
  }
  void pump() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopping_) {
      if (!wantsFrames()) {
        wake_.wait(lock);
        continue;
      }
      lock.unlock();
      timeval timeout{0, 10000};
      const int result = f_.processEvents(context_->context, &timeout);
      lock.lock();
      // A gone device (or the end of a recording) sends no more frames.
      if (result < 0 && result != kInterrupted) break;
    }
  }

  freenect_raw_tilt_state* tiltState() {
    if (f_.updateTiltState(device_) < 0) return nullptr;
    return f_.tiltState(device_);
  }

  std::optional<freenect_frame_mode> findVideoMode(freenect_resolution resolution,
                                                   freenect_video_format format) const {
    for (int i = 0; i < f_.videoModeCount(); ++i) {
      const freenect_frame_mode mode = f_.videoMode(i);
      if (mode.is_valid && mode.resolution == resolution && mode.video_format == format &&
          mode.width == kFrameWidth && mode.height == kFrameHeight) {
        return mode;
      }
    }
    return std::nullopt;
  }
  std::optional<freenect_frame_mode> findDepthMode(freenect_resolution resolution,
                                                   freenect_depth_format format) const {
    for (int i = 0; i < f_.depthModeCount(); ++i) {
      const freenect_frame_mode mode = f_.depthMode(i);
      if (mode.is_valid && mode.resolution == resolution && mode.depth_format == format &&
          mode.width == kFrameWidth && mode.height == kFrameHeight) {
        return mode;
      }
    }
    return std::nullopt;
  }

  std::shared_ptr<FreenectContext> context_;
  const FreenectFunctions& f_;
  freenect_device* const device_;
  uint32_t flags_ = 0;  // caller's thread only
  std::mutex lock_;
  std::condition_variable wake_;
  std::map<uint64_t, bool> events_;  // signalled or not
  uint64_t lastEvent_ = 0;
  Stream colour_;
  Stream depth_;
  std::thread pump_;
  bool stopping_ = false;
  std::vector<uint8_t> scratch_;  // pump thread only
};

class FreenectRuntime final : public NuiRuntime {
 public:
  explicit FreenectRuntime(std::shared_ptr<FreenectContext> context)
      : context_(std::move(context)) {}

  int32_t getSensorCount(int32_t& count) override {
    const int devices = context_->f.numDevices(context_->context);
    if (devices < 0) return kFailed;
    count = devices;
    return kOk;
  }
  int32_t createSensorByIndex(int32_t index, std::shared_ptr<NuiSensor>& sensor) override {
    freenect_device* device = nullptr;
    if (context_->f.openDevice(context_->context, &device, index) < 0 || !device) return kFailed;
    sensor = std::make_shared<FreenectSensor>(context_, device);
    return kOk;
  }

 private:
  std::shared_ptr<FreenectContext> context_;
};

}  // namespace

NuiLibrary LoadNuiLibrary() {
  RuntimeLibrary<FreenectFunctions>& library = Freenect();
  const FreenectFunctions* f = library.get();
  if (!f) {
    // A library that is there but lacks a function loads without its entry points.
    const LoadFailure* failure = library.failure();
    if (failure && failure->kind == LoadFailure::Kind::Function) return {true, nullptr};
    return {};
  }
  // Without a device, or where the library cannot reach USB, the camera is absent as it is
  // without the library.
  std::shared_ptr<FreenectContext> context = FreenectContext::Open(*f);
  if (!context || f->numDevices(context->context) <= 0) return {};
  return {true, std::make_shared<FreenectRuntime>(std::move(context))};
}

}  // namespace qil::os
