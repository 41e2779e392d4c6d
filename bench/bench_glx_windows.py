"""What windows that an application opens and closes through GLFW on an X server (GLX contexts) leave behind,
in one run on a virtual X server (Xvfb), with 2,000 windows that each make a vertex buffer and a vertex array
which go while a window that stays is current:

- a one-point Context.draw in the staying window after them, beside the same before them,
- the package's first call in a new window (a PosVertexBuffer) among the last 50 windows, beside the first 50,
- the growth of the resident memory over the 1,900 windows between, beside what one live window with a
  vertex buffer holds.

The windows are opened in a child process (tests/glx_windows.py), which is given the display.
"""
import pathlib
import sys

from timing import Row

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from glx_windows import windows_coming_and_going  # noqa: E402  (test helpers, found beside the benchmarks)
from x_server import virtual_display  # noqa: E402

WINDOWS, FIRST_CALLS = 2_000, 50


def measure():
    with virtual_display() as display:
        return windows_coming_and_going(display, WINDOWS, FIRST_CALLS)


def rows():
    figures = measure()
    return [
        Row(f"one-point draw after {WINDOWS:,} GLX windows closed", figures["draw_after_us"], "us",
            "the same before them", figures["draw_before_us"]),
        Row("first call in a new GLX window, the last 50", figures["last_first_call_us"], "us",
            "the first 50", figures["first_call_us"]),
        Row(f"resident memory grown over {figures['windows_measured']:,} GLX windows", figures["grown_kb"], "kB",
            "one live window with a vertex buffer", figures["live_window_kb"]),
    ]


def main():
    figures = measure()
    for name in ("draw_before_us", "draw_after_us", "first_call_us", "last_first_call_us", "grown_kb",
                 "live_window_kb", "waiting_names", "names_waiting_alone", "names_waiting_orphaned"):
        print(f"{name:24} {figures[name]}")


if __name__ == "__main__":
    main()
