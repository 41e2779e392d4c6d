"""The shape renderables drawn for real into a 64 x 64 PickTarget: identifiers under pixels, translucent
shapes writing no depth, the clipped ball writing depth, and culling."""
import ctypes
import math

import pytest

from shape_scenes import gl_defaults_afterwards  # noqa: F401 (autouse fixture)
from shape_scenes import draw_state_of, look, shell_arguments, translation
from tensik.rectangle import Rectanglef
from tensik.transform import Transform
from tensik.vector import Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.clipped_ball import ClippedBall
from vorn.scene.renderable.frustum import Frustum
from vorn.scene.renderable.icosahedron import Icosahedron
from vorn.scene.renderable.sensor_volume import SensorVolume

SIZE = 64
CENTRE, CORNER = (SIZE // 2, SIZE // 2), (0, 0)
RED, GREEN = Vector4f(1.0, 0.0, 0.0, 0.5), Vector4f(0.0, 1.0, 0.0, 0.5)
GL_VERTEX_ARRAY_BINDING, GL_RGBA, GL_RED = 0x85B5, 0x1908, 0x1903


@pytest.fixture
def view(gl):
    """A context, a pick target and a scene whose camera stands 5 km from the origin on the x axis."""
    context = Context()
    scene = SceneState()
    scene.camera = Camera(Rectanglef(0, 0, SIZE, SIZE))
    look(scene.camera, (5.0, 0.0, 0.0))
    yield context, PickTarget(SIZE, SIZE), scene
    context.end_scene()


def render(view, *draws):
    """Draws (shape, transform, id) in order inside one scene; returns the pick target."""
    context, target, scene = view
    target.begin()
    context.begin_scene(scene)
    for shape, transform, pick_id in draws:
        shape.draw(context, scene, transform, pick_id)
    context.end_scene()
    target.end()
    return target


# Each shape centred on the origin, about 1 km across.
SHAPES = {
    "ClippedBall": lambda color: ClippedBall(0.0, 1.0, 3, color),
    "Icosahedron": lambda color: Icosahedron(2, color),
    "SensorVolume shell": lambda color: SensorVolume(*shell_arguments(0.8, 1.0), color),
    "Frustum": lambda color: Frustum(-0.5, 0.5, -0.5, 0.5, 0.5, 1.0, color),
}
# The frustum lies along +z from 0.5 to 1; moved back to straddle the origin.
PLACEMENT = {"Frustum": (0.0, 0.0, -0.75)}


@pytest.mark.parametrize("name", list(SHAPES))
@pytest.mark.parametrize("pick_id, read", [(7.0, 7.0), (2 ** 24 + 1, 16777216.0), (-0.5, -0.5)])
def test_identifier_at_the_centre_and_nothing_in_the_corner(gl, view, name, pick_id, read):
    shape = SHAPES[name](RED)
    target = render(view, (shape, translation(*PLACEMENT.get(name, (0, 0, 0))), pick_id))
    assert target.get_pixel_id(*CENTRE) == read
    assert target.get_pixel_id(*CORNER) == 0.0
    binding = ctypes.c_int(-1)
    gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, ctypes.byref(binding))
    assert binding.value == 0


def test_a_shape_far_from_the_origin_is_picked_where_it_stands(gl, view):
    context, target, scene = view
    far = (42164.0, 0.0, 0.0)
    look(scene.camera, (far[0] + 0.05, 0.0, 0.0), far)
    target = render(view, (ClippedBall(0.0, 0.01, 3, RED), translation(*far), 3.0))
    assert target.get_pixel_id(*CENTRE) == 3.0
    assert target.get_pixel_id(*CORNER) == 0.0


@pytest.mark.parametrize("first, second", [(1.0, 2.0), (2.0, 1.0)])
def test_overlapping_translucent_frusta_show_the_last_drawn(gl, view, first, second):
    near_frustum = Frustum(-0.5, 0.5, -0.5, 0.5, 0.5, 1.0, RED)
    far_frustum = Frustum(-0.5, 0.5, -0.5, 0.5, 0.5, 1.0, GREEN)
    shapes = {1.0: (near_frustum, translation(1.0, 0.0, -0.75)), 2.0: (far_frustum, translation(-1.0, 0.2, -0.75))}
    target = render(view, (*shapes[first], first), (*shapes[second], second))
    assert target.get_pixel_id(*CENTRE) == second
    assert target.get_pixel_id(*CORNER) == 0.0


