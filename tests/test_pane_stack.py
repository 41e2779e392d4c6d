"""PaneStack: construction, stacking depths and focus, mouse routing front to back, resizing and the frame's
steps; module loading."""
import builtins
import ctypes
import pickle
import struct
import traceback
import zlib

import pytest

from conftest import run_python
from gl_drawing import collector_clear, unraisable  # noqa: F401 (fixture)
from screen_scenes import color_scene
from tensik.rectangle import Rectanglef
from vorn import resource
from vorn.opengl.buffers.frame_buffer import BackBuffer
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureArray2D, TextureParameters2D
from vorn.scene.camera import Camera
from vorn.scene.sprites.billboard_pass import BillboardPass
from vorn.scene.ui import pane_stack as pane_stack_module
from vorn.scene.ui.pane_stack import PaneStack
from vorn.scene.ui.window import Window
from window_scenes import gl_defaults_afterwards, make_window, members, mouse, position, window_client  # noqa: F401

GL_RGBA, GL_UNSIGNED_BYTE = 0x1908, 0x1401


def stack_of(*windows):
    stack = PaneStack()
    for window in windows:
        stack.add_window(window)
    return stack


def depths(stack):
    return [members(window)["depth"] for window in stack.windows]


class Plain(Window):
    """A window that can carry a name."""


def named(*names, cls=Plain, **keywords):
    """Windows at distinct places, named for the assertions: the k-th covers x 400 k - 3 to 400 k + 305 and y 0
    to 125 of a 2000 x 500 area."""
    windows = []
    for k, name in enumerate(names):
        window = make_window((400 * k, 0), (300, 100), (2000, 500), cls=cls, **keywords)
        window.name = name
        windows.append(window)
    return windows


def inside(k):
    """A point inside the k-th window of `named`."""
    return mouse(400 * k + 150, 60)


def names(stack):
    return [window.name for window in stack.windows]


class Named(Window):
    calls = None

    def contains_point(self, x, y):
        if Named.calls is not None:
            Named.calls.append((self.name, "contains_point"))
        return super().contains_point(x, y)


# ------------------------------------------------------------------------------------------ construction

def test_construction(gl):
    stack = PaneStack(1, 2, extra=3)
    state = window_client.stack_members(stack)
    assert stack.windows == [] and stack.cursor == 0 and state["focused_window"] is None
    assert (state["application_window"].min_x, state["application_window"].max_x,
            state["application_window"].max_y) == (0.0, 1.0, 1.0)
    scene, camera, back_buffer = state["scene_state"], state["camera"], state["back_buffer"]
    assert isinstance(scene, SceneState) and isinstance(camera, Camera) and isinstance(back_buffer, BackBuffer)
    color = scene.clear_state.color
    assert (color.x, color.y, color.z, color.w) == tuple(ctypes.c_float(v).value for v in (0.2, 0.5, 0.7, 1.0))
    assert scene.frame_buffer is back_buffer and (back_buffer.width, back_buffer.height) == (1, 1)
    assert scene.camera is camera and camera.viewport is state["application_window"]
    assert isinstance(state["ui_pass"], BillboardPass)
    texture = state["ui_texture"]
    assert isinstance(texture, TextureArray2D) and (texture.width, texture.height, texture.layers) == (512, 512, 1)
    assert texture.parameters is TextureParameters2D.NEAREST_CLAMP


