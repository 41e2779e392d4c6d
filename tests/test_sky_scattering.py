"""SkyScatteringUniformBuffer (the 80-byte scattering block and its include text) and SkyScattering (the
atmosphere shell): construction, the block's bytes on the GPU, the draw protocol and its program switch,
argument and state errors, overrides through the tables."""
import math
import pickle
import struct

import pytest

from earth_scenes import (ATMOSPHERE, GL_TRIANGLES, FakeScene, RecordingContext, RecordingRealContext, bits, buffer_bytes, collector_clear,
                          earth_client, entry_names, float32, on_axis, record_program)
from earth_scenes import gl_defaults_afterwards  # noqa: F401
from tensik.double_single import to_matrix4ds
from tensik.transform import Transform
from tensik.vector import Vector3, Vector3f
from vorn.opengl.buffers.uniform_buffer import UniformBuffer
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import Program, get_program_info_log
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureSampler
from vorn.scene.renderable import sky_scattering
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.sky_scattering import SkyScattering, SkyScatteringUniformBuffer

pytestmark = pytest.mark.usefixtures("gl_defaults_afterwards")

MODULE = "vorn.scene.renderable.sky_scattering"
BLOCK_TEXT = "\n".join([
    "layout(std140) uniform SkyScatteringBlock",
    "{",
    "    vec3 sun_dir;",
    "    vec3 inv_wavelength;",
    "    float cam_height_sqr;",
    "    float outer_radius;",
    "    float outer_radius_sqr;",
    "    float inner_radius;",
    "    float kr_esun;",
    "    float km_esun;",
    "    float kr_4pi;",
    "    float km_4pi;",
    "    float scale;",
    "    float scale_depth;",
    "    float scale_over_scale_depth;",
    "    float g;",
    "    float g_sqr;",
    "} sky_scattering;",
])
# Bytes 16 to 27 and 32 to 79: the constants, as 32-bit patterns.
INV_WAVELENGTH = (0x40B343F5, 0x41179293, 0x419D2682)
CONSTANTS = (0x45CC4CB9, 0x4C230A5E, 0x45C75119, 0x3D4CCCCD, 0x3CA3D70A, 0x3D00ADFD, 0x3C4DE32E, 0x3BCD8084,
             0x3E800000, 0x3CCD8084, 0xBF7D70A4, 0x3F7AE7D5)


def block_of(sun, camera_height_sqr):
    """The 80 bytes the block must hold."""
    sun_bits = tuple(bits(c) for c in sun)
    return struct.pack("<20I", *sun_bits, 0, *INV_WAVELENGTH, bits(camera_height_sqr), *CONSTANTS)


def members(shell):
    names = ("render_state", "outer_draw_state", "inner_draw_state", "uniform_buffer", "outer_program",
             "inner_program", "geometry", "sun_direction")
    return dict(zip(names, earth_client.members(shell)))


def gpu_block(gl, block):
    return buffer_bytes(gl, earth_client.members(block)[0].gl_id, 80)


@pytest.fixture
def scene(gl):
    return FakeScene(on_axis(20000.0), SceneState().uniform_buffer)


# ---------------------------------------------------------------------------------------------- the block

def test_a_new_block_holds_the_constants_and_uploads_nothing_yet(gl):
    block = SkyScatteringUniformBuffer(1, 2, three=3)
    assert earth_client.block_bytes(block) == block_of((0.0, 0.0, 0.0), 0.0)
    buffer = earth_client.members(block)[0]
    assert type(buffer) is UniformBuffer and buffer.size == 80


def test_update_uploads_all_80_bytes_as_the_table_gives_them(gl):
    block = SkyScatteringUniformBuffer()
    camera = Vector3f(6537.59, 0, 0)
    assert block.update(Vector3f(0, 0, 2), camera) is None  # not normalised: the caller's duty
    expected = block_of((0.0, 0.0, 2.0), camera.dot(camera))
    assert earth_client.block_bytes(block) == expected
    assert gpu_block(gl, block) == expected


