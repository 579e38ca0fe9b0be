// The embedded synthesiser behind MidiSystem: FluidSynth with a General MIDI soundfont, started
// and loaded on a thread of the device's own, of which the synthesiser holds the tables and
// samples of the presets in use only. Implements short messages by status (running status
// included), system exclusive and system reset. Leaves out MIDI input, ports and device
// enumeration: there is exactly one output.
#include <fcntl.h>     // open
#include <malloc.h>    // malloc_trim
#include <sys/stat.h>  // fstat
#include <unistd.h>    // pread, close

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "os/fs/File.hpp"
#include "os/midi/FluidLibrary.hpp"
#include "os/midi/MidiBytes.hpp"
#include "os/midi/MidiOut.hpp"
#include "os/midi/SoundfontTables.hpp"

namespace qil::os {
namespace {

constexpr const char* kSoundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
};
constexpr const char* kDefaultDrivers = "pulseaudio,alsa,sdl2";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A RIFF file of form "sfbk"; the rest is checked as it loads.
bool LooksLikeSoundfont(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char head[12] = {};
  const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
  std::fclose(file);
  return read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0;
}

bool ReadFully(int file, uint64_t offset, void* out, size_t size) {
  auto* bytes = static_cast<uint8_t*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(file, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<size_t>(got);
  }
  return true;
}

// The soundfont file as FluidSynth's loader reads one of a few of its presets: the file's bytes
// before its preset tables, the RIFF size changed, then the tables of those presets.
struct SoundfontView {
  const std::string& path;
  int file;  // the soundfont, open for reading
  uint64_t listOffset;
  uint32_t riffSize;
  std::vector<uint8_t> list;

  uint64_t size() const { return listOffset + list.size(); }

  bool read(uint64_t at, uint8_t* out, size_t count) const {
    if (at > size() || count > size() - at) return false;
    if (at < listOffset) {
      const size_t head = static_cast<size_t>(std::min<uint64_t>(count, listOffset - at));
      if (!ReadFully(file, at, out, head)) return false;
      for (uint64_t i = std::max<uint64_t>(at, 4); i < std::min<uint64_t>(at + head, 8); ++i) {
        out[i - at] = static_cast<uint8_t>(riffSize >> (8 * (i - 4)));
      }
      at += head;
      out += head;
      count -= head;
    }
    if (count > 0) std::memcpy(out, list.data() + (at - listOffset), count);
    return true;
  }
};

// The view that a soundfont load on this thread reads in place of the file of its name; every
// other opening reads the file itself, as FluidSynth does to load a preset's samples when a
// channel selects it.
thread_local const SoundfontView* tLoadingView = nullptr;

// An opened soundfont for FluidSynth's file callbacks: a view, or the file itself.
struct SoundfontHandle {
  const SoundfontView* view = nullptr;
  FILE* file = nullptr;
  uint64_t position = 0;
};

void* OpenSoundfont(const char* name) {
  auto handle = std::make_unique<SoundfontHandle>();
  if (tLoadingView && tLoadingView->path == name) {
    handle->view = tLoadingView;
  } else if (!(handle->file = std::fopen(name, "rb"))) {
    return nullptr;
  }
  return handle.release();  // owned by FluidSynth until it closes it
}

int ReadSoundfont(void* buffer, fluid_long_long_t count, void* opened) {
  auto* handle = static_cast<SoundfontHandle*>(opened);
  if (count < 0) return FLUID_FAILED;
  const auto size = static_cast<size_t>(count);
  if (handle->file) {
    return std::fread(buffer, 1, size, handle->file) == size ? FLUID_OK : FLUID_FAILED;
  }
  if (!handle->view->read(handle->position, static_cast<uint8_t*>(buffer), size)) {
    return FLUID_FAILED;
  }
  handle->position += size;
  return FLUID_OK;
}

int SeekSoundfont(void* opened, fluid_long_long_t offset, int origin) {
  auto* handle = static_cast<SoundfontHandle*>(opened);
  if (handle->file) return fseeko(handle->file, offset, origin) == 0 ? FLUID_OK : FLUID_FAILED;
  const auto size = static_cast<fluid_long_long_t>(handle->view->size());
  fluid_long_long_t from = 0;
  if (origin == SEEK_CUR) from = static_cast<fluid_long_long_t>(handle->position);
  if (origin == SEEK_END) from = size;
  if (offset < -from || offset > size - from) return FLUID_FAILED;
  handle->position = static_cast<uint64_t>(from + offset);
  return FLUID_OK;
}

fluid_long_long_t TellSoundfont(void* opened) {
  auto* handle = static_cast<SoundfontHandle*>(opened);
  if (handle->file) return ftello(handle->file);
  return static_cast<fluid_long_long_t>(handle->position);
}

int CloseSoundfont(void* opened) {
  std::unique_ptr<SoundfontHandle> handle(static_cast<SoundfontHandle*>(opened));
  if (handle->file && std::fclose(handle->file) != 0) return FLUID_FAILED;
  return FLUID_OK;
}

// The soundfont's presets for FluidSynth, each loaded as a small soundfont of its own (its
// tables, instruments and sample headers) when a lookup first asks for it. This sits at the
// bottom of the synth's soundfont stack holding no preset: FluidSynth asks it for a bank and
// program only when no loaded preset answers, and it then loads and answers with the preset
// that the whole file would give. Loading a soundfont does not select presets on any channel,
// so a channel's samples still load only when it selects its preset. The lookups come from
// within the synth's calls, which the device makes under its mutex or, before the soundfont is
// ready, on its own thread.
class PresetsOnDemand {
 public:
  PresetsOnDemand(const FluidFunctions& fluid, std::string path)
      : fluid_(fluid), path_(std::move(path)), name_("presets on demand of " + path_) {}

