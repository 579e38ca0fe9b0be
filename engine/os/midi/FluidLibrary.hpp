// FluidSynth's functions for the synthesiser back end, reached through a table that the run-time
// loader fills from FluidSynth's library the first time a synthesiser starts, on that
// synthesiser's own thread: the executable does not link it, so a start maps none of it nor of
// the libraries it brings. Only files of this folder include it. Any thread.
#pragma once

#include <fluidsynth.h>  // the library's types; its functions are looked up at run time

#include <memory>
#include <string>

// Every FluidSynth function the back end calls. Everything goes through the table, which the link
// checks (the back end does not link FluidSynth).
#define QIL_MIDI_FLUID_FUNCTIONS(X) \
  X(delete_fluid_audio_driver)      \
  X(delete_fluid_settings)          \
  X(delete_fluid_sfloader)          \
  X(delete_fluid_sfont)             \
  X(delete_fluid_synth)             \
  X(fluid_preset_get_banknum)       \
  X(fluid_preset_get_name)          \
  X(fluid_preset_get_num)           \
  X(fluid_set_log_function)         \
  X(fluid_settings_getnum)          \
  X(fluid_settings_setint)          \
  X(fluid_settings_setstr)          \
  X(fluid_sfloader_get_data)        \
  X(fluid_sfloader_set_callbacks)   \
  X(fluid_sfloader_set_data)        \
  X(fluid_sfont_get_data)           \
  X(fluid_sfont_get_preset)         \
  X(fluid_sfont_iteration_next)     \
  X(fluid_sfont_iteration_start)    \
  X(fluid_sfont_set_data)           \
  X(fluid_synth_add_sfloader)       \
  X(fluid_synth_cc)                 \
  X(fluid_synth_channel_pressure)   \
  X(fluid_synth_get_sfont)          \
  X(fluid_synth_get_sfont_by_id)    \
  X(fluid_synth_key_pressure)       \
  X(fluid_synth_noteoff)            \
  X(fluid_synth_noteon)             \
  X(fluid_synth_pitch_bend)         \
  X(fluid_synth_program_change)     \
  X(fluid_synth_sfcount)            \
  X(fluid_synth_sfload)             \
  X(fluid_synth_sfunload)           \
  X(fluid_synth_system_reset)       \
  X(fluid_synth_sysex)              \
  X(fluid_synth_write_float)        \
  X(new_fluid_audio_driver)         \
  X(new_fluid_defsfloader)          \
  X(new_fluid_settings)             \
  X(new_fluid_sfloader)             \
  X(new_fluid_sfont)                \
  X(new_fluid_synth)

namespace qil::os {

// Pointers typed from Debian's own declarations, so the compiler checks every call.
struct FluidFunctions {
#define QIL_MIDI_FLUID_POINTER(name) decltype(&::name) name = nullptr;
  QIL_MIDI_FLUID_FUNCTIONS(QIL_MIDI_FLUID_POINTER)
#undef QIL_MIDI_FLUID_POINTER
};

// FluidSynth's library as the synthesisers hold it: opened on the first call to FluidSynth()
// (the other callers wait for that answer), its outcome kept for every later one.
class FluidLibrary;

// The process's FluidSynth library, shared by every synthesiser made without another.
std::shared_ptr<FluidLibrary> ProcessFluidLibrary();

// A library of its own at `place` (a library name or a path), made as the process's is, for the
// synthesisers it is handed to.
std::shared_ptr<FluidLibrary> MakeFluidLibrary(std::string place);

// The table, opening `library` on the first call; its console log is silenced then, and so is
// ALSA's, whose device look-ups FluidSynth's ALSA driver makes. Null when the library cannot be
// used: then `reason`, when given, gets the loader's reason if this call is the one that tried
// ("libfluidsynth.so.3: cannot open shared object file: No such file or directory"), and stays
// empty otherwise (the reason was given to the call that tried).
const FluidFunctions* FluidSynth(FluidLibrary& library, std::string* reason);

// A table of FluidSynth's for its calls back into this folder (a soundfont loader's, a
// soundfont's), which come only from within calls on a synthesiser made from a table that
// FluidSynth() gave: the first such table, kept for the process.
const FluidFunctions& Fluid();

// The last error FluidSynth logged since the previous call; "" when none.
std::string TakeFluidError();

}  // namespace qil::os
