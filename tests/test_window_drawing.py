"""Window drawing and resizing: its own scene, the frame records handed to a pass, the content quad's
uniforms and draw, full-screen content, and new content or application rectangles."""
import ctypes
import traceback

import pytest

from gl_drawing import UniformRecorder, collector_clear, unraisable  # noqa: F401 (fixture)
from screen_scenes import color_scene, read_pixels
from tensik.rectangle import Rectanglef
from tensik.vector import Vector2f, Vector4f
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import Texture2D, TextureParameters2D
from vorn.scene.ui.window import Window
from window_scenes import RecordingPass, gl_defaults_afterwards, make_window, members, window_client  # noqa: F401

GL_VERTEX_ARRAY_BINDING = 0x85B5
f32 = lambda value: ctypes.c_float(value).value  # noqa: E731


class FakeUnits:
    def __init__(self, log):
        self.log = log

    def set_texture(self, unit, texture):
        self.log.append(("texture", unit, texture))


class FakeContext:
    """Any object with texture_units and draw, as the content draws accept."""

    def __init__(self, log):
        self.log, self.texture_units = log, FakeUnits(log)

    def draw(self, primitive, count, draw_state):
        self.log.append(("draw", primitive, count, draw_state))


class TracedScene(SceneState):
    """A scene state whose frame buffer's colour texture is a marker, read into the log."""

    log = None

    @property
    def frame_buffer(self):
        scene = self

        class Target:
            @property
            def color_texture(self):
                scene.log.append(("color_texture",))
                return "content texture"

        return Target()


def recorded(window, log):
    """Replaces the quad program's uniforms by recorders writing into `log`."""
    program = members(window)["program"]
    for name in ("u_s_tex", "u_id", "u_depth", "u_position"):
        program.uniforms[name] = UniformRecorder(name, log)
    return program


def vector(value):
    return (value.x, value.y, value.z, value.w) if isinstance(value, Vector4f) else value


def traced_window(log, **keywords):
    scene = TracedScene()
    scene.log = log
    return Window(3.5, Vector2f(100, 50), Rectanglef(0, 0, 200, 100), Rectanglef(0, 0, 1000, 500), scene,
                  **keywords)


# ------------------------------------------------------------------------------------------- draw_scene

class Engine:
    def __init__(self, log, fail=False):
        self.log, self.fail = log, fail

    def draw_scene(self, scene_state):
        self.log.append(("engine", scene_state))
        if self.fail:
            raise RuntimeError("engine failed")


class SceneRecorder(Context):
    log = None

    def begin_scene(self, scene_state):
        self.log.append(("begin", scene_state))

    def end_scene(self):
        self.log.append(("end",))


def scene_recorder(log):
    context = SceneRecorder()
    context.log = log
    return context


def test_draw_scene_renders_the_window_scene_between_begin_and_end(gl):
    log = []
    window = make_window()
    scene = members(window)["scene_state"]
    assert window.draw_scene(scene_recorder(log), Engine(log)) is None
    assert log == [("begin", scene), ("engine", scene), ("end",)]
    window.draw_scene(engine=Engine(log), context=scene_recorder(log))
    assert len(log) == 6


def test_an_engine_error_leaves_the_scene_begun(gl):
    log = []
    with pytest.raises(RuntimeError, match="engine failed") as error:
        make_window().draw_scene(scene_recorder(log), Engine(log, fail=True))
    assert [entry[0] for entry in log] == ["begin", "engine"]
    assert "vorn.scene.ui.window.Window.draw_scene" in "".join(traceback.format_tb(error.value.__traceback__))
    with pytest.raises(AttributeError):
        make_window().draw_scene(scene_recorder(log), object())


@pytest.mark.parametrize("context, message", [
    (None, "Argument 'context' must not be None"),
    ("context", "Argument 'context' has incorrect type (expected vorn.opengl.context.Context, got str)"),
])
def test_draw_scene_needs_a_context(gl, context, message):
    with pytest.raises(TypeError) as error:
        make_window().draw_scene(context, Engine([]))
    assert str(error.value) == message


