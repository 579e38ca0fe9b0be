// MIDI output: a device count, open, short and long messages, close, each answering one of
// the result codes below, and the one notice an opened output may tell later of how it fares.
// The MIDI component and its player thread call it; a device is used by one owner, and its
// calls may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qil::os {

// The outputs' result codes; the component's log texts are keyed by them.
enum MidiResult : uint32_t {
  kMidiNoError = 0,
  kMidiError = 1,
  kMidiBadDeviceId = 2,
  kMidiAllocated = 4,
  kMidiNoMemory = 7,
  kMidiInvalidParam = 11,
  kMidiNoDevice = 68,
};

// One opened output. Destroying it closes the output.
class MidiDevice {
 public:
  virtual ~MidiDevice() = default;
  // A packed short message: status | data1 << 8 | data2 << 16.
  virtual uint32_t shortMsg(uint32_t word) = 0;
  // A whole system-exclusive message, F0 included; returns when the data has been consumed.
  virtual uint32_t longMsg(std::span<const uint8_t> bytes) = 0;
};

// What an opened output tells its opener about itself, for the log: it works but is degraded
// (the synthesiser runs without an audio device), or it has failed (the synthesiser could not
// start: every message answers kMidiError from then on).
struct MidiNotice {
  enum class Kind { Degraded, Failed };
  Kind kind = Kind::Degraded;
  std::string text;  // UTF-8
};

// Told at most once per opened device, from any thread: during open or later, on a thread of
// the device's own, but never once the device is destroyed.
using MidiNoticeSink = std::function<void(const MidiNotice&)>;

// Opens outputs. An output may find out only after open has returned that it is degraded or has
// failed (the synthesiser starts on a thread of its own); it then tells `onNotice` (which may be
// empty), which must stay callable until the device is destroyed. An open that answers an error
// tells nothing: its result code says why.
class MidiSystem {
 public:
  virtual ~MidiSystem() = default;
  virtual uint32_t numDevs() = 0;
  virtual uint32_t open(std::unique_ptr<MidiDevice>* device, MidiNoticeSink onNotice) = 0;
};

// The process's output: the embedded synthesiser, wrapped by the capture log when
// QIL_MIDI_CAPTURE names a file.
std::unique_ptr<MidiSystem> CreateMidiSystem();

// Which of the soundfont's presets the synthesiser holds: by default those the channels use, each
// loaded when a channel first needs it; All loads the whole file's tables at once, as FluidSynth
// does by itself (to compare the two).
enum class SynthPresets { InUse, All };

// The embedded synthesiser (fluidsynth.cpp). QIL_MIDI_SOUNDFONT overrides the soundfont;
// QIL_MIDI_AUDIO lists the audio drivers to try ("pulseaudio,alsa,sdl2" by default), "none"
// runs the synthesiser without sound. Open answers at once: FluidSynth's library, the
// synthesiser, its audio driver and the soundfont are all made on the device's own thread, and
// messages sent meanwhile are kept and played in order once the soundfont is in. Only a missing
// soundfont and a file that is no RIFF "sfbk" are open errors; a start that fails on that thread
// fails the device, with a notice.
std::unique_ptr<MidiSystem> CreateSynthMidiSystem(SynthPresets presets = SynthPresets::InUse);

// The same with a library of its own in place of FluidSynth's (a library name or a path), opened
// as FluidSynth's is, by this system's devices only (tests).
std::unique_ptr<MidiSystem> CreateSynthMidiSystem(std::string library,
                                                  SynthPresets presets = SynthPresets::InUse);

// Tests: while held, the synthesisers that open wait at the start of their own thread, before
// anything of FluidSynth is opened or made, until the hold is released or the device destroyed.
void HoldSynthStartsForTesting(bool hold);

// The same wait while a process starts: the engine defers the synthesisers' starts (the
// library, the audio output and the soundfont, a tenth of a second of CPU and more) until its
// first frame is drawn, which needs none of it. Messages sent meanwhile are kept and played in
// order once the soundfont is in, as during any start. Any thread.
void DeferSynthStarts(bool defer);

// Sets what the synthesiser's audio drivers would otherwise write into the process environment
// from the device's own thread (the sound server's stream role, "music" unless the environment
// names one), and the drivers are told not to: a thread that writes the environment while
// another reads it (GTK on the window thread does, at any time) can crash the reader. Call it at
// the process's entry, before any other thread starts.
void PrepareSynthEnvironment();

// Appends every message to `path`, one line each: milliseconds since the Unix epoch, then the
// bytes in upper-case hex separated by spaces ("1765843200123 90 3C 40"). Messages are
// passed on to `inner` (which may be null); the capture works even when `inner` has no device.
std::unique_ptr<MidiSystem> CreateCaptureMidiSystem(std::string path,
                                                    std::unique_ptr<MidiSystem> inner);

// The number of bytes a short message carries, from its status byte and the running status
// before it (0 when there is none); 0 when the word cannot be a message.
size_t ShortMessageLength(uint32_t word, uint8_t runningStatus);

// Waits up to `seconds` for a synthesiser device to start and load its soundfont: true once it
// is loaded; false for a device that failed to start or to load its soundfont, and for any other
// device. Once it has answered (not timed out), the device has told its notice, if it has one.
bool WaitForSynth(MidiDevice& device, double seconds);

// The presets (bank, program) whose tables a synthesiser device holds, in no particular order;
// empty for any other device.
std::vector<std::pair<int, int>> SynthLoadedPresets(MidiDevice& device);

// Offline rendering from a synthesiser device opened with QIL_MIDI_AUDIO=none (false for any
// other device): interleaved stereo floats, or a 16-bit stereo WAV file of `seconds`. They
// wait for the soundfont first.
bool RenderSynth(MidiDevice& device, std::span<float> interleaved);
bool RenderSynthToWav(MidiDevice& device, const std::string& path, double seconds);

// The soundfont the synthesiser would load: QIL_MIDI_SOUNDFONT, else the first existing
// General MIDI soundfont of the system; empty when there is none.
std::string FindSoundfont();

}  // namespace qil::os
