"""Context and SceneState on the real headless GL: render-state application, draws, scenes, the scene
block, typed calls with Python overrides, and precision far from the origin."""
import ctypes
import math
import struct
import sys

import pytest

from conftest import run_python
from scene_drawing import SCENE_PROGRAM, Triangle, read_red, restore_gl_defaults, translation
from tensik.matrix import Matrix4
from tensik.rectangle import Rectanglef
from tensik.vector import Vector3, Vector4, Vector4f
from vorn.opengl.buffers.frame_buffer import BackBuffer, FrameBuffer
from vorn.opengl.clear_state import ClearState
from vorn.opengl.context import Context
from vorn.opengl.draw_state import DrawState
from vorn.opengl.render_state import RenderState
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureParameters2D, TextureUnits
from vorn.scene.camera import Camera

scene_client = pytest.importorskip("vorn_probes.scene_client")

GL_BLEND, GL_CULL_FACE, GL_FRONT_FACE, GL_DEPTH_TEST = 0x0BE2, 0x0B44, 0x0B46, 0x0B71
GL_DEPTH_WRITEMASK, GL_DEPTH_CLAMP, GL_VIEWPORT = 0x0B72, 0x864F, 0x0BA2
GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA = 0x80C9, 0x80C8, 0x80CB, 0x80CA
GL_DRAW_FRAMEBUFFER_BINDING, GL_FRAMEBUFFER = 0x8CA6, 0x8D40
GL_RGBA8, GL_RGBA, GL_R32F, GL_RED, GL_FLOAT, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x822E, 0x1903, 0x1406, 0x1401
GL_DEPTH_COMPONENT, GL_COLOR_ATTACHMENT0 = 0x1902, 0x8CE0
GL_CW, GL_CCW, GL_TRIANGLES, GL_POINTS = 0x0900, 0x0901, 4, 0
SIZE = 64
GEOSTATIONARY = 42164.0


def gl_integers(gl, name, count=1):
    values = (ctypes.c_int * count)()
    gl.glGetIntegerv(name, values)
    return list(values) if count > 1 else values[0]


def gl_enabled(gl, capability):
    gl.glIsEnabled.restype = ctypes.c_ubyte
    return bool(gl.glIsEnabled(capability))


def gl_boolean(gl, name):
    value = ctypes.c_ubyte()
    gl.glGetBooleanv(name, ctypes.byref(value))
    return bool(value.value)


def make_scene(frame_buffer=None, camera=True):
    scene = SceneState()
    scene.frame_buffer = frame_buffer
    if camera:
        scene.camera = Camera(Rectanglef(0, 0, SIZE, SIZE))
        scene.camera.near = 1e-4
    return scene


def look_at_triangle(camera, eye_offset_y=0.0):
    """The camera 10 m from the geostationary triangle, looking back at the Earth's centre."""
    camera.eye = Vector3(GEOSTATIONARY + 0.01, eye_offset_y, 0.0)
    camera.target = Vector3(GEOSTATIONARY, eye_offset_y, 0.0)
    camera.up = Vector3(0.0, 0.0, 1.0)
    camera.vertical_fov = math.radians(60)


@pytest.fixture(autouse=True)
def gl_defaults_afterwards(gl):
    yield
    restore_gl_defaults(gl)


@pytest.fixture
def context(gl):
    context = Context()
    yield context
    context.end_scene()


@pytest.fixture
def triangle(gl):
    return Triangle([(0.0, -0.001, -0.001), (0.0, 0.001, -0.001), (0.0, 0.0, 0.001)])


# ------------------------------------------------------------------------------------ render state

def frustum_like(state):
    state.blending.enabled = True
    state.facet_culling.enabled = True
    state.facet_culling.winding_order = GL_CW
    state.blending.source_rgb_factor = 770
    state.blending.destination_rgb_factor = 771
    state.blending.source_alpha_factor = 1
    state.blending.destination_alpha_factor = 0
    state.depth_mask = False
    state.depth_clamp_enabled = True


def clipped_ball_like(state):
    frustum_like(state)
    state.blending.destination_alpha_factor = 1
    state.depth_mask = True
    state.depth_clamp_enabled = False


def shell_like(state):
    clipped_ball_like(state)
    state.facet_culling.winding_order = GL_CCW


def defaults(state):
    pass


