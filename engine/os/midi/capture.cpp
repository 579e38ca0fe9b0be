// The capture log behind MidiSystem: appends every message to a file with a millisecond time
// stamp, then passes it on to the wrapped output. Leaves out reading the log back.
#include <chrono>
#include <cstdio>
#include <mutex>

#include "os/midi/MidiBytes.hpp"
#include "os/midi/MidiOut.hpp"

namespace qil::os {
namespace {

class CaptureLog {
 public:
  explicit CaptureLog(std::string path) : path_(std::move(path)) {}

  void write(std::span<const uint8_t> bytes) {
    using namespace std::chrono;
    const long long ms =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::string line = std::to_string(ms);
    char hex[4];
    for (uint8_t b : bytes) {
      std::snprintf(hex, sizeof hex, " %02X", b);
      line += hex;
    }
    line += '\n';
    std::lock_guard lock(mutex_);
    // Opened per line so that a reader sees every message at once and nothing is lost on a crash.
    if (FILE* file = std::fopen(path_.c_str(), "ab")) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  }

 private:
  std::string path_;
  std::mutex mutex_;
};

class CaptureDevice final : public MidiDevice {
 public:
  CaptureDevice(std::shared_ptr<CaptureLog> log, std::unique_ptr<MidiDevice> inner)
      : log_(std::move(log)), inner_(std::move(inner)) {}

  uint32_t shortMsg(uint32_t word) override {
    size_t length;
    {
      std::lock_guard lock(mutex_);
      length = ShortMessageLength(word, running_);
      const uint8_t status = word & 0xFF;
      if (status >= midi::kNoteOff && status < midi::kSystemExclusive) running_ = status;
      if (status >= midi::kSystemExclusive && status < midi::kTimingClock) running_ = 0;
    }
    if (length == 0) length = 1;
    const uint8_t bytes[3] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16)};
    log_->write(std::span(bytes, length));
    return inner_ ? inner_->shortMsg(word) : kMidiNoError;
  }

  uint32_t longMsg(std::span<const uint8_t> bytes) override {
    log_->write(bytes);
    return inner_ ? inner_->longMsg(bytes) : kMidiNoError;
  }

 private:
  std::shared_ptr<CaptureLog> log_;
  std::unique_ptr<MidiDevice> inner_;
  std::mutex mutex_;
  uint8_t running_ = 0;
};

class CaptureSystem final : public MidiSystem {
 public:
  CaptureSystem(std::string path, std::unique_ptr<MidiSystem> inner)
      : log_(std::make_shared<CaptureLog>(std::move(path))), inner_(std::move(inner)) {}

  uint32_t numDevs() override { return 1; }

  // The wrapped output's own notices, told later, pass on unchanged; one that does not open
  // is this output's notice, told here.
  uint32_t open(std::unique_ptr<MidiDevice>* device, MidiNoticeSink onNotice) override {
    if (!device) return kMidiInvalidParam;
    std::unique_ptr<MidiDevice> inner;
    std::string recordOnly;
    if (inner_ && inner_->numDevs() > 0) {
      const uint32_t result = inner_->open(&inner, onNotice);
      if (result != kMidiNoError) {
        recordOnly = "MIDI 出力は記録のみで、音は出ません。(" + std::to_string(result) + ")";
      }
    } else {
      recordOnly = "MIDI 出力は記録のみで、音は出ません。";
    }
    *device = std::make_unique<CaptureDevice>(log_, std::move(inner));
    if (!recordOnly.empty() && onNotice) {
      onNotice(MidiNotice{MidiNotice::Kind::Degraded, std::move(recordOnly)});
    }
    return kMidiNoError;
  }

 private:
  std::shared_ptr<CaptureLog> log_;
  std::unique_ptr<MidiSystem> inner_;
};

}  // namespace

std::unique_ptr<MidiSystem> CreateCaptureMidiSystem(std::string path,
                                                    std::unique_ptr<MidiSystem> inner) {
  return std::make_unique<CaptureSystem>(std::move(path), std::move(inner));
}

}  // namespace qil::os
