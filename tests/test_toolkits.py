"""vorn in the windows of the toolkits Python applications draw with, on a virtual X server: the examples run as
the README says, each in a fresh process, pyglet's with a label and a rectangle pyglet draws after the frame, Qt's
QOpenGLWidget (which draws into a framebuffer object of its own) and QOpenGLWindow with a QPainter overlay after
it, Qt's also at fractional and whole scale factors. The test reads each window back from the X server, resizes
it, drags the framed window by its title bar and clicks through the X server's pointer, and closes it the way a
window manager closes it."""
import math
import pathlib
import sys
import time
from dataclasses import dataclass

import pytest

from conftest import check_no_sanitizer_report
from test_on_screen import PURPLE, WHITE, Frame, assert_the_lit_earth_in_the_middle, x_display  # noqa: F401
from test_readme import lit_run
from x_server import Client, ask_to_close, window_image, window_named, xdotool

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))
from toolkit_scene import (BOX, BOX_COLOUR, CONTENT, EARTH, FRAMED, HEADER, MAIN, MARGIN,  # noqa: E402
                           TEXT_BASELINE, TEXT_LEFT)

MARGIN, HEADER = int(MARGIN), int(HEADER)  # whole pixels

WIDTH, HEIGHT = 640, 360  # the examples' windows, in the toolkit's units
RESIZED = (799, 449)  # device pixels: sizes that neither 1.5 nor 2 divides
DROP = (16, 16)  # where the drag takes the framed window's top-left corner: clear of the Earth and the overlay
SPACE, STACK_CLEAR = (0, 0, 0), (51, 128, 178)  # the full-screen window's space; the stack's own clear colour


@dataclass
class Example:
    command: list  # after the interpreter, as the README gives it
    title: str
    scale: float = 1.0


EXAMPLES = {
    "pyglet": Example(["examples/pyglet_example.py"], "vorn in pyglet"),
    "qt widget": Example(["examples/qt_example.py", "widget"], "vorn in Qt"),
    "qt widget core": Example(["examples/qt_example.py", "widget", "core"], "vorn in Qt"),
    "qt window": Example(["examples/qt_example.py", "window"], "vorn in Qt"),
    "qt window core": Example(["examples/qt_example.py", "window", "core"], "vorn in Qt"),
    "qt widget at 1.5": Example(["examples/qt_example.py", "widget"], "vorn in Qt", 1.5),
    "qt window at 1.5": Example(["examples/qt_example.py", "window"], "vorn in Qt", 1.5),
    "qt window at 2": Example(["examples/qt_example.py", "window"], "vorn in Qt", 2.0),
}


def device(length, scale):
    return math.floor(length * scale + 0.5)


