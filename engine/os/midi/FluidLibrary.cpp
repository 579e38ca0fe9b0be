// FluidSynth's library opened through the run-time loader and its functions looked up into the
// back end's table; FluidSynth's console log and ALSA's are kept quiet.
#include "os/midi/FluidLibrary.hpp"

#include <cstdarg>  // va_list, which ALSA's error header needs before it

#include <alsa/error.h>  // snd_lib_error_set_handler's type; the function is looked up at run time

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "os/loader/RuntimeLibrary.hpp"
#include "os/midi/MidiOut.hpp"

namespace qil::os {
namespace {

static_assert(FLUIDSYNTH_VERSION_MAJOR == 2 && FLUIDSYNTH_VERSION_MINOR >= 2,
              "the library's file is that of FluidSynth 2.2 and later");
constexpr const char* kFluidLibrary = "libfluidsynth.so.3";

void BindFluid(FunctionBinder& bind, FluidFunctions& table) {
#define QIL_MIDI_FLUID_FIND(name) bind(#name, table.name);
  QIL_MIDI_FLUID_FUNCTIONS(QIL_MIDI_FLUID_FIND)
#undef QIL_MIDI_FLUID_FIND
}

// FluidSynth writes its own messages to stderr; keep the last error instead, for our texts.
std::mutex gLogMutex;
std::string gLastFluidError;

void QuietLog(int level, const char* message, void*) {
  if (level <= FLUID_ERR && message) {
    std::lock_guard lock(gLogMutex);
    gLastFluidError = message;
  }
}

// Where the loader's reason goes: the caller of FluidSynth() on this thread, during its call.
thread_local std::string* tReason = nullptr;

void NameFluidFailure(const LoadFailure& failure) {
  if (tReason) {
    *tReason = failure.reason;
  } else {
    std::fprintf(stderr, "midi: FluidSynth is not available: %s\n", failure.reason.c_str());
  }
}

std::string SilenceFluid(const FluidFunctions& fluid) {
  for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
    fluid.fluid_set_log_function(level, QuietLog, nullptr);
  }
  return std::string();
}

// A copy of the first table that loaded, for the calls back: every library handed here is
// FluidSynth's and stays loaded until the process ends, and a table dies with its library object.
std::once_flag gCallbackOnce;
FluidFunctions gCallbackTable;
std::atomic<const FluidFunctions*> gLoaded{nullptr};

struct AlsaFunctions {
  decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler = nullptr;
};

void BindAlsa(FunctionBinder& bind, AlsaFunctions& table) {
  bind("snd_lib_error_set_handler", table.snd_lib_error_set_handler);
}

// ALSA's library prints each step of a failed device look-up to stderr (eight lines for a
// machine without a sound card); the synthesiser's one warning says that the driver failed.
void QuietAlsaLog(const char*, int, const char*, int, const char*, ...) {}

// After FluidSynth has loaded, which brings ALSA's library in: this is the library that its ALSA
// driver uses. Without one there is nothing to silence, and nothing to say.
void SilenceAlsa() {
  static RuntimeLibrary<AlsaFunctions> alsa(
      {"libasound.so.2"}, BindAlsa, [](const LoadFailure&) {},
      [](const AlsaFunctions& functions) {
        functions.snd_lib_error_set_handler(QuietAlsaLog);
        return std::string();
      });
  alsa.get();
}

}  // namespace

class FluidLibrary : public RuntimeLibrary<FluidFunctions> {
 public:
  explicit FluidLibrary(std::string place)
      : RuntimeLibrary({LibraryFile(std::move(place))}, BindFluid, NameFluidFailure, SilenceFluid) {
  }
};

std::shared_ptr<FluidLibrary> ProcessFluidLibrary() {
  static const std::shared_ptr<FluidLibrary> library = MakeFluidLibrary(kFluidLibrary);
  return library;
}

std::shared_ptr<FluidLibrary> MakeFluidLibrary(std::string place) {
  return std::make_shared<FluidLibrary>(std::move(place));
}

const FluidFunctions* FluidSynth(FluidLibrary& library, std::string* reason) {
  tReason = reason;
  const FluidFunctions* table = library.get();
  tReason = nullptr;
  if (table) {
    std::call_once(gCallbackOnce, [table] {
      gCallbackTable = *table;
      gLoaded.store(&gCallbackTable, std::memory_order_release);
    });
    SilenceAlsa();
  }
  return table;
}

const FluidFunctions& Fluid() {
  return *gLoaded.load(std::memory_order_acquire);
}

std::string TakeFluidError() {
  std::lock_guard lock(gLogMutex);
  return std::exchange(gLastFluidError, std::string());
}

}  // namespace qil::os
