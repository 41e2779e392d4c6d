"""Earth: construction (programs, mesh, the two images and samplers, its own scattering block), the draw
protocol with its texture units and program switch, the sun direction, errors and overrides; and the Earth
images themselves."""
import ctypes
import math
import pickle

import pytest

from earth_scenes import (ATMOSPHERE, GL_TRIANGLES, FakeScene, RecordingContext, RecordingRealContext, bits,
                          buffer_bytes, collector_clear, earth_client, entry_names, float32, on_axis, record_program,
                          sampler_parameter, spherical)
from earth_scenes import gl_defaults_afterwards  # noqa: F401
from tensik.double_single import to_matrix4ds
from tensik.transform import Transform
from tensik.vector import Vector3, Vector3f
from vorn import resource
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import get_program_info_log
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import Texture2D, TextureParameters2D, TextureSampler
from vorn.scene.renderable import earth as earth_module
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.sky_scattering import SkyScatteringUniformBuffer

pytestmark = pytest.mark.usefixtures("gl_defaults_afterwards")

MODULE = "vorn.scene.renderable.earth"
GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER = 0x2801, 0x2800
GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_MAX_ANISOTROPY = 0x2802, 0x2803, 0x84FE
UNIFORMS = ("u_world_hi", "u_world_lo", "in_texture1", "in_texture2", "u_id")
BLOCKS = ("SceneStateBlock", "SkyScatteringBlock")


def members(earth):
    names = ("render_state", "inner_draw_state", "outer_draw_state", "inner_program", "outer_program", "day_texture",
             "night_texture", "day_sampler", "night_sampler", "geometry", "uniform_buffer", "sun_direction")
    return dict(zip(names, earth_client.members(earth)))


def recorded(earth):
    parts, log = members(earth), []
    for program in (parts["outer_program"], parts["inner_program"]):
        record_program(program, log, UNIFORMS, BLOCKS)
    return parts, log


@pytest.fixture(scope="module")
def earth(gl_context):
    """One Earth for the tests that do not change it (its construction loads two 2048 x 1024 images)."""
    return Earth()


@pytest.fixture
def scene(gl):
    return FakeScene(on_axis(20000.0), SceneState().uniform_buffer)


# --------------------------------------------------------------------------------------------- the images

def image(gl, name):
    texture = Texture2D.from_file(resource.get_texture_path(f"earth\\{name}"), TextureParameters2D.LINEAR_MIPMAP_WRAP)
    pixels = (ctypes.c_ubyte * (4 * texture.width * texture.height))()
    gl.glGetTextureImage(texture.gl_id, 0, 0x1908, 0x1401, len(pixels), pixels)
    return texture, pixels


def texel(texture, pixels, latitude, longitude):
    """RGB at a place: column 0 at longitude -180, row 0 (the file's first) at the north pole."""
    x = int((longitude + 180.0) / 360.0 * texture.width) % texture.width
    y = min(int((90.0 - latitude) / 180.0 * texture.height), texture.height - 1)
    return tuple(pixels[4 * (y * texture.width + x) + c] for c in range(3))


@pytest.mark.parametrize("name", ["day_8192.png", "night_8192.png"])
def test_both_images_load_with_mipmaps(gl, name):
    texture, _ = image(gl, name)
    assert (texture.width, texture.height) == (2048, 1024)
    levels = ctypes.c_int()
    gl.glGetTextureParameteriv(texture.gl_id, 0x82DF, ctypes.byref(levels))  # GL_TEXTURE_IMMUTABLE_LEVELS
    width = ctypes.c_int()
    gl.glGetTextureLevelParameteriv(texture.gl_id, 11, 0x1000, ctypes.byref(width))  # GL_TEXTURE_WIDTH of the 1 x 1
    assert levels.value in (0, 12) and width.value == 1


def test_the_images_are_equirectangular_from_minus_180_with_north_up(gl):
    day_texture, day = image(gl, "day_8192.png")
    sahara, pacific, antarctica = (texel(day_texture, day, *place) for place in ((23, 12), (0, -150), (-85, 0)))
    assert sahara[0] > sahara[2] + 60 and sahara[0] > 150  # sand: red over blue, bright
    assert pacific[2] > pacific[0] + 40  # ocean
    assert min(antarctica) > 200  # ice at the bottom
    # Africa under 20 E: land there, ocean 60 degrees west at the same latitude.
    congo, atlantic = texel(day_texture, day, 0, 20), texel(day_texture, day, 0, -20)
    assert congo[1] > congo[2] and atlantic[2] > atlantic[1]
    night_texture, night = image(gl, "night_8192.png")
    lit = max(sum(texel(night_texture, night, 51.5 + dy * 0.2, -0.1 + dx * 0.2)) for dy in range(-3, 4)
              for dx in range(-3, 4))  # London
    assert lit > 200 and sum(texel(night_texture, night, -30, -120)) < 30  # the South Pacific is dark