@pytest.mark.parametrize("configure", [frustum_like, clipped_ball_like, shell_like, defaults,
                                       scene_client.configure_window_render_state])
def test_draw_applies_the_render_state(gl, context, triangle, configure):
    # Start from the opposite of what is wanted, so that every setting has to change.
    scene = make_scene(BackBuffer(SIZE, SIZE))
    opposite = RenderState()
    configure(triangle.render_state)
    want = triangle.render_state
    opposite.blending.enabled = not want.blending.enabled
    opposite.facet_culling.enabled = not want.facet_culling.enabled
    opposite.facet_culling.winding_order = GL_CCW if want.facet_culling.winding_order == GL_CW else GL_CW
    opposite.depth_mask = not want.depth_mask
    opposite.depth_clamp_enabled = not want.depth_clamp_enabled
    opposite.blending.source_rgb_factor = 0x0306
    context.begin_scene(scene)
    context.apply_render_state(opposite)
    triangle.draw(context, scene, translation(0, 0, 0))
    b = want.blending
    assert gl_enabled(gl, GL_BLEND) == b.enabled
    assert [gl_integers(gl, n) for n in (GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA)] \
        == [b.source_rgb_factor, b.destination_rgb_factor, b.source_alpha_factor, b.destination_alpha_factor]
    assert gl_enabled(gl, GL_CULL_FACE) == want.facet_culling.enabled
    assert gl_integers(gl, GL_FRONT_FACE) == want.facet_culling.winding_order
    assert gl_boolean(gl, GL_DEPTH_WRITEMASK) == want.depth_mask
    assert gl_enabled(gl, GL_DEPTH_CLAMP) == want.depth_clamp_enabled
    assert gl_enabled(gl, GL_DEPTH_TEST)


def test_window_settings_written_by_position_are_named_fields(gl):
    state = RenderState()
    scene_client.configure_window_render_state(state)
    b = state.blending
    assert (b.equation, b.enabled, b.source_rgb_factor, b.source_alpha_factor, b.destination_rgb_factor,
            b.destination_alpha_factor) == (0x8006, True, 1, 0, 0, 1)
    assert (state.depth_range.near, state.depth_range.far) == (0.0, 1.0)


def test_settings_already_applied_are_not_sent_again(gl, context):
    state = RenderState()
    state.blending.enabled = True
    context.apply_render_state(state)
    assert gl_enabled(gl, GL_BLEND)
    gl.glDisable(GL_BLEND)  # behind the context's back
    context.apply_render_state(state)
    assert not gl_enabled(gl, GL_BLEND), "an unchanged setting is not applied again"
    state.blending.enabled = False
    context.apply_render_state(state)
    state.blending.enabled = True
    context.apply_render_state(state)
    assert gl_enabled(gl, GL_BLEND)


# -------------------------------------------------------------------------------------------- draws

def test_draw_refuses_what_would_reach_gl_wrongly(gl, context, triangle):
    state = triangle.draw_state
    with pytest.raises(ValueError, match="draw count must not be negative"):
        context.draw(GL_TRIANGLES, -1, state)
    with pytest.raises(ValueError, match="0x0010 is not a GL primitive type"):
        context.draw(0x10, 3, state)
    with pytest.raises(ValueError, match="draw of 4 vertices exceeds the 3 that the vertex array's buffers hold"):
        context.draw(GL_TRIANGLES, 4, state)
    with pytest.raises(TypeError, match="draw state needs a render state, a program and a vertex array"):
        context.draw(GL_TRIANGLES, 3, DrawState(triangle.render_state, None, triangle.vertex_array))
    with pytest.raises(TypeError, match="Argument 'render_state' must not be None"):
        context.draw(GL_TRIANGLES, 3, DrawState(None, triangle.program, triangle.vertex_array))
    with pytest.raises(TypeError, match="Argument 'draw_state' must not be None"):
        context.draw(GL_TRIANGLES, 3, None)
    context.draw(GL_TRIANGLES, 0, state)


GL_CURRENT_PROGRAM, GL_VERTEX_ARRAY_BINDING = 0x8B8D, 0x85B5


def test_draw_binds_the_program_and_vertex_array_of_the_draw_state(gl, context, triangle):
    gl.glUseProgram(0)
    gl.glBindVertexArray(0)
    context.draw(GL_TRIANGLES, 3, triangle.draw_state)
    assert gl_integers(gl, GL_CURRENT_PROGRAM) == triangle.program.gl_id
    assert gl_integers(gl, GL_VERTEX_ARRAY_BINDING) == triangle.vertex_array.gl_id
    gl.glBindVertexArray(0)