def test_a_second_update_carries_only_its_own_vectors(gl):
    block = SkyScatteringUniformBuffer()
    block.update(Vector3f(1, 0, 0), Vector3f(7000, 0, 0))
    block.update(Vector3f(0, 1, 0), Vector3f(0, 0, 8000))
    assert gpu_block(gl, block) == block_of((0.0, 1.0, 0.0), float32(8000.0 * 8000.0))


def test_the_block_layout_agrees_with_the_glsl_declaration(gl):
    """A program compiled against the registered include sees the members at the record's offsets."""
    assert sky_scattering.sky_scattering_uniform_block == BLOCK_TEXT
    shell = SkyScattering()
    for program in (members(shell)["outer_program"], members(shell)["inner_program"]):
        block = program.uniform_blocks["SkyScatteringBlock"]
        assert block.data_size == 80
        offsets = {member.name.split(".")[-1]: member.offset for member in block.members}
        assert offsets["sun_dir"] == 0 and offsets["inv_wavelength"] == 16 and offsets["g_sqr"] == 76


@pytest.mark.parametrize("sun, camera, name, message", [
    (None, Vector3f(1, 2, 3), "sun_dir", "Argument 'sun_dir' must not be None"),
    (Vector3f(1, 2, 3), None, "camera_eye_position", "Argument 'camera_eye_position' must not be None"),
    (Vector3(1, 2, 3), Vector3f(1, 2, 3), "sun_dir",
     "Argument 'sun_dir' has incorrect type (expected tensik.vector.Vector3f, got tensik.vector.Vector3)"),
    (Vector3f(1, 2, 3), (1, 2, 3), "camera_eye_position",
     "Argument 'camera_eye_position' has incorrect type (expected tensik.vector.Vector3f, got tuple)"),
])
def test_update_refuses_other_classes_and_none_before_writing(gl, sun, camera, name, message):
    block = SkyScatteringUniformBuffer()
    before = earth_client.block_bytes(block)
    calls = [lambda: block.update(sun, camera), lambda: block.update(sun_dir=sun, camera_eye_position=camera)]
    if sun is None or camera is None:
        calls.append(lambda: earth_client.update(block, sun, camera))  # through the table
    for call in calls:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == message
        assert entry_names(raised.value)[-1] == f"{MODULE}.SkyScatteringUniformBuffer.update"
    assert earth_client.block_bytes(block) == before


def test_update_argument_count(gl):
    with pytest.raises(TypeError, match=r"^update\(\) takes exactly 2 positional arguments \(1 given\)$"):
        SkyScatteringUniformBuffer().update(Vector3f(1, 0, 0))


def test_an_update_override_receives_the_calls_through_the_table(gl):
    seen = []

    class Watched(SkyScatteringUniformBuffer):
        def update(self, sun_dir, camera_eye_position):
            seen.append((sun_dir, camera_eye_position))
            return "override"

    block, sun, camera = Watched(), Vector3f(0, 0, 1), Vector3f(7000, 0, 0)
    assert earth_client.update(block, sun, camera) == "override"
    assert seen == [(sun, camera)] and seen[0][0] is sun
    assert earth_client.block_bytes(block) == block_of((0.0, 0.0, 0.0), 0.0)


def test_a_block_without_its_buffer_raises_instead_of_uploading(gl):
    block = SkyScatteringUniformBuffer()
    collector_clear(block)
    with pytest.raises(RuntimeError, match=r"has no uniform buffer \(its members were cleared\)$"):
        block.update(Vector3f(1, 0, 0), Vector3f(7000, 0, 0))


# ------------------------------------------------------------------------------------------- construction

