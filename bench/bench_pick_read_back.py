"""The identifier read-back that a picking application pays every frame, in one run: PickTarget.begin, end
(which reads the whole 1280 x 720 "id" attachment back) and one get_pixel_id, beside one glReadPixels of the
same attachment of a frame buffer of the same make into client memory, issued from C++.

Each figure is the best of alternating rounds. Needs the probe modules (VORN_BUILD_PROBES=ON, as the test
command builds).

    python bench/bench_pick_read_back.py
"""
import ctypes
import time

from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.headless import HeadlessContext
from vorn_probes.bare_draw import read_calls

from timing import Row

WIDTH, HEIGHT = 1280, 720
GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_R32F, GL_RED, GL_FLOAT = 0x8058, 0x1908, 0x1401, 0x822E, 0x1903, 0x1406
GL_COLOR = 0x1800


def measure(reads=20, rounds=15):
    """Milliseconds per read-back: the pick target's, and the plain read; the GL renderer."""
    gl_context = HeadlessContext()
    gl = ctypes.CDLL("libGL.so.1")
    target = PickTarget(WIDTH, HEIGHT)
    plain = FrameBuffer(WIDTH, HEIGHT)
    plain.add_depth_attachment()
    plain.add_color_attachment("color", None, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    plain.add_color_attachment("id", None, GL_R32F, GL_RED, GL_FLOAT)
    for frame_buffer in (target, plain):
        frame_buffer.begin()
        gl.glClearBufferfv(GL_COLOR, 1, (ctypes.c_float * 4)(7.0, 0.0, 0.0, 0.0))
        frame_buffer.end()
    pixels = (ctypes.c_float * (WIDTH * HEIGHT))()

    def pick_round():
        start = time.perf_counter()
        for _ in range(reads):
            target.begin()
            target.end()
            target.get_pixel_id(WIDTH // 2, HEIGHT // 2)
        return (time.perf_counter() - start) / reads * 1e3

    def plain_round():
        start = time.perf_counter()
        read_calls(plain.gl_id, 1, WIDTH, HEIGHT, pixels, reads)
        pixels[(HEIGHT // 2) * WIDTH + WIDTH // 2]
        return (time.perf_counter() - start) / reads * 1e3

    pick_round(), plain_round()  # the driver's first reads
    if (target.get_pixel_id(0, 0), pixels[0]) != (7.0, 7.0):
        raise RuntimeError("the two read-backs do not read the same values")
    pick_ms = plain_ms = float("inf")
    for _ in range(rounds):
        pick_ms = min(pick_ms, pick_round())
        plain_ms = min(plain_ms, plain_round())
    renderer = gl_context.renderer
    gl_context.close()
    return pick_ms, plain_ms, renderer


def rows():
    pick_ms, plain_ms, _ = measure()
    return [Row("PickTarget read-back, 1280 x 720 (begin, end, get_pixel_id)", pick_ms, "ms",
                "one glReadPixels of the same attachment (C++)", plain_ms)]


def main():
    pick_ms, plain_ms, renderer = measure()
    print(f"identifier read-back of {WIDTH} x {HEIGHT} on {renderer}")
    print(f"  PickTarget begin, end, get_pixel_id {pick_ms:7.3f} ms  ({pick_ms / plain_ms:4.2f} x the plain read)")
    print(f"  one glReadPixels from C++          {plain_ms:7.3f} ms")


if __name__ == "__main__":
    main()