def test_draw_binds_program_and_vertex_array_subclasses_through_their_overrides(gl, context, triangle):
    from scene_drawing import SCENE_PROGRAM
    from vorn.opengl.glsl.program import Program
    from vorn.opengl.vertex_array import VertexArray

    calls = []

    class LoggedProgram(Program):
        def bind(self):
            calls.append("program")
            return super().bind()

    class LoggedArray(VertexArray):
        def bind(self):
            calls.append("array")
            return super().bind()

    program, array = LoggedProgram(*SCENE_PROGRAM), LoggedArray(triangle.description, None)
    context.draw(GL_TRIANGLES, 3, DrawState(triangle.render_state, program, array))
    assert calls == ["program", "array"]
    assert gl_integers(gl, GL_CURRENT_PROGRAM) == program.gl_id
    assert gl_integers(gl, GL_VERTEX_ARRAY_BINDING) == array.gl_id
    gl.glBindVertexArray(0)


@pytest.mark.parametrize("failing", ["program", "array"])
def test_a_failing_bind_override_stops_the_draw_with_its_error(gl, context, triangle, failing):
    from scene_drawing import SCENE_PROGRAM
    from vorn.opengl.glsl.program import Program
    from vorn.opengl.vertex_array import VertexArray

    class FailingProgram(Program):
        def bind(self):
            raise LookupError("no program")

    class FailingArray(VertexArray):
        def bind(self):
            raise LookupError("no array")

    program = FailingProgram(*SCENE_PROGRAM) if failing == "program" else triangle.program
    array = FailingArray(triangle.description, None) if failing == "array" else triangle.vertex_array
    with pytest.raises(LookupError, match=f"^no {failing}$") as raised:
        context.draw(GL_TRIANGLES, 3, DrawState(triangle.render_state, program, array))
    import traceback

    names = [frame.name for frame in traceback.extract_tb(raised.value.__traceback__)]
    assert names[1] == "vorn.opengl.context.Context.draw" and names[-1] == "bind"


def test_indexed_draw_counts_indices(gl, context):
    from vorn.scene.geometry.clipped_ball_geometry import ClippedBallGeometry

    geometry = ClippedBallGeometry(0.0, 1.0, 1)
    scene = make_scene(BackBuffer(SIZE, SIZE))
    scene.camera.eye = Vector3(0, 0, 5)
    state = DrawState(RenderState(), Triangle([(0, 0, 0)] * 3).program, geometry.vertex_array)
    context.begin_scene(scene)
    state.program.uniform_blocks["SceneStateBlock"].bind(scene.uniform_buffer)
    state.program.uniforms["u_world_hi"].value = Matrix4().values
    state.program.uniforms["u_world_lo"].value = (0.0,) * 16
    state.program.uniforms["u_color"].value = (1.0, 0.0, 0.0, 1.0)
    context.draw(GL_TRIANGLES, len(geometry.elementstore), state)
    rows = read_red(gl, SIZE, SIZE)
    assert rows[SIZE // 2][SIZE // 2] == 255 and rows[0][0] == 0
    with pytest.raises(ValueError, match="draw of 97 indices exceeds the 96 "):
        context.draw(GL_TRIANGLES, 97, state)


# ------------------------------------------------------------------------------------------- scenes

def test_scene_state_defaults_and_members(gl):
    scene = SceneState()
    assert scene.camera is None and scene.frame_buffer is None
    assert isinstance(scene.clear_state, ClearState) and scene.uniform_buffer.size == 192
    scene.camera = "any object"
    assert scene.camera == "any object"
    with pytest.raises(TypeError, match="frame_buffer must be a FrameBuffer, a BackBuffer or None, not str"):
        scene.frame_buffer = "target"
    with pytest.raises(TypeError, match="Argument 'clear_state' must not be None"):
        scene.clear_state = None
    with pytest.raises(AttributeError):
        scene.uniform_buffer = None


def colour_id_depth_target():
    target = FrameBuffer(SIZE, SIZE)
    target.add_depth_attachment()
    target.add_color_attachment("color", TextureParameters2D.NEAREST_CLAMP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    target.add_color_attachment("id", TextureParameters2D.NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    return target


def read_attachment(gl, target, index, kind):
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.gl_id)
    if kind == "depth":
        value = ctypes.c_float()
        gl.glReadPixels(3, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, ctypes.byref(value))
        return value.value
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0 + index)
    if kind == "id":
        value = ctypes.c_float()
        gl.glReadPixels(3, 5, 1, 1, GL_RED, GL_FLOAT, ctypes.byref(value))
        return value.value
    pixel = (ctypes.c_ubyte * 4)()
    gl.glReadPixels(3, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel)
    return list(pixel)


def test_begin_scene_clears_colour_identifier_and_depth(gl, context):
    target = colour_id_depth_target()
    target.begin()
    junk = (ctypes.c_float * 4)(0.9, 0.9, 0.9, 0.9)
    gl.glClearBufferfv(0x1800, 0, junk)
    gl.glClearBufferfv(0x1800, 1, junk)
    gl.glClearBufferfv(0x1801, 0, junk)  # GL_DEPTH
    target.end()
    # Clears must get through whatever masks and scissor the last draw left.
    closed = RenderState()
    closed.depth_mask = False
    closed.color_mask.red = False
    closed.scissor_test.enabled = True
    context.apply_render_state(closed)
    scene = make_scene(target)
    scene.clear_state.color = Vector4f(0.2, 0.5, 0.7, 1.0)
    context.begin_scene(scene)
    context.end_scene()
    assert read_attachment(gl, target, 0, "color") == pytest.approx([51, 128, 179, 255], abs=1)
    assert read_attachment(gl, target, 1, "id") == 0.0
    assert read_attachment(gl, target, 0, "depth") == 1.0
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)