def test_construction_builds_the_shell(gl):
    shell = SkyScattering("ignored", key="ignored")
    parts = members(shell)
    assert type(parts["uniform_buffer"]) is SkyScatteringUniformBuffer
    assert parts["outer_program"] is not parts["inner_program"]
    assert parts["outer_draw_state"].program is parts["outer_program"]
    assert parts["inner_draw_state"].program is parts["inner_program"]
    for state in (parts["outer_draw_state"], parts["inner_draw_state"]):
        assert state.render_state is parts["render_state"]
        assert state.vertex_array is parts["geometry"].vertex_array
    geometry = parts["geometry"]
    assert (geometry.ecc, geometry.radius, geometry.depth) == (0.081819190842622, 6537.590424999999, 6)
    for program in (parts["outer_program"], parts["inner_program"]):
        assert program.has_errors is False and get_program_info_log(program.gl_id) == ""
        assert set(program.uniform_blocks) == {"SceneStateBlock", "SkyScatteringBlock"}
        assert {"u_world_hi", "u_world_lo", "u_id"} <= set(program.uniforms)


def test_the_shell_blends_and_shows_its_inside(gl):
    state = members(SkyScattering())["render_state"]
    blending = state.blending
    assert (blending.enabled, blending.source_rgb_factor, blending.destination_rgb_factor,
            blending.source_alpha_factor, blending.destination_alpha_factor) == (True, 0x0302, 0x0303, 1, 0)
    assert (state.facet_culling.enabled, state.facet_culling.winding_order) == (True, 0x0901)
    assert (state.depth_mask, state.depth_clamp_enabled) == (True, False)


def test_sun_direction_property(gl):
    shell = SkyScattering()
    default = shell.sun_direction
    assert type(default) is Vector3f and (default.x, default.y, default.z) == (0.0, 0.0, 1.0)
    long_sun = Vector3f(0, 0, 2)
    shell.sun_direction = long_sun
    assert shell.sun_direction is long_sun
    for value, name in (((0, 0, 1), "tuple"), (Vector3(0, 0, 1), "tensik.vector.Vector3")):
        with pytest.raises(TypeError) as raised:
            shell.sun_direction = value
        assert str(raised.value) == f"Cannot convert {name} to tensik.vector.Vector3f"
        assert entry_names(raised.value)[-1] == f"{MODULE}.SkyScattering.sun_direction.__set__"
    with pytest.raises(NotImplementedError, match="^__del__$"):
        del shell.sun_direction
    assert shell.sun_direction is long_sun
    shell.sun_direction = None
    assert shell.sun_direction is None


@pytest.mark.parametrize("cls", [SkyScattering, SkyScatteringUniformBuffer])
def test_pickling_is_refused(gl, cls):
    instance = cls()
    for hook in (lambda: pickle.dumps(instance), lambda: instance.__reduce__(), lambda: instance.__setstate__({})):
        with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
            hook()


# ---------------------------------------------------------------------------------------------------- draw

def recorded(shell):
    """The shell's programs with recorders for their blocks and uniforms, and the log they write."""
    parts, log = members(shell), []
    for program in (parts["outer_program"], parts["inner_program"]):
        record_program(program, log, ("u_world_hi", "u_world_lo", "u_id"), ("SceneStateBlock", "SkyScatteringBlock"))
    return parts, log


def test_draw_refreshes_the_block_then_binds_sets_draws_and_clears_the_sampler(gl, scene):
    shell = SkyScattering()
    shell.sun_direction = Vector3f(0, 0, 2)
    parts, log = recorded(shell)
    context = RecordingContext(log)
    transform = Transform()
    pair = to_matrix4ds(transform.world_matrix)
    assert shell.draw(context, scene, transform, 2 ** 24 + 1) is None
    block_buffer = earth_client.members(parts["uniform_buffer"])[0]
    count = len(parts["geometry"].elementstore)
    assert [(entry[0], entry[1]) for entry in log[:2]] == [("bind", "SceneStateBlock"), ("bind", "SkyScatteringBlock")]
    assert log[0][2] is scene.uniform_buffer and log[1][2] is block_buffer
    assert [entry[0] for entry in log[2:5]] == ["u_world_hi", "u_world_lo", "u_id"]
    assert log[2][1].values == pair.hi.values and log[3][1].values == pair.lo.values
    assert log[4][1] == 16777216.0 and type(log[4][1]) is float
    assert log[5:] == [("draw", GL_TRIANGLES, count, parts["outer_draw_state"]), ("set_texture_sampler", 0, None)]
    # The block was refreshed with the unit sun and the camera's squared distance; the stored sun is kept.
    assert gpu_block(gl, parts["uniform_buffer"]) == block_of((0.0, 0.0, 1.0), float32(20000.0 ** 2))
    assert (shell.sun_direction.x, shell.sun_direction.y, shell.sun_direction.z) == (0.0, 0.0, 2.0)


