"""AnalyticGlobe: the proxy box, the module's 32-bit constants as the uniforms receive them, the camera
uniforms, the draw sequence and its program switch at the 32-bit threshold, overrides through the table and
errors."""
import ctypes
import math
import pickle
import struct

import pytest

from earth_scenes import (GL_TRIANGLES, GLOBE_ATMOSPHERE, OrbitCamera, RecordingContext, bits, buffer_bytes,
                          collector_clear, earth_client, entry_names, on_axis, record_program)
from earth_scenes import gl_defaults_afterwards  # noqa: F401
from tensik.matrix import Matrix4
from tensik.vector import Vector3, Vector3f
from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.buffers.vertex_buffer import PosVertexBuffer
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import get_program_info_log
from vorn.opengl.texture import Texture2D
from vorn.scene.renderable import analytic_globe as globe_module
from vorn.scene.renderable.analytic_globe import AnalyticGlobe

pytestmark = pytest.mark.usefixtures("gl_defaults_afterwards")

CLASS = "vorn.scene.renderable.analytic_globe.AnalyticGlobe"
A = GLOBE_ATMOSPHERE
CORNERS = [(-1, -1, -1), (1, -1, -1), (-1, 1, -1), (1, 1, -1), (-1, -1, 1), (1, -1, 1), (-1, 1, 1), (1, 1, 1)]
INDICES = [0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5, 2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7]
# name -> 32-bit pattern of the float constants, in the order they are sent
FLOATS = {"fOuterRadius": 0x45CC4CB9, "fInnerRadius": 0x45C75119, "fKrESun": 0x3D4CCCCC, "fKmESun": 0x3CA3D70B,
          "fKr4PI": 0x3D00ADFC, "fKm4PI": 0x3C4DE32E, "fScale": 0x3BCD809D, "fScaleDepth": 0x3E800000,
          "fScaleOverScaleDepth": 0x3CCD809D, "g": 0xBF7D70A4, "g2": 0x3F7AE7D6}
CONSTANT_NAMES = ["in_texture1", "in_texture2", "v3InvWavelength", *FLOATS, "u_ellipsoid_radii",
                  "u_ellipsoid_outer_radii"]
CAMERA_NAMES = ["u_logz_fcoef", "u_wvp", "v3LightPos", "u_eye", "u_eye_squared"]


def members(globe):
    names = ("outer_program", "inner_program", "vertex_buffer", "elementstore", "day_texture", "night_texture",
             "render_state", "vertex_array", "draw_state", "vertex_description")
    return dict(zip(names, earth_client.members(globe)))


class Uniforms:
    """A program stand-in whose uniforms record their values."""

    def __init__(self, names=CONSTANT_NAMES + CAMERA_NAMES, log=None):
        self.log = [] if log is None else log
        self.uniforms = {}
        record_program(self, self.log, names)


def recorded(globe):
    parts, log = members(globe), []
    for program in (parts["outer_program"], parts["inner_program"]):
        record_program(program, log, CONSTANT_NAMES + CAMERA_NAMES)
    return parts, log


def vector(value):
    return (value.x, value.y, value.z)


@pytest.fixture(scope="module")
def globe(gl_context):
    return AnalyticGlobe()


# ------------------------------------------------------------------------------------------------ the box

def test_the_box_encloses_the_atmosphere(gl, globe):
    parts = members(globe)
    assert type(parts["vertex_buffer"]) is PosVertexBuffer and type(parts["elementstore"]) is IntElementStore
    positions = struct.unpack("<24f", buffer_bytes(gl, parts["vertex_buffer"].gl_id, 96))
    assert positions == tuple(c * A for corner in CORNERS for c in corner)
    assert parts["elementstore"].indices == INDICES
    assert struct.unpack("<36I", buffer_bytes(gl, parts["elementstore"].gl_id, 144)) == tuple(INDICES)
    attribute = parts["vertex_description"].attributes[0]
    assert (len(parts["vertex_description"].attributes), attribute.location, attribute.components,
            attribute.gl_type, attribute.normalized, attribute.offset) == (1, 0, 3, 0x1406, False, 0)
    assert parts["draw_state"].vertex_array is parts["vertex_array"]
    assert parts["draw_state"].render_state is parts["render_state"]
    assert parts["render_state"].facet_culling.enabled is False
    for name in ("day_texture", "night_texture"):
        assert type(parts[name]) is Texture2D
    for program in (parts["outer_program"], parts["inner_program"]):
        assert program.has_errors is False and get_program_info_log(program.gl_id) == ""
        assert set(CONSTANT_NAMES + CAMERA_NAMES) <= set(program.uniforms) and program.uniform_blocks == {}


def test_a_second_build_appends_the_box_again(gl):
    globe = AnalyticGlobe(1, 2)  # arguments are ignored
    assert globe._build_mesh_data() is None
    parts, log = recorded(globe)
    assert parts["elementstore"].indices == INDICES * 2
    positions = struct.unpack("<48f", buffer_bytes(gl, parts["vertex_buffer"].gl_id, 192))
    assert positions[24:] == positions[:24]
    globe.draw(RecordingContext(log), OrbitCamera(on_axis(42164.0)))
    assert [entry[2] for entry in log if entry[0] == "draw"] == [72]


