"""Cost of SpriteAtlas.add_pixels as the atlas fills, in one run: an add that opens a layer and a plain add
(room in the last layer) at about 200 layers, each beside the same add at 2 layers, and the mean cost per
add over filling 256 layers beside the mean over filling 8 (every growth of the texture array included).

Layers are 64 x 64 texels; a 64 x 64 image fills a layer, so each such add opens the next one. Plain adds
are 4 x 4 images on a shelf of a layer that has room.

    python bench/bench_sprite_atlas_fill.py
"""
import statistics
import time

from vorn.opengl.headless import HeadlessContext
from vorn.scene.sprites.sprite_atlas import SpriteAtlas

from timing import Row

SIDE = 64
FULL = bytes(range(256)) * (SIDE * SIDE * 4 // 256)
SMALL = bytes(range(64))
LARGE_LAYERS = 256
SMALL_LAYERS = 8
SAMPLES = 8
FRESH_ATLASES = 7


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def fill(atlas, layers, prefix):
    """Seconds of each add while `atlas` fills `layers` layers with whole-layer images."""
    return [timed(lambda k=k: atlas.add_pixels(f"{prefix}{k}", SIDE, SIDE, FULL)) for k in range(layers)]


def small_adds(atlas, count, prefix):
    """Seconds of each of `count` plain adds after one small image opened a new layer."""
    atlas.add_pixels(f"{prefix}opening", 4, 4, SMALL)
    return [timed(lambda k=k: atlas.add_pixels(f"{prefix}{k}", 4, 4, SMALL)) for k in range(count)]


def measure():
    """Seconds: (opening at ~200, at 2), (plain at ~200, at 2), (mean filling 256, mean filling 8); renderer."""
    gl = HeadlessContext()
    large = SpriteAtlas(SIDE, SIDE)
    filling = fill(large, 200, "a")
    opening_200 = fill(large, SAMPLES, "b")  # the adds that open layers 201 to 208
    filling += opening_200 + fill(large, LARGE_LAYERS - 200 - SAMPLES, "c")
    plain_large = small_adds(large, SAMPLES, "d")
    opening_2, plain_2, fill_small = [], [], []
    for _ in range(FRESH_ATLASES):
        small = SpriteAtlas(SIDE, SIDE)
        times = fill(small, SMALL_LAYERS, "a")
        opening_2.append(times[1])  # the add that opens the second layer
        fill_small.append(statistics.fmean(times))
        fresh = SpriteAtlas(SIDE, SIDE)
        fresh.add_pixels("full", SIDE, SIDE, FULL)
        plain_2.extend(small_adds(fresh, SAMPLES, "p"))
    renderer = gl.renderer
    gl.close()
    return ((statistics.median(opening_200), min(opening_2)),
            (statistics.median(plain_large), statistics.median(plain_2)),
            (statistics.fmean(filling), min(fill_small)), renderer)


def rows():
    opening, plain, filling, _ = measure()
    return [
        Row("SpriteAtlas add opening a layer, at ~200 layers", opening[0] * 1e3, "ms",
            "the same at 2 layers", opening[1] * 1e3),
        Row("SpriteAtlas plain add, at ~200 layers", plain[0] * 1e3, "ms", "the same at 2 layers", plain[1] * 1e3),
        Row(f"SpriteAtlas filling {LARGE_LAYERS} layers, per add", filling[0] * 1e3, "ms",
            f"filling {SMALL_LAYERS} layers, per add", filling[1] * 1e3),
    ]


def main():
    opening, plain, filling, renderer = measure()
    print(f"SpriteAtlas.add_pixels into {SIDE} x {SIDE} layers on {renderer}")
    print(f"  add opening a layer  at ~200 layers {opening[0] * 1e3:9.3f} ms   at 2 layers {opening[1] * 1e3:9.3f} ms"
          f"   ratio {opening[0] / opening[1]:7.2f}")
    print(f"  plain add            at ~200 layers {plain[0] * 1e3:9.3f} ms   at 2 layers {plain[1] * 1e3:9.3f} ms"
          f"   ratio {plain[0] / plain[1]:7.2f}")
    print(f"  mean add filling {LARGE_LAYERS} layers {filling[0] * 1e3:9.3f} ms   filling {SMALL_LAYERS} layers "
          f"{filling[1] * 1e3:9.3f} ms   ratio {filling[0] / filling[1]:7.2f}")


if __name__ == "__main__":
    main()