# ------------------------------------------------------------------------------------------- construction

def test_construction_builds_everything(gl, earth):
    parts = members(earth)
    assert parts["inner_program"] is not parts["outer_program"]
    assert parts["inner_draw_state"].program is parts["inner_program"]
    assert parts["outer_draw_state"].program is parts["outer_program"]
    for state in (parts["inner_draw_state"], parts["outer_draw_state"]):
        assert state.render_state is parts["render_state"] and state.vertex_array is parts["geometry"].vertex_array
    geometry = parts["geometry"]
    assert (geometry.ecc, geometry.radius, geometry.depth) == (0.081819190842622, 6378.137, 6)
    assert type(parts["uniform_buffer"]) is SkyScatteringUniformBuffer
    for name in ("day_texture", "night_texture"):
        assert type(parts[name]) is Texture2D and (parts[name].width, parts[name].height) == (2048, 1024)
    for program in (parts["outer_program"], parts["inner_program"]):
        assert program.has_errors is False and get_program_info_log(program.gl_id) == ""
        assert set(program.uniform_blocks) == set(BLOCKS) and set(UNIFORMS) <= set(program.uniforms)
    assert Earth(1, 2, key=3) is not None


def test_the_samplers_filter_trilinear_and_clamp_latitude_to_the_edge(gl, earth):
    parts = members(earth)
    day, night = parts["day_sampler"], parts["night_sampler"]
    assert type(day) is TextureSampler and day is not night
    limit = ctypes.c_float()
    gl.glGetFloatv(0x84FF, ctypes.byref(limit))  # GL_MAX_TEXTURE_MAX_ANISOTROPY
    for sampler in (day, night):
        settings = [sampler_parameter(gl, sampler, p) for p in (GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER,
                                                                GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T)]
        # GL_CLAMP is asked for in latitude; current GL has only clamping to the edge.
        assert settings == [0x2703, 0x2601, 0x2901, 0x812F]
        assert sampler_parameter(gl, sampler, GL_TEXTURE_MAX_ANISOTROPY, True) == min(8.0, limit.value)


def test_the_surface_is_opaque_culled_clockwise_and_depth_clamped(gl, earth):
    state = members(earth)["render_state"]
    assert state.blending.enabled is False
    assert (state.facet_culling.enabled, state.facet_culling.winding_order) == (True, 0x0900)
    assert (state.depth_mask, state.depth_clamp_enabled) == (True, True)
    assert (state.depth_test.enabled, state.depth_test.function) == (True, 0x0201)


def test_an_image_that_is_not_loaded_leaves_its_texture_none(gl, monkeypatch):
    real = resource.get_texture_path

    class Resource:
        @staticmethod
        def get_texture_path(name):
            return None if name == "earth\\night_8192.png" else real(name)

    monkeypatch.setattr(earth_module, "resource", Resource)
    earth = Earth()
    parts, log = recorded(earth)
    assert type(parts["day_texture"]) is Texture2D and parts["night_texture"] is None
    earth.draw(RecordingContext(log), FakeScene(on_axis(20000.0), None), Transform(), 1.0)
    assert ("set_texture", 1, None) in log and ("set_texture", 0, parts["day_texture"]) in log


def test_a_missing_resource_module_fails_the_construction(gl, monkeypatch):
    monkeypatch.delattr(earth_module, "resource")
    with pytest.raises(NameError, match="^name 'resource' is not defined$") as raised:
        Earth()
    assert entry_names(raised.value)[-1] == f"{MODULE}.Earth.__cinit__"


def test_pickling_is_refused(gl, earth):
    for hook in (lambda: pickle.dumps(earth), lambda: earth.__reduce__(), lambda: earth.__setstate__({})):
        with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
            hook()


