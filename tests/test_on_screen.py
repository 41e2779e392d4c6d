"""vorn in the application's own GL context, whatever made it: a context made straight through EGL in a fresh
process, and a real window through GLFW on an X server (GLX), where the README's on-screen example draws
every frame and the X server's pointer drags its framed window and clicks."""
import pathlib
import struct
import sys
import time
from dataclasses import dataclass

import pytest

from conftest import check_no_sanitizer_report, run_python
from test_readme import lit_run, python_block
from x_server import Client, ask_to_close, virtual_display, window_named, xdotool

TESTS = pathlib.Path(__file__).resolve().parent
NO_CONTEXT = ("no OpenGL context is current on this thread (make the application's GL context current before "
              "calling vorn; vorn.opengl.headless.HeadlessContext is only for drawing off screen, without a window)")

EGL_APPLICATION = f"""
import sys
sys.path.insert(0, {str(TESTS)!r})
from app_contexts import AppContext
from tensik import Rectanglef, Transform, Vector3, Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.icosahedron import Icosahedron

try:
    Context()
except RuntimeError as error:
    print(error)
app = AppContext()  # the application's own context, made and made current without vorn
app.make_current()
context, target, scene = Context(), PickTarget(16, 16), SceneState()
scene.camera = Camera(Rectanglef(0, 0, 16, 16))
scene.camera.eye, scene.camera.target = Vector3(5.0, 0.0, 0.0), Vector3(0.0, 0.0, 0.0)
ball = Icosahedron(2, Vector4f(1.0, 0.0, 0.0, 1.0))
target.begin()
context.begin_scene(scene)
ball.draw(context, scene, Transform(), 7.0)
context.end_scene()
target.end()
print(target.get_pixel_id(8, 8), target.get_pixel_id(0, 0))
print(sorted(name for name in sys.modules if "headless" in name))
"""


def test_a_context_made_through_egl_draws_and_picks_without_any_set_up():
    result = run_python(EGL_APPLICATION)
    assert result.stdout.splitlines() == [NO_CONTEXT, "7.0 0.0", "[]"]
    assert result.stderr == ""


# ------------------------------------------------------------------------------- a window on an X server

TITLE = "vorn on screen"
DRAG = (-380, 180)  # from the framed window's title bar, clear of the Earth in the middle of the frame
NARROWER = 30  # how far its left border is then dragged to the right
PURPLE, WHITE = (128, 0, 128), (255, 255, 255)  # a window frame without and with the focus

# Read the back buffer before each swap into frame.bin, for the test to read; name the context.
FRAME_READER = """
import ctypes as _ctypes, os as _os, struct as _struct
_libgl = _ctypes.CDLL("libGL.so.1")
_libgl.glGetString.restype, _libgl.glXGetCurrentContext.restype = _ctypes.c_char_p, _ctypes.c_void_p
print("context:", _libgl.glGetString(0x1F02).decode(), "|", _libgl.glGetString(0x1F01).decode(), "|",
      "GLX" if _libgl.glXGetCurrentContext() else "not GLX")
_shown = [0]


def show_frame_to_test():
    width, height = glfw.get_framebuffer_size(screen)
    pixels = (_ctypes.c_ubyte * (3 * width * height))()
    _libgl.glBindFramebuffer(0x8D40, 0)  # GL_FRAMEBUFFER: the window's own
    _libgl.glReadBuffer(0x0405)  # GL_BACK
    _libgl.glPixelStorei(0x0D05, 1)  # GL_PACK_ALIGNMENT
    _libgl.glReadPixels(0, 0, width, height, 0x1907, 0x1401, pixels)  # GL_RGB, bytes
    _shown[0] += 1
    with open("frame.part", "wb") as part:
        part.write(_struct.pack("<3I", _shown[0], width, height) + bytes(pixels))
    _os.replace("frame.part", "frame.bin")


"""