def test_the_ui_image_is_opaque_white_and_fills_layer_0(gl):
    data = open(resource.get_path("textures\\ui\\ui.png"), "rb").read()
    width, height, depth, color_type = struct.unpack(">IIBB", data[16:26])
    assert (width, height, depth, color_type) == (512, 512, 8, 6)
    chunks, offset = [], 8
    while offset < len(data):
        (length,), kind = struct.unpack(">I", data[offset:offset + 4]), data[offset + 4:offset + 8]
        if kind == b"IDAT":
            chunks.append(data[offset + 8:offset + 8 + length])
        offset += 12 + length
    rows = zlib.decompress(b"".join(chunks))
    assert rows == (b"\x00" + b"\xff" * 2048) * 512
    texture = window_client.stack_members(PaneStack())["ui_texture"]
    texels = (ctypes.c_ubyte * (512 * 512 * 4))()
    gl.glGetTextureImage(texture.gl_id, 0, GL_RGBA, GL_UNSIGNED_BYTE, len(texels), texels)
    assert set(bytes(texels)) == {255}


def test_the_presets_and_the_resource_module_are_looked_up_at_each_construction(gl, monkeypatch):
    monkeypatch.delattr(pane_stack_module, "TextureParameters2D")
    with pytest.raises(NameError, match="^name 'TextureParameters2D' is not defined$") as error:
        PaneStack()
    assert "vorn.scene.ui.pane_stack.PaneStack.__cinit__" in "".join(traceback.format_tb(error.value.__traceback__))
    monkeypatch.undo()
    monkeypatch.delattr(pane_stack_module, "resource")
    with pytest.raises(NameError, match="^name 'resource' is not defined$"):
        PaneStack()


@pytest.mark.parametrize("path, error", [(b"ui.png", "Expected str, got bytes"), (None, None)])
def test_the_image_path_must_be_a_str_or_none(gl, monkeypatch, path, error):
    class Resources:
        @staticmethod
        def get_path(name):
            assert name == "textures\\ui\\ui.png"
            return path

    monkeypatch.setattr(pane_stack_module, "resource", Resources)
    if error:
        with pytest.raises(TypeError, match=f"^{error}$"):
            PaneStack()
    else:
        PaneStack()


def test_pickling_is_refused(gl):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(PaneStack())


# ------------------------------------------------------------------------------------ adding and focus

def test_windows_added_in_turn_get_their_count_as_depth(gl):
    a, b = make_window(), make_window()
    stack = stack_of(a, b)
    assert stack.windows == [a, b] and depths(stack) == [0, 1]
    stack.add_window(a)
    assert stack.windows == [a, b, a] and members(a)["depth"] == 2


def test_a_press_on_the_second_window_gives_it_the_focus_and_the_front(gl):
    a, b = named("a", "b")
    stack = stack_of(a, b)
    stack.on_mouse_press(inside(1))
    assert names(stack) == ["b", "a"] and depths(stack) == [0, 1]
    assert b.focused and not a.focused
    assert window_client.stack_members(stack)["focused_window"] is b


def test_a_press_on_the_focused_window_changes_nothing_but_reaches_it(gl):
    presses = []

    class Counting(Window):
        def on_mouse_press(self, mouse_state):
            presses.append(self.name)
            return False

    a, b = named("a", "b", cls=Counting)
    stack = stack_of(a, b)
    stack.on_mouse_press(inside(1))
    stack.on_mouse_press(inside(0))
    stack.on_mouse_press(inside(0))
    assert presses == ["b", "a", "a"]
    assert names(stack) == ["a", "b"] and depths(stack) == [0, 1]


def test_the_first_press_on_the_front_window_is_a_focus_change(gl):
    a, b, c = named("a", "b", "c")
    stack = stack_of(a, b, c)
    stack.on_mouse_press(inside(0))
    assert a.focused and depths(stack) == [0, 2, 3]


def test_a_press_outside_every_window_only_asks_for_hits(gl):
    Named.calls = []
    try:
        a, b = named("a", "b", cls=Named)
        stack = stack_of(a, b)
        stack.on_mouse_press(mouse(350, 60))
        assert Named.calls == [("a", "contains_point"), ("b", "contains_point")]
    finally:
        Named.calls = None
    assert depths(stack) == [0, 1] and not a.focused and not b.focused


