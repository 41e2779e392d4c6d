"""vorn in the windows of the toolkits Python applications draw with, on a virtual X server: the README's
on-screen scene in a pyglet window with a label and a rectangle pyglet draws after the frame, and in Qt's
QOpenGLWidget (which draws into a framebuffer object of its own) and QOpenGLWindow with a QPainter overlay
after it. Each example runs in a fresh process, is read back and clicked through the X server, and is closed
the way a window manager closes it."""
import pathlib
import struct

import pytest

from conftest import run_python
from test_on_screen import PURPLE, Frame, assert_the_lit_earth_in_the_middle, x_display  # noqa: F401 (a fixture)
from toolkit_scene import (BOX, BOX_COLOUR, CONTENT, EARTH, HEADER, MAIN, MARGIN, TEXT_BASELINE, TEXT_LEFT,
                           framed_corner)

TESTS = pathlib.Path(__file__).resolve().parent
WIDTH, HEIGHT = 640, 360

# Shared by the children: where the frames go and how the test drives the window once it has shown.
CHILD_SETUP = f"""
import os, struct, sys
sys.path.insert(0, {str(TESTS)!r})
from x_server import ask_to_close, window_named, xdotool

def save(name, width, height, rgb_rows_from_the_bottom):
    with open(name, "wb") as out:
        out.write(struct.pack("<2I", width, height) + rgb_rows_from_the_bottom)

def click_the_middle(title):
    window = window_named(os.environ["DISPLAY"], title)
    xdotool(os.environ["DISPLAY"], "mousemove", "--window", window, "--sync", {WIDTH // 2}, {HEIGHT // 2}, "click", 1)
    return window
"""

PYGLET = CHILD_SETUP + """
import ctypes
import pyglet
from pyglet import gl
import pyglet_example

frames, clicked = [0], []

def after_frame(window):
    frames[0] += 1
    if frames[0] != 3:
        return
    width, height = window.get_framebuffer_size()
    pixels = (ctypes.c_ubyte * (3 * width * height))()
    gl.glPixelStorei(gl.GL_PACK_ALIGNMENT, 1)
    gl.glReadBuffer(gl.GL_BACK)
    gl.glReadPixels(0, 0, width, height, gl.GL_RGB, gl.GL_UNSIGNED_BYTE, pixels)
    save("frame.rgb", width, height, bytes(pixels))
    print("context:", gl.gl_info.get_version_string(), "|", gl.gl_info.get_renderer(), flush=True)
    clicked.append(click_the_middle(pyglet_example.TITLE))

window = pyglet_example.open_window(after_frame)

def on_mouse_press(*event):  # after the example's own handler has printed the pick, close as a user does
    pyglet.clock.schedule_once(lambda dt: ask_to_close(os.environ["DISPLAY"], clicked[0]), 0)

window.push_handlers(on_mouse_press=on_mouse_press)
pyglet.clock.schedule_once(lambda dt: sys.exit("the example did not end within a minute"), 60)
pyglet.app.run()
print("closed", flush=True)
"""

QT = CHILD_SETUP + """
from PySide6.QtCore import QTimer
from PySide6.QtGui import QImage
from PySide6.QtWidgets import QApplication
import qt_example

def save_image(name, image):
    image = image.convertToFormat(QImage.Format_RGB888)
    rows = [bytes(image.constScanLine(y))[:3 * image.width()] for y in range(image.height())]
    save(name, image.width(), image.height(), b"".join(reversed(rows)))

qt_example.use_gl_4_5(PROFILE)
application = QApplication([])
clicked = []

class Tested(qt_example.VIEWS[KIND]):
    def mousePressEvent(self, event):
        super().mousePressEvent(event)
        QTimer.singleShot(0, lambda: ask_to_close(os.environ["DISPLAY"], clicked[0]))

view = Tested()
view.show()

def look_then_click():
    view.makeCurrent()
    surface = view.context().format()
    print("context:", surface.majorVersion(), surface.minorVersion(), surface.profile().name, flush=True)
    view.doneCurrent()
    save_image("frame.rgb", view.grabFramebuffer())  # what the view draws, paintGL and its overlay
    save_image("screen.rgb", view.screen().grabWindow(view.winId()).toImage())  # what the X server shows
    clicked.append(click_the_middle(qt_example.TITLE))

swaps = [0]

def swapped():  # draw frames as an animating application does; look once a few are on the screen
    swaps[0] += 1
    if swaps[0] < 3:
        view.update()
    elif swaps[0] == 3:
        QTimer.singleShot(0, look_then_click)

view.frameSwapped.connect(swapped)
QTimer.singleShot(60000, lambda: sys.exit("the example did not end within a minute"))
application.exec()
print("closed", flush=True)
"""


