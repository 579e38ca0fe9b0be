// Libraries and modules opened at run time, in place of LoadLibrary and GetProcAddress. A
// RuntimeLibrary opens its files on first use (once, on whichever thread asks first; the others
// wait for that answer), fills the caller's table of typed function pointers, and keeps the
// outcome: a failure is handed once to the caller's sink and never retried. Any thread. The
// caller owns the object; a library once opened stays loaded until the process ends.
//
// Libraries kept for the process. A library that the whole process shares (opened by whichever
// user asks first, its outcome kept for every later one) is made by one function-local static
// in the one function that gives it; nothing else holds such a library, and none is replaced or
// looked up by name while the process runs:
//
//   os::RuntimeLibrary<ZlibFunctions>& Zlib() {
//     static os::RuntimeLibrary<ZlibFunctions> zlib({"libz.so.1"}, Bind, NameZlibFailure);
//     return zlib;
//   }
//
// A component that calls through such a library is handed it by its constructor, the way the
// sensor components are handed their runtimes' loaders: as a std::shared_ptr (the function's
// static is then that pointer), so that the library outlives every component that holds it,
// one destroyed with the process's statics included. Its default constructor takes the
// process's library; a test constructs it with a library of its own, made as the process's is
// but of another file or by other names, which only the components it is handed to share. Code
// that is no component (an image's scaling through the OpenCV module) is tested in a program of
// the test's own, started beside the file the library is to find there.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qil::os {

// How a library file is opened. By default its functions are bound as it opens and its symbols
// stay its own. A file opened ahead of another loader (a driver's, say) takes that loader's
// flags instead, so that the loader's own opening of the same file later changes nothing.
struct OpenMode {
  bool lazy = false;    // functions bound on their first call (RTLD_LAZY), not as it opens
  bool global = false;  // symbols offered to the libraries opened after it (RTLD_GLOBAL)
};

// One library file and the places it is looked for, in order. A place with a "/" is a path (a
// relative one starts at the working folder at the time the library is opened); a place without
// one is a library name for the system's search (LD_LIBRARY_PATH, the system's folders). A path
// with no file there is passed over; the first place that remains is the one opened, and a file
// there that cannot be opened fails the library (no later place is tried). When no path has a
// file, the last place is opened all the same, so that the failure carries the system's reason.
class LibraryFile {
 public:
  LibraryFile(const char* place) : places_{place} {}
  LibraryFile(std::string place) : places_{std::move(place)} {}
  LibraryFile(std::initializer_list<std::string> places) : places_(places) {}
  explicit LibraryFile(std::vector<std::string> places) : places_(std::move(places)) {}
  explicit LibraryFile(std::string place, OpenMode mode) : places_{std::move(place)}, mode_(mode) {}

  const std::vector<std::string>& places() const { return places_; }
  const OpenMode& mode() const { return mode_; }

 private:
  std::vector<std::string> places_;
  OpenMode mode_;
};

// Why a library cannot be used: what the sink is told, and what stays.
struct LoadFailure {
  enum class Kind {
    Open,      // a file could not be opened
    Function,  // a file lacks a function the table needs
    Refused,   // every function is there, but the table's check refused the library
  };
  Kind kind = Kind::Open;
  // The file at fault: the place that was opened, or the file that lacks the function.
  std::string library;
  // The first function found missing (Kind::Function); empty otherwise.
  std::string function;
  // One line for a log: the system's reason ("libz.so.9: cannot open shared object file: No
  // such file or directory"), "<library> has no function <function>", or the check's text.
  std::string reason;
};

// Told of a failure once, on the thread that tried, after the attempt (no lock of the library
// is held then, so it may log, or ask the library again and get the same answer).
using LoadFailureSink = std::function<void(const LoadFailure&)>;

// Hands a table's bind function the functions of the opened files. Each call names one function
// and the pointer it fills; the pointer's own type is the function's, so the compiler checks
// every later call through it.
class FunctionBinder {
 public:
  // The function `name` of the library's first file; a missing one fails the library, and the
  // first missing one is the one named.
  template <class Fn>
  requires std::is_function_v<Fn>
  void operator()(const char* name, Fn*& slot) {
    slot = reinterpret_cast<Fn*>(find(0, name, true));
  }
  // The same from the library's file number `file` (its index in the library's files).
  template <class Fn>
  requires std::is_function_v<Fn>
  void operator()(size_t file, const char* name, Fn*& slot) {
    slot = reinterpret_cast<Fn*>(find(file, name, true));
  }
  // A function of the first file that the library may lack: null then, and no failure.
  template <class Fn>
  requires std::is_function_v<Fn>
  void optional(const char* name, Fn*& slot) { slot = reinterpret_cast<Fn*>(find(0, name, false)); }
  // False once a function that the library needs was missing.
  bool complete() const { return !missing_.has_value(); }