def test_the_clipped_ball_writes_depth_and_the_translucent_shapes_do_not(gl, view):
    ball = ClippedBall(0.0, 1.0, 3, RED)
    frustum = Frustum(-0.5, 0.5, -0.5, 0.5, 0.5, 1.0, GREEN)
    behind, in_front = translation(-3.0, 0.0, -0.75), translation(3.0, 0.0, -0.75)
    # A frustum drawn behind the ball after it is hidden by the depth the ball wrote.
    assert render(view, (ball, Transform(), 1.0), (frustum, behind, 2.0)).get_pixel_id(*CENTRE) == 1.0
    # A frustum in front wrote no depth, so the ball drawn after it covers it.
    assert render(view, (frustum, in_front, 2.0), (ball, Transform(), 1.0)).get_pixel_id(*CENTRE) == 1.0
    assert render(view, (ball, Transform(), 1.0), (frustum, in_front, 2.0)).get_pixel_id(*CENTRE) == 2.0


def texture_pixels(gl, texture, format, kind, components):
    """The texture's pixels, rows bottom first, each a tuple of its components."""
    values = (kind * (components * SIZE * SIZE))()
    gl.glGetTextureImage(texture.gl_id, 0, format, 0x1401 if kind is ctypes.c_ubyte else 0x1406,
                         ctypes.sizeof(values), values)
    return [tuple(values[n:n + components]) for n in range(0, len(values), components)]


@pytest.mark.parametrize("name", list(SHAPES))
def test_shapes_sharing_a_program_show_their_own_colour_and_identifier(gl, view, name):
    red, green = SHAPES[name](RED), SHAPES[name](GREEN)
    context, target, scene = view
    assert draw_state_of(red, scene).program.gl_id == draw_state_of(green, scene).program.gl_id
    # Drawn alternately, each with its own identifier, in the four quarters of the view.
    x, y, z = PLACEMENT.get(name, (0.0, 0.0, 0.0))
    places = [translation(x, y + dy, z + dz) for dy, dz in ((1.2, 1.2), (-1.2, 1.2), (1.2, -1.2), (-1.2, -1.2))]
    render(view, *((shape, place, float(n + 1)) for n, (shape, place) in enumerate(zip((red, green) * 2, places))))
    colours = texture_pixels(gl, target.color_texture, GL_RGBA, ctypes.c_ubyte, 4)
    identifiers = texture_pixels(gl, target.id_texture, GL_RED, ctypes.c_float, 1)
    for n in range(4):
        shown = [colour for colour, (identifier,) in zip(colours, identifiers) if identifier == n + 1]
        assert len(shown) > 20, n
        assert all(r > g for r, g, _, _ in shown) if n % 2 == 0 else all(g > r for r, g, _, _ in shown)


def covered(target, pick_id):
    return sum(target.get_pixel_id(x, y) == pick_id for x in range(SIZE) for y in range(SIZE))


def test_from_inside_the_unculled_volume_shows_its_inner_surface(gl, view):
    context, target, scene = view
    look(scene.camera, (0.0, 0.0, 0.0), (1.0, 0.0, 0.0))
    volume = render(view, (SensorVolume(*shell_arguments(0.8, 1.0), RED), Transform(), 4.0))
    assert covered(volume, 4.0) == SIZE * SIZE
    # The icosahedron's inner faces are back faces and culled: only its outline (lines are not culled) shows.
    sphere = render(view, (Icosahedron(2, RED), Transform(), 4.0))
    assert 0 < covered(sphere, 4.0) < SIZE * SIZE // 4


def test_create_from_fov_aspect_builds_the_frustum_of_its_rectangle(gl, view):
    fov, aspect, near, far = 0.9, 1.6, 0.5, 1.0
    height = math.tan(fov * 0.5) * near
    width = height * aspect
    placed = translation(0.0, 0.0, -0.75)
    made = render(view, (Frustum.create_from_fov_aspect(fov, aspect, near, far, RED), placed, 6.0))
    made_ids = [[made.get_pixel_id(x, y) for x in range(SIZE)] for y in range(SIZE)]
    explicit = render(view, (Frustum(-width, width, -height, height, near, far, RED), placed, 6.0))
    explicit_ids = [[explicit.get_pixel_id(x, y) for x in range(SIZE)] for y in range(SIZE)]
    assert made_ids == explicit_ids
    assert sum(row.count(6.0) for row in made_ids) > 50
