"""PickTarget: the off-screen picking target on the real GL."""
import ctypes
import os
import pathlib
import pickle
import textwrap
import weakref

import pytest

from conftest import run_python
from test_memory_exhaustion import LIMIT
from gl_drawing import HALF_SCREEN_TRIANGLE_VS, ID_FS, collector_clear, compile_program, draw_id_triangle
from gl_drawing import unraisable  # noqa: F401 (fixture)

pick_target = pytest.importorskip("vorn.opengl.buffers.pick_target")
PickTarget = pick_target.PickTarget


@pytest.fixture
def id_program(gl):
    program = compile_program(gl, HALF_SCREEN_TRIANGLE_VS, ID_FS)
    yield program
    gl.glDeleteProgram(program)


def render(gl, target, program, identifier):
    target.begin()
    zero = (ctypes.c_float * 4)(0, 0, 0, 0)
    gl.glClearBufferfv(0x1800, 0, zero)   # GL_COLOR, colour attachment 0
    gl.glClearBufferfv(0x1800, 1, zero)   # the identifier attachment
    draw_id_triangle(gl, program, identifier)
    target.end()


def test_identifier_under_a_pixel(gl, id_program):
    target = PickTarget(32, 16)
    render(gl, target, id_program, 7.0)
    # The triangle covers the lower-left half; pixel rows count from the top.
    assert target.get_pixel_id(2, 13) == 7.0
    assert target.get_pixel_id(30, 1) == 0.0
    render(gl, target, id_program, 2.0**24 + 1)
    assert target.get_pixel_id(2, 13) == 16777216.0


@pytest.mark.parametrize("x, y", [(-1, 0), (0, -1), (32, 0), (0, 16), (2**31 - 1, 2**31 - 1), (-2**31, 5)])
def test_pixels_outside_read_zero(gl, id_program, x, y):
    target = PickTarget(32, 16)
    render(gl, target, id_program, 7.0)
    assert target.get_pixel_id(x, y) == 0.0


def test_resize_keeps_textures_and_reads_the_new_size(gl, id_program):
    target = PickTarget(8, 8)
    textures = (target.depth_texture, target.color_texture, target.id_texture, target.pixel_buffer)
    target.resize(width=40, height=20)
    assert (target.depth_texture, target.color_texture, target.id_texture, target.pixel_buffer) == textures
    render(gl, target, id_program, 3.0)
    assert target.get_pixel_id(1, 18) == 3.0
    assert target.get_pixel_id(39, 0) == 0.0


@pytest.mark.parametrize("width, height", [(0, 0), (-5, 3)])
def test_degenerate_sizes_are_accepted(gl, width, height):
    target = PickTarget(width, height)
    target.begin()
    target.end()
    assert target.get_pixel_id(0, 0) == 0.0
    target.resize(-1, -1)


@pytest.mark.parametrize("args, kwargs, error, message", [
    ((1,), {}, TypeError, "__cinit__() takes exactly 2 positional arguments (1 given)"),
    ((1, 2, 3), {}, TypeError, "__cinit__() takes exactly 2 positional arguments (3 given)"),
    ((1, 2), {"width": 1}, TypeError, "__cinit__() got multiple values for keyword argument 'width'"),
    (("1", 2), {}, TypeError, "an integer is required"),
    ((2**31, 2), {}, OverflowError, None),
])
def test_constructor_errors(gl, args, kwargs, error, message):
    with pytest.raises(error) as raised:
        PickTarget(*args, **kwargs)
    if message:
        assert str(raised.value) == message


@pytest.mark.parametrize("call, message", [
    (lambda t: t.get_pixel_id(1), "get_pixel_id() takes exactly 2 positional arguments (1 given)"),
    (lambda t: t.resize(1, 2, 3), "resize() takes exactly 2 positional arguments (3 given)"),
    (lambda t: t.get_pixel_id(x=1, z=2), "get_pixel_id() takes exactly 2 positional arguments (1 given)"),
])
def test_method_argument_errors(gl, call, message):
    with pytest.raises(TypeError) as raised:
        call(PickTarget(4, 4))
    assert str(raised.value) == message


def test_presets_are_read_at_every_construction(gl, monkeypatch):
    texture = pytest.importorskip("vorn.opengl.texture")
    assert isinstance(pick_target.LINEAR_CLAMP_TO_EDGE, texture.TextureParameter2D)
    PickTarget(width=4, height=4)
    monkeypatch.setattr(pick_target, "NEAREST_CLAMP_TO_EDGE", 5)
    with pytest.raises(TypeError) as raised:
        PickTarget(4, 4)
    assert str(raised.value) == "Cannot convert int to vorn.opengl.texture.TextureParameter2D"
    monkeypatch.setattr(pick_target, "NEAREST_CLAMP_TO_EDGE", None)
    PickTarget(4, 4)
    monkeypatch.delattr(pick_target, "NEAREST_CLAMP_TO_EDGE")
    with pytest.raises(NameError, match="^name 'NEAREST_CLAMP_TO_EDGE' is not defined$"):
        PickTarget(4, 4)