 private:
  friend class LibraryLoader;
  FunctionBinder(const std::vector<void*>& handles, const std::vector<std::string>& files)
      : handles_(handles), files_(files) {}
  void* find(size_t file, const char* name, bool required);

  const std::vector<void*>& handles_;
  const std::vector<std::string>& files_;                  // the place opened for each file
  std::optional<std::pair<size_t, std::string>> missing_;  // the first: file and function
};

// The part of a RuntimeLibrary that does not depend on its table: opening, the one attempt and
// its outcome.
class LibraryLoader {
 public:
  enum class State { Untried, Loaded, Failed };

  LibraryLoader(std::vector<LibraryFile> files, LoadFailureSink onFailure);
  LibraryLoader(const LibraryLoader&) = delete;
  LibraryLoader& operator=(const LibraryLoader&) = delete;

  State state() const { return state_.load(std::memory_order_acquire); }
  // On the first call, opens every file in order and then runs `resolve` (the table's look-ups;
  // it gives a refusal, or "" to accept); later calls wait for that attempt and give its answer.
  // True when the library can be used.
  bool load(const std::function<std::string(FunctionBinder&)>& resolve);
  // Why the library cannot be used; null while it is untried and once it has loaded.
  const LoadFailure* failure() const;

 private:
  std::atomic<State> state_{State::Untried};
  std::mutex mutex_;
  std::vector<LibraryFile> files_;
  LoadFailureSink onFailure_;
  std::optional<LoadFailure> failure_;
};

// A library and its table of functions. `Table` is a plain struct of function pointers (each
// null until the library has loaded); its bind function names them:
//
//   struct ZlibFunctions {
//     decltype(&::zlibVersion) zlibVersion = nullptr;
//   };
//   void Bind(os::FunctionBinder& bind, ZlibFunctions& table) {
//     bind("zlibVersion", table.zlibVersion);
//   }
//   os::RuntimeLibrary<ZlibFunctions> zlib({"libz.so.1"}, Bind);
//   if (const ZlibFunctions* z = zlib.get()) z->zlibVersion();
template <class Table>
class RuntimeLibrary {
 public:
  // The table's bind function: fills the table through the binder (a plain function, or one
  // that carries the names it binds by).
  using Bind = std::function<void(FunctionBinder&, Table&)>;
  // Runs once, after every function was found and before any caller sees the table: a
  // non-empty text refuses the library (Kind::Refused, the text as the reason).
  using Check = std::function<std::string(const Table&)>;

  // `files` are opened in this order (a file another one needs comes first); most libraries are
  // one file. `bind` may be empty for a library opened only to see that it is there.
  // `onFailure` is told once when the library cannot be used. Nothing is opened yet.
  RuntimeLibrary(std::vector<LibraryFile> files, Bind bind, LoadFailureSink onFailure = {},
                 Check check = {})
      : loader_(std::move(files), std::move(onFailure)),
        bind_(std::move(bind)),
        check_(std::move(check)) {}

  // The table, opening the library on the first call; null when the library cannot be used.
  const Table* get() {
    switch (loader_.state()) {
      case LibraryLoader::State::Loaded:
        return &table_;
      case LibraryLoader::State::Failed:
        return nullptr;
      case LibraryLoader::State::Untried:
        break;
    }
    return loader_.load([this](FunctionBinder& binder) { return resolve(binder); }) ? &table_
                                                                                    : nullptr;
  }
  bool available() { return get() != nullptr; }
  // Why the library cannot be used (opening it on the first call); null when it can.
  const LoadFailure* failure() {
    get();
    return loader_.failure();
  }

 private:
  // Under the loader's lock, once. A refused or incomplete table is emptied again.
  std::string resolve(FunctionBinder& binder) {
    if (bind_) bind_(binder, table_);
    std::string refusal;
    if (check_ && binder.complete()) refusal = check_(table_);
    if (!binder.complete() || !refusal.empty()) table_ = Table{};
    return refusal;
  }

  LibraryLoader loader_;
  Bind bind_;
  Check check_;
  Table table_{};
};

// Where a module of ours (a library this build makes, opened at run time) is looked for: the
// running executable's own folder, then lib/<project>/ beside its bin/ folder (an installed
// tree), then each folder of the executable's run path (an executable of the build tree names
// the build tree's module folder there; an installed one names no folder).
LibraryFile ModuleFile(const std::string& fileName);

// The folder of the running executable (ModuleFilePath), without a trailing "/"; "" when the
// system does not tell.
std::string ExecutableFolder();

// The folders of the run path (DT_RUNPATH, else DT_RPATH) of the ELF file at `path`, in order,
// "$ORIGIN" standing for that file's folder; empty when it has none or is no ELF file.
std::vector<std::string> RunPathOf(const std::string& path);

}  // namespace qil::os
