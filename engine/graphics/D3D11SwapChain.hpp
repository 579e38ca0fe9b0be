// The window's swap chain, the read-back of the presented frame, and the two capture services
// on it: PNG screenshots (ScreenCapture) and screen recording. Created on the window thread
// during start-up; present, capture and recording run on the main thread, which hands the
// recorded frames to the recording's writer thread (RecordingWriter).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "graphics/RecordingWriter.hpp"
#include "image/Image.hpp"
#include "os/gpu/Gpu.hpp"
#include "text/Optional.hpp"
#include "text/String.hpp"
#include "text/ValueTypes.hpp"

namespace qil {

// The engine's video writer as the recorder; every swap chain starts with one.
std::unique_ptr<IFrameRecorder> MakeVideoWriterRecorder();

class D3D11SwapChain {
 public:
  ~D3D11SwapChain();
  bool create(Point size);
  // `unchanged`: the back buffer holds the picture of the last present, so the window keeps
  // it (repainted only when damaged) and the frame is only paced. `changed`: only that part of
  // the back buffer differs from the last present, so only it need be shown again.
  bool present(bool unchanged = false, const Rect* changed = nullptr);
  bool resizeTarget(Point size);
  bool captureScreen();
  // Lets go of the last capture and its read-back texture while no screenshot or recording
  // wants them; the next capture makes them again.
  void releaseCapture();
  // Stored only when no request is pending.
  void requestScreenshot(const Optional<String>& path);
  // True when the recording starts: the size is usable and the file's folder can be made; the
  // writer thread opens the file (a file it cannot open ends the recording, logged).
  bool startRecording(const String& path, Point size);
  void stopRecording();
  bool isRecording() const { return writer_->isRecording(); }
  // A screenshot is pending or a recording is open: the next present reads the frame back.
  bool capturePending() const { return pendingScreenshot_.hasValue() || isRecording(); }

  const std::shared_ptr<os::gpu::SwapChain>& swapChain() const { return swapChain_; }
  const Image& captured() const { return capture_; }
  // The last capture for a caller to keep: moved out when no screenshot or recording wants it
  // (the swap chain then holds none), copied otherwise.
  Image takeCapture() { return capturePending() ? capture_ : std::move(capture_); }
  Point stagingSize() const { return stagingSize_; }
  // A recording still open is completed first.
  void setRecorder(std::unique_ptr<IFrameRecorder> recorder) {
    writer_.reset();
    writer_ = std::make_unique<RecordingWriter>(std::move(recorder));
  }
  // The recording's frames are stamped on its frame grid by this clock (seconds; a steady clock
  // by default).
  void setPresentClock(std::function<double()> clock) { clock_ = std::move(clock); }
  // Waits until the recording's writer has written every frame handed to it.
  void waitForRecording() { writer_->waitUntilWritten(); }
  // Ok or Occluded as the last present returned.
  os::gpu::Result lastPresentResult() const { return lastPresent_; }

 private:
  std::shared_ptr<os::gpu::Device> device_;
  std::shared_ptr<os::gpu::Context> context_;
  std::vector<os::gpu::ModeDesc> modes_;
  std::shared_ptr<os::gpu::SwapChain> swapChain_;
  os::gpu::SwapChainDesc desc_;
  uint8_t syncInterval_ = 1;
  // Now on the present clock.
  double presentSeconds() const;
  // Copies the back buffer into the read-back texture and hands `use` its mapped rows (RGBA,
  // `pitch` bytes apart) while they are mapped; false (logged) when it cannot.
  bool readBack(const std::function<void(const uint8_t* pixels, size_t pitch, Point size)>& use);
  Optional<String> pendingScreenshot_;
  Point stagingSize_{0, 0};
  std::shared_ptr<os::gpu::Texture2D> staging_;
  Image capture_;
  bool printScreenHotkey_ = true;
  bool ctrlPrintScreenHotkey_ = true;
  std::unique_ptr<RecordingWriter> writer_ =
      std::make_unique<RecordingWriter>(MakeVideoWriterRecorder());
  std::function<double()> clock_;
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