@pytest.mark.parametrize("distance, outside", [
    (ATMOSPHERE, False),
    (math.nextafter(ATMOSPHERE, math.inf), True),  # 6537.590425
    (6537.59035, False),  # above the block's float32 radius, still inside by the double threshold
    (6537.6, True),
    (0.0, False),
])
def test_the_program_follows_the_camera_distance_at_the_double_threshold(gl, distance, outside):
    shell = SkyScattering()
    parts, log = recorded(shell)
    context = RecordingContext(log)
    shell.draw(context, FakeScene(on_axis(distance), SceneState().uniform_buffer), Transform(), 1.0)
    chosen = parts["outer_draw_state" if outside else "inner_draw_state"]
    assert [entry for entry in log if entry[0] == "draw"] == [("draw", GL_TRIANGLES, len(parts["geometry"].elementstore),
                                                               chosen)]


def test_a_real_draw_leaves_unit_0_without_a_sampler(gl):
    context, scene = Context(), SceneState()
    scene.camera = FakeScene(on_axis(20000.0), None).camera
    sampler = TextureSampler(0x2601, 0x2601, 0x2901, 0x2901, 1.0)
    context.texture_units.set_texture_sampler(0, sampler)
    for distance in (20000.0, 6400.0):  # either program
        scene.camera.eye = on_axis(distance)
        context.texture_units.set_texture_sampler(0, sampler)
        SkyScattering().draw(context, scene, Transform(), 1.0)
        assert context.texture_units.get_unit(0).sampler is None


def test_a_none_sun_fails_before_anything_is_updated_or_bound(gl, scene):
    shell = SkyScattering()
    parts, log = recorded(shell)
    block = parts["uniform_buffer"]
    before = earth_client.block_bytes(block)
    shell.sun_direction = None
    context = RecordingContext(log)
    for draw in (shell.draw, lambda *a: earth_client.draw(shell, *a)):
        with pytest.raises(TypeError, match="^SkyScattering.draw needs sun_direction to be a Vector3f, not NoneType$") as raised:
            draw(context, scene, Transform(), 1.0)
        assert entry_names(raised.value)[-1] == f"{MODULE}.SkyScattering.draw"
    assert log == [] and earth_client.block_bytes(block) == before


def test_a_cleared_shell_fails_before_anything_is_bound(gl, scene):
    shell = SkyScattering()
    collector_clear(shell)
    assert shell.sun_direction is None and earth_client.members(shell) == (None,) * 8
    context = RecordingContext()
    with pytest.raises(TypeError, match="needs sun_direction"):
        shell.draw(context, scene, Transform(), 1.0)
    shell.sun_direction = Vector3f(1, 0, 0)  # the members it reads directly are still gone
    with pytest.raises(RuntimeError, match=r"^SkyScattering has no scattering block \(its members were cleared\)$"):
        shell.draw(context, scene, Transform(), 1.0)
    assert context.log == []


def test_a_program_without_the_scattering_block_fails_after_the_scene_block(gl, scene):
    shell = SkyScattering()
    parts, log = recorded(shell)
    del parts["outer_program"].uniform_blocks["SkyScatteringBlock"]
    with pytest.raises(KeyError, match="SkyScatteringBlock") as raised:
        shell.draw(RecordingContext(log), scene, Transform(), 1.0)
    assert entry_names(raised.value)[-1] == f"{MODULE}.SkyScattering.draw"
    assert [entry[:2] for entry in log] == [("bind", "SceneStateBlock")]