def test_sun_direction_property(gl):
    earth = Earth()
    default = earth.sun_direction
    assert type(default) is Vector3f and (default.x, default.y, default.z) == (0.0, 0.0, 1.0)
    with pytest.raises(TypeError) as raised:
        earth.sun_direction = Vector3(1, 0, 0)
    assert str(raised.value) == "Cannot convert tensik.vector.Vector3 to tensik.vector.Vector3f"
    assert entry_names(raised.value)[-1] == f"{MODULE}.Earth.sun_direction.__set__"
    with pytest.raises(NotImplementedError, match="^__del__$"):
        del earth.sun_direction
    assert earth.sun_direction is default
    sun = Vector3f(3, 4, 0)
    earth.sun_direction = sun
    assert earth.sun_direction is sun


# ---------------------------------------------------------------------------------------------------- draw

def test_draw_sets_the_units_refreshes_binds_sets_draws_and_clears_the_samplers(gl, scene):
    earth = Earth()
    earth.sun_direction = Vector3f(3, 4, 0)
    parts, log = recorded(earth)
    transform = Transform()
    pair = to_matrix4ds(transform.world_matrix)
    assert earth.draw(RecordingContext(log), scene, transform, 2 ** 24 + 1) is None
    block_buffer = earth_client.members(parts["uniform_buffer"])[0]
    assert log[:4] == [("set_texture_sampler", 0, parts["day_sampler"]), ("set_texture", 0, parts["day_texture"]),
                       ("set_texture_sampler", 1, parts["night_sampler"]),
                       ("set_texture", 1, parts["night_texture"])]
    assert log[4] == ("bind", "SceneStateBlock", scene.uniform_buffer)
    assert log[5] == ("bind", "SkyScatteringBlock", block_buffer)
    assert [entry[0] for entry in log[6:11]] == list(UNIFORMS)
    assert log[6][1].values == pair.hi.values and log[7][1].values == pair.lo.values
    assert log[8:11] == [("in_texture1", 0), ("in_texture2", 1), ("u_id", 16777216.0)]
    assert log[11:] == [("draw", GL_TRIANGLES, len(parts["geometry"].elementstore), parts["outer_draw_state"]),
                        ("set_texture_sampler", 0, None), ("set_texture_sampler", 1, None)]
    # The block holds the unit sun direction and the camera's squared distance.
    data = buffer_bytes(gl, block_buffer.gl_id, 32)
    assert data[:12] == bytes().join(bits(c).to_bytes(4, "little") for c in (0.6, 0.8, 0.0))
    assert data[28:32] == bits(float32(20000.0 ** 2)).to_bytes(4, "little")


@pytest.mark.parametrize("distance, outside", [
    (ATMOSPHERE, False),
    (math.nextafter(ATMOSPHERE, math.inf), True),
    (6537.59035, False),
    (6537.6, True),
])
def test_the_program_follows_the_camera_distance_at_the_double_threshold(gl, distance, outside):
    earth = Earth()
    parts, log = recorded(earth)
    earth.draw(RecordingContext(log), FakeScene(on_axis(distance), None), Transform(), 1.0)
    chosen = parts["outer_draw_state" if outside else "inner_draw_state"]
    assert [entry[3] for entry in log if entry[0] == "draw"] == [chosen]


def test_a_missing_uniform_leaves_the_units_set_and_draws_nothing(gl, scene):
    earth = Earth()
    parts = members(earth)
    del parts["outer_program"].uniforms["in_texture2"]
    context = Context()
    with pytest.raises(KeyError, match="in_texture2") as raised:
        earth.draw(context, scene, Transform(), 1.0)
    assert entry_names(raised.value)[-1] == f"{MODULE}.Earth.draw"
    units = [context.texture_units.get_unit(unit) for unit in (0, 1)]
    assert (units[0].sampler, units[0].texture) == (parts["day_sampler"], parts["day_texture"])
    assert (units[1].sampler, units[1].texture) == (parts["night_sampler"], parts["night_texture"])


def test_a_real_draw_leaves_the_textures_bound_and_the_samplers_cleared(gl):
    earth = Earth()
    parts = members(earth)
    context, scene = Context(), SceneState()
    scene.camera = FakeScene(on_axis(20000.0), None).camera
    earth.draw(context, scene, Transform(), 1.0)
    units = [context.texture_units.get_unit(unit) for unit in (0, 1)]
    assert (units[0].texture, units[1].texture) == (parts["day_texture"], parts["night_texture"])
    assert units[0].sampler is None and units[1].sampler is None


