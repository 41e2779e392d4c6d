"""The Earth group (SkyScattering, Earth, AnalyticGlobe) on the real headless GL: recorders of the draw
protocol, scenes with a camera at a chosen distance, and reads of buffers, textures and pixels."""
import ctypes
import math
import struct

import numpy
import pytest

from gl_drawing import UniformRecorder, collector_clear, entry_names  # noqa: F401 (re-exported)
from scene_drawing import restore_gl_defaults
from tensik.matrix import Matrix4
from tensik.rectangle import Rectanglef
from tensik.transform import Transform
from tensik.vector import Vector3
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera

earth_client = pytest.importorskip("vorn_probes.earth_client")

GL_TRIANGLES = 4
EARTH_RADIUS = 6378.137
POLAR_RADIUS = 6356.752314245
ATMOSPHERE = 6378.137 * 1.025  # 6537.590424999999, the scattering renderables' threshold
GLOBE_ATMOSPHERE = 6537.59033203125  # the globe's (32-bit) threshold


def bits(value):
    """The IEEE bits of a number rounded to a 32-bit float."""
    return struct.unpack("<I", struct.pack("<f", value))[0]


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class UnitsRecorder:
    """A context's texture units that only record what they are given."""

    def __init__(self, log):
        self.log = log

    def set_texture(self, unit, texture):
        self.log.append(("set_texture", unit, texture))
        return "dropped"

    def set_texture_sampler(self, unit, sampler):
        self.log.append(("set_texture_sampler", unit, sampler))
        return "dropped"


class RecordingContext:
    """Any object with texture_units and draw(primitive, count, draw_state) serves as the context."""

    def __init__(self, log=None):
        self.log = [] if log is None else log
        self.texture_units = UnitsRecorder(self.log)

    def draw(self, primitive, count, draw_state):
        self.log.append(("draw", primitive, count, draw_state))
        return "dropped"


class RecordingRealContext(Context):
    """A real Context (as the render queue asks for) that only records, like RecordingContext."""

    def __init__(self):
        self.log = []

    @property
    def texture_units(self):
        return UnitsRecorder(self.log)

    def draw(self, primitive, count, draw_state):
        self.log.append(("draw", primitive, count, draw_state))


class BlockRecorder:
    def __init__(self, name, log):
        self.name, self.log = name, log

    def bind(self, uniform_buffer):
        self.log.append(("bind", self.name, uniform_buffer))
        return "dropped"


def record_program(program, log, uniforms=(), blocks=()):
    """Replaces the program's uniform and block objects of these names by recorders writing into `log`."""
    for name in uniforms:
        program.uniforms[name] = UniformRecorder(name, log)
    for name in blocks:
        program.uniform_blocks[name] = BlockRecorder(name, log)


class OrbitCamera:
    """A camera object with just the members the renderables read."""

    def __init__(self, eye, logz_fcoef=0.1, projection=None, view=None):
        self.eye = eye
        self.logz_fcoef = logz_fcoef
        self.projection = projection or Matrix4(*range(1, 17))
        self.view = view or Matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1)

    def compute_depth(self, position):
        return 1.0


class FakeScene:
    """A scene state: its camera and the uniform buffer of the scene block."""

    def __init__(self, eye, uniform_buffer):
        self.camera = OrbitCamera(eye)
        self.uniform_buffer = uniform_buffer


def on_axis(distance):
    """An eye on the x axis at exactly `distance` km from the centre."""
    eye = Vector3(distance, 0.0, 0.0)
    assert eye.magnitude() == distance
    return eye


def spherical(radius, latitude, longitude):
    """Earth-centred, Earth-fixed position in km (x through latitude 0, longitude 0; z north), angles in degrees."""
    lat, lon = math.radians(latitude), math.radians(longitude)
    return (radius * math.cos(lat) * math.cos(lon), radius * math.cos(lat) * math.sin(lon), radius * math.sin(lat))


def buffer_bytes(gl, gl_id, size):
    """The first `size` bytes of a GL buffer, read with glGetBufferSubData through the uniform-buffer target."""
    GL_UNIFORM_BUFFER = 0x8A11
    data = (ctypes.c_ubyte * size)()
    gl.glBindBuffer(GL_UNIFORM_BUFFER, gl_id)
    gl.glGetBufferSubData(GL_UNIFORM_BUFFER, ctypes.c_long(0), ctypes.c_long(size), data)
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0)
    return bytes(data)


def sampler_parameter(gl, sampler, name, as_float=False):
    if as_float:
        value = ctypes.c_float()
        gl.glGetSamplerParameterfv(sampler.gl_id, name, ctypes.byref(value))
    else:
        value = ctypes.c_int()
        gl.glGetSamplerParameteriv(sampler.gl_id, name, ctypes.byref(value))
    return value.value


def translation(x, y, z):
    transform = Transform()
    transform.world_matrix = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1)
    return transform


class View:
    """A context, a pick target and a scene whose camera looks from `eye` at `target`."""

    def __init__(self, size, eye, target=(0.0, 0.0, 0.0), up=(0.0, 0.0, 1.0), fov=40.0):
        self.size = size
        self.context = Context()
        self.target = PickTarget(size, size)
        self.scene = SceneState()
        camera = Camera(Rectanglef(0, 0, size, size))
        camera.eye, camera.target, camera.up = Vector3(*eye), Vector3(*target), Vector3(*up)
        camera.vertical_fov = math.radians(fov)
        camera.near = 1.0
        self.scene.camera = camera

    @property
    def camera(self):
        return self.scene.camera

    def render(self, *draws):
        """Calls each draw(context, scene_state) inside one scene drawn into the pick target."""
        self.target.begin()
        self.context.begin_scene(self.scene)
        for draw in draws:
            draw(self.context, self.scene)
        self.context.end_scene()
        self.target.end()
        return self

    def colors(self, gl):
        """RGB rows of the colour attachment, top row first, as tuples of ints."""
        return [[tuple(pixel) for pixel in row] for row in self.color_array(gl).tolist()]

    def color_array(self, gl):
        """The colour attachment as a (row, column, RGB) array of bytes, top row first."""
        size = self.size
        pixels = numpy.empty((size, size, 4), numpy.uint8)
        gl.glGetTextureImage(self.target.color_texture.gl_id, 0, 0x1908, 0x1401, pixels.nbytes,
                             pixels.ctypes.data_as(ctypes.c_void_p))
        return pixels[::-1, :, :3]

    def depths(self, gl):
        """Window depths of the depth attachment, top row first."""
        size = self.size
        values = (ctypes.c_float * (size * size))()
        gl.glGetTextureImage(self.target.depth_texture.gl_id, 0, 0x1902, 0x1406, 4 * size * size, values)
        rows = [list(values[y * size:(y + 1) * size]) for y in range(size)]
        return rows[::-1]

    def close(self):
        self.context.end_scene()


@pytest.fixture
def gl_defaults_afterwards(gl):
    """Puts back the GL settings the renderables' render states changed, and unbinds the texture units."""
    yield
    for unit in (0, 1):
        gl.glBindTextureUnit(unit, 0)
        gl.glBindSampler(unit, 0)
    restore_gl_defaults(gl)