  // Adds the loaders to `synth`, which has no soundfont yet. False when FluidSynth could not make
  // them (out of memory).
  bool addTo(fluid_settings_t* settings, fluid_synth_t* synth) {
    synth_ = synth;
    fluid_sfloader_t* views = fluid_.new_fluid_defsfloader(settings);
    if (!views) return false;
    fluid_.fluid_sfloader_set_callbacks(views, OpenSoundfont, ReadSoundfont, SeekSoundfont,
                                        TellSoundfont, CloseSoundfont);
    fluid_.fluid_synth_add_sfloader(synth_, views);
    fluid_sfloader_t* own =
        fluid_.new_fluid_sfloader(LoadOwnSoundfont, fluid_.delete_fluid_sfloader);
    if (!own) return false;
    fluid_.fluid_sfloader_set_data(own, this);
    fluid_.fluid_synth_add_sfloader(synth_, own);
    return true;
  }

  // After the synth is deleted.
  ~PresetsOnDemand() {
    if (file_ >= 0) ::close(file_);
  }

  // The device's thread: reads the file's tables and puts this on the synth's stack. False for a
  // file whose tables do not hold together or whose other lists FluidSynth refuses.
  bool load() {
    file_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file_ < 0 || ::fstat(file_, &info) != 0) return false;
    const int file = file_;
    if (!tables_.read(
            static_cast<uint64_t>(info.st_size),
            [file](uint64_t at, void* out, size_t size) { return ReadFully(file, at, out, size); },
            nullptr)) {
      return false;
    }
    // Every preset listed without zones: FluidSynth checks the file's other lists as it loads
    // it, and where the file has two presets of one bank and program, the one it finds is the
    // one it would find in the whole file.
    const int listed = loadView(tables_.indexList());
    if (listed == FLUID_FAILED) return false;
    fluid_sfont_t* index = fluid_.fluid_synth_get_sfont_by_id(synth_, listed);
    for (size_t i = 0; i < tables_.presetCount(); ++i) {
      const SoundfontTables::Preset preset = tables_.preset(i);
      const auto [it, first] =
          choices_.try_emplace(Key(preset.bank, preset.program), Choice{static_cast<uint32_t>(i)});
      if (first || !index) continue;
      fluid_preset_t* found = fluid_.fluid_sfont_get_preset(index, preset.bank, preset.program);
      const char* name = found ? fluid_.fluid_preset_get_name(found) : nullptr;
      const unsigned long chosen = name ? std::strtoul(name, nullptr, 10) : tables_.presetCount();
      if (chosen < tables_.presetCount()) it->second.preset = static_cast<uint32_t>(chosen);
    }
    // No channel has a preset yet, so taking the list away leaves every channel as it is.
    fluid_.fluid_synth_sfunload(synth_, listed, 0);
    return fluid_.fluid_synth_sfload(synth_, name_.c_str(), 0) != FLUID_FAILED;
  }

