"""Pixel buffers: float read-back of a colour attachment, bounds-checked per pixel, never beyond the storage."""
import ctypes
import gc

import pytest

from gl_drawing import gl_integer, is_buffer, on_a_thread_without_context, unraisable  # noqa: F401 (fixture)

frame_buffer = pytest.importorskip("vorn.opengl.buffers.frame_buffer")
pixel_buffer = pytest.importorskip("vorn.opengl.buffers.pixel_buffer")
PixelBuffer, FrameBuffer = pixel_buffer.PixelBuffer, frame_buffer.FrameBuffer

GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_R32F, GL_RED, GL_FLOAT = 0x8058, 0x1908, 0x1401, 0x822E, 0x1903, 0x1406
GL_R32I, GL_RED_INTEGER, GL_INT = 0x8235, 0x8D94, 0x1404
GL_COLOR, GL_SCISSOR_TEST, GL_PIXEL_PACK_BUFFER_BINDING, GL_BUFFER_SIZE = 0x1800, 0x0C11, 0x88ED, 0x8764
GL_PIXEL_PACK_BUFFER, GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_PIXELS = 0x88EB, 0x0D05, 0x0D02, 0x0D04


def float_target(width, height):
    target = FrameBuffer(width, height)
    target.add_color_attachment("value", None, GL_R32F, GL_RED, GL_FLOAT)
    return target


def clear(gl, value, box=None):
    """Clears attachment 0 of the current target, inside `box` (x, y, w, h from the bottom left) when given."""
    if box:
        gl.glEnable(GL_SCISSOR_TEST)
        gl.glScissor(*box)
    gl.glClearBufferfv(GL_COLOR, 0, (ctypes.c_float * 4)(value, 0, 0, 0))
    gl.glDisable(GL_SCISSOR_TEST)


def read(target, pixels, width, height, index=0):
    target.begin()
    pixels.read_pixels(index, width, height)
    target.end()


def storage_size(gl, pixels):
    value = ctypes.c_int()
    gl.glGetNamedBufferParameteriv(pixels.gl_id, GL_BUFFER_SIZE, ctypes.byref(value))
    return value.value


def test_pixel_zero_zero_is_the_top_left_pixel(gl):
    target, pixels = float_target(4, 3), PixelBuffer(4, 3)
    target.begin()
    clear(gl, 1.0)
    clear(gl, 2.0, (0, 2, 1, 1))   # GL's top-left pixel
    clear(gl, 3.0, (3, 0, 1, 1))   # GL's bottom-right pixel
    pixels.read_pixels(0, 4, 3)
    target.end()
    assert [pixels.get_pixel(0, 0), pixels.get_pixel(3, 2), pixels.get_pixel(1, 1)] == [2.0, 3.0, 1.0]


@pytest.mark.parametrize("x, y", [(-1, 0), (0, -1), (4, 0), (0, 3), (2 ** 31 - 1, 2 ** 31 - 1), (-2 ** 31, 1)])
def test_pixels_outside_the_area_read_are_zero(gl, x, y):
    target, pixels = float_target(4, 3), PixelBuffer(4, 3)
    target.begin()
    clear(gl, 5.0)
    target.end()
    read(target, pixels, 4, 3)
    assert pixels.get_pixel(x, y) == 0.0


def test_nothing_read_yet_gives_zero(gl):
    assert PixelBuffer(4, 4).get_pixel(0, 0) == 0.0


@pytest.mark.parametrize("size, expected", [((-3, 4), (0, 4)), ((5, -1), (5, 0)), ((2, 3), (2, 3))])
def test_negative_sizes_are_taken_as_zero(gl, size, expected):
    pixels = PixelBuffer(*size)
    assert (pixels.width, pixels.height) == expected
    assert storage_size(gl, pixels) == expected[0] * expected[1] * 4
    pixels.resize(*reversed(size))
    assert (pixels.width, pixels.height) == tuple(reversed(expected))


def test_a_read_larger_than_the_buffer_is_cut_to_it(gl):
    target, pixels = float_target(8, 8), PixelBuffer(3, 2)
    target.begin()
    clear(gl, 4.0)
    pixels.read_pixels(0, 1000, 1000)
    target.end()
    assert pixels.get_pixel(2, 1) == 4.0 and pixels.get_pixel(3, 1) == 0.0 and pixels.get_pixel(2, 2) == 0.0


def fill_with_positions(gl, target):
    """Pixel (x, y) of attachment 0, from GL's bottom-left corner, holds x + 1000 y."""
    width, height = target.width, target.height
    values = (ctypes.c_float * (width * height))(*(x + 1000.0 * y for y in range(height) for x in range(width)))
    gl.glTextureSubImage2D(target.color_attachments[0].gl_id, 0, 0, 0, width, height, GL_RED, GL_FLOAT, values)


def expected_pixels(width, height):
    """What get_pixel gives after a read of width x height from a target filled by fill_with_positions."""
    return [[x + 1000.0 * (height - 1 - y) for x in range(width)] for y in range(height)]


def pixels_read(pixels, width, height):
    return [[pixels.get_pixel(x, y) for x in range(width)] for y in range(height)]


