"""Raw GL through ctypes for tests that need a shader before the package's own programs exist."""
import ctypes

GL_VERTEX_SHADER, GL_FRAGMENT_SHADER = 0x8B31, 0x8B30
GL_COMPILE_STATUS, GL_LINK_STATUS = 0x8B81, 0x8B82
GL_TRIANGLES = 0x0004


def compile_program(gl, vertex_source, fragment_source):
    """Links a program from two sources; returns its GL name (raises with the log on failure)."""
    gl.glCreateShader.restype = ctypes.c_uint
    gl.glCreateProgram.restype = ctypes.c_uint
    program = gl.glCreateProgram()
    shaders = []
    for kind, source in ((GL_VERTEX_SHADER, vertex_source), (GL_FRAGMENT_SHADER, fragment_source)):
        shader = gl.glCreateShader(kind)
        text = ctypes.c_char_p(source.encode())
        gl.glShaderSource(shader, 1, ctypes.byref(text), None)
        gl.glCompileShader(shader)
        status = ctypes.c_int()
        gl.glGetShaderiv(shader, GL_COMPILE_STATUS, ctypes.byref(status))
        if not status.value:
            log = ctypes.create_string_buffer(4096)
            gl.glGetShaderInfoLog(shader, 4096, None, log)
            raise RuntimeError(log.value.decode())
        gl.glAttachShader(program, shader)
        shaders.append(shader)
    gl.glLinkProgram(program)
    status = ctypes.c_int()
    gl.glGetProgramiv(program, GL_LINK_STATUS, ctypes.byref(status))
    for shader in shaders:
        gl.glDeleteShader(shader)
    if not status.value:
        raise RuntimeError("link failed")
    return program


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
