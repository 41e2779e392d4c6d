"""The four shape renderables with small arguments, and what their draws are expected to send."""
import math

import pytest

from gl_drawing import entry_names  # noqa: F401 (re-exported)
from scene_drawing import restore_gl_defaults

from tensik.matrix import Matrix4
from tensik.transform import Transform
from tensik.vector import Vector3, Vector4f
from vorn.scene.geometry.sensor_volume_mesh import SensorVolumeMesh
from vorn.scene.renderable.clipped_ball import ClippedBall
from vorn.scene.renderable.frustum import Frustum
from vorn.scene.renderable.icosahedron import Icosahedron
from vorn.scene.renderable.sensor_volume import SensorVolume

GL_LINES, GL_TRIANGLES = 1, 4
SENSOR_ARGUMENTS = (-0.5, 0.5, -0.3, 0.3, 1.0, 2.0, 4, 3, True)

# name -> (class, constructor arguments before the colour, their keyword names, module)
SHAPES = {
    "Frustum": (Frustum, (-1.0, 1.0, -1.0, 1.0, 1.0, 3.0), ("left", "right", "bottom", "top", "near", "far"),
                "frustum"),
    "SensorVolume": (SensorVolume, SENSOR_ARGUMENTS,
                     ("az_min", "az_max", "el_min", "el_max", "near_range", "far_range", "az_precision",
                      "el_precision", "is_rounded"), "sensor_volume"),
    "Icosahedron": (Icosahedron, (1,), ("subdivisions",), "icosahedron"),
    "ClippedBall": (ClippedBall, (0.1, 1.0, 1), ("ecc", "radius", "depth"), "clipped_ball"),
}
NAMES = list(SHAPES)


def index_count(name, arguments=None):
    """The number of indices the shape's geometry holds for these arguments."""
    arguments = SHAPES[name][1] if arguments is None else arguments
    if name == "Frustum":
        return 36
    if name == "SensorVolume":
        return len(SensorVolumeMesh(*arguments).elementstore)
    if name == "Icosahedron":
        return 20 * 4 ** int(arguments[0]) * 3
    return 8 * 4 ** int(arguments[2]) * 3


def make(name, color=None):
    cls, arguments, _, _ = SHAPES[name]
    return cls(*arguments, color)


def qualified(name, operation):
    return f"vorn.scene.renderable.{SHAPES[name][3]}.{name}.{operation}"


def translation(x, y, z):
    transform = Transform()
    transform.world_matrix = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1)
    return transform


def draw_state_of(shape, scene):
    """The draw state the shape hands to its context."""
    class Keeping:
        def draw(self, primitive, count, draw_state):
            self.draw_state = draw_state

    context = Keeping()
    shape.draw(context, scene, Transform(), 0.0)
    return context.draw_state


def matrix_values(value):
    """The 16 numbers a matrix uniform was given."""
    return tuple(value.values) if hasattr(value, "values") else tuple(value)


def shell_arguments(near, far):
    """A sensor volume all around its origin: a spherical shell between the two ranges."""
    return (0.0, 2 * math.pi, -math.pi / 2, math.pi / 2, near, far, 16, 8, True)


def look(camera, eye, target=(0.0, 0.0, 0.0), up=(0.0, 0.0, 1.0)):
    camera.eye, camera.target, camera.up = Vector3(*eye), Vector3(*target), Vector3(*up)


COLOR = Vector4f(0.25, 0.5, 0.75, 0.5)


@pytest.fixture(autouse=True)
def gl_defaults_afterwards(gl):
    """Puts back the GL settings the shapes' render states changed (imported by the test modules)."""
    yield
    restore_gl_defaults(gl)