def qt(kind, profile="compatibility"):
    return QT.replace("KIND", repr(kind)).replace("PROFILE", repr(profile))


TOOLKITS = {"pyglet": PYGLET, "qt widget": qt("widget"), "qt widget core": qt("widget", "core"),
            "qt window": qt("window")}


class Run:
    """A toolkit example's run: what it printed, and the frames it read back (name: Frame)."""

    def __init__(self, toolkit, folder, result):
        self.toolkit, self.stdout, self.stderr = toolkit, result.stdout.splitlines(), result.stderr
        self.frames = {}
        for path in sorted(folder.glob("*.rgb")):
            data = path.read_bytes()
            self.frames[path.stem] = Frame(0, *struct.unpack_from("<2I", data), data[8:])


@pytest.fixture(scope="module", params=list(TOOLKITS))
def run(request, x_display, tmp_path_factory):
    folder = tmp_path_factory.mktemp(request.param.replace(" ", "_"))
    runtime = folder / "runtime"  # Qt wants a private run-time folder
    runtime.mkdir(mode=0o700)
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("DISPLAY", x_display)
        patch.setenv("XDG_RUNTIME_DIR", str(runtime))
        patch.delenv("WAYLAND_DISPLAY", raising=False)
        patch.setenv("QT_QPA_PLATFORM", "xcb")
        return Run(request.param, folder, run_python(TOOLKITS[request.param], cwd=folder))


def colour_near(pixel, colour, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def test_the_toolkit_gives_an_opengl_4_5_context(run):
    if run.toolkit == "pyglet":
        version, renderer = run.stdout[0].removeprefix("context: ").split(" | ")
        assert version.startswith("4.5 (Core Profile) Mesa") and renderer.startswith("llvmpipe")
    else:
        profile = "CoreProfile" if run.toolkit.endswith("core") else "CompatibilityProfile"
        assert run.stdout[0] == f"context: 4 5 {profile}"


def test_the_window_shows_the_lit_earth_and_the_framed_window(run):
    corner = framed_corner(WIDTH)
    assert set(run.frames) == ({"frame"} if run.toolkit == "pyglet" else {"frame", "screen"})
    for frame in run.frames.values():
        assert (frame.width, frame.height) == (WIDTH, HEIGHT)
        assert_the_lit_earth_in_the_middle(frame)
        assert len(frame.runs_of(PURPLE)) == 2  # the framed window's title bar and bottom border
        # The satellite close up, orange, in the middle of the framed window.
        red, green, blue = frame.pixel(int(corner[0] + MARGIN + CONTENT[0] / 2), int(corner[1] + MARGIN + HEADER +
                                                                                   CONTENT[1] / 2))
        assert red > 200 and 100 < green < 200 and blue < 100


def test_the_applications_rectangle_drawn_after_the_frame_shows(run):
    left, top, width, height = BOX
    for frame in run.frames.values():
        inside = [frame.pixel(x, y) for x in range(left + 1, left + width - 1)
                  for y in range(top + 1, top + height - 1)]
        assert all(colour_near(pixel, BOX_COLOUR) for pixel in inside), set(inside)
        assert max(frame.pixel(left + width + 4, top + height // 2)) < 10  # space beside it


def test_the_applications_text_drawn_after_the_frame_shows(run):
    # The text's line under the rectangle, over space: white letters on black.
    for frame in run.frames.values():
        baseline = HEIGHT - TEXT_BASELINE
        white = [(x, y) for x in range(TEXT_LEFT, 320) for y in range(baseline - 20, baseline + 6)
                 if min(frame.pixel(x, y)) > 200]
        assert len(white) > 150
        assert max(x for x, _ in white) - min(x for x, _ in white) > 120  # a line of letters, not a dot


def test_a_click_on_the_earth_picks_it(run):
    assert run.stdout[1:] == [f"pick {EARTH} in window {MAIN}", "closed"]


def test_closing_the_window_ends_the_example_cleanly(run):
    assert run.stderr == ""
