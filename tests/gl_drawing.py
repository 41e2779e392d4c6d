"""Raw GL through ctypes for the GL object tests: a tiny shader program and pixel reads."""
import ctypes
import sys
import threading
import traceback

import pytest

GL_VERTEX_SHADER, GL_FRAGMENT_SHADER = 0x8B31, 0x8B30
GL_COMPILE_STATUS, GL_LINK_STATUS = 0x8B81, 0x8B82
GL_FRAMEBUFFER, GL_RGBA, GL_FLOAT, GL_UNSIGNED_BYTE = 0x8D40, 0x1908, 0x1406, 0x1401
GL_COLOR_BUFFER_BIT, GL_TRIANGLES = 0x4000, 0x0004

FLAT_VERTEX = """#version 450 core
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
"""
FLAT_FRAGMENT = """#version 450 core
layout(location = 0) out vec4 color;
void main() { color = vec4(1.0, 0.0, 0.0, 1.0); }
"""


def _shader(gl, kind, source):
    shader = gl.glCreateShader(kind)
    text = ctypes.c_char_p(source.encode())
    gl.glShaderSource(shader, 1, ctypes.byref(text), None)
    gl.glCompileShader(shader)
    status = ctypes.c_int()
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, ctypes.byref(status))
    assert status.value, "shader did not compile"
    return shader


def compile_program(gl, vertex=FLAT_VERTEX, fragment=FLAT_FRAGMENT):
    """A linked program of the two sources; the caller deletes it with gl.glDeleteProgram."""
    gl.glCreateProgram.restype = ctypes.c_uint
    gl.glCreateShader.restype = ctypes.c_uint
    program = gl.glCreateProgram()
    shaders = [_shader(gl, GL_VERTEX_SHADER, vertex), _shader(gl, GL_FRAGMENT_SHADER, fragment)]
    for shader in shaders:
        gl.glAttachShader(program, shader)
    gl.glLinkProgram(program)
    for shader in shaders:
        gl.glDeleteShader(shader)
    status = ctypes.c_int()
    gl.glGetProgramiv(program, GL_LINK_STATUS, ctypes.byref(status))
    assert status.value, "program did not link"
    return program


def clear_default_framebuffer(gl, size=64):
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
    gl.glViewport(0, 0, size, size)
    gl.glClearColor(ctypes.c_float(0), ctypes.c_float(0), ctypes.c_float(0), ctypes.c_float(1))
    gl.glClear(GL_COLOR_BUFFER_BIT)


def read_rgba(gl, x, y):
    """The RGBA8 pixel at (x, y) of the bound read framebuffer, from the bottom-left corner."""
    pixel = (ctypes.c_ubyte * 4)()
    gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel)
    return list(pixel)


def gl_integer(gl, name):
    value = ctypes.c_int()
    gl.glGetIntegerv(name, ctypes.byref(value))
    return value.value


def is_buffer(gl, name):
    gl.glIsBuffer.restype = ctypes.c_ubyte
    return bool(gl.glIsBuffer(name))


def object_parameters(getter, name, queries):
    """Integer parameters of GL object `name` through a glGet*Parameteriv entry point, one per query."""
    value = ctypes.c_int()
    result = []
    for query in queries:
        getter(name, query, ctypes.byref(value))
        result.append(value.value)
    return result


def entry_names(error):
    """The names of the traceback entries an error carries, innermost last."""
    return [frame.name for frame in traceback.extract_tb(error.__traceback__)]


def on_a_thread_without_context(call):
    """Runs call() on a new thread; gives what it raised (or None) and what it reported as unraisable."""
    outcome = {}
    reported = []

    def run():
        hook, sys.unraisablehook = sys.unraisablehook, reported.append
        try:
            call()
        except Exception as error:  # noqa: BLE001 (the outcome is what the test looks at)
            outcome["error"] = error
        finally:
            sys.unraisablehook = hook

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return outcome.get("error"), [report.exc_value for report in reported]


