"""GL contexts made the way an application's toolkit makes them: straight through EGL, without vorn."""
import ctypes

EGL_PLATFORM_SURFACELESS_MESA = 0x31DD
EGL_SURFACE_TYPE, EGL_PBUFFER_BIT = 0x3033, 0x0001
EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_OPENGL_ES3_BIT = 0x3040, 0x0008, 0x0040
EGL_CONTEXT_MAJOR_VERSION, EGL_CONTEXT_MINOR_VERSION = 0x3098, 0x30FB
EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT = 0x30FD, 0x0002
EGL_OPENGL_API, EGL_OPENGL_ES_API, EGL_NONE = 0x30A2, 0x30A0, 0x3038

_egl = ctypes.CDLL("libEGL.so.1")
_egl.eglGetProcAddress.restype, _egl.eglGetProcAddress.argtypes = ctypes.c_void_p, [ctypes.c_char_p]
_egl.eglCreateContext.restype = ctypes.c_void_p
_egl.eglCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
_egl.eglMakeCurrent.argtypes = [ctypes.c_void_p] * 4
_egl.eglDestroyContext.argtypes = [ctypes.c_void_p] * 2
_egl.eglInitialize.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
_egl.eglChooseConfig.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
_egl.eglGetCurrentContext.restype = ctypes.c_void_p


def _attributes(*values):
    return (ctypes.c_int * (len(values) + 1))(*values, EGL_NONE)


def _display_and_config(renderable=EGL_OPENGL_BIT):
    get_display = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p, ctypes.c_void_p)(
        _egl.eglGetProcAddress(b"eglGetPlatformDisplayEXT"))
    display = get_display(EGL_PLATFORM_SURFACELESS_MESA, None, None)
    assert display and _egl.eglInitialize(display, None, None)
    config, count = ctypes.c_void_p(), ctypes.c_int()
    assert _egl.eglChooseConfig(display, _attributes(EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                                     renderable), ctypes.byref(config), 1, ctypes.byref(count))
    assert count.value == 1
    return display, config


class AppContext:
    """An OpenGL 4.5 context without a surface (draws go to frame buffers), optionally sharing objects; with
    `gles`, an OpenGL ES 3 context instead, which lacks the 4.5 entry points."""

    def __init__(self, share_with=None, gles=False):
        self.display, config = _display_and_config(EGL_OPENGL_ES3_BIT if gles else EGL_OPENGL_BIT)
        assert _egl.eglBindAPI(EGL_OPENGL_ES_API if gles else EGL_OPENGL_API)
        attributes = (_attributes(EGL_CONTEXT_MAJOR_VERSION, 3) if gles else
                      _attributes(EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT))
        self.handle = _egl.eglCreateContext(self.display, config, share_with.handle if share_with else None,
                                            attributes)
        assert _egl.eglBindAPI(EGL_OPENGL_API)  # the thread's API as the package's own contexts leave it
        assert self.handle, "eglCreateContext failed"

    def make_current(self):
        assert _egl.eglMakeCurrent(self.display, None, None, self.handle)

    def destroy(self):
        if _egl.eglGetCurrentContext() == self.handle:
            assert _egl.eglMakeCurrent(self.display, None, None, None)
        assert _egl.eglDestroyContext(self.display, self.handle)
