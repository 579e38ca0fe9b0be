// The swap chain, frame capture, screenshots and recording.
#include "graphics/D3D11SwapChain.hpp"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/Logger.hpp"
#include "graphics/D3D11RenderTargetSet.hpp"
#include "graphics/IQuillonGraphics.hpp"
#include "graphics/IQuillonTexture.hpp"
#include "image/VideoWriter.hpp"
#include "io/FileSystem.hpp"
#include "platform/IQuillonInput.hpp"
#include "platform/IQuillonWindow.hpp"
#include "platform/Window.hpp"
#include "text/Time.hpp"

namespace qil {

namespace gpu = os::gpu;

namespace {
// Indexes into the keyboard state arrays that present() reads for its two hotkeys.
constexpr uint8_t kPrintScreen = 0x2C;
constexpr uint8_t kControl = 0x11;

// Looked up anew on each call and null when the engine has no graphics component, so callers test
// the result before using it.
IQuillonGraphics* Graphics() {
  return QuillonEngine::Find<IQuillonGraphics>();
}

// Adapts the engine's video writer to the recorder interface by forwarding each call; only close()
// adds a step of its own.
class VideoWriterRecorder : public IFrameRecorder {
 public:
  bool open(const String& path, Point size, int32_t codec, int32_t timeScale,
            int32_t timeRate) override {
    return writer_.open(path, size, codec, VideoFrameRate{timeScale, timeRate});
  }
  bool isOpened() const override { return writer_.isOpened(); }
  Point size() const override { return writer_.size(); }
  bool writeFrame(const Image& image) override { return writer_.writeFrame(image); }
  bool skipFrames(int64_t count) override { return writer_.skipFrames(count); }
  // A recording whose file could not be completed leaves no file; the log says so.
  void close() override {
    // The isOpened() test makes closing a recorder that never opened, or closing twice, a silent
    // no-op instead of a logged failure.
    if (writer_.isOpened() && !writer_.close()) {
      Logger::Write(LogLevel::Fail, u"failed: VideoWriter::close()");
    }
  }