def test_a_window_added_after_focus_changes_is_hit_tested_in_list_order(gl):
    a, b, c, d = named("a", "b", "c", "d")
    stack = stack_of(a, b, c)
    for k in (1, 0, 1, 0):
        stack.on_mouse_press(inside(k))
    assert depths(stack) == [0, 1, 6]
    window_client.set_depth(c, 4)
    stack.add_window(d)
    assert depths(stack) == [0, 1, 4, 3]
    stack.on_mouse_press(inside(3))
    assert names(stack) == ["d", "a", "b", "c"] and depths(stack) == [0, 1, 2, 5]


def test_full_screen_windows_stay_at_99(gl):
    full = make_window((0, 0), (2000, 500), (2000, 500), cls=Plain, is_fullscreen=True)
    full.name = "full"
    a, b = named("a", "b")
    stack = stack_of(full, a, b)
    assert depths(stack) == [0, 1, 2]
    # Added first, the full-screen window is in front and hit everywhere; selected, it goes to 99.
    stack.on_mouse_press(inside(1))
    assert names(stack) == ["a", "b", "full"] and depths(stack) == [2, 3, 99] and full.focused
    stack.on_mouse_press(inside(1))
    assert names(stack) == ["b", "a", "full"] and depths(stack) == [0, 3, 99] and b.focused
    stack.on_mouse_press(mouse(1900, 400))
    assert names(stack) == ["b", "a", "full"] and depths(stack) == [1, 4, 99] and full.focused


def test_a_window_that_never_takes_the_focus_sinks_without_bound_and_stays_visible(gl):
    a, b, c = named("a", "b", "c")
    stack = stack_of(a, b, c)
    for turn in range(110):
        stack.on_mouse_press(inside(turn % 2))
    assert members(c)["depth"] == 112
    log = []

    class Pass:
        def add_sprite_vertex(self, record):
            log.append(record["_depth"])

    c.draw_ui(Pass())
    assert 0.99 < log[0] < 1.0


def test_press_routing_through_the_table_refuses_none(gl):
    with pytest.raises(TypeError, match="^Argument 'mouse_state' must not be None$"):
        window_client.stack_on_mouse_press(PaneStack(), None)
    with pytest.raises(TypeError, match="^Argument 'mouse_state' must not be None$"):
        PaneStack().on_mouse_press(None)


PRESS_REFUSAL = ("this vorn.scene.ui.pane_stack.PaneStack is already handling a press; "
                 "the nested on_mouse_press is skipped")


@pytest.mark.parametrize("way", ["host", "table"])
def test_a_press_nested_in_the_hit_test_is_refused(gl, unraisable, way):
    # contains_point never raises: without the refusal each level swallowed the failure below and went on
    # with its next window, windows^depth hit tests (millions for two windows, without end).
    tests = []

    class Pressing(Window):
        def contains_point(self, x, y):
            tests.append(self.name)
            if len(tests) < 400:  # follows an unrefused nesting only so far
                press(self.stack, mouse(int(x), int(y)))
            return super().contains_point(x, y)

    def press(stack, state):
        if way == "host":
            stack.on_mouse_press(state)
        else:
            window_client.stack_on_mouse_press(stack, state)

    a, b, c = named("a", "b", "c", cls=Pressing)
    stack = stack_of(a, b, c)
    for window in (a, b, c):
        window.stack = stack
    press(stack, inside(2))
    # Each hit test failed on the refusal (printed under its own name) and answered no: one test a window.
    assert tests == ["a", "b", "c"] and names(stack) == ["a", "b", "c"] and not c.focused
    assert [(type(entry.exc_value), str(entry.exc_value), entry.object) for entry in unraisable] == [
        (RuntimeError, PRESS_REFUSAL, "vorn.scene.ui.window.Window.contains_point")] * 3
    # The mark is gone afterwards, also after a press that failed.
    del tests[:], unraisable[:]
    with pytest.raises(TypeError):
        press(stack, None)
    a.stack = b.stack = c.stack = PaneStack()  # presses elsewhere: nothing nested in this stack
    press(stack, inside(0))
    assert tests == ["a"] and names(stack)[0] == "a" and unraisable == []


