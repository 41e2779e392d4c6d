#include "window_system.hpp"

#include <dlfcn.h>

#include <EGL/egl.h>
#include <GL/glx.h>

namespace vorn::gl {

namespace {

constexpr int glx_bad_context = 0;  // the first of GLX's errors, after the display's error base

// The question to GLX under way: the display asked, the X error code of its "bad context", and the X error
// handler to hand every other error to. One at a time: the table asks from one thread, under the GIL.
struct Asking {
  Display* display = nullptr;
  int bad_context = -1;
  XErrorHandler replaced = nullptr;
};
Asking asking;

int on_x_error(Display* display, XErrorEvent* error) {
  if (asking.display != nullptr && error->error_code == asking.bad_context) return 0;
  return asking.replaced != nullptr ? asking.replaced(display, error) : 0;
}

bool glx_looks_handles_up() {
  static const bool found = dlsym(RTLD_DEFAULT, "__glXGLLoadGLXFunction") != nullptr;
  return found;
}

}  // namespace

void* current_handle(WindowSystem system) {
  if (system == WindowSystem::egl) {
    EGLContext context = eglGetCurrentContext();
    return context != EGL_NO_CONTEXT ? context : nullptr;
  }
  return system == WindowSystem::glx ? glXGetCurrentContext() : nullptr;
}

WindowHandle current_window() {
  if (void* context = current_handle(WindowSystem::egl)) return {WindowSystem::egl, context, nullptr};
  if (void* context = current_handle(WindowSystem::glx)) return {WindowSystem::glx, context, nullptr};
  return {};
}

WindowHandle with_display(WindowHandle window) {
  if (window.system == WindowSystem::egl) window.display = eglGetCurrentDisplay();
  return window;
}

GlxQuestions::GlxQuestions() {
  if (asking.display != nullptr || !glx_looks_handles_up() || glXGetCurrentContext() == nullptr) return;
  Display* display = glXGetCurrentDisplay();
  int error_base = 0, event_base = 0;
  if (display == nullptr || !glXQueryExtension(display, &error_base, &event_base)) return;
  asking = {display, error_base + glx_bad_context, nullptr};
  asking.replaced = XSetErrorHandler(on_x_error);
  installed_ = true;
}

GlxQuestions::~GlxQuestions() {
  if (!installed_) return;
  XSetErrorHandler(asking.replaced);
  asking = {};
}

bool GlxQuestions::can_ask() const { return asking.display != nullptr; }

bool may_exist(const WindowHandle& window, const GlxQuestions& glx) {
  if (window.system == WindowSystem::egl) {
    EGLint client = 0;
    return eglQueryContext(window.display, window.context, EGL_CONTEXT_CLIENT_TYPE, &client) == EGL_TRUE ||
           eglGetError() != EGL_BAD_CONTEXT;
  }
  if (window.system == WindowSystem::glx && glx.can_ask()) {
    int screen = 0;
    return glXQueryContext(asking.display, static_cast<GLXContext>(window.context), GLX_SCREEN, &screen) !=
           GLX_BAD_CONTEXT;
  }
  return true;
}

}  // namespace vorn::gl