 private:
  struct Choice {
    uint32_t preset;  // the file's preset for the bank and program
    bool tried = false;
    fluid_preset_t* loaded = nullptr;
  };

  static uint32_t Key(int bank, int program) {
    return static_cast<uint32_t>(bank) << 16 | static_cast<uint32_t>(program);
  }

  static PresetsOnDemand* Of(fluid_sfont_t* sfont) {
    return static_cast<PresetsOnDemand*>(Fluid().fluid_sfont_get_data(sfont));
  }
  static fluid_sfont_t* LoadOwnSoundfont(fluid_sfloader_t* loader, const char* name) {
    auto* self = static_cast<PresetsOnDemand*>(Fluid().fluid_sfloader_get_data(loader));
    if (self->name_ != name) return nullptr;
    fluid_sfont_t* sfont = self->fluid_.new_fluid_sfont(OwnName, FindPreset, StartIteration,
                                                        NextPreset, FreeOwnSoundfont);
    if (sfont) self->fluid_.fluid_sfont_set_data(sfont, self);
    return sfont;
  }
  static const char* OwnName(fluid_sfont_t* sfont) { return Of(sfont)->name_.c_str(); }
  static fluid_preset_t* FindPreset(fluid_sfont_t* sfont, int bank, int program) {
    return Of(sfont)->find(bank, program);
  }
  static void StartIteration(fluid_sfont_t*) {}
  static fluid_preset_t* NextPreset(fluid_sfont_t*) { return nullptr; }
  static int FreeOwnSoundfont(fluid_sfont_t* sfont) { return Fluid().delete_fluid_sfont(sfont); }

  fluid_preset_t* find(int bank, int program) {
    if (bank < 0 || bank > 0xFFFF || program < 0 || program > 0xFFFF) return nullptr;
    const auto it = choices_.find(Key(bank, program));
    if (it == choices_.end()) return nullptr;
    Choice& choice = it->second;
    if (!choice.tried) {
      choice.tried = true;
      const int id = loadView(tables_.listOf({&choice.preset, 1}));
      fluid_sfont_t* sfont =
          id == FLUID_FAILED ? nullptr : fluid_.fluid_synth_get_sfont_by_id(synth_, id);
      choice.loaded = sfont ? fluid_.fluid_sfont_get_preset(sfont, bank, program) : nullptr;
    }
    return choice.loaded;
  }

  // Loads the view of the file with tables `list`: the soundfont's id, or FLUID_FAILED.
  int loadView(std::vector<uint8_t> list) {
    if (list.empty()) return FLUID_FAILED;
    const SoundfontView view{path_, file_, tables_.listOffset(), tables_.riffSize(list),
                             std::move(list)};
    tLoadingView = &view;
    const int id = fluid_.fluid_synth_sfload(synth_, path_.c_str(), 0);
    tLoadingView = nullptr;
    return id;
  }

  const FluidFunctions& fluid_;
  fluid_synth_t* synth_ = nullptr;
  std::string path_;
  std::string name_;  // of this on the stack, which names no file
  int file_ = -1;
  SoundfontTables tables_;
  std::map<uint32_t, Choice> choices_;  // by Key(bank, program)
};

// Tests' hold on the synthesisers' starts (HoldSynthStartsForTesting), and the process's own
// while it starts (DeferSynthStarts).
std::mutex gHoldMutex;
std::condition_variable gHoldChanged;
bool gHeld = false;
bool gDeferred = false;

// The audio drivers to try, in order, from a list such as "pulseaudio,alsa,sdl2"; "none" and
// empty names are passed over.
std::vector<std::string> DriverNames(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream items(list);
  for (std::string name; std::getline(items, name, ',');) {
    if (!name.empty() && name != "none") names.push_back(name);
  }
  return names;
}

