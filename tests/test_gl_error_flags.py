"""GL error flags: an error left by an earlier call never fails a later, valid one, and the program queries
leave none behind."""
import ctypes

import pytest

from gl_drawing import compile_program, unraisable  # noqa: F401 (fixture)

from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.glsl.program import get_program_info_log, get_program_parameter
from vorn.opengl.texture import Texture2D

GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401
GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT = 0x1000, 0x1001
GL_INFO_LOG_LENGTH, GL_LINK_STATUS, GL_COMPUTE_WORK_GROUP_SIZE = 0x8B84, 0x8B82, 0x8267
GL_INVALID_ENUM, GL_INVALID_VALUE, GL_INVALID_OPERATION = 0x0500, 0x0501, 0x0502
GL_COMPUTE_SHADER = 0x91B9


def leave_invalid_enum(gl):
    gl.glBindTexture(0x1234, 0)


def leave_invalid_value(gl):
    gl.glGetProgramiv(999999, GL_INFO_LOG_LENGTH, ctypes.byref(ctypes.c_int()))


def leave_invalid_operation(gl):
    gl.glBindVertexArray(999999)


STALE = {"invalid enum": (leave_invalid_enum, GL_INVALID_ENUM),
         "invalid value": (leave_invalid_value, GL_INVALID_VALUE),
         "invalid operation": (leave_invalid_operation, GL_INVALID_OPERATION)}


@pytest.fixture(params=list(STALE))
def stale_error(request, gl):
    """Leaves a GL error flag set, as an application's own faulty call would."""
    leave, flag = STALE[request.param]

    def make():
        leave(gl)
        # The flag really is pending: read it, then raise it again for the call under test.
        assert gl.glGetError() == flag
        leave(gl)
    return make


def size(gl, texture):
    values = []
    for query in (GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT):
        value = ctypes.c_int()
        gl.glGetTextureLevelParameteriv(texture.gl_id, 0, query, ctypes.byref(value))
        values.append(value.value)
    return tuple(values)


def test_texture_after_a_stale_error(gl, stale_error):
    stale_error()
    texture = Texture2D(2, 3, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, None)
    assert size(gl, texture) == (2, 3)
    stale_error()
    texture.resize(5, 4)
    assert (texture.width, texture.height) == size(gl, texture) == (5, 4)


def test_depth_attachment_after_a_stale_error(gl, stale_error, unraisable):
    target = FrameBuffer(4, 4)
    stale_error()
    target.add_depth_attachment()
    assert unraisable == []
    assert size(gl, target.depth_texture) == (4, 4)


def test_pick_target_after_stale_errors(gl, stale_error, unraisable):
    stale_error()
    target = PickTarget(4, 4)
    textures = (target.depth_texture, target.color_texture, target.id_texture)
    assert None not in textures
    stale_error()
    target.resize(8, 6)
    assert unraisable == []
    assert [size(gl, texture) for texture in textures] == [(8, 6)] * 3


def test_a_resize_gl_refuses_keeps_the_size(gl):
    texture = Texture2D(4, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, None)
    # Immutable storage, made behind the object's back: GL refuses new storage from now on.
    gl.glTextureStorage2D(texture.gl_id, 1, GL_RGBA8, 4, 2)
    with pytest.raises(ValueError, match="GL refused 6 x 6 storage"):
        texture.resize(6, 6)
    assert (texture.width, texture.height) == size(gl, texture) == (4, 2)


class FailingResize(Texture2D):
    def resize(self, width, height):
        raise MemoryError("no room for the new size")


def test_a_failed_frame_buffer_resize_keeps_every_attachment_at_one_size(gl, unraisable):
    target = FrameBuffer(4, 4)
    target.add_depth_attachment()
    target.add_color_attachment("color", None, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    target.color_attachments.append(FailingResize(4, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, None))
    target.resize(8, 8)
    assert [type(report.exc_value) for report in unraisable] == [MemoryError]
    assert (target.width, target.height) == (4, 4)
    assert [size(gl, texture) for texture in [target.depth_texture, *target.color_attachments]] == [(4, 4)] * 3


@pytest.fixture
def program(gl):
    name = compile_program(gl)
    yield name
    gl.glDeleteProgram(name)


@pytest.fixture(params=["zero", "unused", "shader"])
def not_a_program(request, gl):
    if request.param != "shader":
        yield {"zero": 0, "unused": 999999}[request.param]
        return
    gl.glCreateShader.restype = ctypes.c_uint
    shader = gl.glCreateShader(0x8B31)
    yield shader
    gl.glDeleteShader(shader)


def test_program_queries_leave_no_error_for_names_that_are_no_programs(gl, not_a_program):
    assert get_program_info_log(not_a_program) == ""
    assert gl.glGetError() == 0
    assert get_program_parameter(not_a_program, GL_INFO_LOG_LENGTH) == 0
    assert get_program_parameter(program=not_a_program, parameter=GL_LINK_STATUS) == 0
    assert gl.glGetError() == 0


def test_program_parameter_gl_does_not_know_gives_zero_and_leaves_no_error(gl, program):
    assert get_program_parameter(program, GL_LINK_STATUS) == 1
    assert get_program_parameter(program, 0x1234) == 0
    assert get_program_parameter(program, GL_COMPUTE_WORK_GROUP_SIZE) == 0
    assert gl.glGetError() == 0


def test_program_parameter_with_three_values_gives_the_first(gl):
    source = ctypes.c_char_p(b"#version 450\nlayout(local_size_x = 7, local_size_y = 3) in;\nvoid main() {}\n")
    gl.glCreateShader.restype = gl.glCreateProgram.restype = ctypes.c_uint
    shader, program = gl.glCreateShader(GL_COMPUTE_SHADER), gl.glCreateProgram()
    gl.glShaderSource(shader, 1, ctypes.byref(source), None)
    gl.glCompileShader(shader)
    gl.glAttachShader(program, shader)
    gl.glLinkProgram(program)
    try:
        assert get_program_parameter(program, GL_COMPUTE_WORK_GROUP_SIZE) == 7
    finally:
        gl.glDeleteProgram(program)
        gl.glDeleteShader(shader)
