"""vorn in the windows of the toolkits Python applications draw with, on a virtual X server: the examples run as
the README says, each in a fresh process, pyglet's with a label and a rectangle pyglet draws after the frame, Qt's
QOpenGLWidget (which draws into a framebuffer object of its own) and QOpenGLWindow with a QPainter overlay after
it, Qt's also at fractional and whole scale factors. The test reads each window back from the X server, drags the
framed window by its title bar and resizes it by its left border, resizes the window to sizes that the scale
factors do not divide, clicks through the X server's pointer (each pick checked against what the screen shows
there), and closes it the way a window manager closes it. pyglet's also in two windows of one process; the
framed window's drags followed headless too."""
import math
import pathlib
import re
import sys
import time
from dataclasses import dataclass
from fractions import Fraction

import pytest
from vorn.opengl.headless import HeadlessContext

from conftest import check_no_sanitizer_report
from test_on_screen import PURPLE, WHITE, Frame, assert_the_lit_earth_in_the_middle, x_display  # noqa: F401
from test_readme import lit_run
from x_server import Client, ask_to_close, window_image, window_named, xdotool

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))
from toolkit_scene import (BOX, BOX_COLOUR, CONTENT, EARTH, FRAMED, HEADER, KEPT, MAIN, MARGIN,  # noqa: E402
                           TEXT_BASELINE, TEXT_LEFT, OnScreenScene)

MARGIN, HEADER = int(MARGIN), int(HEADER)  # whole pixels

WIDTH, HEIGHT = 640, 360  # the examples' windows, in the toolkit's units
# Device pixels: sizes that neither 1.5, 1.75 nor 2 divides, both sides at 1.75 and 2 (for a window 799 x 449 at
# 1.75, Qt makes a QOpenGLWidget's framebuffer 800 x 450 and shows it in the window's real pixels).
RESIZES = [(799, 449), (841, 463)]
DROP = (16, 16)  # where the drag takes the framed window's top-left corner: clear of the Earth and the overlay
NARROWER = 40  # how far the drag of its left border then takes that border to the right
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
    "qt widget at 1.75": Example(["examples/qt_example.py", "widget"], "vorn in Qt", 1.75),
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


def is_satellite(pixel):
    """Whether a pixel shows the satellite: orange, lit or in shade, where the Earth behind it is blue."""
    red, green, blue = pixel
    return red > 60 and red > green > blue and red - blue > 40


def satellite_edges(frame, x, y):
    """Left, right, above and below the satellite shown at (x, y): the last pixel that shows the satellite, then
    the first that does not, each with whether it shows it."""
    assert is_satellite(frame.pixel(x, y)), frame.pixel(x, y)
    found = []
    for step_x, step_y in ((-1, 0), (1, 0), (0, -1), (0, 1)):
        steps = 1
        while is_satellite(frame.pixel(x + steps * step_x, y + steps * step_y)):
            steps += 1
        assert 5 < steps < 40, (step_x, step_y, steps)
        found += [(x + (steps - 1) * step_x, y + (steps - 1) * step_y, True),
                  (x + steps * step_x, y + steps * step_y, False)]
    return found


def shown(display, process, window, what, shows, output, timeout=30):
    """`window` as the X server shows it, once `shows(frame)` holds: `what` it is then."""
    deadline = time.monotonic() + timeout
    while True:
        assert process.poll() is None, f"the example ended: {output()}"
        frame = Frame(0, *window_image(display, window))
        if shows(frame):
            return frame
        assert time.monotonic() < deadline, f"no {what} within {timeout} s: {output()}"
        time.sleep(0.05)


@dataclass
class Click:
    x: int
    y: int
    window: float  # the window in front there
    identifier: float  # the pick identifier expected there, or None for any other than the satellite's

    def matches(self, line):
        window, identifier = float(line.split()[4]), float(line.split()[1])
        return window == self.window and (identifier != 3.0 if self.identifier is None else
                                          identifier == self.identifier)