def test_scene_without_target_draws_into_the_bound_pick_target(gl, context, triangle):
    pick = pytest.importorskip("vorn.opengl.buffers.pick_target").PickTarget(SIZE, SIZE)
    scene = make_scene(None)
    look_at_triangle(scene.camera)
    triangle.pick_id = 7.5
    for frame, draws in enumerate((True, False)):
        pick.begin()
        context.begin_scene(scene)
        assert gl_integers(gl, GL_VIEWPORT, 4) == [0, 0, SIZE, SIZE]
        if draws:
            triangle.draw(context, scene, translation(GEOSTATIONARY, 0, 0))
        context.end_scene()
        pick.end()
        assert pick.get_pixel_id(SIZE // 2, SIZE // 2 + 2) == (7.5 if draws else 0.0), frame
        assert pick.get_pixel_id(1, 1) == 0.0


def test_end_scene_restores_the_previous_target(gl, context):
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
    target = colour_id_depth_target()
    context.begin_scene(make_scene(target))
    assert gl_integers(gl, GL_DRAW_FRAMEBUFFER_BINDING) == target.gl_id
    assert context.scene_state is not None
    context.end_scene()
    assert gl_integers(gl, GL_DRAW_FRAMEBUFFER_BINDING) == 0 and context.scene_state is None
    context.end_scene()  # nothing open: nothing happens


def test_begin_scene_while_a_scene_is_open_ends_it_first(gl, context):
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
    first, second = colour_id_depth_target(), colour_id_depth_target()
    context.begin_scene(make_scene(first))
    context.begin_scene(make_scene(second))  # an error skipped the first scene's end
    assert gl_integers(gl, GL_DRAW_FRAMEBUFFER_BINDING) == second.gl_id
    context.end_scene()
    assert gl_integers(gl, GL_DRAW_FRAMEBUFFER_BINDING) == 0, "targets did not nest"


@pytest.mark.parametrize("rectangle, size", [
    (Rectanglef(0, 0, 0, 0), (1, 1)),
    (Rectanglef(10, 10, 5, -3), (1, 1)),
    (Rectanglef(0, 0, float("nan"), 2.4), (1, 2)),
    (Rectanglef(0, 0, 30, 20), (30, 20)),
])
def test_targets_and_viewports_are_at_least_one_pixel(gl, context, rectangle, size):
    target = colour_id_depth_target()
    scene = make_scene(target)
    scene.resize(rectangle)
    assert (target.width, target.height) == size
    assert scene.camera.viewport is rectangle
    context.begin_scene(scene)
    assert gl_integers(gl, GL_VIEWPORT, 4) == [0, 0, *size]
    context.set_viewport(0, 0, 0, -4)
    assert gl_integers(gl, GL_VIEWPORT, 4) == [0, 0, 1, 1]
    context.end_scene()


def test_resize_reaches_a_back_buffer_and_skips_cameras_without_viewport(gl, context):
    back = BackBuffer(1, 1)
    scene = make_scene(back)
    scene.camera = object()
    scene.resize(Rectanglef(0, 0, 40, 30))
    assert (back.width, back.height) == (40, 30)
    scene_client.resize(scene, Rectanglef(0, 0, 0, 8))
    assert (back.width, back.height) == (1, 8)


# ------------------------------------------------------------------------------------- scene block

def block_of(scene):
    data = scene.uniform_buffer.get_sub_data(0, 192)
    values = struct.unpack("<48f", data)
    return {"vp_hi": values[0:16], "vp_lo": values[16:32], "eye_hi": values[32:36], "eye_lo": values[36:40],
            "viewport": values[40:44], "logz": values[44], "near": values[45], "far": values[46]}


def test_scene_block_holds_the_eye_relative_camera(gl, context):
    scene = make_scene(BackBuffer(SIZE, SIZE))
    camera = scene.camera
    look_at_triangle(camera)
    camera.far = 5.0e5
    context.begin_scene(scene)
    block = block_of(scene)
    assert block["viewport"] == (0.0, 0.0, SIZE, SIZE)
    assert block["logz"] == pytest.approx(camera.logz_fcoef, rel=1e-7)
    assert (block["near"], block["far"]) == pytest.approx((1e-4, 5.0e5), rel=1e-7)
    eye = [h + lo for h, lo in zip(block["eye_hi"][:3], block["eye_lo"][:3])]
    assert eye == pytest.approx([GEOSTATIONARY + 0.01, 0.0, 0.0], rel=1e-15)
    shift = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, GEOSTATIONARY + 0.01, 0, 0, 1)
    expected = camera.view_projection.multiply(shift).values
    got = [h + lo for h, lo in zip(block["vp_hi"], block["vp_lo"])]
    assert got == pytest.approx(expected, rel=1e-12, abs=1e-9)