 private:
  VideoWriter writer_;
};
}  // namespace

std::unique_ptr<IFrameRecorder> MakeVideoWriterRecorder() {
  return std::make_unique<VideoWriterRecorder>();
}

// The recording is completed first, while the rest of the object still exists. Full screen is left
// before the swap chain is released, because DXGI does not allow releasing one that is still full
// screen.
D3D11SwapChain::~D3D11SwapChain() {
  stopRecording();
  if (swapChain_) swapChain_->setFullscreenState(false);
  staging_.reset();
  swapChain_.reset();
}

bool D3D11SwapChain::create(Point size) {
  IQuillonGraphics* graphics = Graphics();
  D3D11Device* device = graphics ? graphics->getDevice() : nullptr;
  if (!device || !device->device()) {
    Logger::Write(LogLevel::Fail, u"DXGI の作成に失敗しました。");
    return false;
  }
  device_ = device->device();
  context_ = device->context();
  // The one adapter the device runs on.
  std::shared_ptr<gpu::Factory> factory;
  std::shared_ptr<gpu::Adapter> adapter;
  // The adapter is used here only for its name in the log, yet failing to get it ends creation.
  if (gpu::Failed(gpu::CreateFactory(&factory)) ||
      gpu::Failed(factory->enumAdapters(0, &adapter))) {
    Logger::Write(LogLevel::Fail, u"DXGI アダプターの取得に失敗しました。");
    return false;
  }
  gpu::AdapterDesc adapterDesc;
  if (gpu::Succeeded(adapter->getDesc(&adapterDesc))) {
    Logger::Write(LogLevel::Info,
                  u"使用するグラフィックスアダプター: " + String(adapterDesc.description));
  }
  IQuillonWindow* window = QuillonEngine::Find<IQuillonWindow>();
  void* handle = window ? window->getHandle() : nullptr;
  desc_ = {};
  // A zero or negative side becomes 1, so a window without a client area still gets a valid
  // buffer.
  desc_.bufferDesc = {uint32_t(std::max(size.x, 1)), uint32_t(std::max(size.y, 1)), 0, 1,
                      gpu::fmt::R8G8B8A8_Unorm};
  desc_.sampleDesc = {1, 0};
  desc_.bufferUsage = gpu::UsageShaderInput | gpu::UsageRenderTargetOutput;
  desc_.bufferCount = 1;
  desc_.outputWindow = handle;
  desc_.windowed = true;
  desc_.swapEffect = gpu::SwapEffectDiscard;
  desc_.flags = gpu::SwapChainAllowModeSwitch;
  if (gpu::Failed(gpu::CreateSwapChain(*device_, desc_, &swapChain_))) {
    Logger::Write(LogLevel::Fail, u"スワップチェーンの作成に失敗しました。");
    return false;
  }
  swapChain_->getDisplayModeList(gpu::fmt::R8G8B8A8_Unorm, &modes_);
  if (gpu::Failed(swapChain_->makeWindowAssociation(handle, 3))) {
    Logger::Write(LogLevel::Fail, u"failed: MakeWindowAssociation");
    return false;
  }
  return true;
}

// Frames and the end of a recording are both stamped from here, so they share one time line
// whichever clock is set.
double D3D11SwapChain::presentSeconds() const {
  if (clock_) return clock_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Shows the frame, then handles the hotkeys, then serves a pending screenshot or recording. False
// means the frame could not be shown; a screenshot request then stays pending for a later present.
// A failed capture still returns true.
bool D3D11SwapChain::present(bool unchanged, const Rect* changed) {
  const uint32_t flags = unchanged ? gpu::PresentUnchanged : 0;
  gpu::ScissorRect dirty;
  gpu::PresentParameters parameters;
  if (changed) {
    // Turns position and size into edges: x 10, y 20, w 30, h 40 becomes 10, 20, 40, 60. The
    // rectangle is declared outside this block because the parameters point to it until present1
    // returns.
    dirty = {changed->x, changed->y, changed->x + changed->w, changed->y + changed->h};
    parameters = {1, &dirty};
  }
  gpu::Result r = !swapChain_ ? gpu::Result::Fail
                  : changed   ? swapChain_->present1(syncInterval_, flags, &parameters)
                              : swapChain_->present(syncInterval_, flags);
  lastPresent_ = r;
  if (gpu::Failed(r)) {
    Logger::Write(LogLevel::Error, u"D3D11SwapChain::present() : m_swapChain->Present() Failed");
    return false;
  }
  // Presenting to a hidden window does not wait for the display, so this sleep keeps the main loop
  // from spinning.
  if (r == gpu::Result::Occluded) std::this_thread::sleep_for(std::chrono::milliseconds(13));
  // Taken before the read-back, so the time that takes does not shift the frame's stamp.
  const double now = presentSeconds();
  if (IQuillonInput* input = QuillonEngine::Find<IQuillonInput>()) {
    const KeyboardState& keys = input->getKeyboard();
    // Down now and up in the previous state: holding the key asks for one screenshot, not one per
    // frame. Handling it before the capture below lets the request take the frame just shown.
    bool printDown = keys.current[kPrintScreen] && !keys.previous[kPrintScreen];
    bool control = keys.current[kControl] != 0;
    if (printScreenHotkey_ && printDown && !control) ScreenCapture::RequestScreenshot();
    if (ctrlPrintScreenHotkey_ && printDown && control) {
      if (isRecording()) {
        ScreenCapture::StopRecording();
      } else {
        ScreenCapture::StartRecording(Window::Size());
      }
    }
  }
  // Reading back makes the processor wait for the GPU, so frames nobody wants leave here.
  if (!pendingScreenshot_.hasValue() && !isRecording()) return true;
  if (!pendingScreenshot_.hasValue()) {
    // Recorded only: the frame goes from the read-back straight into the recording's queue
    // (scaled to the recording's size on the writer thread).
    readBack([&](const uint8_t* pixels, size_t pitch, Point size) {
      writer_->push(pixels, pitch, size, now);
    });
    return true;
  }
  if (!captureScreen()) {
    // A failed capture loses only this screenshot; the editor keeps running.
    pendingScreenshot_ = Optional<String>();
    return true;
  }
  // A request with an empty path writes no file; the picture is just left in capture_ for the
  // caller.
  if (!pendingScreenshot_.value().empty()) capture_.save(pendingScreenshot_.value());
  // With both wanted, the recording takes the screenshot's image, so the frame is read back once.
  if (isRecording()) writer_->push(capture_, now);
  pendingScreenshot_ = Optional<String>();
  return true;
}

// Resizes the output first, then the buffers, both from the size stored in desc_. Views and other
// references to the back buffer must be released before the call, or DXGI refuses to resize the
// buffers.
bool D3D11SwapChain::resizeTarget(Point size) {
  desc_.bufferDesc.width = uint32_t(std::max(size.x, 1));
  desc_.bufferDesc.height = uint32_t(std::max(size.y, 1));
  if (gpu::Failed(swapChain_->resizeTarget(desc_.bufferDesc))) {
    Logger::Write(LogLevel::Fail,
                  u"Core11SwapChain::resizeTarget() : m_swapChain->ResizeTarget() failed.");
    return false;
  }
  // The mode-switch flag repeats the one given at creation, since this call sets the flags anew.
  if (gpu::Failed(swapChain_->resizeBuffers(desc_.bufferCount, desc_.bufferDesc.width,
                                            desc_.bufferDesc.height, desc_.bufferDesc.format,
                                            gpu::SwapChainAllowModeSwitch))) {
    Logger::Write(LogLevel::Fail,
                  u"Core11SwapChain::resizeTarget() : m_swapChain->ResizeBuffers() failed.");
    return false;
  }
  return true;
}

// Every failure in readBack comes before the callback runs, so a false return leaves the previous
// capture untouched.
bool D3D11SwapChain::captureScreen() {
  return readBack([this](const uint8_t* pixels, size_t pitch, Point size) {
    // The buffer is kept from capture to capture while the size stays.
    capture_.resize(uint32_t(size.x), uint32_t(size.y));
    const size_t row = size_t(size.x) * 4;
    uint8_t* out = reinterpret_cast<uint8_t*>(capture_.data());
    // Mapped rows may be padded. At width 100 a row is 400 bytes; with a pitch of 512, row 2 is
    // read at byte 1024 and written at byte 800. Without padding one copy does it all.
    if (pitch == row) {
      std::memcpy(out, pixels, row * size_t(size.y));
    } else {
      for (int32_t y = 0; y < size.y; ++y) std::memcpy(out + row * y, pixels + pitch * y, row);
    }
  });
}

bool D3D11SwapChain::readBack(
    const std::function<void(const uint8_t* pixels, size_t pitch, Point size)>& use) {
  IQuillonGraphics* graphics = Graphics();
  D3D11RenderTargetSet* targets = graphics ? graphics->getRenderTargets() : nullptr;
  IQuillonTexture* textures = QuillonEngine::Find<IQuillonTexture>();
  if (!targets || !textures || !device_) return false;
  Point size = targets->size();
  // The texture is reused while the size stays the same; a null one, as after releaseCapture(), is
  // made again.
  if (size.x != stagingSize_.x || size.y != stagingSize_.y || !staging_) {
    staging_.reset();
    gpu::Texture2DDesc d;
    d.width = uint32_t(std::max(size.x, 0));
    d.height = uint32_t(std::max(size.y, 0));
    d.format = gpu::fmt::R8G8B8A8_Unorm;
    d.usage = gpu::UsageStaging;
    d.cpuAccessFlags = gpu::CpuRead;
    if (gpu::Failed(device_->createTexture2D(d, nullptr, &staging_))) {
      Logger::Write(LogLevel::Fail,
                    u"Core11SwapChain::captureScreen() : m_device->CreateTexture2D() failed.");
      return false;
    }
    // Stored only once the texture exists, so the size describes a real one.
    stagingSize_ = size;
  }
  // The copy neither scales nor converts, which is why the staging texture takes the targets' size
  // and the back buffer's format.
  context_->copyResource(staging_, textures->getTexture2D(targets->backBuffer().id()));
  gpu::MappedSubresource m;
  // Mapping for reading waits until the GPU has finished the copy.
  if (gpu::Failed(context_->map(staging_, 0, gpu::MapRead, 0, &m))) {
    Logger::Write(LogLevel::Fail, u"Core11SwapChain::captureScreen() : m_context->Map) failed.");
    return false;
  }
  // The pointer is valid only until the unmap below, so the callback must finish with the pixels
  // before it returns.
  use(static_cast<const uint8_t*>(m.data), m.rowPitch, size);
  context_->unmap(staging_, 0);
  return true;
}

void D3D11SwapChain::releaseCapture() {
  if (capturePending()) return;
  staging_.reset();
  stagingSize_ = {0, 0};
  capture_ = Image();
}

void D3D11SwapChain::requestScreenshot(const Optional<String>& path) {
  // The first request wins: asking for a.png and then b.png before the next present saves only
  // a.png.
  if (!pendingScreenshot_.hasValue()) pendingScreenshot_ = path;
}

bool D3D11SwapChain::startRecording(const String& path, Point size) {
  if (isRecording() || size.x < 1 || size.y < 1) return false;
  // The folder is made here, so a file that cannot be made below it is refused at once; the
  // media libraries are opened on the writer thread.
  if (!FileSystem::CreateParentDirectories(path) ||
      !FileSystem::IsDirectory(FileSystem::ParentPath(FileSystem::FullPath(path)))) {
    return false;
  }
  // H.264 codes 2 x 2 blocks: a window with an odd side is recorded one row or column
  // smaller (frames are scaled to the recording's size) rather than not at all.
  const Point even{std::max(size.x & ~1, 2), std::max(size.y & ~1, 2)};
  // Clearing the lowest bit rounds down, so 1281 x 721 records as 1280 x 720; a side of 1 would
  // become 0 and is raised to 2.
  return writer_->start(path, even, 7, 1, 60);
}

void D3D11SwapChain::stopRecording() {
  writer_->stop(presentSeconds());
}

namespace ScreenCapture {

// The milliseconds keep apart the names of captures made within the same second.
String DefaultPath(const String& extension) {
  return FileSystem::InitialDirectory() + u"/Screenshot/" +
         DateTime::Now().format(u"yyyyMMdd-HHmmss-SSS") + extension;
}

namespace {
D3D11SwapChain* Chain() {
  IQuillonGraphics* graphics = Graphics();
  return graphics ? graphics->getSwapChain() : nullptr;
}
}  // namespace

void RequestScreenshot() {
  RequestScreenshot(String());
}

void RequestScreenshot(const String& path) {
  if (D3D11SwapChain* chain = Chain()) {
    // The default name is fixed when the request is made, not when the file is saved.
    chain->requestScreenshot(Optional<String>(path.empty() ? DefaultPath(u".png") : path));
  }
}

// False without a swap chain, as well as when the chain refuses to start.
bool StartRecording(const Point& size) {
  D3D11SwapChain* chain = Chain();
  return chain && chain->startRecording(DefaultPath(u".mp4"), size);
}

void StopRecording() {
  if (D3D11SwapChain* chain = Chain()) chain->stopRecording();
}

}  // namespace ScreenCapture
}  // namespace qil
