"""Sizes with a limit: a sensor volume whose precisions would make a mesh of more than 16,777,216 vertices or
indices is refused before anything is allocated, a draw cannot ask a vertex array for more vertices
than it can supply, and a headless context refuses a surface larger than the renderer can draw."""
import math
import re
import time

import pytest

from conftest import run_python
from mesh_helpers import sensor_primitives
from scene_drawing import Triangle, restore_gl_defaults

import vorn.opengl.draw_state  # noqa: F401 (registers the scene include)
from tensik.vector import Vector4f
from vorn.opengl.context import Context
from vorn.opengl.draw_state import DrawState
from vorn.opengl.render_state import RenderState
from vorn.opengl.vertex_array import VertexArray, VertexDescription
from vorn.scene.geometry.sensor_volume_mesh import SensorVolumeMesh
from vorn.scene.renderable.sensor_volume import SensorVolume

LIMIT = 16777216
GL_POINTS, GL_TRIANGLES = 0, 4
HALF_PI, TWO_PI = math.pi / 2, 2 * math.pi


def expected_counts(az_min, az_max, el_min, el_max, near, far, n_az, n_el, rounded):
    """(vertices, indices) of a sensor volume mesh, worked out from its faces."""
    az, el = max(n_az, 0), max(n_el, 0)
    walls = TWO_PI - (az_max - az_min) >= 1e-7
    upper, near_cap, apex = HALF_PI - el_max > 1e-7, near >= 1e-7, 1e-7 > HALF_PI - el_max
    caps = 2 if near_cap else 1
    quads, triangles = az * (2 if upper else 1), 0
    if rounded:
        quads += (2 * el if walls else 0) + az * el * caps
    else:
        quads += 2 if walls else 0
        if apex:
            triangles += az * caps
        else:
            quads += az * caps
    return 4 * quads + 3 * triangles, 6 * quads + 3 * triangles


# Limits covering each face choice: walls or a full circle, an upper surface or the zenith, a near cap or
# none, rounded or flat.
SHAPES = {
    "wedge": (-0.5, 0.5, -0.3, 0.3, 1.0, 2.0),
    "full circle": (0.0, TWO_PI, -0.3, 0.3, 1.0, 2.0),
    "to the zenith": (-0.5, 0.5, -0.3, HALF_PI, 1.0, 2.0),
    "from the apex": (-0.5, 0.5, -0.3, 0.3, 0.0, 2.0),
    "shell": (0.0, TWO_PI, -HALF_PI, HALF_PI, 0.0, 2.0),
}


@pytest.mark.parametrize("rounded", [True, False])
@pytest.mark.parametrize("shape", list(SHAPES))
@pytest.mark.parametrize("precisions", [(3, 2), (1, 5), (-1, 4), (4, -2)])
def test_counts_of_built_meshes(gl, shape, rounded, precisions):
    arguments = (*SHAPES[shape], *precisions, rounded)
    primitives = sensor_primitives(*arguments)
    reference = (sum(len(p) for p in primitives), sum(6 if len(p) == 4 else 3 for p in primitives))
    assert expected_counts(*arguments) == reference
    mesh = SensorVolumeMesh(*arguments)
    assert (len(mesh.vertex_buffer.vertices), len(mesh.elementstore)) == reference


def refusal(arguments):
    vertices, indices = expected_counts(*arguments)
    return (f"SensorVolumeMesh: az_precision {arguments[6]} and el_precision {arguments[7]} would make {vertices} "
            f"vertices and {indices} indices; a mesh holds at most {LIMIT} of each")


@pytest.mark.parametrize("rounded", [True, False])
@pytest.mark.parametrize("shape", list(SHAPES))
@pytest.mark.parametrize("precisions", [(2**31 - 1, 3), (3, 2**31 - 1), (2**31 - 1, 2**31 - 1), (2**22, 1)])
def test_precisions_beyond_the_limit_are_refused_at_once(gl, shape, rounded, precisions):
    arguments = (*SHAPES[shape], *precisions, rounded)
    if max(expected_counts(*arguments)) <= LIMIT:
        # A flat mesh does not grow with el_precision.
        assert len(SensorVolumeMesh(*arguments).elementstore) == expected_counts(*arguments)[1]
        return
    started = time.perf_counter()
    with pytest.raises(ValueError) as error:
        SensorVolumeMesh(*arguments)
    assert str(error.value) == refusal(arguments)
    assert time.perf_counter() - started < 1.0


def test_the_limit_counts_indices_as_well_as_vertices(gl):
    # A flat wedge is 4 quads per azimuth step and 2 more: within the vertex limit, beyond the index limit.
    arguments = (*SHAPES["wedge"], 2**20 - 1, 1, False)
    assert expected_counts(*arguments) == (16777208, 25165812)
    with pytest.raises(ValueError, match="a mesh holds at most 16777216 of each"):
        SensorVolumeMesh(*arguments)


