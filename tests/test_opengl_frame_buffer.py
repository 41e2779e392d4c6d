"""Frame buffers: texture attachments by name, begin/end as render target, resize in place; the back buffer."""
import ctypes
import gc
import pickle

import pytest

from gl_drawing import compile_program, gl_integer, unraisable  # noqa: F401 (fixture)

frame_buffer = pytest.importorskip("vorn.opengl.buffers.frame_buffer")
pixel_buffer = pytest.importorskip("vorn.opengl.buffers.pixel_buffer")
texture = pytest.importorskip("vorn.opengl.texture")
FrameBuffer, BackBuffer, PixelBuffer = frame_buffer.FrameBuffer, frame_buffer.BackBuffer, pixel_buffer.PixelBuffer
presets = texture.TextureParameters2D

GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_R32F, GL_RED, GL_FLOAT = 0x8058, 0x1908, 0x1401, 0x822E, 0x1903, 0x1406
GL_COLOR, GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT = 0x1800, 0x8CE0, 0x8D00
GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING, GL_VIEWPORT = 0x8CA6, 0x8CAA, 0x0BA2
GL_ATTACHMENT_OBJECT_NAME, GL_TEXTURE_INTERNAL_FORMAT, GL_TEXTURE_WIDTH = 0x8CD1, 0x1003, 0x1000
GL_DEPTH_COMPONENT32F = 0x8CAC


def viewport(gl):
    values = (ctypes.c_int * 4)()
    gl.glGetIntegerv(GL_VIEWPORT, values)
    return list(values)


def attached(gl, fbo, attachment):
    value = ctypes.c_int()
    gl.glGetNamedFramebufferAttachmentParameteriv(fbo.gl_id, attachment, GL_ATTACHMENT_OBJECT_NAME,
                                                  ctypes.byref(value))
    return value.value


def internal_format(gl, tex):
    value = ctypes.c_int()
    gl.glGetTextureLevelParameteriv(tex.gl_id, 0, GL_TEXTURE_INTERNAL_FORMAT, ctypes.byref(value))
    return value.value