# ------------------------------------------------------------------------------------------ draw_window

def test_a_framed_window_queues_its_frame_then_draws_its_content(gl):
    log = []
    window = traced_window(log)
    window_client.set_depth(window, 99)
    recorded(window, log)
    draw_state = members(window)["draw_state"]
    window.draw_window(FakeContext(log), RecordingPass(log))
    kinds = [entry[0] for entry in log]
    assert kinds == ["sprite"] * 11 + ["color_texture", "u_s_tex", "u_id", "u_depth", "u_position", "texture", "draw"]
    assert log[-2:] == [("texture", 0, "content texture"), ("draw", 0, 1, draw_state)]
    uniforms = dict((name, vector(value)) for name, value in log[12:16])
    assert uniforms["u_s_tex"] == 0 and uniforms["u_id"] == 3.5 and uniforms["u_depth"] == 0.99
    assert uniforms["u_position"] == pytest.approx((-0.798, 0.316, -0.398, 0.716), abs=5e-4)


def test_a_full_screen_window_draws_over_the_whole_area_and_queues_nothing(gl):
    log = []
    window = traced_window(log, is_fullscreen=True)
    recorded(window, log)
    window.draw_window(FakeContext(log), None)
    assert [entry[0] for entry in log] == ["color_texture", "u_s_tex", "u_id", "u_depth", "u_position", "texture",
                                           "draw"]
    assert vector(log[4][1]) == (-1.0, -1.0, 1.0, 1.0)


def test_the_queued_frame_is_the_window_records_at_the_current_depth(gl):
    # The stack moves windows back without rebuilding their frames; the frame follows the window anyway.
    window = make_window()
    window_client.set_depth(window, 3)
    log = []
    window.draw_ui(RecordingPass(log))
    queued = [record for _, record in log]
    stored = members(window)["ui_vertices"]
    assert [record["_depth"] for record in stored] == [0.0] * 11
    assert [record["_depth"] for record in queued] == [f32(0.03)] * 11
    assert [dict(record, _depth=0.0) for record in queued] == stored
    assert all(record is not original for record, original in zip(queued, stored))


def test_draw_ui_with_no_records_makes_no_call(gl):
    window = make_window()
    members(window)["ui_vertices"].clear()
    window.draw_ui(object())


def test_draw_ui_errors(gl):
    window = make_window()
    with pytest.raises(AttributeError, match="add_sprite_vertex"):
        window.draw_ui(object())
    log = []
    records = members(window)["ui_vertices"]
    del records[3]["_id"]
    with pytest.raises(ValueError, match="No value specified for struct attribute '_id'") as error:
        window.draw_ui(RecordingPass(log))
    assert len(log) == 3
    assert "vorn.scene.ui.window.Window.draw_ui" in "".join(traceback.format_tb(error.value.__traceback__))


def test_a_scene_without_a_colour_texture_fails_after_the_frame_is_queued(gl):
    log = []
    window = make_window()
    with pytest.raises(AttributeError, match="color_texture"):
        members(window)["scene_state"].frame_buffer = None
        window.draw_window(FakeContext(log), RecordingPass(log))
    assert len(log) == 11


@pytest.mark.parametrize("area", [(0, 500), (1000, 0)])
def test_an_empty_application_area_sets_three_uniforms_and_draws_nothing(gl, area):
    log = []
    window = make_window()
    recorded(window, log)
    with pytest.raises(ZeroDivisionError):
        window.resize_application(Rectanglef(0, 0, *area))
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        window.draw_content("texture", FakeContext(log))
    assert [entry[0] for entry in log] == ["u_s_tex", "u_id", "u_depth"]