def test_a_failing_focus_change_leaves_the_new_depths_and_the_order(gl):
    class Failing(Window):
        def set_focus(self, focused):
            raise RuntimeError("no focus")

    a, b = named("a", "b", cls=Failing)
    stack = stack_of(a, b)
    with pytest.raises(RuntimeError, match="no focus") as error:
        stack.on_mouse_press(inside(1))
    assert names(stack) == ["a", "b"] and depths(stack) == [1, 0]
    assert "vorn.scene.ui.pane_stack.PaneStack.on_mouse_press" in "".join(
        traceback.format_tb(error.value.__traceback__))


def test_add_window_errors(gl, unraisable):
    stack = PaneStack()
    with pytest.raises(TypeError, match="^Argument 'window' must not be None$"):
        stack.add_window(None)
    with pytest.raises(TypeError, match=r"^Argument 'window' has incorrect type \(expected "
                                        r"vorn.scene.ui.window.Window, got int\)$"):
        stack.add_window(3)
    window_client.stack_add_window(stack, None)
    assert [str(entry.exc_value) for entry in unraisable] == ["Argument 'window' must not be None"]
    assert unraisable[0].object == "vorn.scene.ui.pane_stack.PaneStack.add_window"
    assert stack.windows == []


def test_a_non_window_entry_fails_the_hit_test(gl):
    stack = PaneStack()
    stack.windows.append("window")
    with pytest.raises(TypeError, match="^Cannot convert str to vorn.scene.ui.window.Window$"):
        stack.on_mouse_press(mouse())


def test_the_window_list_is_the_stack_own(gl):
    a, b = named("a", "b")
    stack = PaneStack()
    stack.windows.extend([a, b])
    stack.on_mouse_press(inside(1))
    assert names(stack) == ["b", "a"] and b.focused


# ------------------------------------------------------------------------------------- moves and wheel

def test_a_move_reaches_the_windows_front_to_back_until_one_answers(gl):
    seen = []

    class Answering(Window):
        code = 0

        def on_mouse_move(self, mouse_state):
            seen.append(self.name)
            return self.code

    a, b, c = named("a", "b", "c", cls=Answering)
    b.code = 7
    stack = stack_of(a, b, c)
    stack.on_mouse_move(mouse())
    assert seen == ["a", "b"] and stack.cursor == 7
    b.code = 0
    stack.on_mouse_move(mouse())
    assert seen[2:] == ["a", "b", "c"] and stack.cursor == 0


def test_cursor_codes_of_real_windows(gl):
    a, b = named("a", "b")
    stack = stack_of(a, b)
    stack.on_mouse_move(mouse(400, 60))
    assert stack.cursor == 6
    stack.on_mouse_move(mouse(150, 60))
    assert stack.cursor == 0
    assert PaneStack().on_mouse_move(mouse()) is None


@pytest.mark.parametrize("answer, error, message", [("7", TypeError, "an integer is required"),
                                                     (2**31, OverflowError, None)])
def test_move_answers_are_32_bit_integers(gl, answer, error, message):
    class Odd(Window):
        def on_mouse_move(self, mouse_state):
            return answer

    stack = stack_of(make_window(cls=Odd))
    with pytest.raises(error) as raised:
        stack.on_mouse_move(mouse())
    if message:
        assert str(raised.value) == message


def test_the_wheel_goes_to_the_front_window_under_the_pointer(gl):
    wheeled = []

    class Wheeling(Window):
        def on_mouse_wheel(self, mouse_state):
            wheeled.append(self.name)
            return "ignored"

    a, b = named("a", "b", cls=Wheeling)
    over = make_window((400, 0), (300, 100), (2000, 500), cls=Wheeling)
    over.name = "over"
    stack = stack_of(a, over, b)
    stack.on_mouse_wheel(inside(1))
    stack.on_mouse_wheel(mouse(1900, 400))
    assert wheeled == ["over"]
    with pytest.raises(AttributeError, match="on_mouse_wheel"):
        stack_of(make_window()).on_mouse_wheel(mouse(200, 60))