def test_a_build_override_runs_during_construction(gl):
    seen = []

    class Custom(AnalyticGlobe):
        def _build_mesh_data(self):
            seen.append(earth_client.members(self)[4])  # the day texture is not loaded yet
            return "ignored"

    globe = Custom()
    assert seen == [None] and members(globe)["elementstore"].indices == []


# -------------------------------------------------------------------------------------------- uniforms

def test_the_constants_reach_the_uniforms_bit_for_bit(gl, globe):
    program = Uniforms()
    assert globe._set_uniform_constants(program) is None
    assert [name for name, _ in program.log] == CONSTANT_NAMES
    values = dict(program.log)
    assert (values["in_texture1"], values["in_texture2"]) == (0, 1)
    for name, pattern in FLOATS.items():
        assert type(values[name]) is float and bits(values[name]) == pattern, name
    assert [bits(c) for c in vector(values["v3InvWavelength"])] == [0x3FC4EC4F, 0x3FE08FB8, 0x4006BCA2]
    assert [bits(c) for c in vector(values["u_ellipsoid_radii"])] == [0x32D327C6, 0x32D327C6, 0x32D49417]
    assert [bits(c) for c in vector(values["u_ellipsoid_outer_radii"])] == [0x32C8FB12, 0x32C8FB12, 0x32CA55D4]
    # The module's vectors themselves, shared by every call and every globe.
    again = Uniforms()
    AnalyticGlobe()._set_uniform_constants(again)
    for name in ("v3InvWavelength", "u_ellipsoid_radii", "u_ellipsoid_outer_radii"):
        assert dict(again.log)[name] is values[name]


@pytest.mark.parametrize("eye, squared", [((7000.0, 0.0, 0.0), 49000000.0), ((7000.3, 0.0, 0.0), 49004200.0)])
def test_the_camera_uniforms(gl, globe, eye, squared):
    logz = object()  # passed on as it comes
    projection = Matrix4(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, -1, 0, 0, 4, 0)
    view = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -eye[0], 0, 0, 1)
    camera = OrbitCamera(Vector3(*eye), logz, projection, view)
    program = Uniforms()
    assert globe._set_uniform_variable(program, orbit_camera=camera) is None
    assert [name for name, _ in program.log] == CAMERA_NAMES
    values = dict(program.log)
    assert values["u_logz_fcoef"] is logz
    assert values["u_wvp"].values == projection.multiply(view).to_float().values
    assert type(values["v3LightPos"]) is Vector3f
    assert vector(values["v3LightPos"]) == vector(Vector3f(-1, 1, 0).normalize())
    assert vector(values["u_eye"]) == vector(Vector3(*eye).to_float())
    assert vector(values["u_eye_squared"]) == (squared, 0.0, 0.0)
    if eye[0] == 7000.3:
        assert squared != struct.unpack("<f", struct.pack("<f", struct.unpack("<f", struct.pack("<f", 7000.3))[0] ** 2))[0]


# ------------------------------------------------------------------------------------------------- draw

def test_draw_switches_sets_binds_draws_and_unbinds(gl):
    globe = AnalyticGlobe()
    parts, log = recorded(globe)
    camera = OrbitCamera(on_axis(42164.0))
    assert globe.draw(RecordingContext(log), camera) is None
    assert [entry[0] for entry in log[:21]] == CONSTANT_NAMES + CAMERA_NAMES
    assert log[21:] == [("set_texture", 0, parts["day_texture"]), ("set_texture", 1, parts["night_texture"]),
                        ("draw", GL_TRIANGLES, 36, parts["draw_state"])]
    assert parts["draw_state"].program is parts["outer_program"]
    binding = ctypes.c_int(-1)
    gl.glGetIntegerv(0x85B5, ctypes.byref(binding))
    assert binding.value == 0


@pytest.mark.parametrize("distance, outside", [
    (GLOBE_ATMOSPHERE, False),
    (6537.5904, True),
    (6537.59035, True),  # inside for SkyScattering and Earth, outside for the globe
    (6537.590424999999, True),
    (6000.0, False),
])
def test_the_program_follows_the_eye_at_the_32_bit_threshold(gl, distance, outside):
    globe = AnalyticGlobe()
    parts, log = recorded(globe)
    globe.draw(RecordingContext(log), OrbitCamera(on_axis(distance)))
    assert parts["draw_state"].program is parts["outer_program" if outside else "inner_program"]
    assert sum(entry[0] == "draw" for entry in log) == 1


def test_an_override_of_the_camera_uniforms_is_called_by_every_draw(gl):
    seen = []

    class Custom(AnalyticGlobe):
        def _set_uniform_variable(self, program, orbit_camera):
            seen.append((program, orbit_camera))

    globe = Custom()
    parts, log = recorded(globe)
    camera = OrbitCamera(on_axis(6000.0))
    globe.draw(RecordingContext(log), camera)
    assert seen == [(parts["inner_program"], camera)]
    assert [entry[0] for entry in log] == CONSTANT_NAMES + ["set_texture", "set_texture", "draw"]
    assert earth_client.globe(globe, 2, "program", camera) is None and seen[-1] == ("program", camera)