def collector_clear(instance):
    """Runs the class's cycle-collector clear on a live instance, as the collector does on garbage."""
    get_slot = ctypes.pythonapi.PyType_GetSlot
    get_slot.restype, get_slot.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_int]
    py_tp_clear = 51
    clear = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(get_slot(type(instance), py_tp_clear))
    assert clear(instance) == 0


class UniformRecorder:
    """Stands in for a program's uniform: the values assigned to it go into `log` under its name."""

    def __init__(self, name, log):
        self.name, self.log = name, log

    @property
    def value(self):
        raise AssertionError("never read")

    @value.setter
    def value(self, value):
        self.log.append((self.name, value))


@pytest.fixture
def unraisable(monkeypatch):
    """Errors that operations without a result printed and swallowed, as sys.unraisablehook saw them."""
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


# A triangle over the lower-left half of the viewport, from gl_VertexID: no vertex buffer needed.
HALF_SCREEN_TRIANGLE_VS = """#version 450
void main() {
    vec2 corners[3] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0));
    gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0);
}
"""

ID_FS = """#version 450
uniform float u_id;
layout(location = 0) out vec4 color;
layout(location = 1) out vec4 id;
void main() {
    color = vec4(1.0, 0.5, 0.0, 1.0);
    id = vec4(u_id, 0.0, 0.0, 1.0);
}
"""


def draw_id_triangle(gl, program, identifier):
    """Draws the half-screen triangle writing `identifier` into colour attachment 1."""
    gl.glUseProgram(program)
    gl.glGetUniformLocation.restype = ctypes.c_int
    gl.glUniform1f(gl.glGetUniformLocation(program, b"u_id"), ctypes.c_float(identifier))
    vao = ctypes.c_uint()
    gl.glGenVertexArrays(1, ctypes.byref(vao))
    gl.glBindVertexArray(vao)
    buffers = (ctypes.c_uint * 2)(0x8CE0, 0x8CE1)
    gl.glDrawBuffers(2, buffers)
    gl.glDrawArrays(GL_TRIANGLES, 0, 3)
    gl.glBindVertexArray(0)
    gl.glDeleteVertexArrays(1, ctypes.byref(vao))
    gl.glUseProgram(0)


# Each kind of GL name: the query that tells a live one, and how to learn the next name GL hands out.
# Programs and shaders share one namespace.
KINDS = {"program": "glIsProgram", "shader": "glIsShader", "buffer": "glIsBuffer",
         "vertex array": "glIsVertexArray", "texture": "glIsTexture", "framebuffer": "glIsFramebuffer"}


def next_names(gl):
    """The highest name of each namespace in use so far, learnt by creating and deleting one object."""
    gl.glCreateShader.restype = ctypes.c_uint
    shader = gl.glCreateShader(0x8B31)
    gl.glDeleteShader(shader)
    highest = {"program": shader, "shader": shader}
    for kind, create, delete in (("buffer", "glCreateBuffers", "glDeleteBuffers"),
                                 ("vertex array", "glCreateVertexArrays", "glDeleteVertexArrays"),
                                 ("framebuffer", "glCreateFramebuffers", "glDeleteFramebuffers")):
        name = ctypes.c_uint()
        getattr(gl, create)(1, ctypes.byref(name))
        getattr(gl, delete)(1, ctypes.byref(name))
        highest[kind] = name.value
    name = ctypes.c_uint()
    gl.glCreateTextures(0x0DE1, 1, ctypes.byref(name))
    gl.glDeleteTextures(1, ctypes.byref(name))
    highest["texture"] = name.value
    return highest


def live_names(gl, first, last):
    """How many names of each kind between first[kind] and last[kind] are alive."""
    counts = {}
    for kind, query in KINDS.items():
        is_live = getattr(gl, query)
        is_live.restype = ctypes.c_ubyte
        counts[kind] = sum(1 for name in range(first[kind], last[kind] + 1) if is_live(name))
    return counts
