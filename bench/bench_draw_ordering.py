"""Per-object CPU cost of the render queue, in one run:

- DrawOrdering.queue_draw for N objects, then DrawOrdering.draw (sort by camera depth and draw),
- beside the same work in plain Python: ask the camera for each depth, sorted(), call each draw.

The objects are no-op drawables, so the figures are the queue's own overhead, N = 100, 1,000, 10,000. Two
tables: the scene's camera written in Python (the queue then pays the Python call of compute_depth as
the loop does: the floor that Python-level calls set), and the package's own Camera.

    python bench/bench_draw_ordering.py
"""
import random

from tensik import Matrix4, Rectanglef, Transform
from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.draw_ordering import DrawOrdering

from timing import Row, best_of


class PythonCamera:
    def compute_depth(self, position):
        return position.x


class NoOp:
    def draw(self, context, scene_state, transform, id):
        pass


def measure(context, scene):
    """(N, ns per object through the queue, ns per object in the Python loop) for each N."""
    camera = scene.camera
    results = []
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

        results.append((count, best_of(through_queue) / count * 1e9, best_of(python_loop) / count * 1e9))
    return results


def both_cameras():
    """{camera name: measure()} for the camera written in Python and the package's Camera."""
    gl = HeadlessContext()
    context = Context()
    scene = SceneState()
    tables = {}
    for name, camera in (("camera written in Python", PythonCamera()),
                         ("the package's Camera", Camera(Rectanglef(0, 0, 1, 1)))):
        scene.camera = camera
        tables[name] = measure(context, scene)
    gl.close()
    return tables


def rows():
    tables = both_cameras()
    return [Row(f"DrawOrdering, {count:,} objects, {name}", queued, "ns/obj", "queue in Python: sorted(), draw calls",
                plain) for name, results in tables.items() for count, queued, plain in results]


def main():
    for k, (name, results) in enumerate(both_cameras().items()):
        print(("\n" if k else "") + name)
        print(f"{'N':>7} {'DrawOrdering ns/object':>24} {'Python sorted() ns/object':>27} {'ratio':>7}")
        for count, queued, plain in results:
            print(f"{count:>7} {queued:>24.0f} {plain:>27.0f} {queued / plain:>7.2f}")


if __name__ == "__main__":
    main()
