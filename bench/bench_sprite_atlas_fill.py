"""Cost of SpriteAtlas.add_pixels as the atlas fills, in one run: an add that opens a layer and a plain add
(room in the last layer) at about 200 layers, each beside the same add at 2 layers, and the mean cost per
add over filling 256 layers beside the mean over filling 8 (every growth of the texture array included).

Layers are 64 x 64 texels; a 64 x 64 image fills a layer, so each such add opens the next one. Plain adds
are 4 x 4 images on a shelf of a layer that has room.

Also an add of a 256 x 256 icon to an atlas of one 4096 x 4096 layer, beside plain GL doing the least that
such an add replaces: the upload of the icon into a 4096 x 4096 texture and a glGenerateTextureMipmap of it.
And the same for icons of 64 x 64 and 256 x 256 texels on transparency (a disc, a third of its texels fully
transparent) in layers of 1024 x 1024, and for 16 x 16 icons in one layer of 256 x 256 (whose levels are all
made from the whole layer).

    python bench/bench_sprite_atlas_fill.py
"""
import ctypes
import math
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
LARGE_SIDE, ICON_SIDE, ICONS = 4096, 256, 9
ICON = bytes(range(256)) * (ICON_SIDE * ICON_SIDE * 4 // 256)
GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x0DE1, 0x8058, 0x1908, 0x1401
DISC_LAYER_SIDE, DISC_SIDES = 1024, (64, 256)
SMALL_LAYER_SIDE, SMALL_ICON_SIDE = 256, 16
SMALL_ICON = bytes(range(256)) * (SMALL_ICON_SIDE * SMALL_ICON_SIDE * 4 // 256)


def disc_icon(side):
    """RGBA of a yellow disc on transparent black filling a side x side image, its edge anti-aliased."""
    radius, centre = 0.45 * side, side / 2
    pixels = bytearray()
    for y in range(side):
        for x in range(side):
            coverage = min(1.0, max(0.0, radius + 0.5 - math.hypot(x + 0.5 - centre, y + 0.5 - centre)))
            pixels += bytes((255, 220, 0, round(255 * coverage))) if coverage > 0 else bytes(4)
    return bytes(pixels)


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


def finished(libgl, call):
    """Seconds of `call` and of the GL work it queued."""
    libgl.glFinish()
    return timed(lambda: (call(), libgl.glFinish()))


def measure_icon_adds(layer_side, icon_side, icon):
    """Seconds: the median add of ICONS icons to an atlas of one layer_side x layer_side layer, and the median of
    plain GL's upload of the icon into a texture of that size and mipmap of it."""
    gl = HeadlessContext()
    libgl = ctypes.CDLL("libGL.so.1")
    levels = layer_side.bit_length()
    texture = ctypes.c_uint()
    libgl.glCreateTextures(GL_TEXTURE_2D, 1, ctypes.byref(texture))
    libgl.glTextureStorage2D(texture, levels, GL_RGBA8, layer_side, layer_side)

    def plain():
        libgl.glTextureSubImage2D(texture, 0, 0, 0, icon_side, icon_side, GL_RGBA, GL_UNSIGNED_BYTE, icon)
        libgl.glGenerateTextureMipmap(texture)

    atlas = SpriteAtlas(layer_side, layer_side)
    adds, plains = [], []
    for k in range(ICONS):  # interleaved, so that both see the same state of the machine
        adds.append(finished(libgl, lambda k=k: atlas.add_pixels(f"icon{k}", icon_side, icon_side, icon)))
        plains.append(finished(libgl, plain))
    assert atlas.texture.layers == 1
    del atlas
    libgl.glDeleteTextures(1, ctypes.byref(texture))
    gl.close()
    return statistics.median(adds), statistics.median(plains)


def measure_large_layer():
    """Seconds: the median add of a 256 x 256 icon to an atlas of one 4096 x 4096 layer, and of plain GL's upload
    and mipmap."""
    return measure_icon_adds(LARGE_SIDE, ICON_SIDE, ICON)


def measure_discs():
    """Per side of DISC_SIDES: (seconds of the median add of a disc icon to layers of DISC_LAYER_SIDE, seconds of
    plain GL's upload and mipmap)."""
    return [measure_icon_adds(DISC_LAYER_SIDE, side, disc_icon(side)) for side in DISC_SIDES]


def measure_small_layer():
    """Seconds: the median add of a 16 x 16 icon to an atlas of one 256 x 256 layer, and of plain GL's upload and
    mipmap."""
    return measure_icon_adds(SMALL_LAYER_SIDE, SMALL_ICON_SIDE, SMALL_ICON)


def rows():
    opening, plain, filling, _ = measure()
    icon, upload = measure_large_layer()
    small_icon, small_upload = measure_small_layer()
    return [
        Row("SpriteAtlas add opening a layer, at ~200 layers", opening[0] * 1e3, "ms",
            "the same at 2 layers", opening[1] * 1e3),
        Row("SpriteAtlas plain add, at ~200 layers", plain[0] * 1e3, "ms", "the same at 2 layers", plain[1] * 1e3),
        Row(f"SpriteAtlas filling {LARGE_LAYERS} layers, per add", filling[0] * 1e3, "ms",
            f"filling {SMALL_LAYERS} layers, per add", filling[1] * 1e3),
        Row(f"SpriteAtlas add of {ICON_SIDE} x {ICON_SIDE}, one {LARGE_SIDE} x {LARGE_SIDE} layer", icon * 1e3, "ms",
            f"GL upload + mipmap, {LARGE_SIDE} x {LARGE_SIDE} texture", upload * 1e3),
        *(Row(f"SpriteAtlas add of a {side} x {side} disc on transparency, {DISC_LAYER_SIDE} x {DISC_LAYER_SIDE} "
              f"layers", disc * 1e3, "ms", f"GL upload + mipmap, {DISC_LAYER_SIDE} x {DISC_LAYER_SIDE} texture",
              upload * 1e3)
          for side, (disc, upload) in zip(DISC_SIDES, measure_discs())),
        Row(f"SpriteAtlas add of {SMALL_ICON_SIDE} x {SMALL_ICON_SIDE}, one {SMALL_LAYER_SIDE} x {SMALL_LAYER_SIDE} "
            "layer", small_icon * 1e3, "ms", f"GL upload + mipmap, {SMALL_LAYER_SIDE} x {SMALL_LAYER_SIDE} texture",
            small_upload * 1e3),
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
    icon, upload = measure_large_layer()
    print(f"SpriteAtlas.add_pixels of {ICON_SIDE} x {ICON_SIDE} into one {LARGE_SIDE} x {LARGE_SIDE} layer "
          f"{icon * 1e3:9.3f} ms   GL upload + glGenerateTextureMipmap {upload * 1e3:9.3f} ms   "
          f"ratio {icon / upload:7.2f}")
    for side, (disc, upload) in zip(DISC_SIDES, measure_discs()):
        print(f"SpriteAtlas.add_pixels of a {side} x {side} disc on transparency into {DISC_LAYER_SIDE} x "
              f"{DISC_LAYER_SIDE} layers {disc * 1e3:9.3f} ms   GL upload + glGenerateTextureMipmap {upload * 1e3:9.3f} ms"
              f"   ratio {disc / upload:7.2f}")
    small_icon, small_upload = measure_small_layer()
    print(f"SpriteAtlas.add_pixels of {SMALL_ICON_SIDE} x {SMALL_ICON_SIDE} into one {SMALL_LAYER_SIDE} x "
          f"{SMALL_LAYER_SIDE} layer {small_icon * 1e3:9.3f} ms   GL upload + glGenerateTextureMipmap "
          f"{small_upload * 1e3:9.3f} ms   ratio {small_icon / small_upload:7.2f}")


if __name__ == "__main__":
    main()