def test_the_uniforms_follow_the_depth(gl):
    log = []
    window = make_window()
    recorded(window, log)
    for depth in (0, 99, 150):
        window_client.set_depth(window, depth)
        window.draw_content("texture", FakeContext([]))
    depths = [value for name, value in log if name == "u_depth"]
    assert depths[:2] == [0.0, 0.99] and 0.99 < depths[2] < 1.0


@pytest.mark.parametrize("method", ["draw_content", "draw_fullscreen_content", "draw_window", "draw_scene"])
def test_two_argument_methods_count_their_arguments(gl, method):
    with pytest.raises(TypeError, match=rf"^{method}\(\) takes exactly 2 positional arguments \(1 given\)$"):
        getattr(make_window(), method)(None)


# ----------------------------------------------------------------------------------------- on the GL

def test_the_content_quad_shows_the_scene_texture_where_the_window_is(gl, gl_defaults_afterwards):
    # A 8 x 4 window content of a known texture, at (4, 2) in a 32 x 16 area, framed by margin 1, header 3.
    context = Context()
    source = color_scene(8, 4, clear=(0.25, 0.75, 0.5, 1.0))
    context.begin_scene(source)
    context.end_scene()
    target = color_scene(32, 16, clear=(0.0, 0.0, 0.0, 1.0), depth=True)
    window = Window(1.0, Vector2f(4, 2), Rectanglef(0, 0, 8, 4),
                    Rectanglef(0, 0, 32, 16), source, 3, 1)
    context.begin_scene(target)
    window.draw_content(source.frame_buffer.color_texture, context)
    rows = read_pixels(gl, 32, 16)
    binding = ctypes.c_int(-1)
    gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, ctypes.byref(binding))
    context.end_scene()
    inside = {(x, y) for x in range(5, 13) for y in range(6, 10)}
    for y, row in enumerate(rows):
        for x, pixel in enumerate(row):
            assert pixel == ((64, 191, 128, 255) if (x, y) in inside else (0, 0, 0, 255)), (x, y)
    assert context.texture_units.get_unit(0).texture is source.frame_buffer.color_texture
    assert binding.value == 0


@pytest.mark.parametrize("depth", [99, 250, 2**31 - 1])
def test_a_window_far_back_stays_in_front_of_the_far_plane(gl, gl_defaults_afterwards, depth):
    # The target's scene has no logarithmic depth: the quad's depth is its stacking depth's value itself.
    context = Context()
    source = color_scene(8, 4, clear=(0.25, 0.75, 0.5, 1.0))
    context.begin_scene(source)
    context.end_scene()
    target = color_scene(32, 16, depth=True)
    window = make_window((2, 2), (8, 4), (32, 16), 3, 1)
    window_client.set_depth(window, depth)
    context.begin_scene(target)
    window.draw_content(source.frame_buffer.color_texture, context)
    rows = read_pixels(gl, 32, 16)
    context.end_scene()
    assert rows[8][6] == (64, 191, 128, 255)


def test_an_inverted_content_draws_nothing(gl, gl_defaults_afterwards):
    context = Context()
    texture = Texture2D(1, 1, 0x8058, 0x1908, 0x1401, TextureParameters2D.NEAREST_CLAMP)
    target = color_scene(32, 16, depth=True)
    window = make_window(position=(20, 2), content=(-8, 4), application=(32, 16))
    context.begin_scene(target)
    window.draw_content(texture, context)
    rows = read_pixels(gl, 32, 16)
    context.end_scene()
    assert {pixel for row in rows for pixel in row} == {(0, 0, 0, 255)}


# -------------------------------------------------------------------------------------------- resizing

def test_resize_application_of_a_full_screen_window_makes_it_the_content(gl):
    scene = SceneState()
    scene.frame_buffer = FrameBuffer(1, 1)
    window = Window(1.0, Vector2f(0, 0), Rectanglef(0, 0, 5, 5),
                    Rectanglef(0, 0, 10, 10), scene, is_fullscreen=True)
    area = Rectanglef(0, 0, 640, 480)
    window.resize_application(area)
    state = members(window)
    assert state["application_window"] is area and state["content"] is area
    assert (scene.frame_buffer.width, scene.frame_buffer.height) == (640, 480)


