// The eye-tracker component: the client thread's records copied out on the main thread.
#include "sensors/CTobiiEyeX.hpp"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "base/Logger.hpp"
#include "base/QuillonEngine.hpp"
#include "platform/IQuillonWindow.hpp"

namespace qil {

namespace {

// Passes eye-tracker records from the client's thread to the main thread. connect loads the
// library and builds the context when needed; once the connection is reported, a snapshot is
// committed and events begin to fill the locked records through the push methods. Each push raises
// a shared latest timestamp, which update compares with the last one it processed to decide
// whether to rebuild data_. getData then hands out that copy, so the client thread never touches
// data_.
constexpr const char* kSnapshotId = "Quillon-EyeX";

// Read at most once a process.
std::atomic<bool> displaySizeRead{false};
// Shared by all instances: once set, later state bags no longer change the bounds until
// ResetStateReads.
std::atomic<bool> screenBoundsRead{false};

// Cuts toward zero, so 200.67 becomes 200 and -1.9 becomes -1, where a floor would give -2.
Point Truncated(double x, double y) {
  return Point{static_cast<int32_t>(std::trunc(x)), static_cast<int32_t>(std::trunc(y))};
}

}  // namespace

CTobiiEyeX::CTobiiEyeX() : CTobiiEyeX(&os::LoadEyeXLibrary) {}

CTobiiEyeX::CTobiiEyeX(Loader loader) : loader_(std::move(loader)) {}

// Undoes setUpContext in reverse: connection, snapshot, context, then the library. A failing step
// is logged and the next still runs. Without a finished context there is nothing to undo here.
CTobiiEyeX::~CTobiiEyeX() {
  if (!loaded_.value_or(false) || !contextReady_) return;
  disconnect();
  client_->releaseObject(snapshot_);
  const int32_t result = client_->shutdownContext(context_, 500, false);
  if (result != os::kEyeXOk) {
    Logger::Write(LogLevel::Fail,
                  u"failed: txShutdownContext() : " + WidenASCII(std::to_string(result)));
  }
  if (client_->releaseContext(context_) != os::kEyeXOk) {
    Logger::Write(LogLevel::Fail, u"failed: txReleaseContext()");
  }
  if (client_->uninitializeEyeX() != os::kEyeXOk) {
    Logger::Write(LogLevel::Fail, u"failed: txUninitializeEyeX()");
  }
  client_.reset();
}

bool CTobiiEyeX::init() {
  // Set before the attempt so that a failure is remembered: isAvailable and connect load only
  // while loaded_ is empty, and only a direct init call tries again.
  loaded_ = false;
  const os::EyeXLibrary library = loader_ ? loader_(kLibraryPath) : os::EyeXLibrary{};
  if (!library.loaded) return false;
  Logger::Write(LogLevel::Info, u"Tobii.EyeX.Client.dll が見つかりました。");
  if (!library.client) {
    Logger::Write(LogLevel::Fail, u"Tobii.EyeX.Client.dll 関数のロードに失敗しました。");
    return false;
  }
  Logger::Write(LogLevel::Info, u"Tobii.EyeX.Client.dll をロードしました。");
  client_ = library.client;
  loaded_ = true;
  double scale = 1.0;
  if (IQuillonWindow* window = QuillonEngine::Find<IQuillonWindow>()) {
    scale = window->getState().dpiScale;
  }
  // Turns physical pixels into scaled ones by multiplication: a scale of 1.5 takes 301 to 200.67.
  // A scale of zero or less falls back to 1.
  dpiScaleInverse_ = scale > 0 ? 1.0 / scale : 1.0;
  return true;
}

bool CTobiiEyeX::isAvailable() {
  if (!loaded_.has_value() && !init()) return false;
  return loaded_.value_or(false);
}

// The order matters: the snapshot and the handlers need the context handle created before them.
// contextReady_ is set last, so it stands for the whole sequence.
bool CTobiiEyeX::setUpContext() {
  auto step = [](int32_t result, const char16_t* failure) {
    if (result == os::kEyeXOk) return true;
    Logger::Write(LogLevel::Fail, failure);
    return false;
  };
  if (!step(client_->initializeEyeX(), u"failed: txInitializeEyeX()")) return false;
  if (!step(client_->createContext(context_), u"failed: txCreateContext()")) return false;
  if (!step(client_->createGlobalInteractorSnapshot(context_, kSnapshotId, snapshot_),
            u"failed: initGlobalInteractorSnapshot()")) {
    return false;
  }
  if (!step(client_->registerConnectionStateChangedHandler(context_),
            u"failed: txRegisterConnectionStateChangedHandler()")) {
    return false;
  }
  if (!step(client_->registerEventHandler(context_), u"failed: txRegisterEventHandler()")) {
    return false;
  }
  if (!step(client_->registerStateChangedHandler(context_, "userPresence"),
            u"failed: txRegisterStateChangedHandler()")) {
    return false;
  }
  contextReady_ = true;
  Logger::Write(LogLevel::Info, u"Tobii EyeX デバイスを初期化しました。");
  return true;
}

// Safe to call repeatedly: loading, context and connection are each skipped once done. Success
// means the connection was enabled; data starts only after the client reports state 1.
bool CTobiiEyeX::connect() {
  if (!loaded_.has_value() && !init()) return false;
  if (!loaded_.value_or(false)) return false;
  if (!contextReady_ && !setUpContext()) return false;
  if (connected_) return true;
  if (client_->enableConnection(context_) != os::kEyeXOk) {
    Logger::Write(LogLevel::Fail, u"failed: txEnableConnection()");
    return false;
  }
  connected_ = true;
  return true;
}

void CTobiiEyeX::disconnect() {
  if (!connected_) return;
  client_->disableConnection(context_);
  connected_ = false;
}

void CTobiiEyeX::setUserPresence(bool present) {
  // The value is stored before the change flag, so an update that sees the flag also sees the new
  // presence.
  userPresent_.store(present);
  presenceChanged_.store(true);
}

void CTobiiEyeX::setDisplaySize(double width, double height) {
  std::lock_guard<SpinLock> lock(displaySizeLock_);
  displaySize_ = Pair{width, height};
}

void CTobiiEyeX::setScreenBounds(double width, double height) {
  std::lock_guard<SpinLock> lock(screenBoundsLock_);
  screenBounds_ = Pair{width, height};
}

void CTobiiEyeX::raiseLatest(double timestamp) {
  double latest = latestTimestamp_.load();
  // A failed exchange reloads latest, and the test runs again. If 100 is stored, 120 is offered
  // and another thread stores 130 first, the loop ends and 130 stays, so the timestamp never goes
  // back.
  while (timestamp > latest && !latestTimestamp_.compare_exchange_weak(latest, timestamp)) {
  }
}

void CTobiiEyeX::pushEyePositions(const EyeXEyePositionData& data) {
  {
    std::lock_guard<SpinLock> lock(eyePositionsLock_);
    eyePositions_ = data;
  }
  // Raised after the record is written and its lock released, so an update that sees this
  // timestamp finds this record or a newer one.
  raiseLatest(data.timestamp);
}

void CTobiiEyeX::pushGazePoint(const EyeXGazePointData& data) {
  {
    std::lock_guard<SpinLock> lock(gazePointLock_);
    gazePoint_ = data;
  }
  raiseLatest(data.timestamp);
}

void CTobiiEyeX::pushFixation(const EyeXFixationData& data) {
  {
    std::lock_guard<SpinLock> lock(fixationLock_);
    fixation_ = data;
  }
  raiseLatest(data.timestamp);
}

bool CTobiiEyeX::update() {
  if (!connected_) return true;
  const double latest = latestTimestamp_.load();
  // Presence changes carry no timestamp, hence the second condition. Returning true here means
  // only that nothing went wrong; hasNewData tells whether data_ was rebuilt.
  if (!(latest > lastProcessed_.load()) && !presenceChanged_.load()) return true;
  // The flag and timestamp are settled before the records are copied, so a push that lands during
  // the copy triggers another pass on the next update instead of being lost.
  presenceChanged_.store(false);
  lastProcessed_.store(latest);
  EyeXEyePositionData eyes;
  EyeXGazePointData gaze;
  EyeXFixationData fixation;
  {
    std::lock_guard<SpinLock> lock(eyePositionsLock_);
    eyes = eyePositions_;
  }
  {
    std::lock_guard<SpinLock> lock(gazePointLock_);
    gaze = gazePoint_;
  }
  {
    std::lock_guard<SpinLock> lock(fixationLock_);
    fixation = fixation_;
  }
  data_.leftEyeX = eyes.leftEyeX;
  data_.leftEyeY = eyes.leftEyeY;
  data_.leftEyeZ = eyes.leftEyeZ;
  data_.leftEyeXNormalized = eyes.leftEyeXNormalized;
  data_.leftEyeYNormalized = eyes.leftEyeYNormalized;
  data_.leftEyeZNormalized = eyes.leftEyeZNormalized;
  data_.rightEyeX = eyes.rightEyeX;
  data_.rightEyeY = eyes.rightEyeY;
  data_.rightEyeZ = eyes.rightEyeZ;
  data_.rightEyeXNormalized = eyes.rightEyeXNormalized;
  data_.rightEyeYNormalized = eyes.rightEyeYNormalized;
  data_.rightEyeZNormalized = eyes.rightEyeZNormalized;
  data_.gazePoint = Truncated(dpiScaleInverse_ * gaze.x, dpiScaleInverse_ * gaze.y);
  data_.fixationPoint = Truncated(dpiScaleInverse_ * fixation.x, dpiScaleInverse_ * fixation.y);
  // Without a window the client coordinates stay equal to the screen coordinates.
  Point gazeClient = data_.gazePoint;
  Point fixationClient = data_.fixationPoint;
  if (IQuillonWindow* window = QuillonEngine::Find<IQuillonWindow>()) {
    gazeClient = window->screenToClient(data_.gazePoint);
    fixationClient = window->screenToClient(data_.fixationPoint);
  }
  data_.gazePointClient = Vec2{double(gazeClient.x), double(gazeClient.y)};
  data_.fixationPointClient = Vec2{double(fixationClient.x), double(fixationClient.y)};
  {
    std::lock_guard<SpinLock> lock(displaySizeLock_);
    data_.displaySize = Vec2{displaySize_.a, displaySize_.b};
  }
  {
    std::lock_guard<SpinLock> lock(screenBoundsLock_);
    data_.screenBounds = Truncated(screenBounds_.a, screenBounds_.b);
  }
  // Any non-zero eye coordinate counts as presence even if the client has not reported it. The
  // result is stored, so it lasts until setUserPresence says otherwise.
  if (!userPresent_.load()) {
    const double coordinates[] = {eyes.leftEyeX,  eyes.leftEyeY,  eyes.leftEyeZ,
                                  eyes.rightEyeX, eyes.rightEyeY, eyes.rightEyeZ};
    for (double c : coordinates) {
      if (c != 0) {
        userPresent_.store(true);
        break;
      }
    }
  }
  data_.userPresent = userPresent_.load();
  hasNewData_ = true;
  return true;
}

// While disconnected, data is left untouched and the new-data mark is kept.
bool CTobiiEyeX::getData(EyeXData& data) {
  if (!connected_) return false;
  data = data_;
  hasNewData_ = false;
  return true;
}

}  // namespace qil