def test_the_eye_must_convert_to_a_vector3f(gl):
    class Eye:
        def to_float(self):
            return (1.0, 2.0, 3.0)

    scene = FakeScene(on_axis(7000.0), None)
    scene.camera.eye = Eye()
    with pytest.raises(TypeError, match="^Cannot convert tuple to tensik.vector.Vector3f$"):
        SkyScattering().draw(RecordingContext(), scene, Transform(), 1.0)


@pytest.mark.parametrize("call, error, message", [
    (lambda s, c, sc: s.draw(c, sc, Transform()), TypeError, "draw() takes exactly 4 positional arguments (3 given)"),
    (lambda s, c, sc: s.draw(c, sc, None, 1.0), TypeError, "Argument 'transform' must not be None"),
    (lambda s, c, sc: s.draw(c, sc, object(), 1.0), TypeError,
     "Argument 'transform' has incorrect type (expected tensik.transform.Transform, got object)"),
    (lambda s, c, sc: s.draw(c, sc, Transform(), "1"), TypeError, "must be real number, not str"),
    (lambda s, c, sc: earth_client.draw(s, c, sc, None, 1.0), TypeError, "Argument 'transform' must not be None"),
])
def test_draw_argument_errors(gl, scene, call, error, message):
    shell = SkyScattering()
    context = RecordingContext()
    with pytest.raises(error) as raised:
        call(shell, context, scene)
    assert str(raised.value) == message
    assert entry_names(raised.value)[-1] == f"{MODULE}.SkyScattering.draw"
    assert context.log == []


def test_draw_by_keyword_and_through_the_queue(gl, scene):
    shell = SkyScattering()
    context = RecordingRealContext()
    shell.draw(id=1.0, transform=Transform(), scene_state=scene, context=context)
    queue = DrawOrdering()
    real_scene = SceneState()
    real_scene.camera = scene.camera
    queue.queue_draw(shell, real_scene, Transform(), 3.0)
    queue.draw(context)
    assert [entry[0] for entry in context.log] == ["draw", "set_texture_sampler"] * 2


def test_a_draw_override_is_honoured_through_the_table_and_by_the_queue(gl, scene):
    seen = []

    class Custom(SkyScattering):
        def draw(self, context, scene_state, transform, id):
            seen.append((context, scene_state, transform, id))
            return "override"

    shell, context, transform = Custom(), RecordingRealContext(), Transform()
    assert earth_client.draw(shell, context, scene, transform, 2 ** 24 + 1) == "override"
    assert seen == [(context, scene, transform, 16777216.0)] and type(seen[0][3]) is float
    queue, real_scene = DrawOrdering(), SceneState()
    real_scene.camera = scene.camera
    queue.queue_draw(shell, real_scene, transform, 2.0)
    queue.draw(context)
    assert len(seen) == 2 and context.log == []
    assert SkyScattering.draw(shell, context, scene, transform, 1.0) is None and len(context.log) == 2


def test_the_module_namespace(gl):
    from vorn import resource
    from vorn.opengl.glsl.shader import GlslReferenceInclude
    from vorn.opengl.texture import TextureParameters2D

    assert sky_scattering.TextureParameters2D is TextureParameters2D and sky_scattering.resource is resource
    assert sky_scattering.GlslReferenceInclude is GlslReferenceInclude and sky_scattering.__test__ == {}


def test_the_class_interface(gl):
    assert SkyScattering.draw.__doc__ == "SkyScattering.draw(self, context, scene_state, Transform transform, float id)"
    assert SkyScatteringUniformBuffer.update.__doc__ == (
        "SkyScatteringUniformBuffer.update(self, Vector3f sun_dir, Vector3f camera_eye_position)")
    assert SkyScattering.__module__ == SkyScatteringUniformBuffer.__module__ == MODULE
    shell = SkyScattering()
    for name in ("render_state", "geometry", "uniform_buffer", "outer_program"):
        with pytest.raises(AttributeError):
            getattr(shell, name)
    with pytest.raises(AttributeError):
        SkyScatteringUniformBuffer().block
    assert isinstance(Program, type)