# The block asks for the compatibility profile; the core profile serves as well.
PROFILES = {"compatibility": "OPENGL_COMPAT_PROFILE", "core": "OPENGL_CORE_PROFILE"}


def on_screen_script(profile):
    block = python_block("## On screen")
    loop, swap = "while not glfw.window_should_close(screen):", "    glfw.swap_buffers(screen)\n"
    hint = "glfw.OPENGL_COMPAT_PROFILE"
    assert block.count(loop) == 1 and block.count(swap) == 1 and block.count(hint) == 1
    block = block.replace(hint, "glfw." + PROFILES[profile])
    return block.replace(loop, FRAME_READER + loop).replace(swap, "    show_frame_to_test()\n" + swap)


@dataclass
class Frame:
    number: int
    width: int
    height: int
    data: bytes  # RGB, bottom row first

    def pixel(self, x, y):
        """(r, g, b) at (x, y), y from the top."""
        start = 3 * ((self.height - 1 - y) * self.width + x)
        return tuple(self.data[start:start + 3])

    def runs_of(self, colour, wide=100):
        """(left, top, right, bottom) of each run of rows where `colour` covers at least `wide` pixels, from
        the top: a window frame's title bar (with its top border), then its bottom border."""
        rows = {}
        for y in range(self.height):
            xs = [x for x in range(self.width) if all(abs(a - b) <= 3 for a, b in zip(self.pixel(x, y), colour))]
            if len(xs) >= wide:
                rows[y] = (xs[0], xs[-1])
        runs = []
        for y in sorted(rows):
            if runs and runs[-1][3] == y - 1:
                runs[-1][3] = y
            else:
                runs.append([rows[y][0], y, rows[y][1], y])
        return [tuple(run) for run in runs]