# The reads of one buffer through its resizes, each smaller or larger than the last: every pixel of the area
# read, and nothing from earlier, larger reads outside it.
def test_every_pixel_of_each_read_through_resizes_and_smaller_reads(gl):
    target, pixels = float_target(12, 9), PixelBuffer(12, 9)
    fill_with_positions(gl, target)
    for size, read_size in [((12, 9), (12, 9)), ((12, 9), (5, 3)), ((7, 4), (7, 4)), ((12, 9), (12, 9)),
                            ((3, 8), (100, 100)), ((12, 9), (1, 1))]:
        pixels.resize(*size)
        read(target, pixels, *read_size)
        width, height = min(size[0], read_size[0]), min(size[1], read_size[1])
        assert pixels_read(pixels, width, height) == expected_pixels(width, height), (size, read_size)
        outside = [(width, 0), (0, height), (width, height), (width - 1, -1), (-1, height - 1)]
        assert [pixels.get_pixel(x, y) for x, y in outside] == [0.0] * len(outside), (size, read_size)


# The read goes to the buffer's own memory whatever the application left bound for pixel transfers: its pack
# buffer keeps its contents, and its packing parameters come back.
def test_the_read_ignores_and_restores_the_applications_pack_buffer_and_parameters(gl):
    target, pixels = float_target(6, 5), PixelBuffer(6, 5)
    fill_with_positions(gl, target)
    name, contents = ctypes.c_uint(), (ctypes.c_float * 64)(*range(64))
    gl.glCreateBuffers(1, ctypes.byref(name))
    gl.glNamedBufferData(name, ctypes.sizeof(contents), contents, 0x88E1)  # GL_STREAM_READ
    parameters = {GL_PACK_ALIGNMENT: 8, GL_PACK_ROW_LENGTH: 9, GL_PACK_SKIP_PIXELS: 2}
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, name)
    for parameter, value in parameters.items():
        gl.glPixelStorei(parameter, value)
    try:
        read(target, pixels, 6, 5)
        assert gl_integer(gl, GL_PIXEL_PACK_BUFFER_BINDING) == name.value
        assert {parameter: gl_integer(gl, parameter) for parameter in parameters} == parameters
    finally:
        gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0)
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4)
        gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0)
        gl.glPixelStorei(GL_PACK_SKIP_PIXELS, 0)
    kept = (ctypes.c_float * 64)()
    gl.glGetNamedBufferSubData(name, 0, ctypes.sizeof(kept), kept)
    gl.glDeleteBuffers(1, ctypes.byref(name))
    assert list(kept) == list(contents)
    assert pixels_read(pixels, 6, 5) == expected_pixels(6, 5)


# What was read is the buffer's own: it answers on a thread where no GL context is current.
def test_pixels_read_answer_without_a_current_context(gl):
    target, pixels = float_target(4, 3), PixelBuffer(4, 3)
    fill_with_positions(gl, target)
    read(target, pixels, 4, 3)
    answers = []
    error, reported = on_a_thread_without_context(lambda: answers.append(pixels_read(pixels, 4, 3)))
    assert (error, reported, answers) == (None, [], [expected_pixels(4, 3)])


def test_resize_forgets_the_last_read(gl):
    target, pixels = float_target(4, 4), PixelBuffer(4, 4)
    target.begin()
    clear(gl, 6.0)
    target.end()
    read(target, pixels, 4, 4)
    assert pixels.resize(8, 2) is None
    assert (pixels.width, pixels.height, pixels.get_pixel(0, 0), storage_size(gl, pixels)) == (8, 2, 0.0, 64)


def test_the_read_leaves_pack_state_and_read_buffer_alone(gl):
    target, pixels = float_target(2, 2), PixelBuffer(2, 2)
    target.begin()
    pixels.read_pixels(0, 2, 2)
    assert gl_integer(gl, GL_PIXEL_PACK_BUFFER_BINDING) == 0
    assert gl_integer(gl, 0x0C02) == 0x8CE0  # GL_READ_BUFFER
    target.end()


def test_bind_and_unbind(gl):
    pixels = PixelBuffer(2, 2)
    pixels.bind()
    assert gl_integer(gl, GL_PIXEL_PACK_BUFFER_BINDING) == pixels.gl_id
    pixels.unbind()
    assert gl_integer(gl, GL_PIXEL_PACK_BUFFER_BINDING) == 0


def integer_target():
    target = FrameBuffer(2, 2)
    target.add_color_attachment("n", None, GL_R32I, GL_RED_INTEGER, GL_INT)
    return target


@pytest.mark.parametrize("make_target, index, error, message", [
    (None, 0, RuntimeError, "no frame buffer is bound for reading"),
    (lambda: float_target(2, 2), 3, ValueError, "the frame buffer has no colour attachment 3"),
    (lambda: float_target(2, 2), -1, ValueError, "no colour attachment -1"),
    (integer_target, 0, ValueError, "colour attachment 0 holds integers"),
])
def test_unreadable_attachments_are_reported_not_raised(gl, unraisable, make_target, index, error, message):
    pixels = PixelBuffer(2, 2)
    target = make_target() if make_target else None
    if target:
        target.begin()
    assert pixels.read_pixels(index, 2, 2) is None
    if target:
        target.end()
    assert unraisable[0].object == "vorn.opengl.buffers.pixel_buffer.PixelBuffer.read_pixels"
    assert isinstance(unraisable[0].exc_value, error) and message in str(unraisable[0].exc_value)
    assert pixels.get_pixel(0, 0) == 0.0


