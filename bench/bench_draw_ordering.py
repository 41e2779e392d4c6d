"""Per-object CPU cost of the render queue, in one run:

- DrawOrdering.queue_draw for N objects, then DrawOrdering.draw (sort by camera depth and draw),
- beside the same work in plain Python: ask the camera for each depth, sorted(), call each draw.

The objects are no-op drawables, so the figures are the queue's own overhead, N = 100, 1,000, 10,000. Two
tables: the scene's camera written in Python (the queue then pays the Python call of compute_depth as
the loop does: the floor that Python-level calls set), and the package's own Camera.

    python bench/bench_draw_ordering.py
"""
import random
import time

from tensik import Matrix4, Rectanglef, Transform
from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.draw_ordering import DrawOrdering


class PythonCamera:
    def compute_depth(self, position):
        return position.x


class NoOp:
    def draw(self, context, scene_state, transform, id):
        pass


def best_of(function, repeat=7):
    timings = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        timings.append(time.perf_counter() - start)
    return min(timings)


def table(context, scene, title):
    camera = scene.camera
    print(title)
    print(f"{'N':>7} {'DrawOrdering ns/object':>24} {'Python sorted() ns/object':>27} {'ratio':>7}")
    for count in (100, 1_000, 10_000):
        rng = random.Random(count)
        objects = []
        for index in range(count):
            transform = Transform()
            transform.world_matrix = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, rng.uniform(0, 1e4), 0, 0, 1)
            objects.append((NoOp(), transform, float(index)))
        queue = DrawOrdering()

        def through_queue():
            for renderable, transform, identifier in objects:
                queue.queue_draw(renderable, scene, transform, identifier)
            queue.draw(context)

        def python_loop():
            entries = [(camera.compute_depth(transform.world_position), index, renderable, transform, identifier)
                       for index, (renderable, transform, identifier) in enumerate(objects)]
            for _, _, renderable, transform, identifier in sorted(entries, key=lambda e: (e[0], e[1]),
                                                                  reverse=True):
                renderable.draw(context, scene, transform, identifier)

        queued = best_of(through_queue) / count * 1e9
        plain = best_of(python_loop) / count * 1e9
        print(f"{count:>7} {queued:>24.0f} {plain:>27.0f} {queued / plain:>7.2f}")


def main():
    gl = HeadlessContext()
    context = Context()
    scene = SceneState()
    scene.camera = PythonCamera()
    table(context, scene, "camera written in Python")
    scene.camera = Camera(Rectanglef(0, 0, 1, 1))
    print()
    table(context, scene, "the package's Camera")
    gl.close()


if __name__ == "__main__":
    main()
