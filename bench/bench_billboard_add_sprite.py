"""Cost of BillboardPass.add_sprite from Python, per sprite, in one run, beside the Python-to-C call floor:
a native method that takes the same ten arguments and does nothing.

The camera is the package's Camera (its view_projection is computed on every read), the sprite an atlas
Sprite. Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_billboard_add_sprite.py
"""
import math
import time

from tensik import Rectanglef, Vector2, Vector2f, Vector3, Vector4f
from vorn.opengl.headless import HeadlessContext
from vorn.scene.camera import Camera
from vorn.scene.sprites.billboard_pass import BillboardPass
from vorn.scene.sprites.sprite_atlas import Sprite
from vorn_probes.sprite_client import CallFloor, flush, members

SPRITES = 10_000


def best_of(function, repeat=9):
    timings = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        timings.append(time.perf_counter() - start)
    return min(timings)


def main():
    gl = HeadlessContext()
    camera = Camera(Rectanglef(0, 0, 1280, 720))
    camera.eye, camera.target, camera.up = Vector3(0, -20000, 5000), Vector3(0, 0, 0), Vector3(0, 0, 1)
    sprite = Sprite(Vector2f(0, 0), Vector2f(16, 16), Vector2f(0, 1), Vector2f(1, 0))
    positions = [Vector3(7000 * math.cos(n), 7000 * math.sin(n), 100.0 * n) for n in range(SPRITES)]
    offset = Vector2(8, 0)
    color, outline, glow = Vector4f(1, 1, 1, 1), Vector4f(0, 0, 0, 1), Vector4f(1, 1, 0, 0.5)
    billboard, floor = BillboardPass(), CallFloor()
    buffer = members(billboard)[5]

    def add_sprites():
        add = billboard.add_sprite
        for position in positions:
            add(sprite, camera, position, offset, color, outline, glow, 1.5, 0.0, 1.0)
        flush(buffer)

    def call_floor():
        add = floor.add_sprite
        for position in positions:
            add(sprite, camera, position, offset, color, outline, glow, 1.5, 0.0, 1.0)

    add_sprites()  # the storage grows once
    sprite_ns = best_of(add_sprites) / SPRITES * 1e9
    floor_ns = best_of(call_floor) / SPRITES * 1e9
    print(f"add_sprite from Python, {SPRITES:,} sprites on {gl.renderer}")
    print(f"  add_sprite        {sprite_ns:8.0f} ns per sprite")
    print(f"  no-op native call {floor_ns:8.0f} ns per call")
    print(f"  ratio             {sprite_ns / floor_ns:8.2f}")
    gl.close()


if __name__ == "__main__":
    main()