def colour_near(pixel, colour, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def earth_in_the_middle(frame):
    """Whether the frame's middle row shows the Earth's disc centred: the frame was drawn at this size."""
    row = [frame.pixel(x, frame.height // 2) for x in range(frame.width)]
    return any(sum(pixel) > 30 for pixel in row) and abs(sum(lit_run(row)[:2]) / 2 - frame.width / 2) < 4


class Run(Client):
    """An example's run on `display`: the frames the X server showed of its window and what it printed (its
    lines), while the test dragged the framed window, resized the window and clicked."""

    def __init__(self, name, display, folder):
        self.name, self.example, self.display = name, EXAMPLES[name], display
        scale = self.example.scale
        self.size = (device(WIDTH, scale), device(HEIGHT, scale))
        # The framed window's corner, in device pixels: vorn lays it out in the first frame's.
        self.corner = (self.size[0] - CONTENT[0] - 2 * MARGIN - 16, 16)
        super().__init__([sys.executable, *self.example.command], display, folder, cwd=ROOT,
                         XDG_RUNTIME_DIR=str(folder), QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=str(scale))

    def frame(self, what, shows, timeout=30):
        """The window as the X server shows it, once `shows(frame)` holds: `what` it is then."""
        deadline = time.monotonic() + timeout
        while True:
            assert self.process.poll() is None, f"the example ended: {self.output()}"
            frame = Frame(0, *window_image(self.display, self.window))
            if shows(frame):
                return frame
            assert time.monotonic() < deadline, f"{self.name}: no {what} within {timeout} s: {self.output()}"
            time.sleep(0.05)

    def click(self, x, y):
        xdotool(self.display, "mousemove", "--window", self.window, "--sync", x, y, "click", 1)

    def play(self):
        self.window = window_named(self.display, self.example.title)
        corner = self.corner
        self.first = self.frame("first frame", lambda frame: (frame.width, frame.height) == self.size and
                                earth_in_the_middle(frame) and
                                colour_near(frame.pixel(corner[0] + MARGIN + 2, corner[1] + MARGIN + 2), PURPLE))
        # Drag the framed window by its title bar to the top left.
        grab = (corner[0] + MARGIN + 60, corner[1] + MARGIN + HEADER // 2)
        drop = (grab[0] + DROP[0] - corner[0], grab[1] + DROP[1] - corner[1])
        xdotool(self.display, "mousemove", "--window", self.window, "--sync", *grab, "mousedown", 1,
                "mousemove", "--window", self.window, "--sync", *drop, "mouseup", 1)
        self.moved = self.frame("framed window at the drop", lambda frame: colour_near(
            frame.pixel(DROP[0] + MARGIN + 2, DROP[1] + MARGIN + 2), WHITE))
        # The pointer crosses the window (a toolkit may leave no GL context current after handling it), then the
        # window is resized.
        xdotool(self.display, "mousemove", "--window", self.window, "--sync", 300, 300)
        xdotool(self.display, "windowsize", self.window, *RESIZED)
        self.resized = self.frame("frame of the new size", lambda frame: (frame.width, frame.height) == RESIZED and
                                  earth_in_the_middle(frame))
        self.click(RESIZED[0] // 2, RESIZED[1] // 2)  # the Earth in the full-screen window
        self.click(*self.content_middle())  # the satellite, in the middle of the framed window
        for x, y in self.edges():  # each edge of the framed window as shown, then the pixel beyond it
            self.click(x, y)
        ask_to_close(self.display, self.window)
        self.process.wait(timeout=60)

    def content_middle(self):
        return DROP[0] + MARGIN + CONTENT[0] // 2, DROP[1] + MARGIN + HEADER + CONTENT[1] // 2

    def edges(self):
        """Around the framed window as the X server shows it, left, right, top and bottom of the middle of its
        content: the last pixel the window takes, then the first beyond. It takes its frame, and 3 pixels beyond
        the left, right and bottom borders, where those can be grabbed (4 beyond the last pixel of the right and
        bottom ones, whose hit rectangle holds its far edge)."""
        x, y = self.content_middle()

        def outermost(step_x, step_y):  # from the middle of the content out to the far side of the frame
            steps = 1
            while not colour_near(self.resized.pixel(x + steps * step_x, y + steps * step_y), WHITE):
                steps += 1
            while colour_near(self.resized.pixel(x + steps * step_x, y + steps * step_y), WHITE):
                steps += 1
            return x + (steps - 1) * step_x, y + (steps - 1) * step_y

        left, right = outermost(-1, 0)[0] - 3, outermost(1, 0)[0] + 4
        top, bottom = outermost(0, -1)[1], outermost(0, 1)[1] + 4
        return [(left, y), (left - 1, y), (right, y), (right + 1, y), (x, top), (x, top - 1), (x, bottom),
                (x, bottom + 1)]

    def stop(self):
        super().stop()
        self.stdout = self.stdout.splitlines()
        check_no_sanitizer_report(self.stderr)


@pytest.fixture(scope="module", params=list(EXAMPLES))
def run(request, x_display, tmp_path_factory):
    folder = tmp_path_factory.mktemp(request.param.replace(" ", "_"))
    folder.chmod(0o700)  # Qt wants a private run-time folder
    example = Run(request.param, x_display, folder)
    try:
        example.play()
    finally:
        example.stop()
    return example


def test_the_toolkit_gives_an_opengl_4_5_context(run):
    if run.name == "pyglet":
        version, renderer = run.stdout[0].removeprefix("context: ").split(" | ")
        assert version.startswith("4.5 (Core Profile) Mesa") and renderer.startswith("llvmpipe")
    else:
        profile = "CoreProfile" if run.name.endswith("core") else "CompatibilityProfile"
        assert run.stdout[0] == f"context: 4 5 {profile}"


def test_the_window_shows_the_lit_earth_and_the_framed_window(run):
    frame, corner = run.first, run.corner
    assert (frame.width, frame.height) == run.size
    assert_the_lit_earth_in_the_middle(frame)
    # The framed window's title bar without the focus, and the satellite close up, orange, in its middle.
    assert colour_near(frame.pixel(corner[0] + MARGIN + 2, corner[1] + MARGIN + HEADER // 2), PURPLE)
    red, green, blue = frame.pixel(int(corner[0] + MARGIN + CONTENT[0] / 2),
                                   int(corner[1] + MARGIN + HEADER + CONTENT[1] / 2))
    assert red > 200 and 100 < green < 200 and blue < 100


def test_the_applications_rectangle_drawn_after_the_frame_shows(run):
    scale, frame = run.example.scale, run.first
    left, above, width, height = (device(length, scale) for length in BOX)
    top = frame.height - above - height
    inside = [frame.pixel(x, y) for x in range(left + 2, left + width - 2) for y in range(top + 2, top + height - 2)]
    assert all(colour_near(pixel, BOX_COLOUR) for pixel in inside), set(inside)
    assert max(frame.pixel(left + width + 4, top + height // 2)) < 10  # space beside it


def test_the_applications_text_drawn_after_the_frame_shows(run):
    # The text's line under the rectangle, over space: white letters on black.
    scale, frame = run.example.scale, run.first
    baseline = frame.height - device(TEXT_BASELINE, scale)
    white = [(x, y) for x in range(device(TEXT_LEFT, scale), frame.width // 2)
             for y in range(baseline - device(20, scale), baseline + device(6, scale)) if min(frame.pixel(x, y)) > 200]
    assert len(white) > 150 * scale * scale
    assert max(x for x, _ in white) - min(x for x, _ in white) > 120 * scale  # a line of letters, not a dot


def test_a_resized_window_is_filled_by_a_frame_of_its_new_size(run):
    frame = run.resized
    assert (frame.width, frame.height) == RESIZED
    assert_the_lit_earth_in_the_middle(frame)
    # No row or column of the stack's own clear colour along the edges: space right up to them.
    for edge in ([frame.pixel(x, 0) for x in range(frame.width // 2)],
                 [frame.pixel(x, frame.height - 1) for x in range(frame.width // 2, frame.width)],
                 [frame.pixel(0, y) for y in range(frame.height // 2)],
                 [frame.pixel(frame.width - 1, y) for y in range(frame.height // 2, frame.height)]):
        assert all(colour_near(pixel, SPACE, 10) for pixel in edge), set(edge)
    assert all(not colour_near(frame.pixel(x, 0), STACK_CLEAR) for x in range(frame.width))


def test_dragging_the_title_bar_moves_the_framed_window_and_gives_it_the_focus(run):
    frame = run.moved
    assert (frame.width, frame.height) == run.size
    assert_the_lit_earth_in_the_middle(frame)
    # Its frame, white with the focus, from the drop corner; the orange satellite in the middle of its content.
    assert colour_near(frame.pixel(DROP[0], DROP[1]), WHITE) and colour_near(frame.pixel(DROP[0] - 1, DROP[1]), SPACE)
    assert colour_near(frame.pixel(DROP[0] + 2 * MARGIN + CONTENT[0] - 1, DROP[1] + MARGIN + HEADER // 2), WHITE)
    red, green, blue = frame.pixel(*run.content_middle())
    assert red > 200 and 100 < green < 200 and blue < 100
    # Where the title bar was, the full-screen window's space shows.
    assert colour_near(frame.pixel(run.corner[0] + MARGIN + 60, run.corner[1] + MARGIN + HEADER // 2), SPACE)


def test_clicks_print_the_pick_identifier_under_the_pointer(run):
    # The press on the title bar that began the drag, the Earth in the full-screen window, the satellite in the
    # middle of the framed one; then on each edge of the framed window as shown, and the pixel beyond it.
    framed, main = f"pick 0.0 in window {FRAMED}", f"pick 0.0 in window {MAIN}"
    assert run.stdout[1:] == [framed, f"pick {EARTH} in window {MAIN}", f"pick 3.0 in window {FRAMED}",
                              *[framed, main] * 4]


def test_closing_the_window_ends_the_example_cleanly(run):
    assert run.process.returncode == 0
    assert run.stderr == ""
