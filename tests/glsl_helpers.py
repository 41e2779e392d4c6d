"""Shared pieces of the GLSL layer tests: the probe shaders' includes and raw-GL program linking."""
import ctypes

from vorn.opengl.glsl.shader import GlslReferenceInclude, Shader

GL_FRAGMENT_SHADER, GL_VERTEX_SHADER, GL_GEOMETRY_SHADER = 0x8B30, 0x8B31, 0x8DD9
GL_LINK_STATUS, GL_INFO_LOG_LENGTH = 0x8B82, 0x8B84

COMMON = "vec4 probe_color(float v)\n{\n    return vec4(v);\n}\n"
ERROR_INSIDE = "vec4 broken()\n{\n    return undefined_name;\n}\n"


def register_probe_includes():
    GlslReferenceInclude.add_include_text("vorn_probes.common", COMMON)
    GlslReferenceInclude.add_include_text("vorn_probes.error_inside", ERROR_INSIDE)
    GlslReferenceInclude.add_include_text("vorn_probes.loop_a", '#include "vorn_probes.loop_b"\n')
    GlslReferenceInclude.add_include_text("vorn_probes.loop_b", '#include "vorn_probes.loop_a"\n')
    GlslReferenceInclude.add_include_text("vorn_probes.preamble", "#version 450\n")


def link(gl, *shaders):
    """Links the stages into a new program with raw GL; returns (program, link status, log)."""
    gl.glCreateProgram.restype = ctypes.c_uint
    program = gl.glCreateProgram()
    for shader in shaders:
        gl.glAttachShader(program, shader.gl_id)
    gl.glLinkProgram(program)
    status, length = ctypes.c_int(), ctypes.c_int()
    gl.glGetProgramiv(program, GL_LINK_STATUS, ctypes.byref(status))
    gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, ctypes.byref(length))
    log = ctypes.create_string_buffer(max(length.value, 1))
    gl.glGetProgramInfoLog(program, len(log), None, log)
    return program, status.value, log.value.decode()


def probe_program(gl):
    """The probe program with every kind of uniform and the block ProbeBlock."""
    register_probe_includes()
    vertex = Shader("probes\\uniforms_vs.glsl", GL_VERTEX_SHADER)
    fragment = Shader("probes\\uniforms_fs.glsl", GL_FRAGMENT_SHADER)
    program, status, log = link(gl, vertex, fragment)
    assert status == 1, log
    return program