def test_class_rules(gl):
    target = PickTarget(4, 4)
    with pytest.raises(TypeError, match="no default __reduce__"):
        pickle.dumps(target)
    with pytest.raises(TypeError):
        weakref.ref(target)
    with pytest.raises(AttributeError):
        target.color_texture = None
    with pytest.raises(AttributeError):
        target.frame_buffer
    assert PickTarget.get_pixel_id.__doc__ == "PickTarget.get_pixel_id(self, int x, int y) -> float"


def test_failing_pixel_buffer_resize_is_reported_and_the_frame_buffer_keeps_its_size(gl, monkeypatch):
    seen = []
    monkeypatch.setattr("sys.unraisablehook", seen.append)
    target = PickTarget(4, 4)
    assert target.resize(2**30, 2**30) is None
    assert [report.object for report in seen] == ["vorn.opengl.buffers.pick_target.PickTarget.resize"]
    assert isinstance(seen[0].exc_value, ValueError)
    target.resize(4, 4)
    target.begin()
    target.end()
    assert target.get_pixel_id(0, 0) == 0.0


# After the collector cleared the buffers, each operation fails where it calls one: the message names that
# call, the report names the operation, and the host call returns as usual.
@pytest.mark.parametrize("operation, args, result, missing", [
    ("begin", (), None, "begin"),
    ("end", (), None, "read_pixels"),
    ("get_pixel_id", (0, 0), 0.0, "get_pixel"),
    ("resize", (2, 2), None, "resize"),
])
def test_operations_after_a_collector_clear_report_the_failed_call(gl, unraisable, capsys, operation, args, result,
                                                                   missing):
    target = PickTarget(4, 4)
    collector_clear(target)
    assert target.pixel_buffer is None
    assert getattr(target, operation)(*args) == result
    assert [report.object for report in unraisable] == ["vorn.opengl.buffers.pick_target.PickTarget." + operation]
    assert type(unraisable[0].exc_value) is AttributeError
    assert str(unraisable[0].exc_value) == f"'NoneType' object has no attribute '{missing}'"
    assert f"AttributeError: 'NoneType' object has no attribute '{missing}'" in capsys.readouterr().err


# A resize to 16384 x 16384 under an address-space limit: each attachment and the pixel buffer take 1 GiB, so
# the spare memory picks which allocation GL refuses. Before, the refused storage left a target that reported
# its old size while its frame buffer was incomplete: later frames drew nothing and picks gave 0.0.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator does not honour an address-space limit")
# The pixel buffer keeps the last frame's identifiers when its own storage is refused; put back to its old size
# after the frame buffer's refusal, it holds none until the next frame ends.
@pytest.mark.parametrize("spare_mb, refused, last_read", [
    (512, "vorn.opengl.buffers.pick_target.PickTarget.resize", 5.0),      # the pixel buffer
    (1536, "vorn.opengl.buffers.frame_buffer.FrameBuffer.resize", 0.0),   # the depth texture
    (2560, "vorn.opengl.buffers.frame_buffer.FrameBuffer.resize", 0.0),   # the colour texture, after the depth
])
def test_a_resize_that_gl_cannot_allocate_leaves_the_target_drawing_and_picking(spare_mb, refused, last_read):
    run_python(textwrap.dedent(LIMIT) + f"""
import ctypes
import sys

sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})
from gl_drawing import HALF_SCREEN_TRIANGLE_VS, ID_FS, compile_program, draw_id_triangle
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.headless import HeadlessContext

context = HeadlessContext()
gl = ctypes.CDLL("libGL.so.1")
program = compile_program(gl, HALF_SCREEN_TRIANGLE_VS, ID_FS)

def frame(target, identifier):
    target.begin()
    gl.glClearBufferfv(0x1800, 1, (ctypes.c_float * 4)(0, 0, 0, 0))
    draw_id_triangle(gl, program, identifier)
    target.end()

def sizes(target):
    parts = (target.depth_texture, target.color_texture, target.id_texture, target.pixel_buffer)
    return [(part.width, part.height) for part in parts]

target = PickTarget(64, 64)
frame(target, 5.0)
reports = []
sys.unraisablehook = reports.append
with limited({spare_mb} << 20):
    assert target.resize(16384, 16384) is None
sys.unraisablehook = sys.__unraisablehook__
assert [report.object for report in reports] == [{refused!r}]
assert type(reports[0].exc_value) is MemoryError, reports[0].exc_value
assert gl.glGetError() == 0
assert sizes(target) == [(64, 64)] * 4
assert target.get_pixel_id(2, 61) == {last_read}
frame(target, 7.0)  # the triangle covers the lower-left half; rows count from the top
assert (target.get_pixel_id(2, 61), target.get_pixel_id(61, 2)) == (7.0, 0.0)
target.resize(128, 32)
frame(target, 9.0)
assert sizes(target) == [(128, 32)] * 4
assert (target.get_pixel_id(2, 30), target.get_pixel_id(126, 1)) == (9.0, 0.0)
assert gl.glGetError() == 0
context.close()
""")
