// Loading the GL driver's libraries ahead of the window, on a thread of its own, and keeping
// them for the process's life; the software rasteriser's threads chosen before it starts.
#include <stdlib.h>  // setenv

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "os/gpu/Gpu.hpp"
#include "os/loader/RuntimeLibrary.hpp"

namespace qil::os::gpu {
namespace {

// Mesa's default driver folder. Every Mesa driver of the distribution is one file under
// several names, so loading the software rasteriser's name loads whichever driver the display
// picks; where they are separate files only the software one is loaded early.
constexpr const char* kDriverFolder = "/usr/lib/x86_64-linux-gnu/dri/";

// Opened only to be loaded: no function of theirs is called from here.
struct NoFunctions {};

void LoadDriverLibraries() {
  // Each with the flags its own loader uses (the GL vendor library's, Mesa's), so that their
  // loading of the same file finds it loaded and changes nothing else. Without Mesa's vendor
  // library the display's GL is not Mesa's: nothing of it is loaded. A failure needs no word:
  // the window loads what it needs itself, as without this.
  RuntimeLibrary<NoFunctions> vendor({LibraryFile("libGLX_mesa.so.0", OpenMode{.lazy = true})},
                                     nullptr);
  if (!vendor.available()) return;
  RuntimeLibrary<NoFunctions> driver(
      {LibraryFile(std::string(kDriverFolder) + "swrast_dri.so", OpenMode{.global = true})},
      nullptr);
  driver.available();
}

// Whether the display's GL is Mesa's from its own folder: a driver chosen from another folder
// is loaded from there by the driver's own loader, and a GL vendor named other than Mesa loads
// none of Mesa's libraries.
bool MesaFromItsFolder() {
  if (const char* folder = std::getenv("LIBGL_DRIVERS_PATH"); folder && *folder) return false;
  const char* vendor = std::getenv("__GLX_VENDOR_LIBRARY_NAME");
  return !vendor || !*vendor || std::string_view(vendor) == "mesa";
}

std::once_flag gLoaded;

void LoadDriverLibrariesOnce() {
  std::call_once(gLoaded, LoadDriverLibraries);
}

}  // namespace

void PrepareDriverThreads() {
  if (const char* count = std::getenv("LP_NUM_THREADS"); count && *count) return;
  // No rasteriser threads: the thread that draws rasterises.
  setenv("LP_NUM_THREADS", "0", 1);
}

void PreloadDriver(void (*prepareThread)()) {
  static std::once_flag once;
  std::call_once(once, [prepareThread] {
    if (!MesaFromItsFolder()) return;
    try {
      std::thread([prepareThread] {
        if (prepareThread) prepareThread();
        LoadDriverLibrariesOnce();
      }).detach();
    } catch (const std::system_error&) {
      // No thread: the window loads the driver itself, as without this.
    }
  });
}

void KeepDriverLoaded() {
  if (MesaFromItsFolder()) LoadDriverLibrariesOnce();
}

}  // namespace qil::os::gpu