namespace qil {

void CTobiiEyeX::ResetStateReads() {
  displaySizeRead.store(false);
  screenBoundsRead.store(false);
}

void CTobiiEyeX::onConnectionStateChanged(int32_t state) {
  if (state != 1 || !client_) return;
  const bool committed = client_->commitSnapshotAsync(snapshot_) == os::kEyeXOk;
  // The state is requested only after a successful commit; either failure ends in the same log
  // line.
  const bool asked = committed && client_->getStateAsync(context_, "eyeTracking") == os::kEyeXOk;
  if (!asked) Logger::Write(LogLevel::Fail, u"Failed to initialize the data stream.");
}

void CTobiiEyeX::onStateChanged(const EyeXStateBag& bag) {
  if (bag.result != os::kEyeXOk || !bag.hasBag) return;
  // Size and bounds are tracked separately, so a bag with only one of them leaves the other to be
  // read from a later bag.
  if (!displaySizeRead.load() && bag.displaySize) {
    setDisplaySize(bag.displaySize->first, bag.displaySize->second);
    displaySizeRead.store(true);
  }
  if (!screenBoundsRead.load() && bag.screenBounds) {
    setScreenBounds(bag.screenBounds->first, bag.screenBounds->second);
    screenBoundsRead.store(true);
  }
  // Only the value 1 means present; any other reported value means absent, and a missing one
  // changes nothing.
  if (bag.userPresence) setUserPresence(*bag.userPresence == 1);
}

void CTobiiEyeX::onEvent(const EyeXEvent& event) {
  // One event may carry several records; each is stored on its own.
  if (event.eyePositions) pushEyePositions(*event.eyePositions);
  if (event.gazePoint) pushGazePoint(*event.gazePoint);
  if (event.fixation) pushFixation(*event.fixation);
}

}  // namespace qil
