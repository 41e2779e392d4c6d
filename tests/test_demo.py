"""The main job, run small: `python -m vorn.demo` composes its frame through the public modules, writes it
as a PNG and prints the window and the pick identifier under named pixels; its named pixels and its drag
follow its layout at every size it accepts, and it refuses smaller ones."""
import ast
import json
import pathlib
import subprocess
import sys

import pytest

from conftest import run_python
from png_files import read_png

ROOT = pathlib.Path(__file__).resolve().parent.parent
WIDTH, HEIGHT = 672, 378  # the smallest frame the demo draws
MAIN_WINDOW, VIEW_WINDOW = 100.0, 200.0

# What lies under each named pixel: the window in front there, and the identifier its scene left.
EXPECTED = {
    "earth": (MAIN_WINDOW, 1.0),
    "air over the limb": (MAIN_WINDOW, 2.0),
    "background": (MAIN_WINDOW, 0.0),
    "iris": (MAIN_WINDOW, 11.0),
    "iris label": (MAIN_WINDOW, 41.0),
    "meridian": (MAIN_WINDOW, 12.0),
    "meridian label": (MAIN_WINDOW, 42.0),
    "helios": (MAIN_WINDOW, 13.0),
    "helios label": (MAIN_WINDOW, 43.0),
    # The globe leaves no identifier: its pixels belong to the framed window alone.
    "view window content": (VIEW_WINDOW, 0.0),
    "view window label": (VIEW_WINDOW, 42.0),
    "view window title": (VIEW_WINDOW, 0.0),
    "view window corner": (VIEW_WINDOW, 0.0),
}


def run_demo(folder, width=None, height=None, cwd=None, output=None):
    """The demo's finished process, writing `output` (default frame.png) into `folder`, run from `cwd`
    (default `folder`)."""
    size = [] if width is None else ["--width", str(width), "--height", str(height)]
    output = output or ("frame.png" if cwd is None else str(folder / "frame.png"))
    return subprocess.run([sys.executable, "-m", "vorn.demo", "--output", output, *size], cwd=cwd or folder,
                          capture_output=True, text=True, timeout=120)


def demo_run(folder, width, height):
    """(PNG size and rows, {pixel name: (x, y, window id, pick id)}, printed lines) of one run."""
    result = run_demo(folder, width, height)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    lines = result.stdout.splitlines()
    header = next(k for k, line in enumerate(lines) if line.split()[:1] == ["pixel"])
    picks = {}
    for line in lines[header + 1:]:
        name, x, y, window, pick = line.rsplit(maxsplit=4)
        picks[name.strip()] = (int(x), int(y), float(window), float(pick))
    return read_png(folder / "frame.png"), picks, lines


def drag(lines):
    """The framed window's position before and after the drag, as the demo prints them."""
    moved = next(line for line in lines if line.startswith("dragged the view window"))
    return tuple(ast.literal_eval(part) for part in moved.split(" from ")[1].split(" to "))


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    return demo_run(tmp_path_factory.mktemp("demo"), WIDTH, HEIGHT)