class Run(Client):
    """An example's run on `display`: the frames the X server showed of its window and what it printed (its
    lines), while the test dragged the framed window, resized the window and clicked."""

    def __init__(self, name, display, folder):
        self.name, self.example, self.display = name, EXAMPLES[name], display
        scale = self.example.scale
        self.size = (device(WIDTH, scale), device(HEIGHT, scale))
        # The framed window's corner, in device pixels: vorn lays it out in the first frame's.
        self.corner = (self.size[0] - CONTENT[0] - 2 * MARGIN - 16, 16)
        self.clicks = []
        super().__init__([sys.executable, *self.example.command], display, folder, cwd=ROOT,
                         XDG_RUNTIME_DIR=str(folder), QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=str(scale))

    def frame(self, what, shows, timeout=30):
        return shown(self.display, self.process, self.window, f"{self.name}: {what}", shows, self.output, timeout)

    def click(self, x, y, window, identifier):
        self.clicks.append(Click(x, y, window, identifier))
        xdotool(self.display, "mousemove", "--window", self.window, "--sync", x, y, "click", 1)

    def drag(self, start, end):
        xdotool(self.display, "mousemove", "--window", self.window, "--sync", *start, "mousedown", 1,
                "mousemove", "--window", self.window, "--sync", *end, "mouseup", 1)

    def play(self):
        self.window = window_named(self.display, self.example.title)
        corner = self.corner
        self.first = self.frame("first frame", lambda frame: (frame.width, frame.height) == self.size and
                                earth_in_the_middle(frame) and
                                colour_near(frame.pixel(corner[0] + MARGIN + 2, corner[1] + MARGIN + 2), PURPLE))
        # Drag the framed window by its title bar to the top left (the press picks the title bar).
        grab = (corner[0] + MARGIN + 60, corner[1] + MARGIN + HEADER // 2)
        self.clicks.append(Click(*grab, FRAMED, 0.0))
        self.drag(grab, (grab[0] + DROP[0] - corner[0], grab[1] + DROP[1] - corner[1]))
        self.moved = self.frame("framed window at the drop", lambda frame: colour_near(
            frame.pixel(DROP[0] + MARGIN + 2, DROP[1] + MARGIN + 2), WHITE))
        # Then by its left border to the right: the corner moves with it, the right border stays.
        border = (DROP[0] + 1, DROP[1] + MARGIN + HEADER + 40)
        self.clicks.append(Click(*border, FRAMED, 0.0))
        self.drag(border, (border[0] + NARROWER, border[1]))
        self.narrowed = self.frame("framed window narrowed", lambda frame: colour_near(
            frame.pixel(DROP[0] + NARROWER, border[1]), WHITE) and colour_near(frame.pixel(DROP[0], border[1]), SPACE))
        self.framed = [DROP[0] + NARROWER, DROP[1]]  # its corner now
        self.narrowed_middle = self.content_middle()
        self.resized = []
        for size in RESIZES:
            # The pointer crosses the window (a toolkit may leave no GL context current after handling it), then
            # the window is resized.
            xdotool(self.display, "mousemove", "--window", self.window, "--sync", 300, 300)
            xdotool(self.display, "windowsize", self.window, *size)
            self.frame(f"frame of {size}", lambda frame: (frame.width, frame.height) == size and
                       earth_in_the_middle(frame))
            # The framed window dragged to the bottom right, right of and below the middle, where a picture Qt
            # stretches onto the window shows every pixel one off.
            corner = (size[0] - 2 * MARGIN - CONTENT[0] + NARROWER - 16, size[1] - 2 * MARGIN - HEADER - CONTENT[1] - 16)
            grab = (self.framed[0] + MARGIN + 60, self.framed[1] + MARGIN + HEADER // 2)
            self.clicks.append(Click(*grab, FRAMED, 0.0))
            self.drag(grab, (grab[0] + corner[0] - self.framed[0], grab[1] + corner[1] - self.framed[1]))
            self.framed = list(corner)
            frame = self.frame(f"framed window at the bottom right of {size}", lambda frame: (
                (frame.width, frame.height) == size and colour_near(frame.pixel(corner[0] + 4, corner[1] + 4), WHITE)
                and not colour_near(frame.pixel(corner[0] - 3, corner[1] + 4), WHITE)))
            self.resized.append(frame)
            self.click(size[0] // 2, size[1] // 2, MAIN, EARTH)  # the Earth in the full-screen window
            self.click(*self.content_middle(), FRAMED, 3.0)  # the satellite, in the middle of the framed window
            for x, y, window in self.edges(frame):  # each edge of the framed window as shown, then beyond it
                self.click(x, y, window, 0.0)
            for x, y, on_it in self.satellite_edges(frame):  # each edge of the satellite as shown, then beyond
                self.click(x, y, FRAMED, 3.0 if on_it else None)
        ask_to_close(self.display, self.window)
        self.process.wait(timeout=60)

    def content_middle(self):
        return (self.framed[0] + MARGIN + (CONTENT[0] - NARROWER) // 2,
                self.framed[1] + MARGIN + HEADER + CONTENT[1] // 2)

    def edges(self, frame):
        """Around the framed window as the X server shows it, left, right, top and bottom of the middle of its
        content: the last pixel the window takes, then the first beyond, with the window in front there. It
        takes its frame, and 3 pixels beyond the left, right and bottom borders, where those can be grabbed (4
        beyond the last pixel of the right and bottom ones, whose hit rectangle holds its far edge)."""
        x, y = self.content_middle()

        def outermost(step_x, step_y):  # from the middle of the content out to the far side of the frame
            steps = 1
            while not colour_near(frame.pixel(x + steps * step_x, y + steps * step_y), WHITE):
                steps += 1
            while colour_near(frame.pixel(x + steps * step_x, y + steps * step_y), WHITE):
                steps += 1
            return x + (steps - 1) * step_x, y + (steps - 1) * step_y

        left, right = outermost(-1, 0)[0] - 3, outermost(1, 0)[0] + 4
        top, bottom = outermost(0, -1)[1], outermost(0, 1)[1] + 4
        return [(left, y, FRAMED), (left - 1, y, MAIN), (right, y, FRAMED), (right + 1, y, MAIN), (x, top, FRAMED),
                (x, top - 1, MAIN), (x, bottom, FRAMED), (x, bottom + 1, MAIN)]

    def satellite_edges(self, frame):
        """Left, right, above and below the satellite in the middle of the framed window as the X server shows
        it: the last pixel that shows the satellite, then the first that does not."""
        return satellite_edges(frame, *self.content_middle())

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


@pytest.mark.parametrize("resize", range(len(RESIZES)))
def test_a_resized_window_is_filled_by_a_frame_of_its_new_size(run, resize):
    frame = run.resized[resize]
    assert (frame.width, frame.height) == RESIZES[resize]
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
    red, green, blue = frame.pixel(DROP[0] + MARGIN + CONTENT[0] // 2, DROP[1] + MARGIN + HEADER + CONTENT[1] // 2)
    assert red > 200 and 100 < green < 200 and blue < 100
    # Where the title bar was, the full-screen window's space shows.
    assert colour_near(frame.pixel(run.corner[0] + MARGIN + 60, run.corner[1] + MARGIN + HEADER // 2), SPACE)


def test_dragging_the_left_border_moves_the_framed_windows_corner_and_keeps_its_right_border(run):
    frame, y = run.narrowed, DROP[1] + MARGIN + HEADER + 40
    left, right = DROP[0] + NARROWER, DROP[0] + 2 * MARGIN + CONTENT[0] - 1
    assert colour_near(frame.pixel(left, y), WHITE) and colour_near(frame.pixel(left - 1, y), SPACE)
    assert colour_near(frame.pixel(right, y), WHITE) and colour_near(frame.pixel(right + 1, y), SPACE)
    assert colour_near(frame.pixel(left, DROP[1]), WHITE) and colour_near(frame.pixel(left, DROP[1] - 1), SPACE)
    red, green, blue = frame.pixel(*run.narrowed_middle)  # the satellite in the middle of the narrower content
    assert red > 200 and 100 < green < 200 and blue < 100


def test_clicks_print_the_pick_identifier_under_the_pointer(run):
    # The presses on the title bar and the left border that began the drags; after each resize, the press on the
    # title bar that drags the framed window to the bottom right, the Earth in the full-screen window, the satellite in the middle of the framed one, then each edge of the framed window
    # and of the satellite as shown, and the pixel beyond it.
    picks = run.stdout[1:]
    assert len(picks) == len(run.clicks) == 2 + len(RESIZES) * 19
    wrong = [(click, line) for click, line in zip(run.clicks, picks) if not click.matches(line)]
    assert not wrong


def test_closing_the_window_ends_the_example_cleanly(run):
    assert run.process.returncode == 0
    assert run.stderr == ""


TWO_PYGLET_WINDOWS = """
import sys

import pyglet

sys.path.insert(0, "examples")
from pyglet_example import open_window

first, second = open_window(), open_window()
second.set_caption("vorn in pyglet, the second")
first.set_location(0, 0)
second.set_location(700, 0)
pyglet.app.run()
"""


def test_two_pyglet_windows_each_pick_under_the_pointer(x_display, tmp_path):
    # pyglet hands a window its pointer events with whichever context it made current last: the second
    # window's, once it has drawn, when the first is clicked, and the other way round.
    run = Client([sys.executable, "-c", TWO_PYGLET_WINDOWS], x_display, tmp_path, cwd=ROOT)
    try:
        # The second takes its own title after it opens with the first one's: look for it first.
        windows = [window_named(x_display, title) for title in ("vorn in pyglet, the second", "vorn in pyglet")][::-1]
        corner = (WIDTH - CONTENT[0] - 2 * MARGIN - 16, 16)
        satellite = (corner[0] + MARGIN + CONTENT[0] // 2, corner[1] + MARGIN + HEADER + CONTENT[1] // 2)
        for window in windows:
            shown(x_display, run.process, window, "first frame", earth_in_the_middle, run.output)
        for window in windows * 2:  # each in turn, twice
            for x, y in ((WIDTH // 2, HEIGHT // 2), satellite):
                xdotool(x_display, "mousemove", "--window", window, "--sync", x, y, "click", 1)
        ask_to_close(x_display, windows[0])
        shown(x_display, run.process, windows[1], "the second window alone",
              lambda frame: not xdotool(x_display, "search", "--name", "^vorn in pyglet$", check=False), run.output)
        ask_to_close(x_display, windows[1])  # pyglet may miss a close request that comes while it closes one
        run.process.wait(timeout=60)
    finally:
        run.stop()
    assert (run.process.returncode, run.stderr) == (0, "")
    assert run.stdout.splitlines()[2:] == [f"pick {EARTH} in window {MAIN}", f"pick 3.0 in window {FRAMED}"] * 4



TWO_PYGLET_WINDOWS_APART = TWO_PYGLET_WINDOWS.replace("first.set_location(0, 0)", "first.set_location(300, 100)").replace(
    "second.set_location(700, 0)", "second.set_location(1000, 100)")


def white_run(frame, y, x_range):
    """The first and last x in `x_range` where row `y` shows the focused frame's white, or None."""
    white = [x for x in x_range if colour_near(frame.pixel(x, y), WHITE)]
    return (white[0], white[-1]) if white else None


def test_the_framed_window_of_one_of_two_pyglet_windows_stays_in_reach(x_display, tmp_path):
    # The first window at (300, 100) on the screen, the second right of it at (1000, 100). Its framed window is
    # dragged by the title bar past its right edge and on over the second window, where the button comes up
    # (pyglet hands that release to the second); the pointer comes back without it. Then from what is left in
    # the window of its title bar past the left edge, then past the bottom edge; then the window shrinks.
    # Each press on the title bar prints the pick there.
    run = Client([sys.executable, "-c", TWO_PYGLET_WINDOWS_APART], x_display, tmp_path, cwd=ROOT)
    first = lambda: window_named(x_display, "vorn in pyglet")  # noqa: E731

    def frame(what, shows):
        return shown(x_display, run.process, window, what, shows, run.output)

    def drag(start, end, steps=12, then=()):
        moves = []
        for step in range(1, steps + 1):  # as a hand moves, the pointer reported on the way
            moves += ["mousemove", "--sync", 300 + start[0] + (end[0] - start[0]) * step // steps,
                      100 + start[1] + (end[1] - start[1]) * step // steps]
        xdotool(x_display, "mousemove", "--window", window, "--sync", *start, "mousedown", 1, *moves, "mouseup", 1,
                *then)

    try:
        window_named(x_display, "vorn in pyglet, the second")
        window = first()
        frame("first frame", earth_in_the_middle)
        right = WIDTH - MARGIN - KEPT  # where the corner stops at the right edge
        drag((480, 28), (800, 28), then=["mousemove", "--sync", 500, 300, "mousemove", "--sync", 420, 150])
        stopped = frame("framed window stopped at the right edge", lambda frame: white_run(
            frame, 28, range(WIDTH)) == (right, WIDTH - 1))
        time.sleep(0.5)  # the pointer is back in the window, no button held: the framed window does not follow
        assert white_run(Frame(0, *window_image(x_display, window)), 28, range(WIDTH)) == (right, WIDTH - 1)
        assert white_run(stopped, 28, range(WIDTH)) == (right, WIDTH - 1)
        left = KEPT - MARGIN - CONTENT[0]  # where it stops at the left edge
        drag((WIDTH - 10, 28), (-250, 28))
        frame("framed window stopped at the left edge", lambda frame: white_run(
            frame, 28, range(WIDTH)) == (0, left + 2 * MARGIN + CONTENT[0] - 1))
        bottom = HEIGHT - MARGIN - HEADER  # where it stops at the bottom edge
        drag((10, 28), (10, 600))
        # The bottom of its title bar, under the application's line of text (white too).
        frame("framed window stopped at the bottom edge", lambda frame: white_run(
            frame, bottom + MARGIN + HEADER - 3, range(WIDTH)) == (0, left + 2 * MARGIN + CONTENT[0] - 1))
        xdotool(x_display, "windowsize", window, 300, 200)
        frame("framed window within the smaller window", lambda frame: (frame.width, frame.height) == (300, 200)
              and white_run(frame, 200 - 3, range(300)) == (0, left + 2 * MARGIN + CONTENT[0] - 1))
        xdotool(x_display, "mousemove", "--window", window, "--sync", 10, 200 - HEADER // 2, "click", 1)
        ask_to_close(x_display, window)
        shown(x_display, run.process, window_named(x_display, "vorn in pyglet, the second"), "the second alone",
              lambda frame: not xdotool(x_display, "search", "--name", "^vorn in pyglet$", check=False), run.output)
        ask_to_close(x_display, window_named(x_display, "vorn in pyglet, the second"))
        run.process.wait(timeout=60)
    finally:
        run.stop()
    assert (run.process.returncode, run.stderr) == (0, "")
    assert run.stdout.splitlines()[2:] == [f"pick 0.0 in window {FRAMED}"] * 4

# Presses on the framed window, from its frame's top-left corner (its frame 204 x 148 pixels at first), and the
# move the pointer then makes with the button held: the title bar, each border and corner, the grab margin beyond
# them, and the content (which drags nothing).
DRAGS = {
    "title bar": ((60, 12), (-37, 25)),
    "title bar above the area's top": ((60, 12), (-20, -100)),
    "left border": ((1, 80), (-30, 7)),
    "grab margin left of the left border": ((-3, 80), (25, 0)),
    "right border": ((203, 80), (-25, 7)),
    "grab margin right of the right border": ((206, 30), (19, 0)),
    "top border": ((80, 1), (9, 30)),
    "top border above the area's top": ((80, 1), (0, -40)),
    "bottom border": ((80, 147), (9, -20)),
    "grab margin below the bottom border": ((80, 150), (0, 20)),
    "top-left corner": ((-2, 1), (-20, 8)),
    "top-right corner": ((205, 4), (20, 8)),
    "bottom-left corner": ((4, 149), (-20, 8)),
    "bottom-right corner": ((200, 146), (-20, -8)),
    "content": ((100, 80), (20, 20)),
}


def hit_rectangle(window, x, y):
    """The framed window's hit rectangle as the stack has it, found by asking it about each pixel along the row
    and the column through (x, y): left, top, right, bottom."""
    row = [column for column in range(-1000, 1700) if window.contains_point(column, y)]
    column = [line for line in range(-1000, 1400) if window.contains_point(x, line)]
    return row[0], column[0], row[-1], column[-1]


@pytest.fixture(scope="module")
def headless():
    gl = HeadlessContext(640, 360)
    yield
    gl.close()


@pytest.mark.parametrize("drag", DRAGS)
def test_the_example_follows_every_drag_the_stack_performs(headless, drag):
    (press_x, press_y), (dx, dy) = DRAGS[drag]
    scene = OnScreenScene(640, 360)
    place = scene.place
    x, y = place.corner[0] + press_x, place.corner[1] + press_y
    scene.press(x, y)
    for step in range(1, 5):  # in four moves
        scene.move(x + dx * step // 4, y + dy * step // 4)
    scene.release(x + dx, y + dy)
    scene.draw()
    (left, top), (width, height) = place.corner, place.content
    assert place.corner[1] >= 0 and (left, top, width, height) != (420, 16, *CONTENT) or drag == "content"
    middle = (left + MARGIN + width // 2, top + MARGIN + HEADER + height // 2)
    outer = (2 * MARGIN + width, 2 * MARGIN + HEADER + height)
    assert hit_rectangle(scene.framed, *middle) == (left - 3, top, left + outer[0] + 3, top + outer[1] + 3)
    assert scene.pick(*middle) == (FRAMED, 3.0)  # the satellite, in the middle of the content as the stack has it
    # Made anew from the place kept (a new GL context, as after a Qt dock is floated), the stack has the window
    # there too.
    again = OnScreenScene(640, 360, place)
    again.draw()
    assert hit_rectangle(again.framed, *middle) == hit_rectangle(scene.framed, *middle)
    assert again.pick(*middle) == (FRAMED, 3.0)


def test_a_title_bar_dragged_above_the_top_stops_there_and_comes_back(headless):
    scene = OnScreenScene(640, 360)
    left = scene.place.corner[0]
    scene.press(left + 60, 28)  # on the title bar (the corner at y 16)
    scene.move(left + 60, -200)
    assert scene.place.corner == [left, 0]
    scene.move(left + 60, 12)  # back where it held the title bar: the window stays
    scene.release(left + 60, 12)
    assert scene.place.corner == [left, 0]
    assert scene.framed.contains_point(left + 60, 0) and not scene.framed.contains_point(left + 60, -1)
    # The title bar is in the area: a press on it drags the window back down.
    scene.press(left + 60, 12)
    scene.move(left + 60, 112)
    scene.release(left + 60, 112)
    assert scene.place.corner[1] == 100 and scene.framed.contains_point(left + 60, 100)
    assert not scene.framed.contains_point(left + 60, 99)



# Title-bar drags far past the edges of the 640 x 360 area (the window's corner at (420, 16), held at (60, 12) from
# it): where its corner stops. Its title bar stays above the bottom edge and keeps KEPT pixels of its width inside
# the left and right ones.
PAST_EDGES = {
    "right": ((900, 40), (640 - MARGIN - KEPT, 56)),
    "left": ((-1200, 40), (KEPT - MARGIN - CONTENT[0], 56)),
    "bottom": ((-100, 900), (320, 360 - MARGIN - HEADER)),
    "bottom right": ((900, 900), (640 - MARGIN - KEPT, 360 - MARGIN - HEADER)),
    "bottom left": ((-1200, 900), (KEPT - MARGIN - CONTENT[0], 360 - MARGIN - HEADER)),
}


def title_bar_in_the_area(scene):
    """A point of the framed window's title bar in the 640 x 360 area, as near its middle as the area allows."""
    (left, top), width = scene.place.corner, scene.place.content[0]
    return min(max(left + MARGIN + width // 2, 0), 639), top + MARGIN + HEADER - 1


def assert_the_stack_has_the_framed_window_where_the_example_does(scene):
    (left, top), (width, height) = scene.place.corner, scene.place.content
    middle = (left + MARGIN + width // 2, top + MARGIN + HEADER + height // 2)
    assert hit_rectangle(scene.framed, *middle) == (left - 3, top, left + 2 * MARGIN + width + 3,
                                                     top + 2 * MARGIN + HEADER + height + 3)


@pytest.mark.parametrize("edge", PAST_EDGES)
def test_a_title_bar_dragged_past_an_edge_stops_in_reach_and_comes_back(headless, edge):
    (dx, dy), stop = PAST_EDGES[edge]
    scene = OnScreenScene(640, 360)
    x, y = scene.place.corner[0] + 60, scene.place.corner[1] + 12
    scene.press(x, y)
    for step in range(1, 11):  # the pointer goes on beyond the area, as a toolkit reports it while held
        scene.move(x + dx * step // 10, y + dy * step // 10)
    scene.release(x + dx, y + dy)
    scene.draw()
    assert scene.place.corner == list(stop)
    assert_the_stack_has_the_framed_window_where_the_example_does(scene)
    # What is left of the title bar in the area takes a press, and a drag from there brings the window back.
    grab = title_bar_in_the_area(scene)
    assert scene.press(*grab) == (FRAMED, 0.0) and scene.place.drags == {"move"}
    scene.move(320, 120)
    scene.release(320, 120)
    scene.draw()
    assert scene.place.corner == [stop[0] + 320 - grab[0], stop[1] + 120 - grab[1]]
    assert_the_stack_has_the_framed_window_where_the_example_does(scene)


@pytest.mark.parametrize("area, corner", [((300, 200), (300 - MARGIN - KEPT, 16)),
                                          ((600, 30), (420, 30 - MARGIN - HEADER)),
                                          ((120, 20), (120 - MARGIN - KEPT, 0)),
                                          ((700, 400), (420, 16))])
def test_a_framed_window_left_outside_a_smaller_area_comes_back_in_reach(headless, area, corner):
    scene = OnScreenScene(640, 360)
    scene.resize(*area)
    scene.draw()
    assert scene.place.corner == list(corner)
    assert_the_stack_has_the_framed_window_where_the_example_does(scene)
    assert not scene.framed.focused  # moved back without a press through the stack: the focus stays
    x, y = title_bar_in_the_area(scene)
    assert scene.press(min(x, area[0] - 1), min(y, area[1] - 1)) == (FRAMED, 0.0) and "move" in scene.place.drags
    # A stack made anew (a new GL context) in the smaller area from the place kept there has it there too.
    again = OnScreenScene(*area, scene.place)
    assert again.place.corner == list(corner)
    assert_the_stack_has_the_framed_window_where_the_example_does(again)


def test_a_move_without_the_button_ends_a_drag_whose_release_went_elsewhere(headless):
    # pyglet hands the release of a drag that ends over another of the application's windows to that one: the
    # next move this window gets comes without the button.
    scene = OnScreenScene(640, 360)
    left, top = scene.place.corner
    scene.press(left + 60, top + 12)
    scene.move(left + 20, top + 52)
    scene.move(300, 200, held=False)
    scene.move(200, 100, held=False)
    assert scene.place.corner == [left - 40, top + 40] and not scene.pressed and not scene.place.drags
    assert_the_stack_has_the_framed_window_where_the_example_does(scene)

QT_DOCK = """
import sys

sys.path.insert(0, {examples!r})  # the examples used from code of one's own, as the README says
from PySide6.QtCore import Qt, QTimer
from PySide6.QtWidgets import QApplication, QDockWidget, QMainWindow
from qt_example import SceneWidget, use_gl_4_5

use_gl_4_5()
application = QApplication([])
main = QMainWindow()
dock = QDockWidget("vorn in a dock")
view = SceneWidget()
dock.setWidget(view)
main.addDockWidget(Qt.LeftDockWidgetArea, dock)
main.resize(900, 500)
main.show()
scenes = []


def framed_window(scene):
    # The framed window's hit rectangle as the stack has it: left, top, right, bottom.
    view.makeCurrent()
    scene.draw()
    x, y = scene.place.corner[0] + 40, scene.place.corner[1] + 40  # through it, where the application has it
    row = [column for column in range(-50, 1000) if scene.framed.contains_point(column, y)]
    column = [line for line in range(-50, 600) if scene.framed.contains_point(x, line)]
    view.doneCurrent()
    return row[0], column[0], row[-1], column[-1]


def step():
    if view.scene is None or view.scene in scenes:  # not (yet) made anew: wait
        QTimer.singleShot(50, step)
        return
    scenes.append(view.scene)
    print("scene", len(scenes), "framed window", framed_window(view.scene), flush=True)
    if len(scenes) == 1:  # the user drags the framed window by its title bar, then floats the dock
        view.makeCurrent()
        scene, (x, y) = view.scene, view.scene.place.corner
        scene.press(x + 60, y + 12)
        scene.move(x - 40, y + 100)
        scene.release(x - 40, y + 100)
        view.doneCurrent()
        print("dragged to", framed_window(scene), flush=True)
        dock.setFloating(True)
        QTimer.singleShot(50, step)
    else:
        application.quit()


QTimer.singleShot(0, step)
application.exec()
"""


def test_a_qt_widget_in_a_dock_keeps_the_framed_windows_place_when_floated(x_display, tmp_path):
    # Floating the dock gives the widget a new GL context and runs initializeGL again: a new scene, where the
    # application's own record left the framed window. Run from outside the clone, the examples on the path.
    tmp_path.chmod(0o700)
    run = Client([sys.executable, "-c", QT_DOCK.format(examples=str(ROOT / "examples"))], x_display, tmp_path,
                 XDG_RUNTIME_DIR=str(tmp_path), QT_QPA_PLATFORM="xcb")
    try:
        run.process.wait(timeout=60)
    finally:
        run.stop()
    assert (run.process.returncode, run.stderr) == (0, "")
    lines = [line for line in run.stdout.splitlines() if not line.startswith("context:")]
    assert len(lines) == 3 and lines[0].startswith("scene 1 ") and lines[2].startswith("scene 2 ")
    dragged, floated = lines[1].removeprefix("dragged to "), lines[2].split("framed window ")[1]
    assert floated == dragged != lines[0].split("framed window ")[1]


QT_SPLITTER = """
import sys

sys.path.insert(0, {examples!r})
from PySide6.QtCore import QPoint, Qt, QTimer
from PySide6.QtWidgets import QApplication, QSplitter, QWidget
from qt_example import SceneWidget, use_gl_4_5

use_gl_4_5()
application = QApplication([])
outer, inner, view = QSplitter(Qt.Vertical), QSplitter(Qt.Horizontal), SceneWidget()
outer.setWindowTitle("vorn in a splitter")
outer.addWidget(QWidget())
outer.addWidget(inner)
inner.addWidget(QWidget())
inner.addWidget(view)
if {width}:
    inner.addWidget(QWidget())
outer.resize(640, 360)
outer.show()


def place():  # the splitters' handles moved until the view is where the test wants it
    at = view.mapTo(outer, QPoint(0, 0))
    if (at.x(), at.y()) == {at} and view.width() == ({width} or view.width()):
        print("placed", at.x(), at.y(), view.width(), view.height(), flush=True)
        return
    for splitter, change, inside in ((inner, {at}[0] - at.x(), {width} and {width} - view.width()),
                                     (outer, {at}[1] - at.y(), 0)):
        sizes = splitter.sizes()
        sizes[0] += change
        if inside:
            sizes[1] += inside
        sizes[-1] -= change + inside
        splitter.setSizes(sizes)
    QTimer.singleShot(100, place)


QTimer.singleShot(300, place)
application.exec()
"""


def near_a_pixel_edge(centre, start, end, length):
    """Whether Qt's picture of a widget shown from pixel `start` to `end`, its framebuffer `length` long, has a
    pixel centre `centre` (along one axis, from GL's origin) within 1/200 of a pixel of the edge between two of
    the framebuffer's pixels: there the driver's rounding decides which of the two shows."""
    if end - start == length:
        return False
    place = (centre - start) * Fraction(length, 2 * (end - start) - length)
    return abs(place - round(place)) < Fraction(1, 200)


@dataclass
class SplitterClick:
    x: int
    y: int
    satellite: bool  # whether the screen shows the satellite there
    uncertain: bool  # whether the pixel's centre lies where the driver's rounding decides what shows
    line: str = ""

    def right(self):
        return (float(self.line.split()[1]) == 3.0) == self.satellite


def splitter_clicks(display, folder, examples, python, scale, at, width):
    """A SceneWidget at `at` in a window of QSplitters at `scale` (between two panes `width` wide, if given):
    the clicks at each edge of the satellite as the screen shows it, in the framed window at the right, then
    again with the framed window dragged to the top left, and what the example printed for each."""
    run = Client([python, "-c", QT_SPLITTER.format(examples=str(examples), at=at, width=width)], display, folder,
                 XDG_RUNTIME_DIR=str(folder), QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=str(scale))
    clicks = []
    try:
        window = window_named(display, "vorn in a splitter")
        deadline = time.monotonic() + 30
        while "placed" not in run.output():
            assert run.process.poll() is None and time.monotonic() < deadline, run.output()
            time.sleep(0.05)
        placed = next(line for line in run.output().splitlines() if line.startswith("placed"))
        x, y, view_width, view_height = map(int, placed.split()[1:])
        left, right, columns = device(x, scale), device(x + view_width, scale), device(view_width, scale)
        top, bottom, rows = device(y, scale), device(y + view_height, scale), device(view_height, scale)
        height = device(HEIGHT, scale)

        def uncertain_column(x):
            return near_a_pixel_edge(x + Fraction(1, 2), left, right, columns)

        def uncertain_row(y):  # counted from the bottom, as GL does
            return near_a_pixel_edge(height - y - Fraction(1, 2), height - bottom, height - top, rows)
        before = None
        for place in range(2):
            # The satellite in the middle of the framed window's content, where the screen shows it (elsewhere
            # than before the drag), once two reads agree.
            def satellite(frame):
                return [(x, y) for x in range(left, right) for y in range(top, bottom) if is_satellite(frame.pixel(x, y))]

            def showing(frame):
                return (satellite(frame) and satellite(frame) != before and
                        frame.data == Frame(0, *window_image(display, window)).data)
            frame = shown(display, run.process, window, f"the satellite, place {place}", showing, run.output)
            before = satellite(frame)
            middle = (sorted(x for x, _ in before)[len(before) // 2], sorted(y for _, y in before)[len(before) // 2])
            # Through it, a column and a row whose every pixel shows what the example can know it shows.
            middle = (next(x for x in (middle[0] + step for step in (0, 1, -1, 2, -2)) if not uncertain_column(x)),
                      next(y for y in (middle[1] + step for step in (0, 1, -1, 2, -2)) if not uncertain_row(y)))
            for x, y, on_it in satellite_edges(frame, *middle):
                clicks.append(SplitterClick(x, y, on_it, uncertain_column(x) or uncertain_row(y)))
                xdotool(display, "mousemove", "--window", window, "--sync", x, y, "click", 1)
            if place == 0:  # the framed window dragged by its title bar to the top left of the view
                grab = (middle[0] - 40, middle[1] - CONTENT[1] // 2 - HEADER // 2)
                drop = (left + 16 + MARGIN + CONTENT[0] // 2 - 40, top + 16 + MARGIN + HEADER // 2)
                xdotool(display, "mousemove", "--window", window, "--sync", *grab, "mousedown", 1, "mousemove",
                        "--window", window, "--sync", *drop, "mouseup", 1)
        deadline = time.monotonic() + 30
        while len([line for line in run.output().splitlines() if line.startswith("pick")]) < len(clicks) + 1:
            assert run.process.poll() is None and time.monotonic() < deadline, run.output()
            time.sleep(0.05)
        ask_to_close(display, window)
        run.process.wait(timeout=60)
    finally:
        run.stop()
    picks = [line for line in run.stdout.splitlines() if line.startswith("pick")]
    del picks[len(clicks) // 2]  # the press that began the drag
    for click, line in zip(clicks, picks):
        click.line = line
    return clicks, run


# A SceneWidget in the right pane of a QSplitter, itself the lower pane of another, at device offsets of a half
# pixel: Qt shows its framebuffer one pixel narrower and lower than it is. At 1.25 also between two panes, where
# it shows it one pixel wider.
SPLITTERS = [(1.25, (322, 62), 0), (1.75, (322, 62), 0), (1.5, (321, 61), 0), (1.25, (153, 62), 297)]


@pytest.mark.parametrize("scale, at, width", SPLITTERS)
def test_a_qt_widget_at_a_fractional_offset_picks_what_the_screen_shows(x_display, tmp_path, scale, at, width):
    tmp_path.chmod(0o700)
    clicks, run = splitter_clicks(x_display, tmp_path, ROOT / "examples", sys.executable, scale, at, width)
    assert (run.process.returncode, run.stderr) == (0, "")
    assert len(clicks) == 16 and all(click.line.endswith(f"in window {FRAMED}") for click in clicks)
    wrong = [click for click in clicks if not click.uncertain and not click.right()]
    assert not wrong and sum(click.uncertain for click in clicks) <= 2

README_QT_FORMAT = """
import sys
from PySide6.QtGui import QOffscreenSurface, QOpenGLContext, QSurfaceFormat
from PySide6.QtWidgets import QApplication

{lines}
application = QApplication([])
context, surface = QOpenGLContext(), QOffscreenSurface()
surface.create()
assert context.create() and context.makeCurrent(surface)
found = context.format()
print(found.majorVersion(), found.minorVersion(), found.profile().name, found.depthBufferSize())
"""


@pytest.mark.parametrize("profile", ["CompatibilityProfile", "CoreProfile"])
def test_the_readmes_qt_format_asks_for_opengl_4_5(x_display, tmp_path, profile):
    text = (ROOT / "README.md").read_text()
    bullet = text[text.index("- OpenGL 4.5 in Qt:"):].split("\n- ")[0]
    calls = [call for call in re.findall(r"`([^`]*)`", bullet) if call.startswith(("surface", "QSurfaceFormat."))]
    if profile == "CoreProfile":  # the README's "(or `CoreProfile`)", without the compatibility option
        calls = [call.replace("CompatibilityProfile", profile) for call in calls if "DeprecatedFunctions" not in call]
    tmp_path.chmod(0o700)
    run = Client([sys.executable, "-c", README_QT_FORMAT.format(lines="\n".join(calls))], x_display, tmp_path,
                 XDG_RUNTIME_DIR=str(tmp_path), QT_QPA_PLATFORM="xcb")
    try:
        run.process.wait(timeout=60)
    finally:
        run.stop()
    assert len(calls) == (6 if profile == "CompatibilityProfile" else 5) and run.stderr == ""
    major, minor, found, depth = run.stdout.split()
    assert (major, minor, found) == ("4", "5", profile) and int(depth) >= 24
