// The eye tracker on its client library (os/sensors), loaded on the first isAvailable or
// connect. The client thread writes the records under one spin lock each; update copies them
// out on the main thread. Without the library every operation gives its neutral result and
// nothing is logged.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "os/sensors/SensorRuntimes.hpp"
#include "sensors/IQuillonTobiiEyeX.hpp"

namespace qil {

class CTobiiEyeX : public IQuillonTobiiEyeX {
 public:
  using Loader = std::function<os::EyeXLibrary(const char* path)>;
  static constexpr const char* kLibraryPath = "engine/dll(x64)/TobiiEyeX/Tobii.EyeX.Client.dll";

  CTobiiEyeX();
  explicit CTobiiEyeX(Loader loader);
  ~CTobiiEyeX() override;

  bool init() override;
  bool connect() override;
  void disconnect() override;
  bool update() override;
  uint64_t getContext() override { return context_; }
  os::EyeXClient* getApi() override { return client_.get(); }
  void setUserPresence(bool present) override;
  void setDisplaySize(double width, double height) override;
  void setScreenBounds(double width, double height) override;
  void pushEyePositions(const EyeXEyePositionData& data) override;
  void pushGazePoint(const EyeXGazePointData& data) override;
  void pushFixation(const EyeXFixationData& data) override;
  bool isAvailable() override;
  bool hasNewData() override { return hasNewData_; }
  bool getData(EyeXData& data) override;

  // The handlers the client calls on its own thread once the context is ready.
  // Connection state 1 (connected) commits the snapshot and asks for the "eyeTracking" state.
  void onConnectionStateChanged(int32_t state);
  void onStateChanged(const EyeXStateBag& bag);
  void onEvent(const EyeXEvent& event);
  // Forgets that the display size and screen bounds were read (they are read once a process).
  static void ResetStateReads();

 private:
  // Taken by OR-ing 1 until the previous value had bit 0 clear; released by storing 0.
  class SpinLock {
   public:
    void lock() noexcept {
      while (state_.fetch_or(1, std::memory_order_acquire) & 1) {
      }
    }
    void unlock() noexcept { state_.store(0, std::memory_order_release); }

   private:
    std::atomic<int32_t> state_{0};
  };
  struct Pair {
    double a = 0, b = 0;
  };

  bool setUpContext();
  void raiseLatest(double timestamp);

  Loader loader_;
  std::shared_ptr<os::EyeXClient> client_;
  std::optional<bool> loaded_;
  double dpiScaleInverse_ = 1.0;
  bool contextReady_ = false;
  bool connected_ = false;
  uint64_t context_ = 0;
  uint64_t snapshot_ = 0;
  std::atomic<bool> userPresent_{false};
  Pair displaySize_;
  SpinLock displaySizeLock_;
  Pair screenBounds_;
  SpinLock screenBoundsLock_;
  EyeXEyePositionData eyePositions_;
  SpinLock eyePositionsLock_;
  EyeXGazePointData gazePoint_;
  SpinLock gazePointLock_;
  EyeXFixationData fixation_;
  SpinLock fixationLock_;
  std::atomic<double> lastProcessed_{0};
  std::atomic<double> latestTimestamp_{0};
  std::atomic<bool> presenceChanged_{false};
  bool hasNewData_ = false;
  EyeXData data_;
};

}  // namespace qil