# As the README says: the stack keeps no window inside the application's area. Dragged by its title bar past the
# top, a window can no longer be dragged back, whatever the pointer presses in the area; an application that
# hands on a drag's dy only as far as the window's top stays in the area keeps its title bar within reach.
@pytest.mark.parametrize("stopped_at_the_top", [False, True])
def test_a_window_dragged_past_the_top_stays_out_of_reach_unless_the_application_stops_it(gl, stopped_at_the_top):
    window = make_window()  # at (100, 50) in a 1000 x 500 area, a 20-pixel title bar under a 1-pixel margin
    stack = stack_of(window)

    def drag(x, y, dy):
        if stopped_at_the_top:
            dy = max(dy, -position(window)[1])
        stack.on_mouse_press(mouse(x, y, pressed=1))
        stack.on_mouse_move(mouse(x, y + dy, pressed=1, dy=dy))
        stack.on_mouse_release(mouse(x, y + dy))
        stack.on_mouse_move(mouse(x, y + dy))

    drag(200, 60, -100)  # by the title bar
    top = 0.0 if stopped_at_the_top else -50.0
    assert position(window) == (100.0, top)
    for y in range(0, 40):  # a press at each row of the area's top, and a drag down
        drag(200, y, 100)
        if position(window) != (100.0, top):
            break
    assert position(window) == ((100.0, top + 100) if stopped_at_the_top else (100.0, top))


def test_a_release_does_nothing(gl):
    stack = stack_of(*named("a", "b"))
    assert stack.on_mouse_release(None) is None and stack.on_mouse_release(mouse()) is None
    with pytest.raises(TypeError, match="^Argument 'mouse_state' has incorrect type"):
        stack.on_mouse_release(3)


@pytest.mark.parametrize("method", ["on_mouse_move", "on_mouse_wheel", "on_mouse_press", "resize_application"])
def test_one_argument_methods_refuse_none(gl, method):
    with pytest.raises(TypeError, match="must not be None"):
        getattr(PaneStack(), method)(None)


# ------------------------------------------------------------------------------------------- resizing

def test_resize_application(gl):
    resized = []

    class Tracing(Window):
        def resize_application(self, application_window):
            resized.append(application_window)

    a, b = make_window(cls=Tracing), make_window(cls=Tracing)
    stack = stack_of(a, b)
    area = Rectanglef(0, 0, 640, 480)
    stack.resize_application(area)
    state = window_client.stack_members(stack)
    assert state["application_window"] is area and resized == [area, area]
    assert (state["back_buffer"].width, state["back_buffer"].height) == (640, 480)
    assert state["camera"].viewport is area


# -------------------------------------------------------------------------------------------- the frame

class FrameRecorder(Context):
    log = None

    def begin_scene(self, scene_state):
        self.log.append("begin")

    def end_scene(self):
        self.log.append("end")

    def draw(self, primitive, count, draw_state):
        self.log.append(("draw", primitive, count))


def frame_recorder(log, cls=FrameRecorder):
    context = cls()
    context.log = log
    return context


class Engine:
    def __init__(self, log, fail=False):
        self.log, self.fail = log, fail

    def draw_scene(self, scene_state):
        self.log.append("engine")
        if self.fail:
            raise RuntimeError("engine failed")


def test_an_empty_stack_draws_its_scene_and_an_empty_pass(gl, gl_defaults_afterwards):
    log = []
    PaneStack().draw(frame_recorder(log), Engine(log))
    assert log == ["begin", ("draw", 0, 0), "end"]