def pick_target(width, height):
    """The colour, depth and float identifier target that picking draws into."""
    target = FrameBuffer(width, height)
    target.add_depth_attachment()
    target.add_color_attachment("color", presets.LINEAR_CLAMP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    target.add_color_attachment("id", presets.NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    return target


def clear_attachment(gl, index, value):
    gl.glClearBufferfv(GL_COLOR, index, (ctypes.c_float * 4)(value, 0, 0, 0))


def test_attachments_are_textures_of_the_buffer_size(gl):
    target = pick_target(8, 4)
    depth, (color, ident) = target.depth_texture, target.color_attachments
    assert all(isinstance(t, texture.Texture2D) and (t.width, t.height) == (8, 4) for t in (depth, color, ident))
    assert target.attachment_names == {"color": color, "id": ident}
    assert [attached(gl, target, GL_DEPTH_ATTACHMENT), attached(gl, target, GL_COLOR_ATTACHMENT0),
            attached(gl, target, GL_COLOR_ATTACHMENT0 + 1)] == [depth.gl_id, color.gl_id, ident.gl_id]
    assert [internal_format(gl, t) for t in (depth, color, ident)] == [GL_DEPTH_COMPONENT32F, GL_RGBA8, GL_R32F]
    assert (color.parameters, ident.parameters) == (presets.LINEAR_CLAMP, presets.NEAREST_CLAMP)


@pytest.mark.parametrize("size, clamped", [((0, -3), (1, 1)), ((5, 0), (5, 1)), ((3, 7), (3, 7))])
def test_render_targets_are_at_least_one_pixel(gl, size, clamped):
    for target in (FrameBuffer(*size), BackBuffer(*size)):
        assert (target.width, target.height) == clamped


def test_r32f_attachment_cleared_to_seven_reads_seven(gl):
    target, pixels = pick_target(6, 5), PixelBuffer(6, 5)
    target.begin()
    clear_attachment(gl, 1, 7.0)
    pixels.read_pixels(1, 6, 5)
    target.end()
    assert {pixels.get_pixel(x, y) for x in range(6) for y in range(5)} == {7.0}
    assert [pixels.get_pixel(6, 0), pixels.get_pixel(0, 5), pixels.get_pixel(-1, 2)] == [0.0, 0.0, 0.0]


def test_begin_makes_the_target_current_and_end_restores(gl):
    outer = pick_target(16, 16)
    gl.glViewport(1, 2, 30, 40)
    outer.begin()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == outer.gl_id and viewport(gl) == [0, 0, 16, 16]
    inner = pick_target(4, 2)
    inner.begin()
    assert gl_integer(gl, GL_READ_FRAMEBUFFER_BINDING) == inner.gl_id and viewport(gl) == [0, 0, 4, 2]
    inner.end()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == outer.gl_id and viewport(gl) == [0, 0, 16, 16]
    outer.end()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == 0 and viewport(gl) == [1, 2, 30, 40]
    outer.end()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == 0


def test_bind_and_unbind(gl):
    target = pick_target(2, 2)
    target.bind()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == target.gl_id
    target.unbind()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == 0


def test_resize_keeps_the_texture_objects(gl):
    target = pick_target(8, 4)
    textures = [target.depth_texture, *target.color_attachments]
    names = [t.gl_id for t in textures]
    target.resize(3, 9)
    assert (target.width, target.height) == (3, 9)
    assert [target.depth_texture, *target.color_attachments] == textures
    assert [t.gl_id for t in textures] == names and all((t.width, t.height) == (3, 9) for t in textures)
    target.resize(-5, 0)
    assert (target.width, target.height, textures[1].width) == (1, 1, 1)


def test_color_texture_is_colour_attachment_zero_and_survives_resize(gl):
    target = FrameBuffer(8, 4)
    assert target.color_texture is None
    target.add_depth_attachment()
    assert target.color_texture is None
    target.add_color_attachment("color", None, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    color = target.color_texture
    target.add_color_attachment("id", None, GL_R32F, GL_RED, GL_FLOAT)
    assert color is target.color_attachments[0] is target.attachment_names["color"]
    assert attached(gl, target, GL_COLOR_ATTACHMENT0) == color.gl_id
    target.resize(16, 12)
    assert target.color_texture is color and (color.width, color.height) == (16, 12)
    with pytest.raises(AttributeError):
        target.color_texture = None


def test_begin_after_resize_uses_the_new_size(gl):
    target = pick_target(8, 4)
    target.resize(12, 10)
    target.begin()
    assert viewport(gl) == [0, 0, 12, 10]
    target.end()


ID_VERTEX = """#version 450 core
const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0));
void main() { gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }
"""
ID_FRAGMENT = """#version 450 core
layout(location = 0) out vec4 color;
layout(location = 1) out float id;
void main() { color = vec4(0.0, 1.0, 0.0, 1.0); id = 0.625; }
"""


def test_draws_land_in_the_attachments(gl):
    """A triangle over the lower-left half writes its identifier into the "id" attachment only there."""
    target, pixels = pick_target(8, 8), PixelBuffer(8, 8)
    program = compile_program(gl, ID_VERTEX, ID_FRAGMENT)
    vertex_array = ctypes.c_uint()
    gl.glCreateVertexArrays(1, ctypes.byref(vertex_array))
    target.begin()
    clear_attachment(gl, 1, -1.0)
    gl.glUseProgram(program)
    gl.glBindVertexArray(vertex_array)
    gl.glDrawArrays(0x0004, 0, 3)
    gl.glBindVertexArray(0)
    gl.glUseProgram(0)
    pixels.read_pixels(1, 8, 8)
    target.end()
    gl.glDeleteProgram(program)
    gl.glDeleteVertexArrays(1, ctypes.byref(vertex_array))
    # Top-left origin: the triangle covers the pixels near the bottom-left corner (small x, large y).
    assert [pixels.get_pixel(1, 7), pixels.get_pixel(2, 5), pixels.get_pixel(1, 0), pixels.get_pixel(6, 1)] == \
        [0.625, 0.625, -1.0, -1.0]


def test_an_incomplete_buffer_does_not_begin(gl, unraisable):
    target = FrameBuffer(4, 4)
    target.begin()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == 0
    assert unraisable[0].object == "vorn.opengl.buffers.frame_buffer.FrameBuffer.begin"
    assert "the frame buffer is incomplete" in str(unraisable[0].exc_value)
    target.end()


@pytest.mark.parametrize("arguments, error, message", [
    (("color", None, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), ValueError, "'color' is taken"),
    ((7, None, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), TypeError, "Argument 'name' has incorrect type"),
    (("more", 5, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), TypeError, "Argument 'parameters' has incorrect type"),
    (("bad", None, 0x1234, GL_RGBA, GL_UNSIGNED_BYTE), ValueError, "GL refused"),
])
def test_refused_colour_attachments_are_reported_not_raised(gl, unraisable, arguments, error, message):
    target = pick_target(2, 2)
    assert target.add_color_attachment(*arguments) is None
    assert len(target.color_attachments) == 2 and len(target.attachment_names) == 2
    assert unraisable[0].object == "vorn.opengl.buffers.frame_buffer.FrameBuffer.add_color_attachment"
    assert isinstance(unraisable[0].exc_value, error) and message in str(unraisable[0].exc_value)


def test_argument_errors_of_host_calls_raise(gl):
    with pytest.raises(TypeError, match=r"add_color_attachment\(\) takes exactly 5 positional arguments"):
        pick_target(2, 2).add_color_attachment("x", None, GL_RGBA8)
    with pytest.raises(TypeError, match=r"__cinit__\(\) takes exactly 2 positional arguments \(1 given\)"):
        FrameBuffer(4)


def test_a_second_depth_attachment_replaces_the_first(gl):
    target = pick_target(2, 2)
    first = target.depth_texture
    target.add_depth_attachment()
    assert target.depth_texture is not first
    assert attached(gl, target, GL_DEPTH_ATTACHMENT) == target.depth_texture.gl_id


def test_deleting_the_buffer_deletes_its_gl_objects(gl):
    gl.glIsFramebuffer.restype = gl.glIsTexture.restype = ctypes.c_ubyte
    target = pick_target(2, 2)
    fbo, textures = target.gl_id, [target.depth_texture.gl_id] + [t.gl_id for t in target.color_attachments]
    del target
    gc.collect()
    assert not gl.glIsFramebuffer(fbo) and not any(gl.glIsTexture(t) for t in textures)


def test_back_buffer_targets_the_default_framebuffer(gl):
    outer, back = pick_target(8, 8), BackBuffer(20, 10)
    outer.begin()
    back.begin()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == 0 and viewport(gl) == [0, 0, 20, 10]
    back.resize(30, 0)
    assert (back.width, back.height) == (30, 1) and viewport(gl) == [0, 0, 30, 1]
    back.end()
    assert gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING) == outer.gl_id and viewport(gl) == [0, 0, 8, 8]
    outer.end()


@pytest.mark.parametrize("make", [lambda: FrameBuffer(1, 1), lambda: BackBuffer(1, 1)])
def test_pickling_is_refused(gl, make):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(make())