def rgb(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


def test_the_frame_is_written_at_the_size_asked_for(demo):
    (size, _), _, lines = demo
    assert size == (WIDTH, HEIGHT)
    assert lines[0].startswith(f"wrote frame.png ({WIDTH} x {HEIGHT}) on ")


@pytest.mark.parametrize("name", EXPECTED)
def test_picks_under_the_named_pixels(demo, name):
    _, picks, _ = demo
    assert picks[name][2:] == EXPECTED[name]


def test_the_pixels_show_what_the_picks_say(demo):
    (_, rows), picks, _ = demo
    background = rgb(rows, *picks["background"][:2])
    earth = rgb(rows, *picks["earth"][:2])
    assert max(background) < 40
    assert earth[2] > max(background) + 40  # sunlit ocean
    x, y = picks["view window title"][:2]
    assert min(rgb(rows, x, y)) > 200  # the focused window's title bar


def test_the_drag_moved_the_framed_window_down(demo):
    _, picks, lines = demo
    before, after = drag(lines)
    assert after[1] - before[1] == HEIGHT // 2
    # The title bar is now where the pixels say, below the top half of the frame.
    assert picks["view window title"][1] > HEIGHT // 2


# Sizes the demo draws: its smallest, 16:9 larger, and frames narrower and wider than 16:9.
@pytest.mark.parametrize("width, height", [(672, 378), (800, 450), (720, 720), (672, 1000), (1600, 400)])
def test_at_every_size_the_named_pixels_and_the_drag_follow_the_layout(tmp_path, width, height):
    ((size, rows), picks, lines) = demo_run(tmp_path, width, height)
    assert size == (width, height)
    assert {name: pick[2:] for name, pick in picks.items()} == EXPECTED
    assert all(0 <= x < width and 0 <= y < height for x, y, _, _ in picks.values())
    before, after = drag(lines)
    assert (after[0] - before[0], after[1] - before[1]) == (-round(0.01 * width), round(0.5 * height))
    # After the drag the whole framed window lies in the frame: its white frame reaches its last pixel, and
    # the title bar is white too (the window holds the focus).
    for name in ("view window title", "view window corner"):
        assert min(rgb(rows, *picks[name][:2])) > 200, name
    # The caption's text lies wholly under the title bar: going up its first "I" from the stem, a dark row
    # (its outline, or the view behind it) comes before the white bar. Text cut by the bar runs into it.
    x, stem = picks["view window label"][:2]
    bar = picks["view window title"][1]
    assert any(max(rgb(rows, x, y)) < 120 for y in range(bar + 1, stem)), "the caption runs into the title bar"


# Each label's rectangle from the layout (the quads its text is drawn on), and the pixels of the main scene
# that carry a label's identifier, after the demo's two frames. The text keeps its smallest size while the
# frame shrinks: before, at 480 x 270, MERIDIAN's label ran off the right edge and IRIS's lay partly under
# the framed window.
LABELS = """
import json

from vorn.demo import SATELLITES, PickIds, run
from vorn.opengl.headless import HeadlessContext

gl = HeadlessContext(width, height)
demo = run(width, height)
ids = PickIds(demo.orbit_view.scene)
label_ids = {satellite.label_id: satellite.name for satellite in SATELLITES}
pixels = {name: [] for name in label_ids.values()}
for y in range(height):
    for x in range(width):
        name = label_ids.get(ids.at(x, y))
        if name:
            pixels[name].append((x, y))
print(json.dumps({"window": [*demo.view_position, *demo.view_window_end()],
                  "labels": {s.name: demo.orbit_view.label_rectangle(s) for s in SATELLITES},
                  "pixels": pixels}))
gl.close()
"""


# The smallest frame, frames narrower and wider than 16:9 at the smallest width or height, the frame where
# the text starts to grow with the frame, and the default frame.
@pytest.mark.parametrize("width, height", [(672, 378), (672, 1200), (2400, 378), (700, 394), (800, 450),
                                           (1280, 720)])
def test_at_every_size_the_labels_lie_inside_the_frame_and_clear_of_the_framed_window(width, height):
    found = json.loads(run_python(f"width, height = {width}, {height}\n" + LABELS).stdout)
    left, top, right, bottom = found["window"]  # after the drag, as in the frame written
    for name, (x0, y0, x1, y1) in found["labels"].items():
        assert 0 <= x0 and 0 <= y0 and x1 <= width and y1 <= height, (name, "leaves the frame")
        assert x1 <= left or x0 >= right or y1 <= top or y0 >= bottom, (name, "lies under the framed window")
        # The rectangle is where the label is drawn: its identifier lies nowhere else.
        assert found["pixels"][name], name
        assert all(x0 - 1 <= x <= x1 and y0 - 1 <= y <= y1 for x, y in found["pixels"][name]), name


@pytest.mark.parametrize("width, height", [(671, 378), (672, 377), (480, 270), (320, 200)])
def test_sizes_below_the_smallest_are_refused(tmp_path, width, height):
    result = run_demo(tmp_path, width, height)
    assert result.returncode == 2 and result.stdout == ""
    assert f"error: the frame must be at least 672 x 378 pixels (got {width} x {height})" in result.stderr
    assert not (tmp_path / "frame.png").exists()


# Bad arguments end in argparse's usage error before anything is drawn; before, a missing folder was found
# only when the drawn frame was written (FileNotFoundError), and a size beyond the renderer's largest
# framebuffer raised ValueError from inside the demo.
@pytest.mark.parametrize("output, width, height, message", [
    ("missing/frame.png", None, None, "argument --output: there is no folder "),
    (".", None, None, "argument --output: . is a folder"),
    ("frame.png", 20000, 720, "argument --width/--height: headless OpenGL context: 20000 x 720 pixels exceed "),
    ("frame.png", 1280, 100000, "argument --width/--height: headless OpenGL context: 1280 x 100000 pixels exceed "),
])
def test_bad_arguments_get_the_usage_error_before_anything_is_drawn(tmp_path, output, width, height, message):
    result = run_demo(tmp_path, width, height, output=output)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr.startswith("usage: python -m vorn.demo ")
    assert f"python -m vorn.demo: error: {message}" in result.stderr
    assert "Traceback" not in result.stderr
    assert list(tmp_path.iterdir()) == []


def test_the_demo_runs_from_the_clones_root(tmp_path):
    # As the README types it: the clone's root is the working directory and comes first on the import path,
    # and holds no package folder that would hide the installed build.
    result = run_demo(tmp_path, cwd=ROOT)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr
    assert result.stdout.startswith(f"wrote {tmp_path / 'frame.png'} (1280 x 720) on ")
    assert read_png(tmp_path / "frame.png")[0] == (1280, 720)
