"""Room an atlas takes, in one run: the layers a mixed set of icons of 16 to 64 texels a side fills in a
SpriteAtlas, beside the layers the same icons take packed 4 texels apart on the same shelves without aligned
cells (the atlas's packing before its cells were aligned for the mipmaps). Layers of 256 x 256 and of
1024 x 1024 texels, 4,000 icons in random order of sizes.
Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_sprite_atlas_layers.py
"""
import random
import sys

from vorn.opengl.headless import HeadlessContext
from vorn.scene.sprites.sprite_atlas import SpriteAtlas
from vorn_probes.scene_support_client import packing_layers

from timing import Row

ICONS, SMALLEST, LARGEST, GAP = 4000, 16, 64, 4
LAYER_SIDES = (256, 1024)


def measure():
    """For each layer side: (layers in a SpriteAtlas, layers packed GAP texels apart)."""
    gl = HeadlessContext()
    rng = random.Random(7)
    sides = [rng.randint(SMALLEST, LARGEST) for _ in range(ICONS)]
    figures = {}
    for layer_side in LAYER_SIDES:
        atlas = SpriteAtlas(layer_side, layer_side)
        last = max(atlas.add_pixels(f"icon {k}", side, side, bytes((200, 100, 50, 255)) * (side * side)).layer
                   for k, side in enumerate(sides))
        figures[layer_side] = (last + 1, packing_layers(layer_side, layer_side, GAP, sides))
    gl.close()
    return figures


def rows():
    return [Row(f"layers of {ICONS:,} icons of {SMALLEST}-{LARGEST} texels, {side} x {side} layers", aligned,
                "layers", f"the same packed {GAP} texels apart", apart)
            for side, (aligned, apart) in measure().items()]


def main():
    for side, (aligned, apart) in measure().items():
        print(f"{ICONS:,} icons of {SMALLEST} to {LARGEST} texels in layers of {side} x {side}: {aligned} layers in "
              f"aligned cells, {apart} packed {GAP} texels apart ({aligned / apart:.2f} x)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