// The synthesiser starts on a thread of its own, so opening the output waits for nothing of
// FluidSynth: the thread opens FluidSynth's library, makes the settings, the synth and its
// presets loader, tries the audio drivers and loads the soundfont; messages sent meanwhile are
// kept and played in order once the soundfont is in. Only the tables and samples of the presets
// in use are loaded (with SynthPresets::InUse; with All, the whole file's tables): a channel
// takes its first preset (program 0 of its bank, as a reset gives it) when it first needs one, at
// its first sounding note-on or bank select, unless a program change has chosen one before.
// FluidSynth's objects are the thread's until the state leaves Loading, and are read under the
// mutex only after that.
class SynthDevice final : public MidiDevice {
 public:
  // `drivers` are the audio drivers to try; none runs the synthesiser without sound.
  SynthDevice(std::shared_ptr<FluidLibrary> library, SynthPresets presets, std::string soundfont,
              std::vector<std::string> drivers, MidiNoticeSink onNotice)
      : library_(std::move(library)),
        presetsKind_(presets),
        soundfont_(std::move(soundfont)),
        drivers_(std::move(drivers)),
        onNotice_(std::move(onNotice)) {
    thread_ = std::thread([this] {
      start();
      // Reading the soundfont freed its parse buffers; the pages go back to the system rather
      // than stay with this thread's allocator arena, which nothing allocates from later.
      malloc_trim(0);
    });
  }

  // Joins the thread, which stops at its next step when the synthesiser is still starting.
  ~SynthDevice() override {
    {
      std::lock_guard lock(gHoldMutex);
      closing_ = true;
    }
    gHoldChanged.notify_all();
    if (thread_.joinable()) thread_.join();
    if (!fluid_) return;
    if (driver_) fluid_->delete_fluid_audio_driver(driver_);
    if (synth_) fluid_->delete_fluid_synth(synth_);
    presets_.reset();
    if (settings_) fluid_->delete_fluid_settings(settings_);
  }

  uint32_t shortMsg(uint32_t word) override {
    uint8_t status = word & 0xFF;
    int d1 = (word >> 8) & 0xFF;
    int d2 = (word >> 16) & 0xFF;
    std::lock_guard lock(mutex_);
    if (status < midi::kNoteOff) {
      // Running status: the word starts with the first data byte.
      if (running_ == 0) return kMidiNoError;
      d2 = d1;
      d1 = status;
      status = running_;
    } else if (status < midi::kSystemExclusive) {
      running_ = status;
    } else if (status < midi::kTimingClock) {
      running_ = 0;  // system common messages cancel running status
    }
    // FluidSynth refuses out-of-range values or missing presets; an output takes every
    // well-formed message all the same, so every well-formed word answers success.
    switch (state_) {
      case State::Loading:
        pending_.push_back(Pending{status, d1, d2, {}});
        return kMidiNoError;
      case State::Failed:
        return kMidiError;
      case State::Ready:
        break;
    }
    dispatch(status, d1, d2);
    return kMidiNoError;
  }

