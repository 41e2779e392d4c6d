"""The main job, run small: `python -m vorn.demo` composes its frame through the public modules, writes it
as a PNG and prints the window and the pick identifier under named pixels."""
import ast
import subprocess
import sys

import pytest

from png_files import read_png

WIDTH, HEIGHT = 480, 270
MAIN_WINDOW, VIEW_WINDOW = 100.0, 200.0


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    """(PNG rows, {pixel name: (x, y, window id, pick id)}, printed lines) of one run."""
    folder = tmp_path_factory.mktemp("demo")
    result = subprocess.run([sys.executable, "-m", "vorn.demo", "--output", "frame.png", "--width", str(WIDTH),
                             "--height", str(HEIGHT)], cwd=folder, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    lines = result.stdout.splitlines()
    header = next(k for k, line in enumerate(lines) if line.split()[:1] == ["pixel"])
    picks = {}
    for line in lines[header + 1:]:
        name, x, y, window, pick = line.rsplit(maxsplit=4)
        picks[name.strip()] = (int(x), int(y), float(window), float(pick))
    return read_png(folder / "frame.png"), picks, lines


def rgb(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


def test_the_frame_is_written_at_the_size_asked_for(demo):
    (size, _), _, lines = demo
    assert size == (WIDTH, HEIGHT)
    assert lines[0].startswith("wrote frame.png (480 x 270) on ")


@pytest.mark.parametrize("name, window, pick", [
    ("earth", MAIN_WINDOW, 1.0),
    ("iris", MAIN_WINDOW, 11.0),
    ("meridian", MAIN_WINDOW, 12.0),
    ("helios", MAIN_WINDOW, 13.0),
    ("iris label", MAIN_WINDOW, 41.0),
    ("helios label", MAIN_WINDOW, 43.0),
    ("background", MAIN_WINDOW, 0.0),
    # The globe leaves no identifier: its pixels belong to the framed window alone.
    ("view window content", VIEW_WINDOW, 0.0),
    ("view window label", VIEW_WINDOW, 42.0),
    ("view window title", VIEW_WINDOW, 0.0),
])
def test_picks_under_the_named_pixels(demo, name, window, pick):
    _, picks, _ = demo
    assert picks[name][2:] == (window, pick)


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
    moved = next(line for line in lines if line.startswith("dragged the view window"))
    before, after = (ast.literal_eval(part) for part in moved.split(" from ")[1].split(" to "))
    assert after[1] - before[1] == HEIGHT // 2
    # The title bar is now where the pixels say, below the top half of the frame.
    assert picks["view window title"][1] > HEIGHT // 2