class OnScreen(Client):
    """The README's on-screen example running on `display`, its frames, and what the test did to it."""

    def __init__(self, display, folder, profile):
        self.display, self.folder, self.profile = display, folder, profile
        super().__init__([sys.executable, "-u", "-c", on_screen_script(profile)], display, folder)

    def frame(self, after=0, timeout=120):
        """The latest frame shown, once one numbered above `after` is there."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            assert self.process.poll() is None, f"the example ended ({self.process.returncode}): {self.output()}"
            data = (self.folder / "frame.bin").read_bytes() if (self.folder / "frame.bin").exists() else b""
            if len(data) > 12 and struct.unpack_from("<I", data)[0] > after:
                return Frame(*struct.unpack_from("<3I", data), data[12:])
            time.sleep(0.05)
        raise AssertionError(f"no frame after frame {after}: {self.output()}")

    def next_frame(self):
        """A frame drawn after everything the X server had delivered by now was handled."""
        return self.frame(after=self.frame().number + 1)

    def play(self):
        self.first = self.frame(after=1)
        window = window_named(self.display, TITLE)
        left, top, right, bottom = self.first.runs_of(PURPLE)[0]
        grab = ((left + right) // 2, (top + bottom) // 2)
        drop = (grab[0] + DRAG[0], grab[1] + DRAG[1])
        xdotool(self.display, "mousemove", "--window", window, "--sync", *grab, "mousedown", 1,
                "mousemove", "--window", window, "--sync", *drop, "mouseup", 1)
        self.moved = self.next_frame()
        # Then by its left border to the right: the window's corner moves with it.
        (left, top, _, _), (_, bottom, _, _) = self.moved.runs_of(WHITE)[:2]
        border = (left + 1, (top + bottom) // 2)
        xdotool(self.display, "mousemove", "--window", window, "--sync", *border, "mousedown", 1,
                "mousemove", "--window", window, "--sync", border[0] + NARROWER, border[1], "mouseup", 1)
        self.narrowed = self.next_frame()
        (left, top, right, _), (_, bottom, _, _) = self.narrowed.runs_of(WHITE, wide=100 - NARROWER)[:2]
        self.clicks = [(self.first.width // 2, self.first.height // 2), ((left + right) // 2, (top + bottom) // 2)]
        for x, y in self.clicks:  # the Earth in the full-screen window, the middle of the framed one
            xdotool(self.display, "mousemove", "--window", window, "--sync", x, y, "click", 1)
        ask_to_close(self.display, window)
        self.process.wait(timeout=60)

    def stop(self):
        super().stop()
        check_no_sanitizer_report(self.stderr)


@pytest.fixture(scope="module")
def x_display():
    with virtual_display() as display:
        yield display


@pytest.fixture(scope="module", params=list(PROFILES))
def on_screen(request, x_display, tmp_path_factory):
    run = OnScreen(x_display, tmp_path_factory.mktemp("on_screen"), request.param)
    try:
        run.play()
    finally:
        run.stop()
    return run


def test_glfw_gives_a_glx_context_of_gl_4_5(on_screen):
    version, renderer, kind = on_screen.stdout.splitlines()[0].removeprefix("context: ").split(" | ")
    assert version.startswith(f"4.5 ({on_screen.profile.title()} Profile) Mesa")
    assert renderer.startswith("llvmpipe") and kind == "GLX"


def test_the_frame_shows_the_lit_earth(on_screen):
    frame = on_screen.first
    assert (frame.width, frame.height) == (640, 360)
    assert_the_lit_earth_in_the_middle(frame)


def assert_the_lit_earth_in_the_middle(frame):
    assert max(frame.pixel(0, frame.height - 1)) < 10  # space
    # The Earth under its air in the middle of the full-screen window: a round disc, blue on the whole.
    left, right, whole_row = lit_run([frame.pixel(x, frame.height // 2) for x in range(frame.width)])
    top, bottom, whole_column = lit_run([frame.pixel(frame.width // 2, y) for y in range(frame.height)])
    assert whole_row and whole_column
    assert abs((left + right) / 2 - frame.width / 2) < 4 and abs((top + bottom) / 2 - frame.height / 2) < 4
    assert right - left > 100 and abs((right - left) - (bottom - top)) < 6
    disc = [frame.pixel(x, frame.height // 2) for x in range(left, right + 1)]
    assert sum(p[2] for p in disc) > 2 * sum(p[0] for p in disc)


def test_dragging_the_title_bar_moves_the_framed_window_and_gives_it_the_focus(on_screen):
    before = on_screen.first.runs_of(PURPLE)
    after = on_screen.moved.runs_of(WHITE)
    assert len(before) == len(after) == 2  # the title bar and the bottom border
    for old, new in zip(before, after):
        assert new == (old[0] + DRAG[0], old[1] + DRAG[1], old[2] + DRAG[0], old[3] + DRAG[1])
    assert on_screen.moved.runs_of(PURPLE) == []
    # Where the title bar was, the full-screen window's space shows.
    left, top, right, bottom = before[0]
    assert max(on_screen.moved.pixel((left + right) // 2, (top + bottom) // 2)) < 10


def test_dragging_the_left_border_moves_the_framed_windows_corner(on_screen):
    before, after = on_screen.moved.runs_of(WHITE), on_screen.narrowed.runs_of(WHITE, wide=100 - NARROWER)
    assert len(after) == 2
    for old, new in zip(before, after):
        assert new == (old[0] + NARROWER, old[1], old[2], old[3])


def test_clicks_print_the_pick_identifier_under_the_pointer(on_screen):
    # The presses on the title bar and on the left border, then the Earth in the full-screen window and the
    # satellite in the middle of the framed one, where the drags left it.
    assert on_screen.stdout.splitlines()[1:] == ["pick 0.0 in window 20.0", "pick 0.0 in window 20.0",
                                                 "pick 2.0 in window 10.0", "pick 3.0 in window 20.0"]


def test_closing_the_window_ends_the_example_cleanly(on_screen):
    assert on_screen.process.returncode == 0
    assert on_screen.stderr == ""
