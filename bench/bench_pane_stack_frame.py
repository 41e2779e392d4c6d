"""Frame time of the README's on-screen scene (the Earth under its air and a satellite, in a full-screen
window and a framed one) composed by PaneStack.draw into a 640 x 360 framebuffer on llvmpipe, beside the same
frames drawn while a frame is held open around them, so that none saves the application's GL state, sets
vorn's and puts the application's back: the cost of sharing the context, once per frame.

A frame is PaneStack.draw and glFinish. Each figure is the best of alternating rounds.
Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_pane_stack_frame.py
"""
import ctypes
import pathlib
import sys
import time

from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn_probes import scene_client

from timing import Row

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from readme_scene import readme_scene  # noqa: E402

WIDTH, HEIGHT = 640, 360


def measure(frames=2, rounds=40):
    """Milliseconds per frame: PaneStack.draw as the application calls it, and inside a frame held open."""
    gl_context = HeadlessContext(WIDTH, HEIGHT)
    gl = ctypes.CDLL("libGL.so.1")
    context = Context()
    scene = readme_scene(context, WIDTH, HEIGHT, (WIDTH - 220, 16), (200, 120), 24, 2)
    stack, engine = scene.stack, scene.engine

    def round_time():
        start = time.perf_counter()
        for _ in range(frames):
            stack.draw(context, engine)
            gl.glFinish()
        return (time.perf_counter() - start) / frames * 1e3

    def held_open():
        frame = scene_client.begin_frame(context)
        try:
            return round_time()
        finally:
            scene_client.end_frame(context, frame)

    round_time()  # the driver's first frames compile and upload
    shared_ms = held_ms = float("inf")
    for _ in range(rounds):
        shared_ms = min(shared_ms, round_time())
        held_ms = min(held_ms, held_open())
    gl_context.close()
    return shared_ms, held_ms


def rows():
    shared_ms, held_ms = measure()
    return [Row("PaneStack.draw, README scene 640 x 360", shared_ms, "ms",
                "the same frames without saving and restoring GL state", held_ms)]


def main():
    shared_ms, held_ms = measure()
    print(f"PaneStack.draw, state saved and restored {shared_ms:8.2f} ms/frame")
    print(f"the same inside a frame held open        {held_ms:8.2f} ms/frame")
    print(f"ratio                                    {shared_ms / held_ms:8.3f}x")


if __name__ == "__main__":
    main()
