"""A composed frame on the real GL: a PaneStack of overlapping framed windows, each showing its own scene,
read back from the application's frame."""
import pytest

from png_files import write_png
from scene_drawing import Triangle
from screen_scenes import color_scene, read_pixels
from tensik.rectangle import Rectanglef
from tensik.transform import Transform
from tensik.vector import Vector2f
from vorn.opengl.context import Context
from vorn.scene.ui.pane_stack import PaneStack
from vorn.scene.ui.window import Window
from window_scenes import gl_defaults_afterwards, mouse  # noqa: F401 (fixture)

SIZE = 64  # the session context's default framebuffer
BACKGROUND = (51, 128, 178, 255)  # (0.2, 0.5, 0.7, 1) in 8 bits
SCENE_CLEAR = (0.1, 0.1, 0.1, 1.0)
DARK = (26, 26, 26, 255)
WHITE, PURPLE = (255, 255, 255, 255), (128, 0, 128, 255)
RED, GREEN, YELLOW = (255, 0, 0, 255), (0, 255, 0, 255), (255, 255, 0, 255)
# Content 28 x 20 under a 4-pixel title bar inside a 2-pixel border: each window is 32 x 28 pixels.
PLACES = {"a": ((4, 4), RED), "b": ((20, 18), GREEN), "c": ((30, 34), YELLOW)}


class Engine:
    """Draws each window's scene: the lower-left half of its viewport in the window's colour."""

    def __init__(self, context):
        self.context, self.shapes = context, {}

    def add(self, scene, color):
        self.shapes[id(scene)] = Triangle([(-1, -1, 0), (1, -1, 0), (-1, 1, 0)], tuple(c / 255 for c in color))

    def draw_scene(self, scene_state):
        self.shapes[id(scene_state)].draw(self.context, scene_state, Transform())


@pytest.fixture
def composition(gl, gl_defaults_afterwards):
    context = Context()
    engine = Engine(context)
    area = Rectanglef(0, 0, SIZE, SIZE)
    stack = PaneStack()
    stack.resize_application(area)
    windows = {}
    for name, ((x, y), color) in PLACES.items():
        scene = color_scene(28, 20, clear=SCENE_CLEAR, depth=True)
        engine.add(scene, color)
        windows[name] = Window(float(ord(name)), Vector2f(x, y), Rectanglef(0, 0, 28, 20), area, scene, 4, 2)
        stack.add_window(windows[name])

    def frame(path):
        stack.draw(context, engine)
        rows = read_pixels(gl, SIZE, SIZE)
        # Four times larger, to look at.
        big = [[pixel for pixel in row for _ in range(4)] for row in rows for _ in range(4)]
        write_png(path, 4 * SIZE, 4 * SIZE, bytes(c for row in big for pixel in row for c in pixel))
        return rows

    return stack, windows, frame


def close(pixel, expected):
    return all(abs(a - b) <= 1 for a, b in zip(pixel, expected))


def test_windows_compose_front_to_back_and_a_press_flips_them(composition, tmp_path):
    # a: outer (4, 4)-(36, 32), content (6, 10)-(34, 30); b: outer (20, 18)-(52, 46), content (22, 24)-(50, 44);
    # c: outer (30, 34)-(62, 62), content (32, 40)-(60, 60). Pixels are (row, column) = (y, x).
    stack, windows, frame = composition
    stack.on_mouse_press(mouse(10, 6))  # a's title bar: a takes the focus and stays in front
    rows = frame(tmp_path / "a_in_front.png")
    assert close(rows[62][1], BACKGROUND) and close(rows[1][62], BACKGROUND)
    # Each content shows its own scene: its colour in the lower-left half, the scene's clear colour above.
    assert (rows[27][8], rows[12][32]) == (RED, DARK)
    assert (rows[43][23], rows[25][48]) == (GREEN, DARK)
    assert (rows[58][33], rows[41][58]) == (YELLOW, DARK)
    # a's content and frame lie over b's; b's over c's.
    assert (rows[28][24], rows[22][21], rows[31][28], rows[20][5]) == (RED, RED, WHITE, WHITE)
    assert rows[45][40] == PURPLE
    # c's title bar passes behind b's content and shows beside it.
    assert (rows[38][36], rows[38][56]) == (GREEN, PURPLE)

    stack.on_mouse_press(mouse(51, 30))  # b's right border
    assert stack.windows == [windows["b"], windows["a"], windows["c"]]
    rows = frame(tmp_path / "b_in_front.png")
    # Now b's content and frame cover a's where they overlap, and a has lost the focus.
    assert (rows[28][24], rows[31][28], rows[22][21], rows[19][28]) == (GREEN, GREEN, WHITE, WHITE)
    assert (rows[20][5], rows[27][8]) == (PURPLE, RED)
    assert close(rows[62][1], BACKGROUND)