def test_the_slots_through_the_table(gl):
    seen = []

    class Custom(AnalyticGlobe):
        def draw(self, context, orbit_camera):
            seen.append((context, orbit_camera))
            return "override"

    globe = Custom()
    assert earth_client.globe(globe, 3, "context", "camera") == "override" and seen == [("context", "camera")]
    program = Uniforms()
    assert earth_client.globe(globe, 1, program) is None and len(program.log) == len(CONSTANT_NAMES)
    assert earth_client.globe(globe, 0) is None and len(members(globe)["elementstore"]) == 72


def test_a_program_without_a_uniform_stops_the_draw_where_it_is_missing(gl):
    globe = AnalyticGlobe()
    parts, log = recorded(globe)
    del parts["outer_program"].uniforms["g2"]
    context = RecordingContext(log)
    with pytest.raises(KeyError, match="g2") as raised:
        globe.draw(context, OrbitCamera(on_axis(42164.0)))
    assert entry_names(raised.value)[-2:] == [f"{CLASS}.draw", f"{CLASS}._set_uniform_constants"]
    assert [entry[0] for entry in log] == CONSTANT_NAMES[:13]
    assert parts["draw_state"].program is parts["outer_program"]
    del parts["inner_program"].uniforms["in_texture1"]
    log.clear()
    with pytest.raises(KeyError, match="in_texture1"):
        globe.draw(context, OrbitCamera(on_axis(6400.0)))
    assert log == [] and parts["draw_state"].program is parts["inner_program"]


def test_a_failing_context_draw_leaves_the_textures_bound_and_the_vertex_array_bound(gl):
    class Failing(Context):
        def draw(self, primitive, count, draw_state):
            super().draw(primitive, count, draw_state)
            raise RuntimeError("context draw failed")

    globe = AnalyticGlobe()
    parts = members(globe)
    context = Failing()
    with pytest.raises(RuntimeError, match="^context draw failed$"):
        globe.draw(context, OrbitCamera(on_axis(42164.0)))
    assert context.texture_units.get_unit(0).texture is parts["day_texture"]
    assert context.texture_units.get_unit(1).texture is parts["night_texture"]
    binding = ctypes.c_int(0)
    gl.glGetIntegerv(0x85B5, ctypes.byref(binding))
    assert binding.value != 0
    gl.glBindVertexArray(0)


@pytest.mark.parametrize("call, error, message", [
    (lambda g: g.draw(RecordingContext()), TypeError, "draw() takes exactly 2 positional arguments (1 given)"),
    (lambda g: g.draw(RecordingContext(), OrbitCamera(on_axis(1.0)), 3), TypeError,
     "draw() takes exactly 2 positional arguments (3 given)"),
    (lambda g: g._set_uniform_variable(Uniforms()), TypeError,
     "_set_uniform_variable() takes exactly 2 positional arguments (1 given)"),
    (lambda g: g.draw(RecordingContext(), object()), AttributeError, "'object' object has no attribute 'eye'"),
    (lambda g: g.draw(object(), OrbitCamera(on_axis(7000.0))), AttributeError,
     "'object' object has no attribute 'texture_units'"),
])
def test_argument_and_camera_errors(gl, globe, call, error, message):
    with pytest.raises(error) as raised:
        call(globe)
    assert str(raised.value) == message


def test_a_cleared_globe_raises_instead_of_crashing(gl):
    globe = AnalyticGlobe()
    collector_clear(globe)
    assert earth_client.members(globe) == (None,) * 10
    with pytest.raises(AttributeError):
        globe.draw(RecordingContext(), OrbitCamera(on_axis(42164.0)))
    with pytest.raises(RuntimeError, match=r"^AnalyticGlobe has no box buffers \(its members were cleared\)$"):
        globe._build_mesh_data()


def test_the_class_interface(gl, globe):
    assert AnalyticGlobe.draw.__doc__ == "AnalyticGlobe.draw(self, context, orbit_camera)"
    assert AnalyticGlobe._set_uniform_constants.__doc__ == "AnalyticGlobe._set_uniform_constants(self, program)"
    assert AnalyticGlobe._set_uniform_variable.__doc__ == (
        "AnalyticGlobe._set_uniform_variable(self, program, orbit_camera)")
    assert AnalyticGlobe._build_mesh_data.__doc__ == "AnalyticGlobe._build_mesh_data(self)"
    assert globe_module.__test__ == {} and not hasattr(globe_module, "v3InvWavelength")
    for hook in (lambda: pickle.dumps(globe), lambda: globe.__reduce__(), lambda: globe.__setstate__({})):
        with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
            hook()
    with pytest.raises(AttributeError):
        globe.draw_state
    assert math.isclose(GLOBE_ATMOSPHERE, 6378.137 * 1.025, rel_tol=1e-7)
