"""Many distinct shapes in one frame, in one run:

- the frame cost per shape of 1,000 distinct translucent Icosahedron(2, colour) shapes (each its own
  instance and colour) beside that of 200 of them,
- the frame of 1,000 distinct shapes beside 1,000 draws of one shared shape,
- building an Icosahedron(2) after the first of its class beside building the first (nothing of its class
  alive).

Every frame queues all shapes through one DrawOrdering and draws into a 640 x 360 pick target, read-back
included. Each frame figure is the best of consecutive frames after a first, untimed one.

As bench_frustum_draw.py's notes say, the C allocator giving the GL driver's memory back to the kernel
moves the frame figures by a fifth or more with the state of the heap; its settings there give steadier
figures:

    python bench/bench_distinct_shapes.py
    MALLOC_TRIM_THRESHOLD_=268435456 MALLOC_MMAP_THRESHOLD_=268435456 MALLOC_TOP_PAD_=67108864 \
        python bench/bench_distinct_shapes.py
"""
import random
import time

from tensik import Matrix4, Rectanglef, Transform, Vector3, Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.icosahedron import Icosahedron

from timing import Row

WIDTH, HEIGHT = 640, 360
FEW, MANY = 200, 1_000


def placements(count, seed=11):
    """(transform, id) per shape: spheres 0.4 km across, spread over the view 20 to 30 km from the eye."""
    rng = random.Random(seed)
    result = []
    for index in range(count):
        transform = Transform()
        x, y, z = rng.uniform(-16, 16), rng.uniform(-4, 6), rng.uniform(-8, 8)
        transform.world_matrix = Matrix4(0.2, 0, 0, 0, 0, 0.2, 0, 0, 0, 0, 0.2, 0, x, y, z, 1)
        result.append((transform, float(index + 1)))
    return result


def colours(count, seed=5):
    rng = random.Random(seed)
    return [Vector4f(rng.random(), rng.random(), rng.random(), 0.5) for _ in range(count)]


def best_build_us(build, count, rounds):
    """Microseconds per build: the best of `rounds` batches of `count` builds, each kept until timed."""
    best = float("inf")
    for _ in range(rounds):
        kept = []
        start = time.perf_counter()
        for _ in range(count):
            kept.append(build())
        best = min(best, (time.perf_counter() - start) / count * 1e6)
        del kept
    return best


def measure(rounds=9):
    """Frame microseconds per shape for 200 and 1,000 distinct shapes and 1,000 draws of one shape, then the
    microseconds of building a shape after the first of its class and of building the first."""
    gl = HeadlessContext()
    context = Context()
    target = PickTarget(WIDTH, HEIGHT)
    scene = SceneState()
    scene.camera = Camera(Rectanglef(0, 0, WIDTH, HEIGHT))
    scene.camera.eye, scene.camera.target, scene.camera.up = Vector3(0, -25, 1), Vector3(0, 0, 1), Vector3(0, 0, 1)
    queue = DrawOrdering()

    first_us = best_build_us(lambda: Icosahedron(2, Vector4f(1, 0, 0, 0.5)), 1, 9)
    places = placements(MANY)
    shapes = [Icosahedron(2, colour) for colour in colours(MANY)]
    after_first_us = best_build_us(lambda: Icosahedron(2, Vector4f(1, 0, 0, 0.5)), 100, rounds)
    shared = shapes[0]

    def frame(draws):
        target.begin()
        context.begin_scene(scene)
        start = time.perf_counter()
        for shape, (transform, identifier) in draws:
            queue.queue_draw(shape, scene, transform, identifier)
        queue.draw(context)
        context.end_scene()
        target.end()
        return (time.perf_counter() - start) / len(draws) * 1e6

    cases = {"few": list(zip(shapes[:FEW], places[:FEW])), "many": list(zip(shapes, places)),
             "shared": [(shared, place) for place in places]}
    # One case after the other: the driver compiles its code for a program at the program's first draw and
    # keeps a bounded number of compiled programs, so a case drawn between the frames of another would
    # make that one pay for compiling again.
    best = {}
    for name, case in cases.items():
        frame(case)
        best[name] = min(frame(case) for _ in range(rounds))
    del shapes, shared, cases
    gl.close()
    return best, after_first_us, first_us


def rows():
    best, after_first_us, first_us = measure()
    return [
        Row(f"Icosahedron(2) frame per shape, {MANY:,} distinct", best["many"], "us/shape",
            f"the same with {FEW} distinct shapes", best["few"]),
        Row(f"Icosahedron(2) frame per shape, {MANY:,} distinct", best["many"], "us/shape",
            f"{MANY:,} draws of one shared shape", best["shared"]),
        Row("Icosahedron(2) built after the first of its class", after_first_us, "us",
            "the first of its class (compiles, links)", first_us),
    ]


def main():
    best, after_first_us, first_us = measure()
    print(f"frame per shape, {FEW} distinct shapes       {best['few']:8.1f} us")
    print(f"frame per shape, {MANY:,} distinct shapes     {best['many']:8.1f} us  "
          f"({best['many'] / best['few']:.2f}x of {FEW})")
    print(f"frame per shape, {MANY:,} draws of one shape  {best['shared']:8.1f} us  "
          f"(distinct: {best['many'] / best['shared']:.2f}x)")
    print(f"build after the first of its class  {after_first_us:8.1f} us")
    print(f"build of the first of its class     {first_us:8.1f} us")


if __name__ == "__main__":
    main()