@pytest.mark.parametrize("prepare, error, message", [
    (lambda earth: setattr(earth, "sun_direction", None), TypeError,
     "^Earth.draw needs sun_direction to be a Vector3f, not NoneType$"),
    (collector_clear, TypeError, "^Earth.draw needs sun_direction to be a Vector3f, not NoneType$"),
    (lambda earth: (collector_clear(earth), setattr(earth, "sun_direction", Vector3f(1, 0, 0))), RuntimeError,
     r"^Earth has no scattering block \(its members were cleared\)$"),
])
def test_a_draw_without_its_sun_or_members_fails_before_anything_is_bound(gl, scene, prepare, error, message):
    earth = Earth()
    block = members(earth)["uniform_buffer"]
    before = earth_client.block_bytes(block)
    prepare(earth)
    context = RecordingContext()
    for draw in (earth.draw, lambda *a: earth_client.draw(earth, *a)):
        with pytest.raises(error, match=message) as raised:
            draw(context, scene, Transform(), 1.0)
        assert entry_names(raised.value)[-1] == f"{MODULE}.Earth.draw"
    assert context.log == [] and earth_client.block_bytes(block) == before


def test_a_none_camera_position_is_refused_by_the_block_before_anything_is_bound(gl, earth):
    class Eye:
        def to_float(self):
            return None

    scene = FakeScene(on_axis(7000.0), None)
    scene.camera.eye = Eye()
    context = RecordingContext()
    with pytest.raises(TypeError, match="^Argument 'camera_eye_position' must not be None$") as raised:
        earth.draw(context, scene, Transform(), 1.0)
    assert entry_names(raised.value)[-2:] == [f"{MODULE}.Earth.draw",
                                              "vorn.scene.renderable.sky_scattering.SkyScatteringUniformBuffer.update"]
    assert context.log == []


@pytest.mark.parametrize("call, message", [
    (lambda e, c, s: e.draw(c, s), "draw() takes exactly 4 positional arguments (2 given)"),
    (lambda e, c, s: e.draw(c, s, None, 1.0), "Argument 'transform' must not be None"),
    (lambda e, c, s: e.draw(c, s, 1.0, 1.0),
     "Argument 'transform' has incorrect type (expected tensik.transform.Transform, got float)"),
    (lambda e, c, s: e.draw(c, s, Transform(), None), "must be real number, not NoneType"),
    (lambda e, c, s: e.draw(c, s, Transform(), 1.0, colour=1), "draw() got an unexpected keyword argument 'colour'"),
])
def test_draw_argument_errors(gl, earth, scene, call, message):
    context = RecordingContext()
    with pytest.raises(TypeError) as raised:
        call(earth, context, scene)
    assert str(raised.value) == message
    assert entry_names(raised.value)[-1] == f"{MODULE}.Earth.draw"
    assert context.log == []


def test_a_draw_override_is_honoured_through_the_table_and_by_the_queue(gl, scene):
    seen = []

    class Custom(Earth):
        def draw(self, context, scene_state, transform, id):
            seen.append(id)
            return "override"

    earth, context = Custom(), RecordingRealContext()
    assert earth_client.draw(earth, context, scene, Transform(), 2.5) == "override"
    queue, real_scene = DrawOrdering(), SceneState()
    real_scene.camera = scene.camera
    queue.queue_draw(earth, real_scene, Transform(), 7.0)
    queue.draw(context)
    assert seen == [2.5, 7.0] and context.log == []


def test_the_earth_owns_its_block(gl, earth):
    other = Earth()
    assert members(earth)["uniform_buffer"] is not members(other)["uniform_buffer"]
    assert Earth.draw.__doc__ == "Earth.draw(self, context, scene_state, Transform transform, float id)"
    assert earth_module.TextureParameters2D is TextureParameters2D and earth_module.resource is resource
    assert earth_module.__test__ == {}
    with pytest.raises(AttributeError):
        earth.day_texture


def test_a_sun_of_any_length_reaches_the_block_as_a_unit_vector(gl):
    earth = Earth()
    earth.sun_direction = Vector3f(0, 0, 5)
    earth.draw(RecordingContext(), FakeScene(on_axis(30000.0), SceneState().uniform_buffer), Transform(), 1.0)
    block = members(earth)["uniform_buffer"]
    assert earth_client.block_bytes(block)[:12] == bytes().join(bits(c).to_bytes(4, "little") for c in (0, 0, 1))
    assert earth.sun_direction.z == 5.0

