"""Time of one Frustum.draw beside the bare GL calls it makes, issued from C++, in one run.

Both draw the same frustum mesh with the same program into a 1 x 1 pick target, so the figures are the CPU
cost of issuing a draw. Each figure is the best of alternating rounds of whole scenes (read-back included).
Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

The GL driver takes memory for every draw and gives it back; where the C allocator returns it to the
kernel, page faults take about half the time of both paths and vary with the machine's state, so the ratio
does too. Keeping the allocator from returning memory gives steadier figures:

    python bench/bench_frustum_draw.py
    MALLOC_TRIM_THRESHOLD_=268435456 MALLOC_MMAP_THRESHOLD_=268435456 MALLOC_TOP_PAD_=67108864 \
        python bench/bench_frustum_draw.py
"""
import time

import vorn.opengl.draw_state  # noqa: F401  (registers the scene include)
from tensik import Rectanglef, Transform, Vector3, Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import Program
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.opengl.vertex_array import VertexArray, VertexAttribute, VertexDescription
from vorn.scene.camera import Camera
from vorn.scene.geometry.view_pyramid_mesh import ViewPyramidMesh
from vorn.scene.renderable.frustum import Frustum
from vorn_probes.bare_draw import frustum_calls

from timing import Row

GL_FLOAT = 0x1406
FRUSTUM = (-1.0, 1.0, -0.5, 0.5, 2.0, 10.0)


def measure(iterations=10_000, rounds=9):
    """ns per draw of Frustum.draw and of the same GL calls from C++."""
    gl = HeadlessContext()
    context = Context()
    target = PickTarget(1, 1)
    scene = SceneState()
    scene.camera = Camera(Rectanglef(0, 0, 1, 1))
    scene.camera.eye = Vector3(0, -30, 5)
    frustum = Frustum(*FRUSTUM, Vector4f(0.25, 0.5, 0.75, 0.5))
    transform = Transform()

    # The same mesh, program and scene block for the bare calls.
    mesh = ViewPyramidMesh(*FRUSTUM)
    description = VertexDescription()
    description.add_attribute(VertexAttribute(mesh.vertex_buffer, 0, 3, GL_FLOAT, False, 0))
    description.add_attribute(VertexAttribute(mesh.vertex_buffer, 1, 3, GL_FLOAT, False, 12))
    vertex_array = VertexArray(description, mesh.elementstore)
    program = Program("cone\\cone_vs.glsl", "cone\\cone_fs.glsl", None)
    uniforms = program.uniforms
    block = program.uniform_blocks["SceneStateBlock"]

    def frustum_loop():
        for n in range(iterations):
            frustum.draw(context, scene, transform, float(n))

    def bare_loop():
        frustum_calls(program.gl_id, block.binding_index, scene.uniform_buffer.gl_id, uniforms["u_world_hi"].location,
                      uniforms["u_world_lo"].location, uniforms["u_color"].location, uniforms["u_id"].location,
                      vertex_array.gl_id, len(mesh.elementstore), iterations)

    def scene_time(loop):
        """Nanoseconds per draw of one scene of `iterations` draws, the read-back at its end included."""
        target.begin()
        context.begin_scene(scene)
        start = time.perf_counter()
        loop()
        context.end_scene()
        target.end()
        return (time.perf_counter() - start) / iterations * 1e9

    # Alternating rounds, best of each: the GL driver's first scenes are slower (warm-up), whichever comes first.
    renderable_ns = bare_ns = float("inf")
    for _ in range(rounds):
        renderable_ns = min(renderable_ns, scene_time(frustum_loop))
        bare_ns = min(bare_ns, scene_time(bare_loop))
    gl.close()
    return renderable_ns, bare_ns


def rows():
    renderable_ns, bare_ns = measure()
    return [Row("Frustum.draw", renderable_ns / 1000, "us", "the same GL calls from C++", bare_ns / 1000)]


def main():
    renderable_ns, bare_ns = measure()
    print(f"Frustum.draw        {renderable_ns:8.0f} ns/draw")
    print(f"bare GL calls (C++) {bare_ns:8.0f} ns/draw")
    print(f"ratio               {renderable_ns / bare_ns:8.2f}x")


if __name__ == "__main__":
    main()