def test_resize_beyond_the_context_raises(gl):
    pixels = PixelBuffer(2, 2)
    with pytest.raises(ValueError, match="exceed the context's"):
        pixels.resize(1 << 20, 2)
    assert (pixels.width, pixels.height) == (2, 2)


def test_get_pixel_override_is_honoured_and_host_calls_run_the_body(gl):
    class Fixed(PixelBuffer):
        def get_pixel(self, x, y):
            return 9.5

    assert Fixed(1, 1).get_pixel(0, 0) == 9.5
    assert PixelBuffer.get_pixel(Fixed(1, 1), 0, 0) == 0.0


def test_deleting_the_pixel_buffer_deletes_its_gl_buffer(gl):
    pixels = PixelBuffer(2, 2)
    name = pixels.gl_id
    assert is_buffer(gl, name)
    del pixels
    gc.collect()
    assert not is_buffer(gl, name)


# The pick read under every pack setting an application may leave, in a context of the application's own of
# each profile: the values come back as they are, and every setting as the application left it.
PACK_STATE = """
import ctypes, struct, sys
sys.path.insert(0, {tests!r})
import app_contexts
if {profile!r} == "core":
    app_contexts.EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT = 0x1  # EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
from app_contexts import AppContext
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pixel_buffer import PixelBuffer

app = AppContext()
app.make_current()
gl = ctypes.CDLL("libGL.so.1")
gl.glGetError.restype = ctypes.c_uint

def integer(name):
    value = ctypes.c_int()
    gl.glGetIntegerv(name, ctypes.byref(value))
    return value.value

profile = integer(0x9126)  # GL_CONTEXT_PROFILE_MASK
assert (profile & 2 != 0) == ({profile!r} == "compatibility"), profile
target = FrameBuffer(4, 3)
target.add_color_attachment("value", None, 0x822E, 0x1903, 0x1406)  # R32F, RED, FLOAT
values = [float(2 + x + 10 * y) + 0.25 for y in range(3) for x in range(4)]  # bottom row first, all above 1
pixels = PixelBuffer(4, 3)
name = ctypes.c_uint()
gl.glCreateBuffers(1, ctypes.byref(name))
contents = (ctypes.c_float * 256)(*range(256))
gl.glNamedBufferData(name, ctypes.sizeof(contents), contents, 0x88E1)
settings = {{0x0D05: 8, 0x0D02: 9, 0x0D04: 2, 0x0D03: 1, 0x806C: 7, 0x806B: 2}}  # alignment .. skip images
settings.update({{0x0D00: 1, 0x0D01: 1}})  # GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST: core-profile ones too
gl.glBindBuffer(0x88EB, name)  # GL_PIXEL_PACK_BUFFER
for setting, value in settings.items():
    gl.glPixelStorei(setting, value)
gl.glClampColor(0x891C, 1)  # GL_CLAMP_READ_COLOR, GL_TRUE
assert gl.glGetError() == 0
before = {{setting: integer(setting) for setting in (*settings, 0x891C, 0x88ED)}}
target.begin()
gl.glTextureSubImage2D(target.color_attachments[0].gl_id, 0, 0, 0, 4, 3, 0x1903, 0x1406,
                       (ctypes.c_float * 12)(*values))
pixels.read_pixels(0, 4, 3)
target.end()
after = {{setting: integer(setting) for setting in before}}
read = [pixels.get_pixel(x, 2 - y) for y in range(3) for x in range(4)]
kept = (ctypes.c_float * 256)()
gl.glGetNamedBufferSubData(name, 0, ctypes.sizeof(kept), kept)
# The buffer bound through the pixel buffer holds that read, rows packed tight from the bottom row.
gl.glBindBuffer(0x88EB, 0)
pixels.bind()
bound = (ctypes.c_float * 12)()
gl.glGetNamedBufferSubData(pixels.gl_id, 0, ctypes.sizeof(bound), bound)
pixels.unbind()
print(read == values, after == before, list(kept) == list(contents), list(bound) == values, gl.glGetError())
"""


@pytest.mark.parametrize("profile", ["compatibility", "core"])
def test_the_read_is_right_under_any_pack_state_and_leaves_it_as_it_was(profile):
    # Before, swapped bytes made an identifier 2.0 read 8.97e-44, clamping made it read 1.0, and bind() bound
    # a buffer nothing had written since it was made.
    import os
    from conftest import run_python

    tests = os.path.dirname(os.path.abspath(__file__))
    result = run_python(PACK_STATE.format(tests=tests, profile=profile))
    assert result.stdout.split() == ["True", "True", "True", "True", "0"], result.stdout