def test_the_frame_steps_in_order(gl, gl_defaults_afterwards):
    log = []

    class Tracing(Window):
        def draw_scene(self, context, engine):
            log.append(("draw_scene", self.name))
            super().draw_scene(context, engine)

        def draw_window(self, context, billboard_pass):
            log.append(("draw_window", self.name))

    a, b = named("a", "b", cls=Tracing)
    window_client.stack_draw(stack_of(a, b), frame_recorder(log), Engine(log))
    assert log == [("draw_scene", "a"), "begin", "engine", "end", ("draw_scene", "b"), "begin", "engine", "end",
                   "begin", ("draw_window", "a"), ("draw_window", "b"), ("draw", 0, 0), "end"]


def test_a_failing_engine_is_printed_and_ends_the_frame(gl, unraisable, gl_defaults_afterwards):
    log = []
    stack = stack_of(*named("a", "b"))
    stack.draw(frame_recorder(log), Engine(log, fail=True))
    assert log == ["begin", "engine"]
    assert [str(entry.exc_value) for entry in unraisable] == ["engine failed"]
    assert unraisable[0].object == "vorn.scene.ui.pane_stack.PaneStack.draw"


def test_a_failing_window_draw_skips_the_pass_and_the_end(gl, unraisable, gl_defaults_afterwards):
    class Failing(Window):
        def draw_window(self, context, billboard_pass):
            raise ValueError("no window")

    log = []
    stack_of(make_window(cls=Failing)).draw(frame_recorder(log), Engine(log))
    assert log == ["begin", "engine", "end", "begin"]
    assert [str(entry.exc_value) for entry in unraisable] == ["no window"]


def test_a_failing_frame_leaves_no_frame_records_queued(gl, unraisable, gl_defaults_afterwards):
    class Flaky(Plain):
        failures = 3

        def draw_window(self, context, billboard_pass):
            if Flaky.failures:
                Flaky.failures -= 1
                raise ValueError("not yet")
            super().draw_window(context, billboard_pass)

    a, b = named("a", "b")
    flaky = make_window((800, 0), (300, 100), (2000, 500), cls=Flaky)
    for window in (a, b, flaky):
        members(window)["scene_state"].frame_buffer = color_scene(4, 4).frame_buffer
    stack = stack_of(a, b, flaky)
    log = []
    for _ in range(3):
        stack.draw(frame_recorder(log), Engine([]))
        assert window_client.stack_queued(stack) == 0
    assert [str(entry.exc_value) for entry in unraisable] == ["not yet"] * 3
    del log[:]
    stack.draw(frame_recorder(log), Engine([]))
    # One quad per window, then every window's eleven frame records in one draw.
    assert [entry for entry in log if entry not in ("begin", "end")] == [("draw", 0, 1)] * 3 + [("draw", 0, 33)]


def test_draw_arguments(gl, unraisable):
    stack = PaneStack()
    with pytest.raises(TypeError, match=r"^draw\(\) takes exactly 2 positional arguments \(1 given\)$"):
        stack.draw(None)
    with pytest.raises(TypeError, match="^Argument 'context' must not be None$"):
        stack.draw(None, None)
    window_client.stack_draw(stack, None, None)
    assert [str(entry.exc_value) for entry in unraisable] == ["Argument 'context' must not be None"]


def test_a_cleared_stack_reports_instead_of_crashing(gl, unraisable):
    stack = stack_of(make_window())
    collector_clear(stack)
    with pytest.raises(TypeError, match="^'NoneType' object is not iterable$"):
        stack.on_mouse_move(mouse())
    stack.add_window(make_window())
    assert [str(entry.exc_value) for entry in unraisable] == ["object of type 'NoneType' has no len()"]


# ---------------------------------------------------------------------------------------- nested frames

REFUSAL = "this vorn.scene.ui.pane_stack.PaneStack is already being drawn; the nested draw is skipped"


