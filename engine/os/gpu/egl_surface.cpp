// Headless GL context: EGL on Mesa's surfaceless platform (no window, no X server needed).
#include <epoxy/egl.h>

#include "os/gpu/GlSurface.hpp"

namespace qil::os::gpu::detail {
namespace {

// A GL surface that has a context but nothing to draw into: making it current binds the context
// with no read or draw surface, so rendering has to go to framebuffer objects. Swapping does
// nothing, and the window queries answer no window, zero size and no modes. It owns the context
// and the display connection passed in and ends both in its destructor.
class EglSurface : public GlSurface {
 public:
  EglSurface(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~EglSurface() override {
    // A context that is still current is merely marked for deletion, so it is unbound first; the
    // display goes last because both earlier calls need it.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }
  bool makeCurrent() override {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
  }
  void release() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  bool isCurrent() const override { return eglGetCurrentContext() == context_; }
  void swap() override {}
  bool hasWindow() const override { return false; }
  bool occluded() const override { return false; }
  void drawableSize(int* width, int* height) const override { *width = *height = 0; }
  std::vector<Mode> displayModes() const override { return {}; }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

}  // namespace

// On failure returns null, with the reason written to error, which must not be null; on success
// the new context is already current.
std::unique_ptr<GlSurface> CreateEglSurface(std::string* error) {
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    *error = "EGL_MESA_platform_surfaceless is not available";
    return nullptr;
  }
  EGLDisplay display =
      eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    *error = "eglInitialize failed";
    return nullptr;
  }
  // EGL's default API is OpenGL ES, so without this the next call would not create a desktop GL
  // context.
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    *error = "eglCreateContext failed";
    eglTerminate(display);
    return nullptr;
  }
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    *error = "eglMakeCurrent failed";
    // Undone by hand, since no EglSurface owns them yet.
    eglDestroyContext(display, context);
    eglTerminate(display);
    return nullptr;
  }
  return std::make_unique<EglSurface>(display, context);
}

}  // namespace qil::os::gpu::detail