def test_scene_block_without_camera(gl, context):
    scene = make_scene(BackBuffer(8, 4), camera=False)
    context.begin_scene(scene)
    block = block_of(scene)
    assert block["vp_hi"] == Matrix4().values and block["vp_lo"] == (0.0,) * 16
    assert block["logz"] == 0.0 and block["eye_hi"] == (0.0,) * 4 and block["viewport"] == (0, 0, 8, 4)


def test_camera_of_another_kind_answers_by_attribute(gl, context):
    class Orbit:
        eye = Vector3(1.0, 2.0, 3.0)
        view = Matrix4()
        projection = Matrix4()
        near, far, logz_fcoef = 0.5, 10.0, 0.25

    scene = make_scene(BackBuffer(8, 8), camera=False)
    scene.camera = Orbit()
    context.begin_scene(scene)
    block = block_of(scene)
    assert block["eye_hi"][:3] == (1.0, 2.0, 3.0) and block["logz"] == 0.25
    assert block["vp_hi"][12:15] == (1.0, 2.0, 3.0)
    scene.camera.view = Vector4(0, 0, 0, 0)
    with pytest.raises(TypeError, match="camera.view must be tensik.matrix.Matrix4, not tensik.vector.Vector4"):
        context.begin_scene(scene)


# ------------------------------------------------------------------------------------ typed calls

class Recording(Context):
    def __init__(self):
        self.calls = []

    def begin_scene(self, scene_state):
        self.calls.append(("begin_scene", scene_state))
        super().begin_scene(scene_state)

    def end_scene(self):
        self.calls.append(("end_scene",))
        super().end_scene()

    def draw(self, primitive, count, draw_state):
        self.calls.append(("draw", primitive, count, draw_state))
        super().draw(primitive, count, draw_state)


