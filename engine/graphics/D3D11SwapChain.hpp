// The window's swap chain, the read-back of the presented frame, and the two capture services
// on it: PNG screenshots (ScreenCapture) and screen recording. Created on the window thread
// during start-up; present, capture and recording run on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "image/Image.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// Where recorded frames go: the video writer, or a stand-in set by tests.
class IFrameRecorder {
 public:
  virtual ~IFrameRecorder() = default;
  virtual bool open(const String& path, Point size, int32_t codec, int32_t timeScale,
                    int32_t timeRate) = 0;
  virtual bool isOpened() const = 0;
  virtual Point size() const = 0;
  virtual bool writeFrame(const Image& image) = 0;
  virtual void close() = 0;
};

// The engine's video writer as the recorder; every swap chain starts with one.
std::unique_ptr<IFrameRecorder> MakeVideoWriterRecorder();

class D3D11SwapChain {
 public:
  ~D3D11SwapChain();
  bool create(Point size);
  // `unchanged`: the back buffer holds the picture of the last present, so the window keeps
  // it (repainted only when damaged) and the frame is only paced.
  bool present(bool unchanged = false);
  bool resizeTarget(Point size);
  bool captureScreen();
  // Stored only when no request is pending.
  void requestScreenshot(const Optional<String>& path);
  bool startRecording(const String& path, Point size);
  void stopRecording();
  bool isRecording() const { return recorder_ && recorder_->isOpened(); }
  // A screenshot is pending or a recording is open: the next present reads the frame back.
  bool capturePending() const { return pendingScreenshot_.hasValue() || isRecording(); }

  const std::shared_ptr<os::gpu::SwapChain>& swapChain() const { return swapChain_; }
  const Image& captured() const { return capture_; }
  Point stagingSize() const { return stagingSize_; }
  void setRecorder(std::unique_ptr<IFrameRecorder> recorder) { recorder_ = std::move(recorder); }
  // Ok or Occluded as the last present returned.
  os::gpu::Result lastPresentResult() const { return lastPresent_; }

 private:
  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  std::vector<os::gpu::ModeDesc> modes_;
  std::shared_ptr<os::gpu::SwapChain> swapChain_;
  os::gpu::SwapChainDesc desc_;
  uint8_t syncInterval_ = 1;
  Optional<String> pendingScreenshot_;
  Point stagingSize_{0, 0};
  std::shared_ptr<os::gpu::Texture2D> staging_;
  Image capture_;
  bool printScreenHotkey_ = true;
  bool ctrlPrintScreenHotkey_ = true;
  std::unique_ptr<IFrameRecorder> recorder_ = MakeVideoWriterRecorder();
  Image scaled_;
  os::gpu::Result lastPresent_ = os::gpu::Result::Ok;
};

namespace ScreenCapture {
// The default file path: initial directory + "/Screenshot/" + local time + extension.
String DefaultPath(const String& extension);
void RequestScreenshot();
void RequestScreenshot(const String& path);
bool StartRecording(const Point& size);
void StopRecording();
}  // namespace ScreenCapture

}  // namespace qil