class SceneRecorder(FrameRecorder):
    """Records the frame's scenes and draws while really beginning and ending the scenes on the context."""

    def begin_scene(self, scene_state):
        super().begin_scene(scene_state)
        Context.begin_scene(self, scene_state)

    def end_scene(self):
        super().end_scene()
        Context.end_scene(self)


class Overriding(PaneStack):
    """A stack whose draw is its own, handing on to PaneStack's."""

    def draw(self, context, engine):
        self.calls = getattr(self, "calls", 0) + 1
        super().draw(context, engine)


def draw_through(way, stack, context, engine):
    if way == "host":
        stack.draw(context, engine)
    else:
        window_client.stack_draw(stack, context, engine)


class Reentrant:
    """An engine that draws the stack again inside every scene it is asked for. `budget` keeps a run in which
    the nested draws are followed short: no more re-entries once that many scenes were asked for."""

    def __init__(self, log, stack, context, way, budget=400):
        self.log, self.stack, self.context, self.way, self.budget, self.scenes = log, stack, context, way, budget, 0

    def draw_scene(self, scene_state):
        self.log.append("engine")
        self.scenes += 1
        if self.scenes < self.budget:
            draw_through(self.way, self.stack, self.context, self)
            # The refused draw left the window's scene begun on the context.
            self.log.append(self.context.scene_state is scene_state)


def framed_stack(cls=PaneStack, count=3):
    """A stack of `count` framed windows with real content textures, so every frame step can run."""
    stack = cls()
    for k in range(count):
        window = make_window((400 * k, 0), (300, 100), (2000, 500))
        members(window)["scene_state"].frame_buffer = color_scene(4, 4).frame_buffer
        stack.add_window(window)
    return stack


def full_frame(count, nested=True):
    """The log of one frame of `framed_stack(count=count)` whose scenes each asked the engine once (and, when
    `nested`, found their scene still begun after the engine's refused draw of the stack)."""
    scene = ["begin", "engine", True, "end"] if nested else ["begin", "engine", "end"]
    return scene * count + ["begin"] + [("draw", 0, 1)] * count + [("draw", 0, 11 * count), "end"]


@pytest.mark.parametrize("cls", [PaneStack, Overriding])
@pytest.mark.parametrize("way", ["host", "table"])
def test_a_nested_draw_of_the_same_stack_is_refused(gl, unraisable, gl_defaults_afterwards, cls, way):
    log = []
    stack = framed_stack(cls)
    context = frame_recorder(log, SceneRecorder)
    engine = Reentrant(log, stack, context, way)
    draw_through(way, stack, context, engine)
    # One scene per window; each nested draw is refused at once and the frame goes on with the next window.
    assert engine.scenes == 3
    assert log == full_frame(3) and context.scene_state is None
    assert [str(entry.exc_value) for entry in unraisable] == [REFUSAL] * 3
    assert {(type(entry.exc_value), entry.object) for entry in unraisable} == {
        (RuntimeError, "vorn.scene.ui.pane_stack.PaneStack.draw")}
    if cls is Overriding:
        assert stack.calls == 4
    # Nothing stays marked: the next frame draws as usual.
    del log[:], unraisable[:]
    plain = Reentrant(log, stack, context, way, budget=0)
    draw_through(way, stack, context, plain)
    assert plain.scenes == 3 and log == full_frame(3, nested=False) and unraisable == []


def test_a_nested_draw_from_the_frame_steps_keeps_the_queued_frames(gl, unraisable, gl_defaults_afterwards):
    class Drawing(SceneRecorder):
        nested = 0

        def draw(self, primitive, count, draw_state):
            super().draw(primitive, count, draw_state)
            if Drawing.nested < 400:
                Drawing.nested += 1
                stack.draw(self, Engine([]))

    log = []
    stack = framed_stack()
    context = frame_recorder(log, Drawing)
    stack.draw(context, Engine(log))
    # The three content quads and the frame pass each tried a nested frame; the records the windows had
    # queued were still drawn, all in the one pass.
    assert Drawing.nested == 4
    assert log == full_frame(3, nested=False)
    assert [str(entry.exc_value) for entry in unraisable] == [REFUSAL] * 4