def test_recording_subclass_sees_the_typed_calls(gl, triangle):
    context = Recording()
    scene = make_scene(BackBuffer(SIZE, SIZE))
    look_at_triangle(scene.camera)
    scene_client.begin_scene(context, scene)
    triangle.draw(context, scene, translation(GEOSTATIONARY, 0, 0))
    scene_client.draw(context, GL_TRIANGLES, 3, triangle.draw_state)
    rows = read_red(gl, SIZE, SIZE)
    scene_client.end_scene(context)
    assert context.calls == [("begin_scene", scene), ("draw", GL_TRIANGLES, 3, triangle.draw_state),
                             ("draw", GL_TRIANGLES, 3, triangle.draw_state), ("end_scene",)]
    assert rows[SIZE // 2 + 2][SIZE // 2] == 255
    assert scene_client.texture_units(context) is context.texture_units
    assert isinstance(context.texture_units, TextureUnits)


def test_typed_begin_scene_ends_an_open_scene_through_the_table(gl):
    context = Recording()
    first, second = make_scene(BackBuffer(4, 4)), make_scene(BackBuffer(4, 4))
    scene_client.begin_scene(context, first)
    scene_client.begin_scene(context, second)
    scene_client.end_scene(context)
    assert [c[0] for c in context.calls] == ["begin_scene", "begin_scene", "end_scene", "end_scene"]


def test_typed_calls_print_errors_instead_of_raising(gl, context, monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    scene_client.draw(context, GL_TRIANGLES, 3, None)
    scene_client.begin_scene(context, "not a scene")
    assert [s.object for s in seen] == ["vorn.opengl.context.Context.draw", "vorn.opengl.context.Context.begin_scene"]
    assert [type(s.exc_value) for s in seen] == [TypeError, TypeError]
    with pytest.raises(TypeError, match="Argument 'scene_state' has incorrect type"):
        context.begin_scene("not a scene")


# ------------------------------------------------------------------------------------------ precision

def coverage(rows):
    points = [(x, y) for y, row in enumerate(rows) for x, value in enumerate(row) if value > 128]
    return len(points), sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points)


def expected_centre(camera, corners):
    """The projected triangle's centre as a pixel index (x from the left, row from the top)."""
    xs, ys = [], []
    for corner in corners:
        clip = Vector4(*corner, 1.0).multiply_matrix(camera.view_projection)
        xs.append((clip.x / clip.w + 1) / 2 * SIZE - 0.5)
        ys.append((1 - clip.y / clip.w) / 2 * SIZE - 0.5)
    return sum(xs) / 3, sum(ys) / 3


@pytest.mark.parametrize("placement", ["world matrix", "vertices"])
def test_small_triangle_far_from_the_origin_does_not_jitter(gl, context, placement):
    local = [(0.0, -0.001, -0.001), (0.0, 0.001, -0.001), (0.0, 0.0, 0.001)]
    corners = [(GEOSTATIONARY + x, y, z) for x, y, z in local]
    if placement == "world matrix":
        triangle, transform = Triangle(local), translation(GEOSTATIONARY, 0, 0)
    else:
        triangle, transform = Triangle(corners), translation(0, 0, 0)
    # In single precision alone the scene would not hold together: 42,164 km is 4 m per float step.
    assert abs(ctypes.c_float(GEOSTATIONARY + 0.01).value - (GEOSTATIONARY + 0.01)) > 1e-3
    scene = make_scene(BackBuffer(SIZE, SIZE))
    centres = []
    for step in range(0, 120, 3):  # the camera moves sideways in 1 mm steps, every third frame drawn
        look_at_triangle(scene.camera, eye_offset_y=step * 1e-6)
        context.begin_scene(scene)
        triangle.draw(context, scene, transform)
        count, x, y = coverage(read_red(gl, SIZE, SIZE))
        context.end_scene()
        want_x, want_y = expected_centre(scene.camera, corners)
        assert count == pytest.approx(72, abs=6), step
        assert (x, y) == pytest.approx((want_x, want_y), abs=0.35), step
        centres.append(x)
    # Moving right shifts the picture steadily left; it never jumps back.
    assert all(b <= a for a, b in zip(centres, centres[1:]))
    assert centres[0] - centres[-1] > 0.2


def test_context_needs_gl_and_the_include_is_registered_with_the_draw_state():
    run_python(f"""
        try:
            from vorn.opengl.context import Context
            Context()
        except RuntimeError as error:
            assert str(error).startswith("no OpenGL context is current on this thread"), error
        else:
            raise AssertionError("expected RuntimeError")
        from vorn.opengl.headless import HeadlessContext
        gl_context = HeadlessContext(8, 8)
        import vorn.opengl.draw_state
        from vorn.opengl.glsl.program import Program
        program = Program(*{SCENE_PROGRAM!r})
        assert "SceneStateBlock" in program.uniform_blocks
    """)