def test_sensor_volume_refuses_the_same(gl):
    arguments = (*SHAPES["wedge"], 2**31 - 1, 2**31 - 1, True)
    with pytest.raises(ValueError) as error:
        SensorVolume(*arguments, Vector4f(1, 1, 1, 1))
    assert str(error.value) == refusal(arguments)


@pytest.fixture
def context(gl):
    yield Context()
    restore_gl_defaults(gl)


@pytest.mark.parametrize("count", [LIMIT + 1, 2**31 - 1])
def test_a_draw_without_vertex_buffers_is_bounded(gl, context, count):
    program = Triangle([(0.0, 0.0, 0.0)] * 3).program
    state = DrawState(RenderState(), program, VertexArray(VertexDescription(), None))
    context.draw(GL_TRIANGLES, 3, state)
    started = time.perf_counter()
    with pytest.raises(ValueError, match=re.escape(
            f"draw of {count} vertices exceeds the {LIMIT} that a draw without vertex buffers may make")):
        context.draw(GL_POINTS, count, state)
    assert time.perf_counter() - started < 1.0
    state.vertex_array.unbind()


def test_a_draw_from_vertex_buffers_is_bounded_by_them(gl, context):
    triangle = Triangle([(0.0, 0.0, 0.0)] * 3)
    with pytest.raises(ValueError, match="draw of 2147483647 vertices exceeds the 3 that the vertex array's"):
        context.draw(GL_POINTS, 2**31 - 1, triangle.draw_state)


# Made in a child process: a surface beyond the renderer's limits made the first read of it crash.
READ_DEFAULT_FRAME_BUFFER = """
    import ctypes
    from vorn.opengl.headless import HeadlessContext
    gl = ctypes.CDLL("libGL.so.1")
    GL_MAX_RENDERBUFFER_SIZE, GL_MAX_VIEWPORT_DIMS, GL_COLOR_BUFFER_BIT = 0x84E8, 0x0D3A, 0x4000

    def limits():
        renderbuffer, viewport = ctypes.c_int(), (ctypes.c_int * 2)()
        gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, ctypes.byref(renderbuffer))
        gl.glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport)
        return min(renderbuffer.value, viewport[0]), min(renderbuffer.value, viewport[1])

    def corners_after_clear(context):
        # The clear colour in two opposite corners of the default frame buffer, read back.
        gl.glViewport(0, 0, context.width, context.height)
        gl.glClearColor(ctypes.c_float(0.0), ctypes.c_float(1.0), ctypes.c_float(0.0), ctypes.c_float(1.0))
        gl.glClear(GL_COLOR_BUFFER_BIT)
        corners = []
        for x, y in ((0, 0), (context.width - 1, context.height - 1)):
            pixel = (ctypes.c_ubyte * 4)()
            gl.glReadPixels(x, y, 1, 1, 0x1908, 0x1401, pixel)
            corners.append(list(pixel))
        return corners

    def attempt(width, height):
        try:
            context = HeadlessContext(width, height)
        except ValueError as error:
            return str(error)
        return corners_after_clear(context)
"""


GREEN = [0, 255, 0, 255]


def refused(width, height, max_width, max_height):
    return (f"headless OpenGL context: {width} x {height} pixels exceed the renderer's {max_width} x {max_height} "
            f"(its largest renderbuffer and viewport)")


@pytest.mark.parametrize("width, height", [(8, 2**31 - 1), (2**31 - 1, 8), (100000, 100000), ("+1", 8), (8, "+1")])
def test_headless_context_refuses_sizes_beyond_the_renderer(width, height):
    result = run_python(READ_DEFAULT_FRAME_BUFFER + f"""
    first = HeadlessContext(8, 8)
    max_width, max_height = limits()
    width = max_width + 1 if {width!r} == "+1" else {width!r}
    height = max_height + 1 if {height!r} == "+1" else {height!r}
    print(attempt(width, height))
    print(width, height, max_width, max_height)
    # The context that was current stays current.
    print(first.renderer != "", corners_after_clear(first))
    """)
    outcome, sizes, first = result.stdout.splitlines()
    assert outcome == refused(*map(int, sizes.split()))
    assert first == f"True {[GREEN, GREEN]}"


def test_headless_context_takes_the_renderers_largest_side():
    result = run_python(READ_DEFAULT_FRAME_BUFFER + """
    first = HeadlessContext(8, 8)
    max_width, max_height = limits()
    print(attempt(max_width, 8), attempt(8, max_height))
    """)
    assert result.stdout == f"{[GREEN, GREEN]} {[GREEN, GREEN]}\n"
