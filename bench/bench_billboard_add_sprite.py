"""Cost of BillboardPass.add_sprite from Python, per sprite, in one run, beside the Python-to-C call floor:
a native method that takes the same ten arguments and does nothing.

The camera is the package's Camera (its view_projection is computed on every read), the sprite an atlas
Sprite. Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_billboard_add_sprite.py
"""
import math

from tensik import Rectanglef, Vector2, Vector2f, Vector3, Vector4f
from vorn.opengl.headless import HeadlessContext
from vorn.scene.camera import Camera
from vorn.scene.sprites.billboard_pass import BillboardPass
from vorn.scene.sprites.sprite_atlas import Sprite
from vorn_probes.sprite_client import CallFloor, flush, members

from timing import Row, best_of

SPRITES = 10_000


def measure():
    """ns per add_sprite call and per call of the no-op native method, and the GL renderer."""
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
    sprite_ns = best_of(add_sprites, 9) / SPRITES * 1e9
    floor_ns = best_of(call_floor, 9) / SPRITES * 1e9
    renderer = gl.renderer
    gl.close()
    return sprite_ns, floor_ns, renderer


def rows():
    sprite_ns, floor_ns, _ = measure()
    return [Row("BillboardPass.add_sprite from Python", sprite_ns, "ns", "no-op native call, same arguments",
                floor_ns)]


def main():
    sprite_ns, floor_ns, renderer = measure()
    print(f"add_sprite from Python, {SPRITES:,} sprites on {renderer}")
    print(f"  add_sprite        {sprite_ns:8.0f} ns per sprite")
    print(f"  no-op native call {floor_ns:8.0f} ns per call")
    print(f"  ratio             {sprite_ns / floor_ns:8.2f}")


if __name__ == "__main__":
    main()
