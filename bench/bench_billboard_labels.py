"""Time of BillboardPass.draw for 10,000 labels on llvmpipe, beside the same draw with the geometry stage replaced
by points of one pixel (the same records, sort and upload), in one run; and the GL time after each draw.

The labels are "SAT-25544 ISS" in the package's font at 12 px, white with a dark outline, scattered over a
1280 x 720 pick target: 120,000 glyph records. The draw call returns once llvmpipe has run the vertex and
geometry stages on the calling thread; the rasterizer's threads finish the frame (glFinish, timed apart). The
records stay stored between frames and are put back in use before each one. Needs the probe modules
(VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_billboard_labels.py
"""
import ctypes
import math
import sys
import time

import numpy

from tensik import Matrix4, Rectanglef, Vector2, Vector3, Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import Program
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.sprites.billboard_pass import BillboardPass
from vorn.scene.sprites.bitmap_font import BitmapFont
from vorn_probes.sprite_client import members, set_count, set_program

from timing import Row

LABELS = 10_000
WIDTH, HEIGHT, PIXELS = 1280, 720, 12
TEXT = "SAT-25544 ISS"


class FlatCamera:
    """What placement reads of a camera: the identity view-projection, so an anchor (x, y, 0) lands at device
    (x, y), and the target's viewport."""

    def __init__(self):
        self.view_projection = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
        self.viewport = Rectanglef(0, 0, WIDTH, HEIGHT)
        self.logz_fcoef, self.near = 2.0 / math.log2(1e6 + 1.0), 0.001


def fill(billboard, font):
    """LABELS labels at random places; the number of records queued."""
    line = font.layout(TEXT, Vector4f(1, 1, 1, 1), Vector4f(0.05, 0.05, 0.1, 1), Vector4f(0, 0, 0, 0),
                       PIXELS / font.pixel_size)
    camera, random = FlatCamera(), numpy.random.default_rng(3)
    for n, (x, y) in enumerate(zip(random.uniform(-1.0, 0.8, LABELS), random.uniform(-1.0, 0.95, LABELS))):
        billboard.add_glyph_line(line, camera, Vector3(float(x), float(y), 0.0), Vector2(0, 0), 0.0, float(n + 1))
    buffer = members(billboard)[5]
    return buffer, len(numpy.asarray(buffer.raw)) // 24


def draw_times(context, scene, target, billboard, buffer, count, texture, frames=8):
    """The shortest draw call and the shortest GL time after it, over `frames` frames, in seconds."""
    gl = ctypes.CDLL("libGL.so.1")
    draws, after = [], []
    for _ in range(frames + 1):
        set_count(buffer, count)
        target.begin()
        context.begin_scene(scene)
        start = time.perf_counter()
        billboard.draw(context, scene.camera, texture)
        drawn = time.perf_counter()
        gl.glFinish()
        finished = time.perf_counter()
        context.end_scene()
        target.end()
        draws.append(drawn - start)
        after.append(finished - drawn)
    return min(draws[1:]), min(after[1:])


def measure():
    """Seconds of the labels' draw call and of the GL time after it, the same for one-pixel points, the
    number of records, and the GL renderer."""
    gl = HeadlessContext()
    context, scene, target = Context(), SceneState(), PickTarget(WIDTH, HEIGHT)
    scene.camera = Camera(Rectanglef(0, 0, WIDTH, HEIGHT))
    scene.clear_state.color = Vector4f(0.1, 0.1, 0.15, 1.0)
    font = BitmapFont()
    billboard = BillboardPass()
    buffer, count = fill(billboard, font)
    labels = draw_times(context, scene, target, billboard, buffer, count, font.texture)

    points = Program("probes\\sprites\\points_vs.glsl", "probes\\sprites\\points_fs.glsl", None)
    set_program(billboard, points)
    members(billboard)[0].program = points
    points_s = draw_times(context, scene, target, billboard, buffer, count, font.texture)
    renderer = gl.renderer
    gl.close()
    return labels, points_s, count, renderer


def rows():
    labels, points, _, _ = measure()
    return [Row("BillboardPass.draw of 10,000 labels", labels[0] * 1e3, "ms", "the same draw as 1-pixel points",
                points[0] * 1e3)]


def main():
    labels, points, count, renderer = measure()
    print(f"{LABELS:,} labels ({count:,} glyph records, {PIXELS} px) into {WIDTH} x {HEIGHT} on {renderer}")
    print(f"  BillboardPass.draw  {labels[0] * 1e3:8.2f} ms  ({labels[0] / points[0]:5.2f} x the points), "
          f"GL time after it {labels[1] * 1e3:8.2f} ms")
    print(f"  as 1-pixel points   {points[0] * 1e3:8.2f} ms, GL time after it {points[1] * 1e3:8.2f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
