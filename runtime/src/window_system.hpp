// What the windowing system (EGL or GLX) says about GL contexts: which one is current on this thread, and
// whether one it handed out still exists. Part of the table of GL contexts (gl_contexts.cpp), which tells
// contexts apart by these handles; X11's headers stay in window_system.cpp, whose macros (None, Bool, ...)
// would clash with the rest.
#pragma once
#include <cstdint>

namespace vorn::gl {

enum class WindowSystem : std::uint8_t { unknown, egl, glx };

// The current context as the windowing system names it. Live contexts have distinct handles; a destroyed
// context's handle may come back for a new one.
struct WindowHandle {
  WindowSystem system = WindowSystem::unknown;
  void* context = nullptr;  // null when neither EGL nor GLX has a context current on this thread
  void* display = nullptr;  // EGL's display of the context, to ask whether the context still exists
};

// The context `system` has current on this thread; null when none.
void* current_handle(WindowSystem system);

// The context current on this thread, EGL's first: with one dispatch per thread at most one of the two has
// a context current. Without the display, which `with_display` adds.
WindowHandle current_window();

// `window`, the current one, with EGL's display of it, which telling whether it still exists needs.
WindowHandle with_display(WindowHandle window);

// While one lives, GLX may be asked about contexts that may have been destroyed: GLX answers a question
// about a context it no longer knows with an X error, which Xlib's default handler answers by ending the
// process, so an X error handler of the package's own takes GLX's "bad context" meanwhile and hands every
// other error to the handler it replaced. GLX is asked only through the vendor-neutral libGLX, which looks
// handles up among the live contexts instead of reading what they point to, and only while a GLX context is
// current (its display is the one asked).
class GlxQuestions {
 public:
  GlxQuestions();
  ~GlxQuestions();
  GlxQuestions(const GlxQuestions&) = delete;
  GlxQuestions& operator=(const GlxQuestions&) = delete;
  bool can_ask() const;

 private:
  bool installed_ = false;  // by this one; one made while another lives asks through that one's
};

// Whether the context of `window` may still exist: false once EGL reports EGL_BAD_CONTEXT for its handle,
// or GLX GLX_BAD_CONTEXT (asked only when `glx` can ask).
bool may_exist(const WindowHandle& window, const GlxQuestions& glx);

}  // namespace vorn::gl