def test_resize_application_of_a_framed_window_resizes_the_scene_to_its_content(gl):
    window = make_window()
    scene = members(window)["scene_state"]
    scene.frame_buffer = FrameBuffer(1, 1)
    content = members(window)["content"]
    window.resize_application(Rectanglef(0, 0, 800, 600))
    state = members(window)
    assert state["content"] is content
    assert (scene.frame_buffer.width, scene.frame_buffer.height) == (200, 100)
    assert state["ui_vertices"][0]["_pos_min"]["x"] == f32(2 * 100 / 800 - 1)


def test_resize_content_keeps_the_position_and_the_hit_rectangle(gl):
    window = make_window()
    scene = members(window)["scene_state"]
    scene.frame_buffer = FrameBuffer(1, 1)
    before = members(window)
    content = Rectanglef(0, 0, 0, -20)
    window.resize_content(content)
    after = members(window)
    assert after["content"] is content and after["position"] is before["position"]
    assert after["window_rectangle"] is before["window_rectangle"]
    # The scene's target stays at least one pixel.
    assert (scene.frame_buffer.width, scene.frame_buffer.height) == (1, 1)


@pytest.mark.parametrize("method, name", [("resize_content", "content"),
                                          ("resize_application", "application_window")])
def test_resizing_needs_a_rectangle(gl, method, name):
    with pytest.raises(TypeError, match=f"^Argument '{name}' must not be None$"):
        getattr(make_window(), method)(None)
    with pytest.raises(TypeError, match=f"^Argument '{name}' has incorrect type"):
        getattr(make_window(), method)((0, 0, 1, 1))


# ---------------------------------------------------------------------------------- table and collector

def test_draw_window_reaches_the_parts_through_the_table(gl):
    calls = []

    class Tracing(Window):
        def draw_ui(self, billboard_pass):
            calls.append("draw_ui")

        def draw_content(self, texture, context):
            calls.append(("draw_content", texture))

        def draw_fullscreen_content(self, texture, context):
            calls.append(("draw_fullscreen_content", texture))

    log = []
    framed, full = make_window(cls=Tracing), make_window(cls=Tracing, is_fullscreen=True)
    texture = {}
    for window in (framed, full):
        scene = members(window)["scene_state"]
        scene.frame_buffer = color_scene(4, 4).frame_buffer
        texture[window] = scene.frame_buffer.color_texture
    framed.draw_window(FakeContext(log), None)
    full.draw_window(FakeContext(log), None)
    assert calls == ["draw_ui", ("draw_content", texture[framed]), ("draw_fullscreen_content", texture[full])]


@pytest.mark.parametrize("call", [
    lambda w: w.resize(),
    lambda w: w.update_window_rectangle(),
    lambda w: w._create_vertices(),
    lambda w: w.draw_ui(RecordingPass([])),
    lambda w: w.draw_content(None, FakeContext([])),
    lambda w: w.draw_fullscreen_content(None, FakeContext([])),
    lambda w: w.resize_content(Rectanglef(0, 0, 1, 1)),
    lambda w: w.set_focus(True),
])
def test_a_cleared_window_raises_instead_of_crashing(gl, call):
    window = make_window()
    collector_clear(window)
    with pytest.raises((TypeError, AttributeError)):
        call(window)


def test_a_cleared_window_answers_its_queries_with_nothing(gl, unraisable):
    window = make_window()
    collector_clear(window)
    from window_scenes import mouse
    assert window.contains_point(0, 0) is False
    assert window.on_mouse_press(mouse()) is False and window.on_mouse_move(mouse()) == 0
    assert len(unraisable) == 3
