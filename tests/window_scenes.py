"""Windows, pane stacks and recorders for the window and pane-stack tests."""
import pytest

from scene_drawing import restore_gl_defaults
from tensik.rectangle import Rectanglef
from tensik.vector import Vector2f
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.ui.mouse_state import MouseState
from vorn.scene.ui.window import Window

window_client = pytest.importorskip("vorn_probes.window_client")

CELLS = ("top_left_cell", "top_cell", "top_right_cell", "header_left_cell", "header_cell", "header_right_cell",
         "left_cell", "content_cell", "right_cell", "bottom_left_cell", "bottom_cell", "bottom_right_cell")
ZONES = ("top_left_zone", "top_zone", "top_right_zone", "header_left_zone", "header_zone", "header_right_zone",
         "left_zone", "right_zone", "bottom_left_zone", "bottom_zone", "bottom_right_zone")
FLAGS = ("resizing_bottom", "resizing_top", "resizing_left", "resizing_right", "moving")
FOCUSED, UNFOCUSED = {"x": 1.0, "y": 1.0, "z": 1.0, "w": 1.0}, {"x": 0.5, "y": 0.0, "z": 0.5, "w": 1.0}


def make_window(position=(100, 50), content=(200, 100), application=(1000, 500), *extra, cls=Window, **keywords):
    """A window with margin 1 and header 20 unless `extra` or `keywords` say otherwise."""
    return cls(0.5, Vector2f(*position), Rectanglef(0, 0, *content), Rectanglef(0, 0, *application), SceneState(),
               *extra, **keywords)


def members(window):
    return window_client.window_members(window)


def corners(rectangle):
    return (rectangle.min_x, rectangle.min_y, rectangle.max_x, rectangle.max_y)


def flags(window):
    state = members(window)
    return {name for name in FLAGS if state[name]}


def mouse(x=0, y=0, pressed=0, dx=0, dy=0):
    return MouseState(pressed=pressed, x=x, y=y, dx=dx, dy=dy)


def recording_context(log):
    context = RecordingContext()
    context.log = log
    return context


def position(window):
    p = members(window)["position"]
    return (p.x, p.y)


class RecordingContext(Context):
    """A real Context whose draws through the typed path and by name are recorded instead of made."""

    log = None

    def draw(self, primitive, count, draw_state):
        self.log.append(("draw", primitive, count, draw_state))


class RecordingPass:
    """Any object with add_sprite_vertex: the records handed to it."""

    def __init__(self, log=None):
        self.log = [] if log is None else log

    def add_sprite_vertex(self, record):
        self.log.append(("sprite", record))


@pytest.fixture
def gl_defaults_afterwards(gl):
    yield
    restore_gl_defaults(gl)
