// GL context on an SDL window made with SDL_WINDOW_OPENGL: 3.3 core (the driver may give more).
// On GLX with GLX_MESA_copy_sub_buffer a part of the window can be shown on its own.
#include <SDL.h>
// After SDL: Xlib defines macros (None, Status...) that clash with names.
#include <epoxy/glx.h>

#include <atomic>

#include "os/gpu/GlSurface.hpp"

namespace qil::os::gpu::detail {
namespace {

class SdlSurface : public GlSurface {
 public:
  SdlSurface(SDL_Window* window, SDL_GLContext context)
      : window_(window), context_(context), windowId_(SDL_GetWindowID(window)) {
    // Events are seen as the window thread pumps them; present reads the flag.
    SDL_AddEventWatch(&SdlSurface::watch, this);
    findCopySubBuffer();
  }
  // The window may already be destroyed; deleting the context releases it first.
  ~SdlSurface() override {
    SDL_DelEventWatch(&SdlSurface::watch, this);
    SDL_GL_DeleteContext(context_);
  }
  bool takeDamage() override { return damaged_.exchange(false); }
  bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
  void release() override { SDL_GL_MakeCurrent(nullptr, nullptr); }
  bool isCurrent() const override { return SDL_GL_GetCurrentContext() == context_; }
  void swap() override { SDL_GL_SwapWindow(window_); }
  bool swapsArea() const override { return copyDisplay_ != nullptr; }
  void swapArea(int x, int y, int width, int height) override {
    glXCopySubBufferMESA(copyDisplay_, copyDrawable_, x, y, width, height);
  }
  bool hasWindow() const override { return true; }
  bool occluded() const override {
    uint32_t flags = SDL_GetWindowFlags(window_);
    return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
  }
  void drawableSize(int* width, int* height) const override {
    SDL_GL_GetDrawableSize(window_, width, height);
  }
  std::vector<Mode> displayModes() const override {
    std::vector<Mode> modes;
    int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0) display = 0;
    int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(display, i, &mode) == 0) {
        modes.push_back({mode.w, mode.h, mode.refresh_rate});
      }
    }
    return modes;
  }

 private:
  // SDL's context on X11 is a GLX context unless it chose EGL; the context is current here.
  void findCopySubBuffer() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return;
    Display* display = glXGetCurrentDisplay();
    if (!display || glXGetCurrentContext() != static_cast<GLXContext>(context_)) return;
    if (!epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer")) {
      return;
    }
    copyDisplay_ = display;
    copyDrawable_ = glXGetCurrentDrawable();
  }

  static int SDLCALL watch(void* self, SDL_Event* event) {
    auto* surface = static_cast<SdlSurface*>(self);
    if (event->type == SDL_DISPLAYEVENT) {
      surface->damaged_ = true;
    } else if (event->type == SDL_WINDOWEVENT && event->window.windowID == surface->windowId_) {
      switch (event->window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          surface->damaged_ = true;
          break;
        default:
          break;
      }
    }
    return 0;
  }

  SDL_Window* window_;
  SDL_GLContext context_;
  Uint32 windowId_;
  std::atomic<bool> damaged_{true};
  // Where a part of the window can be shown on its own (GLX_MESA_copy_sub_buffer).
  Display* copyDisplay_ = nullptr;
  GLXDrawable copyDrawable_ = 0;
};

}  // namespace

std::unique_ptr<GlSurface> CreateSdlSurface(void* window, std::string* error) {
  SDL_Window* sdlWindow = static_cast<SDL_Window*>(window);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
  if (!context) {
    *error = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(sdlWindow, context) != 0) {
    *error = std::string("SDL_GL_MakeCurrent: ") + SDL_GetError();
    SDL_GL_DeleteContext(context);
    return nullptr;
  }
  // Vsync where the driver offers it; present paces itself where it does not block.
  SDL_GL_SetSwapInterval(1);
  return std::make_unique<SdlSurface>(sdlWindow, context);
}

}  // namespace qil::os::gpu::detail