  uint32_t longMsg(std::span<const uint8_t> bytes) override {
    if (bytes.empty() || bytes[0] != midi::kSystemExclusive) return kMidiInvalidParam;
    size_t length = bytes.size() - 1;
    if (length > 0 && bytes.back() == midi::kEndOfExclusive) --length;
    std::vector<char> data(bytes.begin() + 1, bytes.begin() + 1 + static_cast<ptrdiff_t>(length));
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::Loading:
        pending_.push_back(Pending{midi::kSystemExclusive, 0, 0, std::move(data)});
        return kMidiNoError;
      case State::Failed:
        return kMidiError;
      case State::Ready:
        break;
    }
    sysex(data);
    return kMidiNoError;
  }

  // Waits up to `seconds` for the synthesiser and its soundfont; true once it is loaded.
  bool waitReady(double seconds) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, std::chrono::duration<double>(seconds),
                    [this] { return state_ != State::Loading; });
    return state_ == State::Ready;
  }

  bool render(std::span<float> interleaved) {
    if (!waitReady(600)) return false;
    const int frames = static_cast<int>(interleaved.size() / 2);
    std::lock_guard lock(mutex_);
    if (driver_) return false;
    return fluid_->fluid_synth_write_float(synth_, frames, interleaved.data(), 0, 2,
                                           interleaved.data(), 1, 2) == FLUID_OK;
  }

  std::vector<std::pair<int, int>> loadedPresets() {
    std::vector<std::pair<int, int>> presets;
    if (!waitReady(600)) return presets;
    std::lock_guard lock(mutex_);
    for (int i = 0; i < fluid_->fluid_synth_sfcount(synth_); ++i) {
      fluid_sfont_t* sfont = fluid_->fluid_synth_get_sfont(synth_, static_cast<unsigned>(i));
      fluid_->fluid_sfont_iteration_start(sfont);
      while (fluid_preset_t* preset = fluid_->fluid_sfont_iteration_next(sfont)) {
        presets.emplace_back(fluid_->fluid_preset_get_banknum(preset),
                             fluid_->fluid_preset_get_num(preset));
      }
    }
    return presets;
  }

  // Once the soundfont is loaded.
  double sampleRate() {
    double rate = 44100;
    std::lock_guard lock(mutex_);
    fluid_->fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
    return rate;
  }

 private:
  enum class State { Loading, Ready, Failed };
  struct Pending {
    uint8_t status;
    int d1, d2;
    std::vector<char> sysex;  // a system-exclusive message without F0 and F7
  };

  // The device's thread: every step of the start, each skipped once the device is closing.
  void start() {
    {
      std::unique_lock lock(gHoldMutex);
      gHoldChanged.wait(lock, [this] { return !(gHeld || gDeferred) || closing_; });
    }
    if (closing_) return;
    std::string reason;
    const FluidFunctions* fluid = FluidSynth(*library_, &reason);
    if (!fluid) {
      fail("FluidSynth を読み込めないため、MIDI シンセサイザーは使用できません。" +
           (reason.empty() ? std::string() : "(" + reason + ")"));
      return;
    }
    fluid_ = fluid;
    if (closing_) return;
    settings_ = fluid_->new_fluid_settings();
    if (!settings_) {
      fail(kNoMemory + std::string("(new_fluid_settings)"));
      return;
    }
    // Load samples only for the presets in use: the full GM set is large.
    fluid_->fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    fluid_->fluid_settings_setint(settings_, "synth.reverb.active", 1);
    synth_ = fluid_->new_fluid_synth(settings_);
    if (!synth_) {
      fail(kNoMemory + std::string("(new_fluid_synth)"));
      return;
    }
    if (presetsKind_ == SynthPresets::InUse) {
      presets_ = std::make_unique<PresetsOnDemand>(*fluid_, soundfont_);
      if (!presets_->addTo(settings_, synth_)) {
        fail(kNoMemory + std::string("(new_fluid_sfloader)"));
        return;
      }
    }
    if (closing_) return;
    openAudio();
    if (closing_) return;
    const bool loaded =
        presets_ ? presets_->load()
                 : fluid_->fluid_synth_sfload(synth_, soundfont_.c_str(), 0) != FLUID_FAILED;
    settle(loaded ? State::Ready : State::Failed);
  }

  // The device's thread: the first driver of the list that opens; the warning when none does.
  void openAudio() {
    // The sound server's driver would set the stream's role in the environment from this
    // thread; PrepareSynthEnvironment set it before any thread started.
    fluid_->fluid_settings_setstr(settings_, "audio.pulseaudio.media-role", "");
    std::string tried;
    for (const std::string& name : drivers_) {
      if (closing_) return;
      if (fluid_->fluid_settings_setstr(settings_, "audio.driver", name.c_str()) != FLUID_OK) {
        continue;
      }
      driver_ = fluid_->new_fluid_audio_driver(settings_, synth_);
      if (!tried.empty()) tried += ", ";
      tried += name;
      if (driver_) break;
    }
    TakeFluidError();
    if (driver_) return;
    tell(MidiNotice::Kind::Degraded,
         tried.empty() ? "MIDI シンセサイザーは音声出力なしで動作しています。"
                       : "音声出力デバイスを開けないため、MIDI シンセサイザーは音を出しません。(" +
                             tried + ")");
  }

  void tell(MidiNotice::Kind kind, std::string text) {
    if (onNotice_) onNotice_(MidiNotice{kind, std::move(text)});
  }

  // The device's thread: told before the state changes, so that a wait that sees the failure
  // finds it told.
  void fail(std::string text) {
    tell(MidiNotice::Kind::Failed, std::move(text));
    settle(State::Failed);
  }

  // The device's thread: the end of the start. Messages kept meanwhile are played once the
  // soundfont is in, and dropped otherwise.
  void settle(State state) {
    std::lock_guard lock(mutex_);
    state_ = state;
    if (state == State::Ready) {
      for (const Pending& message : pending_) {
        if (message.sysex.empty()) {
          dispatch(message.status, message.d1, message.d2);
        } else {
          sysex(message.sysex);
        }
      }
    }
    pending_.clear();
    pending_.shrink_to_fit();
    ready_.notify_all();
  }

  // Gives channel `channel` the preset a reset would have given it, unless it has one.
  void selectPreset(int channel) {
    if (selected_[channel]) return;
    selected_[channel] = true;
    fluid_->fluid_synth_program_change(synth_, channel, 0);
  }

  // Called with the mutex held, once the soundfont is loaded.
  void dispatch(uint8_t status, int d1, int d2) {
    const int channel = status & midi::kChannelMask;
    switch (status & midi::kKindMask) {
      case midi::kNoteOff:
        fluid_->fluid_synth_noteoff(synth_, channel, d1);
        break;
      case midi::kNoteOn:
        if (d2 > 0) selectPreset(channel);
        fluid_->fluid_synth_noteon(synth_, channel, d1, d2);
        break;
      case midi::kKeyPressure:
        fluid_->fluid_synth_key_pressure(synth_, channel, d1, d2);
        break;
      case midi::kControlChange:
        // A bank select applies to the next program change: the channel's first preset
        // comes from the bank it had before.
        if (d1 == midi::kBankSelect || d1 == midi::kBankSelectFine) selectPreset(channel);
        fluid_->fluid_synth_cc(synth_, channel, d1, d2);
        break;
      case midi::kProgramChange:
        selected_[channel] = true;
        fluid_->fluid_synth_program_change(synth_, channel, d1);
        break;
      case midi::kChannelPressure:
        fluid_->fluid_synth_channel_pressure(synth_, channel, d1);
        break;
      case midi::kPitchBend:
        fluid_->fluid_synth_pitch_bend(synth_, channel, (d1 & 0x7F) | (d2 & 0x7F) << 7);
        break;
      default:
        if (status == midi::kSystemReset) {
          fluid_->fluid_synth_system_reset(synth_);
          // Every channel is back at program 0 of its first bank.
          for (bool& selected : selected_) selected = false;
        }
        break;
    }
  }

  // Called with the mutex held, once the soundfont is loaded. A system-exclusive message may
  // reset channels, so every channel has its preset first.
  void sysex(const std::vector<char>& data) {
    for (int channel = 0; channel < kChannels; ++channel) selectPreset(channel);
    fluid_->fluid_synth_sysex(synth_, data.data(), static_cast<int>(data.size()), nullptr, nullptr,
                              nullptr, 0);
  }

  static constexpr int kChannels = 16;
  static constexpr const char* kNoMemory =
      "メモリを割り当てられないため、MIDI シンセサイザーは使用できません。";
  const std::shared_ptr<FluidLibrary> library_;
  const SynthPresets presetsKind_;
  const std::string soundfont_;
  const std::vector<std::string> drivers_;
  const MidiNoticeSink onNotice_;
  std::atomic<bool> closing_{false};
  // Made by the thread (see the class comment).
  const FluidFunctions* fluid_ = nullptr;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_audio_driver_t* driver_ = nullptr;
  std::unique_ptr<PresetsOnDemand> presets_;
  std::mutex mutex_;
  std::condition_variable ready_;
  State state_ = State::Loading;
  std::vector<Pending> pending_;
  bool selected_[kChannels] = {};
  uint8_t running_ = 0;
  std::thread thread_;  // last: it starts once every other member is made
};

