// vorn.opengl.headless: an OpenGL 4.5 compatibility context without a window, through EGL on Mesa's
// surfaceless platform. Tests, benchmarks and the demo render with it.
#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <utility>

#include "vorn/runtime/classes.hpp"
#include "vorn/runtime/gl.hpp"
#include "vorn/runtime/gl_contexts.hpp"
#include "vorn/runtime/module.hpp"

namespace {

using vorn::Module;

// The host object behind HeadlessContext. The EGL handles are filled in step by step by initialise
// and cleared together by release, so a display of EGL_NO_DISPLAY is what close, make_current and
// deallocation take to mean there is nothing to release.
struct HeadlessContextObject {
  PyObject_HEAD
  const void* table;
  EGLDisplay display;
  EGLContext context;
  // A pbuffer of exactly width x height, used as both the draw and the read surface, and created
  // only after check_surface_size has accepted the size.
  EGLSurface surface;
  // Stored before any EGL call and never cleared, so width and height still read back after close
  // or after a failed initialise.
  int width;
  int height;
  // Taken from the current context once GLEW is loaded; release swaps in 0 before forgetting it.
  vorn::gl::ContextTag gl_context;  // the context as the package's GL objects know it
};
using HeadlessContextClass = vorn::ExtensionClass<HeadlessContextObject>;

// Tears down in a fixed order: first the package's record of the context, then its binding to this
// thread if it is current, then the surface and the context. Each handle is reset afterwards, so a
// repeated close, or close followed by deallocation, does nothing the second time.
void release(HeadlessContextObject* self) {
  if (self->display == EGL_NO_DISPLAY) return;
  // Its objects go with it; a later context, even at the same address, is another.
  vorn::gl::forget_context(std::exchange(self->gl_context, 0));
  if (eglGetCurrentContext() == self->context) {
    eglMakeCurrent(self->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  // Checked one by one because initialise can fail after the display is set but before the context
  // or the surface exists; only the handles that were made are destroyed.
  if (self->surface != EGL_NO_SURFACE) eglDestroySurface(self->display, self->surface);
  if (self->context != EGL_NO_CONTEXT) eglDestroyContext(self->display, self->context);
  self->surface = EGL_NO_SURFACE;
  self->context = EGL_NO_CONTEXT;
  self->display = EGL_NO_DISPLAY;
}

// Appends the thread's last EGL error code in hex and returns -1, so initialise can write `return
// fail_egl(...)`; make_current discards the value and returns null itself.
int fail_egl(const char* what) {
  PyErr_Format(PyExc_RuntimeError, "headless OpenGL context: %s failed (EGL error 0x%x)", what, eglGetError());
  return -1;
}

// The surface must be one the renderer can draw into and read back: a larger one is made without complaint
// and crashes the first read of it. The new context is made current without a surface to ask its limits,
// then the context that was current before is current again. -1 with an exception pending.
int check_surface_size(HeadlessContextObject* self, int width, int height) {
  // Whatever is current on this thread, another headless context or nothing, is saved so the size
  // check leaves the caller's binding as it found it.
  const EGLDisplay previous_display = eglGetCurrentDisplay();
  const EGLContext previous_context = eglGetCurrentContext();
  const EGLSurface previous_draw = eglGetCurrentSurface(EGL_DRAW);
  const EGLSurface previous_read = eglGetCurrentSurface(EGL_READ);
  // glGetIntegerv needs a current context, and no surface exists yet to pair with this one.
  if (!eglMakeCurrent(self->display, EGL_NO_SURFACE, EGL_NO_SURFACE, self->context)) {
    return fail_egl("eglMakeCurrent (without a surface)");
  }
  GLint renderbuffer = 0;
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  // Both limits bound each axis: with a largest renderbuffer of 16384 and viewport dims of 16384 x
  // 8192, the limit is 16384 x 8192, so a request for 10000 x 9000 is refused.
  const GLint max_width = std::min(renderbuffer, viewport[0]);
  const GLint max_height = std::min(renderbuffer, viewport[1]);
  // When nothing was current before, the new context is unbound again rather than left current
  // without a surface.
  if (previous_context != EGL_NO_CONTEXT) {
    eglMakeCurrent(previous_display, previous_draw, previous_read, previous_context);
  } else {
    eglMakeCurrent(self->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  // Compared only after the previous binding is restored, so an accepted size and a refused size
  // both leave the thread as it was.
  if (width <= max_width && height <= max_height) return 0;
  PyErr_Format(PyExc_ValueError,
               "headless OpenGL context: %d x %d pixels exceed the renderer's %d x %d (its largest renderbuffer "
               "and viewport)",
               width, height, max_width, max_height);
  return -1;
}

// Builds the context in dependency order: platform display, initialised display, config, API,
// context, size check, pbuffer, current binding, GLEW, tag. Any failure returns -1 and keeps the
// handles made so far on the object, for release to destroy later.
int initialise(HeadlessContextObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"width", "height", nullptr};
  int width = 64, height = 64;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ii:HeadlessContext", const_cast<char**>(keywords), &width,
                                   &height)) {
    return -1;
  }
  if (width < 1 || height < 1) {
    PyErr_SetString(PyExc_ValueError, "headless OpenGL context: width and height must be at least 1");
    return -1;
  }
  self->width = width;
  self->height = height;
  // An extension entry point, so it is looked up at run time rather than linked.
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) return fail_egl("eglGetPlatformDisplayEXT lookup");
  // The surfaceless platform takes no native display, hence EGL_DEFAULT_DISPLAY and no attribute
  // list.
  self->display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (self->display == EGL_NO_DISPLAY) return fail_egl("eglGetPlatformDisplayEXT");
  EGLint major, minor;
  if (!eglInitialize(self->display, &major, &minor)) return fail_egl("eglInitialize");
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                      EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                      EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config;
  EGLint count = 0;
  // Only the first matching config is taken; count stays below 1 when none matches, which
  // eglChooseConfig does not report as an error.
  if (!eglChooseConfig(self->display, config_attributes, &config, 1, &count) || count < 1) {
    return fail_egl("eglChooseConfig (RGBA8, 24-bit depth, pbuffer)");
  }
  // EGL's default client API is OpenGL ES; without this bind eglCreateContext would not make a
  // desktop OpenGL context.
  if (!eglBindAPI(EGL_OPENGL_API)) return fail_egl("eglBindAPI");
  const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                       EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                       EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  // No share context is given, so its GL objects are not visible from any other context.
  self->context = eglCreateContext(self->display, config, EGL_NO_CONTEXT, context_attributes);
  if (self->context == EGL_NO_CONTEXT) return fail_egl("eglCreateContext (OpenGL 4.5 compatibility)");
  // Must come before eglCreatePbufferSurface, since an oversized pbuffer is created without an
  // error.
  if (check_surface_size(self, width, height) < 0) return -1;
  const EGLint surface_attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  self->surface = eglCreatePbufferSurface(self->display, config, surface_attributes);
  if (self->surface == EGL_NO_SURFACE) return fail_egl("eglCreatePbufferSurface");
  if (!eglMakeCurrent(self->display, self->surface, self->surface, self->context)) {
    return fail_egl("eglMakeCurrent");
  }
  // Loaded now rather than at the first GL operation, so that GLEW's version flags are set from here on.
  const GLenum status = vorn::load_gl_entry_points();
  if (status != GLEW_OK) {
    PyErr_Format(PyExc_RuntimeError, "headless OpenGL context: glewInit failed with %u (%s)", status,
                 reinterpret_cast<const char*>(glewGetErrorString(status)));
    return -1;
  }
  // Read only after the context is current, so the tag names this context.
  self->gl_context = vorn::gl::current_context();
  return 0;
}

// Deallocation runs the same teardown as close; release's early return makes that harmless after
// close.
void destroy_native(HeadlessContextObject* self) { release(self); }

PyObject* close(PyObject* self, PyObject*) {
  release(HeadlessContextClass::cast(self));
  Py_RETURN_NONE;
}

// Rebinds this context and its pbuffer to the calling thread, for use after another context was
// made current there.
PyObject* make_current(PyObject* object, PyObject*) {
  HeadlessContextObject* self = HeadlessContextClass::cast(object);
  if (self->display == EGL_NO_DISPLAY) {
    PyErr_SetString(PyExc_RuntimeError, "headless OpenGL context is closed");
    return nullptr;
  }
  if (!eglMakeCurrent(self->display, self->surface, self->surface, self->context)) {
    fail_egl("eglMakeCurrent");
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Checks that some EGL context is current, not that it is this one, so renderer and version
// describe whichever context the thread has bound. A null result from glGetString becomes an empty
// string.
PyObject* gl_string(GLenum which) {
  if (eglGetCurrentContext() == EGL_NO_CONTEXT) {
    PyErr_SetString(PyExc_RuntimeError, "headless OpenGL context is not current");
    return nullptr;
  }
  const GLubyte* text = glGetString(which);
  return PyUnicode_FromString(text ? reinterpret_cast<const char*>(text) : "");
}

PyObject* get_renderer(PyObject*, void*) { return gl_string(GL_RENDERER); }
PyObject* get_version(PyObject*, void*) { return gl_string(GL_VERSION); }
PyObject* get_width(PyObject* self, void*) { return PyLong_FromLong(HeadlessContextClass::cast(self)->width); }
PyObject* get_height(PyObject* self, void*) { return PyLong_FromLong(HeadlessContextClass::cast(self)->height); }

PyMethodDef methods[] = {
    {"close", close, METH_NOARGS, "close(self): release the context; GL calls need another context afterwards"},
    {"make_current", make_current, METH_NOARGS, "make_current(self)"},
    VORN_PICKLE_REFUSAL,
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"renderer", get_renderer, nullptr, "GL_RENDERER of the current context", nullptr},
    {"version", get_version, nullptr, "GL_VERSION of the current context", nullptr},
    {"width", get_width, nullptr, "width of the default framebuffer", nullptr},
    {"height", get_height, nullptr, "height of the default framebuffer", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The hooks are stored before the class is readied so that instances of it use them.
int init_classes(Module& m) {
  HeadlessContextClass::initialise = initialise;
  HeadlessContextClass::destroy_native = destroy_native;
  if (vorn::ready<HeadlessContextClass>(m, "vorn.opengl.headless.HeadlessContext", "HeadlessContext",
                                        sizeof(HeadlessContextObject), methods, properties, false, nullptr,
                                        "HeadlessContext(width=64, height=64)\n"
                                        "\n"
                                        "An OpenGL 4.5 compatibility context on Mesa's surfaceless EGL platform, made\n"
                                        "current, with GLEW initialised: for drawing off screen (tests, tools, the\n"
                                        "demo); close() ends it.\n"
                                        "\n"
                                        "width, height: the size in pixels of the framebuffer it draws into.") < 0) {
    return m.fail(__LINE__);
  }
  return 0;
}

// An m_size of -1 means the module has no per-module state; its state lives in the file-level
// module_state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "headless", "Headless OpenGL context for tests and tools.", -1,
                          nullptr};

const vorn::ModuleDefinition module_definition{
    .dotted_name = "vorn.opengl.headless",
    .source_path = "vorn\\opengl\\headless.cpp",
    .definition = &definition,
    .init_classes = init_classes,
};
Module module_state{module_definition};

}  // namespace

// The interpreter's entry point on import, which hands over to module_state.
PyMODINIT_FUNC PyInit_headless() { return module_state.load(); }