def test_different_stacks_nest_and_each_stays_bounded(gl, unraisable, gl_defaults_afterwards):
    log = []
    outer, inner = framed_stack(count=2), framed_stack(count=3)
    context = frame_recorder(log, SceneRecorder)
    scenes = []

    class Crossing:
        """Draws the other stack inside every scene."""

        def __init__(self, name, nested):
            self.name, self.nested = name, nested

        def draw_scene(self, scene_state):
            scenes.append(self.name)
            if len(scenes) < 400:
                self.nested[0].draw(context, self.nested[1])

    to_outer = Crossing("inner", [outer, None])
    to_inner = Crossing("outer", [inner, to_outer])
    to_outer.nested[1] = to_inner
    outer.draw(context, to_inner)
    # Each outer window draws the inner stack whole; the inner windows' draws of the outer stack are refused.
    assert scenes == ["outer", "inner", "inner", "inner"] * 2
    assert [str(entry.exc_value) for entry in unraisable] == [REFUSAL] * 6
    # Both frames were composed whole: the inner one twice, the outer one last.
    assert log.count(("draw", 0, 33)) == 2 and log[-2:] == [("draw", 0, 22), "end"]
    assert context.scene_state is None


def test_a_failed_frame_leaves_the_stack_drawable(gl, unraisable, gl_defaults_afterwards):
    log = []
    stack = framed_stack()
    stack.draw(frame_recorder(log), Engine(log, fail=True))
    assert [str(entry.exc_value) for entry in unraisable] == ["engine failed"]
    del log[:], unraisable[:]
    context = frame_recorder(log, SceneRecorder)
    engine = Reentrant(log, stack, context, "host")
    stack.draw(context, engine)
    assert engine.scenes == 3 and log == full_frame(3)
    assert [str(entry.exc_value) for entry in unraisable] == [REFUSAL] * 3


# ------------------------------------------------------------------------------------------- loading

def test_the_module_namespaces(gl):
    from vorn.scene.display import frame_blit
    from vorn.scene.ui import window

    public = {name for name in vars(pane_stack_module) if not name.startswith("__")}
    assert public == {"PaneStack", "resource", "TextureParameters2D"}
    assert pane_stack_module.resource is resource and pane_stack_module.TextureParameters2D is TextureParameters2D
    assert {name for name in vars(window) if not name.startswith("__")} == {"Window"}
    assert {name for name in vars(frame_blit) if not name.startswith("__")} == {"FrameBlit"}
    for module in (pane_stack_module, window, frame_blit):
        assert module.__test__ == {} and module.__builtins__ is builtins


def test_importing_the_pane_stack_loads_the_pass_and_the_window():
    result = run_python("""
        import sys
        import vorn.scene.ui.pane_stack
        assert "vorn.scene.sprites.billboard_pass" in sys.modules and "vorn.scene.ui.window" in sys.modules
        from vorn.scene.ui.window import Window
        import vorn_probes.window_client
        print("ok")
    """)
    assert result.stdout.strip() == "ok"


def test_the_frame_blit_loads_without_the_sprite_modules():
    result = run_python("""
        import sys
        sys.modules["vorn.scene.sprites.billboard_pass"] = None
        sys.modules["vorn.scene.ui.mouse_state"] = None
        import vorn.scene.display.frame_blit
        for name in ("vorn.scene.ui.window", "vorn.scene.ui.pane_stack"):
            try:
                __import__(name)
            except ImportError as error:
                print(name, type(error).__name__)
    """)
    assert result.stdout.splitlines() == ["vorn.scene.ui.window ModuleNotFoundError",
                                          "vorn.scene.ui.pane_stack ModuleNotFoundError"]
