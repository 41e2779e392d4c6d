"""Frame time of 100,000 sprites drawn by a BillboardPass on llvmpipe, in one run, beside the same frame
with the geometry stage replaced by points of one pixel (the same records, upload and depth).

The sprites are 16 x 16 pixel discs of a signed distance field with an outline and a glow, scattered over
a 1280 x 720 pick target. A frame is begin_scene, BillboardPass.draw (sort, upload, one draw call),
end_scene and glFinish; the records stay stored between frames and are put back in use before each one.
Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_billboard_frame.py
"""
import ctypes
import math
import pathlib
import struct
import sys
import tempfile
import time
import zlib

import numpy

from tensik import Rectanglef, Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import Program
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureArray2D
from vorn.scene.camera import Camera
from vorn.scene.sprites.billboard_pass import BillboardPass
from vorn_probes.sprite_client import members, set_count, set_program

SPRITES = 100_000
WIDTH, HEIGHT, SPRITE_PIXELS = 1280, 720, 16
TEXTURE = 64


def disc_png(path):
    """An RGBA PNG whose alpha is the signed distance field of a disc (0.5 on its edge)."""
    rows = b""
    for y in range(TEXTURE):
        row = bytearray([0])
        for x in range(TEXTURE):
            r = math.hypot(x + 0.5 - TEXTURE / 2, y + 0.5 - TEXTURE / 2)
            row += bytes((255, 255, 255, round(255 * min(1.0, max(0.0, 0.5 + (20 - r) / 16)))))
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", TEXTURE, TEXTURE, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
                     + chunk(b"IEND", b""))


def fill(billboard):
    """SPRITES records at random places and depths, written straight into the stored records."""
    record = {"_pos_min": {"x": 0, "y": 0}, "_pos_max": {"x": 0, "y": 0}, "_tex_min": {"x": 0, "y": 1},
              "_tex_max": {"x": 1, "y": 0}, "_color": {"x": 1, "y": 0.4, "z": 0.2, "w": 1},
              "_outline_color": {"x": 0, "y": 0, "z": 0, "w": 1}, "_glow_color": {"x": 1, "y": 1, "z": 0, "w": 0.6},
              "_depth": 1.0, "_scale": 1.0, "_layer": 0.0, "_id": 0.0}
    for _ in range(SPRITES):
        billboard.add_sprite_vertex(record)
    buffer = members(billboard)[5]
    records = numpy.asarray(buffer.raw).reshape(SPRITES, 24)
    random = numpy.random.default_rng(5)
    x = random.uniform(-1.0, 1.0 - 2.0 * SPRITE_PIXELS / WIDTH, SPRITES)
    y = random.uniform(-1.0, 1.0 - 2.0 * SPRITE_PIXELS / HEIGHT, SPRITES)
    records[:, 0], records[:, 1] = x, y
    records[:, 2], records[:, 3] = x + 2.0 * SPRITE_PIXELS / WIDTH, y + 2.0 * SPRITE_PIXELS / HEIGHT
    records[:, 20] = random.uniform(10.0, 40_000.0, SPRITES)
    records[:, 23] = numpy.arange(1, SPRITES + 1)
    del records
    return buffer


def frame_time(context, scene, target, billboard, buffer, texture, frames=8):
    gl = ctypes.CDLL("libGL.so.1")
    timings = []
    for _ in range(frames + 1):
        set_count(buffer, SPRITES)
        target.begin()
        start = time.perf_counter()
        context.begin_scene(scene)
        billboard.draw(context, scene.camera, texture)
        context.end_scene()
        gl.glFinish()
        timings.append(time.perf_counter() - start)
        target.end()
    return min(timings[1:])


def main():
    gl = HeadlessContext()
    context, scene, target = Context(), SceneState(), PickTarget(WIDTH, HEIGHT)
    scene.camera = Camera(Rectanglef(0, 0, WIDTH, HEIGHT))
    scene.clear_state.color = Vector4f(0.1, 0.1, 0.15, 1.0)
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "disc.png"
        disc_png(path)
        texture = TextureArray2D(TEXTURE, TEXTURE, 1, None)
        texture.load_layer(0, str(path))
    billboard = BillboardPass()
    buffer = fill(billboard)
    sprites_s = frame_time(context, scene, target, billboard, buffer, texture)

    points = Program("probes\\sprites\\points_vs.glsl", "probes\\sprites\\points_fs.glsl", None)
    set_program(billboard, points)
    members(billboard)[0].program = points
    points_s = frame_time(context, scene, target, billboard, buffer, texture)
    print(f"frame of {SPRITES:,} sprites ({SPRITE_PIXELS} x {SPRITE_PIXELS} px) into {WIDTH} x {HEIGHT} on "
          f"{gl.renderer}")
    print(f"  quads from the geometry stage {sprites_s * 1e3:8.1f} ms  ({sprites_s / points_s:5.1f} x the points)")
    print(f"  points of one pixel           {points_s * 1e3:8.1f} ms")
    gl.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
