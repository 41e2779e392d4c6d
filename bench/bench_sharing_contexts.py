"""Time of one Frustum.draw while a context sharing the frustum's objects is current (it draws there with a
vertex array made for that context at its first draw) beside Frustum.draw in the context that made it, in
one run.

Both contexts are made straight through EGL, the second sharing the first's objects (tests/app_contexts.py),
and each draws through a Context and into a 1 x 1 pick target of its own. Each figure is the best of
alternating rounds of whole scenes (read-back included). bench_frustum_draw.py's notes on the allocator
settings hold here too.

    python bench/bench_sharing_contexts.py
"""
import pathlib
import sys
import time

from tensik import Rectanglef, Transform, Vector3, Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.frustum import Frustum

from timing import Row

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from app_contexts import AppContext  # noqa: E402  (a test helper, found beside the benchmarks)

FRUSTUM = (-1.0, 1.0, -0.5, 0.5, 2.0, 10.0)


class Drawing:
    """What draws in one context: its Context, pick target and scene."""

    def __init__(self, gl):
        self.gl = gl
        gl.make_current()
        self.context, self.target, self.scene = Context(), PickTarget(1, 1), SceneState()
        self.scene.camera = Camera(Rectanglef(0, 0, 1, 1))
        self.scene.camera.eye = Vector3(0, -30, 5)

    def scene_ns(self, frustum, iterations):
        """Nanoseconds per draw of one scene of `iterations` draws, the read-back at its end included."""
        self.gl.make_current()
        transform = Transform()
        self.target.begin()
        self.context.begin_scene(self.scene)
        start = time.perf_counter()
        for n in range(iterations):
            frustum.draw(self.context, self.scene, transform, float(n))
        self.context.end_scene()
        self.target.end()
        return (time.perf_counter() - start) / iterations * 1e9


def measure(iterations=10_000, rounds=9):
    """ns per draw of Frustum.draw in a context sharing its objects and in its own."""
    own_gl = AppContext()
    sharing_gl = AppContext(share_with=own_gl)
    own, sharing = Drawing(own_gl), Drawing(sharing_gl)
    own_gl.make_current()
    frustum = Frustum(*FRUSTUM, Vector4f(0.25, 0.5, 0.75, 0.5))
    sharing_ns = own_ns = float("inf")
    for _ in range(rounds):  # alternating rounds, best of each
        sharing_ns = min(sharing_ns, sharing.scene_ns(frustum, iterations))
        own_ns = min(own_ns, own.scene_ns(frustum, iterations))
    del own, sharing, frustum
    sharing_gl.destroy()
    own_gl.destroy()
    return sharing_ns, own_ns


def rows():
    sharing_ns, own_ns = measure()
    return [Row("Frustum.draw in a context sharing its objects", sharing_ns / 1000, "us",
                "Frustum.draw in its own context", own_ns / 1000)]


def main():
    sharing_ns, own_ns = measure()
    print(f"Frustum.draw, sharing context {sharing_ns:8.0f} ns/draw")
    print(f"Frustum.draw, own context     {own_ns:8.0f} ns/draw")
    print(f"ratio                         {sharing_ns / own_ns:8.2f}x")


if __name__ == "__main__":
    main()