class SynthSystem final : public MidiSystem {
 public:
  SynthSystem(std::shared_ptr<FluidLibrary> library, SynthPresets presets)
      : library_(std::move(library)), presets_(presets) {}

  uint32_t numDevs() override { return FindSoundfont().empty() ? 0 : 1; }

  uint32_t open(std::unique_ptr<MidiDevice>* device, MidiNoticeSink onNotice) override {
    if (!device) return kMidiInvalidParam;
    const std::string soundfont = FindSoundfont();
    if (soundfont.empty()) return kMidiBadDeviceId;
    if (!LooksLikeSoundfont(soundfont)) return kMidiError;
    std::string drivers = Env("QIL_MIDI_AUDIO");
    if (drivers.empty()) drivers = kDefaultDrivers;
    try {
      *device = std::make_unique<SynthDevice>(library_, presets_, soundfont, DriverNames(drivers),
                                              std::move(onNotice));
    } catch (const std::system_error&) {
      return kMidiNoMemory;  // no thread could be started
    }
    return kMidiNoError;
  }

 private:
  const std::shared_ptr<FluidLibrary> library_;
  const SynthPresets presets_;
};

}  // namespace

std::string FindSoundfont() {
  std::error_code error;
  const std::string chosen = Env("QIL_MIDI_SOUNDFONT");
  if (!chosen.empty()) {
    return std::filesystem::is_regular_file(chosen, error) ? chosen : std::string();
  }
  for (const char* path : kSoundfonts) {
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return {};
}

std::unique_ptr<MidiSystem> CreateSynthMidiSystem(SynthPresets presets) {
  return std::make_unique<SynthSystem>(ProcessFluidLibrary(), presets);
}

std::unique_ptr<MidiSystem> CreateSynthMidiSystem(std::string library, SynthPresets presets) {
  return std::make_unique<SynthSystem>(MakeFluidLibrary(std::move(library)), presets);
}

void HoldSynthStartsForTesting(bool hold) {
  {
    std::lock_guard lock(gHoldMutex);
    gHeld = hold;
  }
  gHoldChanged.notify_all();
}

void PrepareSynthEnvironment() {
  // The role FluidSynth's own driver gives its stream.
  setenv("PULSE_PROP_media.role", "music", 0);
}

void DeferSynthStarts(bool defer) {
  {
    std::lock_guard lock(gHoldMutex);
    gDeferred = defer;
  }
  gHoldChanged.notify_all();
}

bool WaitForSynth(MidiDevice& device, double seconds) {
  auto* synth = dynamic_cast<SynthDevice*>(&device);
  return synth && synth->waitReady(seconds);
}

std::vector<std::pair<int, int>> SynthLoadedPresets(MidiDevice& device) {
  auto* synth = dynamic_cast<SynthDevice*>(&device);
  return synth ? synth->loadedPresets() : std::vector<std::pair<int, int>>();
}

bool RenderSynth(MidiDevice& device, std::span<float> interleaved) {
  auto* synth = dynamic_cast<SynthDevice*>(&device);
  return synth && synth->render(interleaved);
}

bool RenderSynthToWav(MidiDevice& device, const std::string& path, double seconds) {
  auto* synth = dynamic_cast<SynthDevice*>(&device);
  if (!synth || seconds <= 0 || !synth->waitReady(600)) return false;
  const uint32_t rate = static_cast<uint32_t>(synth->sampleRate());
  std::vector<float> samples(static_cast<size_t>(seconds * rate) * 2);
  if (!synth->render(samples)) return false;
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const float clamped = samples[i] < -1.f ? -1.f : (samples[i] > 1.f ? 1.f : samples[i]);
    pcm[i] = static_cast<int16_t>(clamped * 32767.f);
  }
  // The whole file in memory, then replaced in one piece: a failure keeps the old file.
  const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
  std::vector<uint8_t> wav;
  wav.reserve(44 + dataBytes);
  auto put = [&wav](const char* text) { wav.insert(wav.end(), text, text + std::strlen(text)); };
  auto put32 = [&wav](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    wav.insert(wav.end(), b, b + 4);
  };
  auto put16 = [&wav](uint16_t v) {
    wav.push_back(uint8_t(v));
    wav.push_back(uint8_t(v >> 8));
  };
  put("RIFF");
  put32(36 + dataBytes);
  put("WAVEfmt ");
  put32(16);
  put16(1);  // PCM
  put16(2);
  put32(rate);
  put32(rate * 4);
  put16(4);
  put16(16);
  put("data");
  put32(dataBytes);
  for (int16_t s : pcm) put16(static_cast<uint16_t>(s));
  FileReplacement file;
  if (!file.begin(path)) return false;
  const auto size = static_cast<int64_t>(wav.size());
  if (file.write(wav.data(), size) != size) return false;
  return file.commit();
}

}  // namespace qil::os
