// Where the GL back end's one context lives: an SDL window (sdl_surface.cpp) or a headless EGL
// surfaceless context (egl_surface.cpp). Internal to engine/os/gpu.
// A surface is made on the thread that first needs GL and is current there; see Gpu.hpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qil::os::gpu::detail {

class GlSurface {
 public:
  virtual ~GlSurface() = default;
  virtual bool makeCurrent() = 0;
  virtual void release() = 0;
  // The context is current on the calling thread.
  virtual bool isCurrent() const = 0;
  // Shows the default framebuffer (windows only).
  virtual void swap() = 0;
  // Shows the default framebuffer's rectangle (GL window coordinates, row 0 the bottom) and
  // leaves the rest of the window as it is, where swapsArea().
  virtual bool swapsArea() const { return false; }
  virtual void swapArea(int /*x*/, int /*y*/, int /*width*/, int /*height*/) {}
  virtual bool hasWindow() const = 0;
  // Hidden or minimised windows are occluded.
  virtual bool occluded() const = 0;
  virtual void drawableSize(int* width, int* height) const = 0;
  // True once after the window's contents may have been lost or not shown yet (exposed,
  // shown, restored, resized, display change; true before the first call). Any thread.
  virtual bool takeDamage() { return false; }
  // The display's modes (width, height, refresh in Hz), largest first; empty when unknown.
  struct Mode {
    int width, height, refresh;
  };
  virtual std::vector<Mode> displayModes() const = 0;
};

// Null with `error` set when the context cannot be made.
std::unique_ptr<GlSurface> CreateSdlSurface(void* window, std::string* error);
std::unique_ptr<GlSurface> CreateEglSurface(std::string* error);

}  // namespace qil::os::gpu::detail
