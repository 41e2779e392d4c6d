"""A table of atlas icons drawn by a BillboardPass at their own size, at twice it and at 1 to 64 px, from corners
on even and odd pixels and k / 8 px off them, with figures of what each drawing shows beside the image.

Each icon is drawn with its atlas and with an atlas of the same packing in which every other image (its
neighbours, the solid images between the icons) has its colours inverted, each over black and over white. From
the two grounds follow each pixel's coverage and the colour read for it apart from the distance field's edge.
The figures, in levels of 255 (larger is worse):
  leak        the largest difference between the two atlases: a neighbour's colour
  checker     (the one-texel checker) how far a pixel is from grey over a ground of that grey, corners included
  exact       (own size, whole pixels) the largest difference of a pixel from its texel
  ring        the mean difference of the colour read from the box-filtered image over the outermost pixels,
  interior    and over the others (opaque icons, pixels at least half covered)
  mean        the difference of the mean colour read from the box-filtered image's
  outermost   (bordered icons at scale 2, whole pixels) the largest difference of the outermost pixels' colour
  border      read from the border's, and of the two outermost pixels' all round
  ends        (the strips) how much of their end blocks' red and blue the first and last lines of pixels lack
  move mean   the mean and largest change a whole-pixel move (one right and one up) makes
  move max

`measure()` gives the figures of every case; tools/compare_sprite_builds.py runs it with two installed builds
and lists where the second is worse, and tests/test_sprite_cases.py checks them against fixed limits.
"""
import ctypes

import numpy

from sprite_records import record
from tensik.rectangle import Rectanglef
from tensik.vector import Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera

GL_RGBA, GL_UNSIGNED_BYTE = 0x1908, 0x1401
SHIFTS = [k / 8 for k in range(8)]
SIZES = [1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 64]
TARGET = 1024  # the frames' width; their height is what the cases take
BORDER_BLACK, BORDER_WHITE = (0, 0, 0), (255, 255, 255)
SOLID = (255, 0, 255)  # the images between the icons


def _rgba(rgb, alpha=None):
    """H x W x 4 uint8 from H x W x 3 colours and an optional H x W alpha (opaque without)."""
    height, width = rgb.shape[:2]
    out = numpy.empty((height, width, 4), numpy.uint8)
    out[..., :3] = numpy.clip(numpy.rint(rgb), 0, 255)
    out[..., 3] = 255 if alpha is None else numpy.clip(numpy.rint(alpha), 0, 255)
    return out


def _fill(width, height, colour):
    return numpy.broadcast_to(numpy.array(colour, float), (height, width, 3)).copy()


def flag():
    """Three bands and a hoist triangle, 24 x 16, opaque."""
    rgb = _fill(24, 16, (255, 255, 255))
    rgb[:5], rgb[11:] = (200, 16, 46), (0, 122, 61)
    y, x = numpy.mgrid[0:16, 0:24]
    rgb[x < 8 - abs(y - 7.5)] = (20, 20, 120)
    return _rgba(rgb)


def coverage(size, inside):
    """Alpha of a shape over 4 x 4 samples a texel; `inside(x, y)` takes texel coordinates."""
    offsets = (numpy.arange(4) + 0.5) / 4
    y, x = numpy.mgrid[0:size, 0:size].astype(float)
    hits = sum(inside(x + i, y + j) for i in offsets for j in offsets)
    return 255.0 * hits / 16


def ring():
    """A red ring on transparency, 32 x 32."""
    alpha = coverage(32, lambda x, y: abs(numpy.hypot(x - 16, y - 16) - 11) <= 3.5)
    return _rgba(_fill(32, 32, (230, 40, 30)), alpha)


def disc():
    """A yellow disc on transparency, 32 x 32."""
    return _rgba(_fill(32, 32, (255, 220, 0)), coverage(32, lambda x, y: numpy.hypot(x - 16, y - 16) <= 14))


def checker(square, size=64):
    y, x = numpy.mgrid[0:size, 0:size]
    return _rgba(numpy.where(((x // square + y // square) % 2 == 1)[..., None], 0.0, 255.0).repeat(3, axis=2))


def photograph(width=48, height=40):
    """Smooth shading with fine grain, in the manner of a photograph; opaque."""
    y, x = numpy.mgrid[0:height, 0:width].astype(float)
    grain = numpy.random.default_rng(7).normal(0.0, 18.0, (height, width, 3))
    rgb = numpy.stack([120 + 90 * numpy.sin(x / 7.0 + y / 11.0), 110 + 70 * numpy.cos(y / 6.0) * numpy.sin(x / 13.0),
                       90 + 60 * numpy.sin((x + y) / 9.0 + 1.0)], axis=2)
    return _rgba(rgb + grain)


def grid():
    """White with one-texel black lines every 4 texels from the first row and column, 32 x 32, opaque."""
    y, x = numpy.mgrid[0:32, 0:32]
    return _rgba(numpy.where(((x % 4 == 0) | (y % 4 == 0))[..., None], 0.0, 255.0).repeat(3, axis=2))


def bordered(size, border, inside):
    rgb = _fill(size, size, border)
    rgb[1:-1, 1:-1] = inside
    return _rgba(rgb)


def strip(width, height):
    """Green with red and blue blocks of 6 texels at its two ends, opaque."""
    rgb = _fill(width, height, (0, 200, 0))
    if width > height:
        rgb[:, :6], rgb[:, -6:] = (255, 0, 0), (0, 0, 255)
    else:
        rgb[:6], rgb[-6:] = (255, 0, 0), (0, 0, 255)
    return _rgba(rgb)


ICONS = {
    "flag": flag(), "ring": ring(), "disc": disc(), "1-texel checker": checker(1), "2-texel checker": checker(2),
    "photograph": photograph(), "grid": grid(), "16 black border": bordered(16, BORDER_BLACK, (255, 160, 0)),
    "32 white border": bordered(32, BORDER_WHITE, (20, 40, 140)), "strip 64 x 6": strip(64, 6),
    "strip 6 x 64": strip(6, 64),
}
BORDERED = {"16 black border": BORDER_BLACK, "32 white border": BORDER_WHITE}
OPAQUE = [name for name, icon in ICONS.items() if (icon[..., 3] == 255).all()]


def atlas(invert_except=None):
    """A SpriteAtlas of 256 x 256 layers with every icon between solid images, and its sprites by name. With
    `invert_except`, every image but that icon has its colours inverted (same places, same alpha)."""
    from vorn.scene.sprites.sprite_atlas import SpriteAtlas

    made = SpriteAtlas(256, 256)
    sprites = {}

    def add(name, pixels):
        if invert_except is not None and name != invert_except:
            pixels = pixels.copy()
            pixels[..., :3] = 255 - pixels[..., :3]
        height, width = pixels.shape[:2]
        return made.add_pixels(name, width, height, pixels.tobytes())

    for name, icon in ICONS.items():
        height, width = icon.shape[:2]
        add(f"solid before {name}", _rgba(_fill(8, height, SOLID)))
        sprites[name] = add(name, icon)
        add(f"solid under {name}", _rgba(_fill(width, 8, SOLID)))
    return made, sprites


def placements(icon):
    """(kind, size in px, x parity, y parity, shift) of every case of an icon; square at 1-64 px, its own
    width x height at own size and twice that at scale 2."""
    cases = []
    for kind, sizes, parities in (("own", [1], [(0, 0), (1, 0), (0, 1), (1, 1)]),
                                  ("scale 2", [2], [(0, 0), (1, 0), (0, 1), (1, 1)]),
                                  ("px", SIZES, [(0, 0), (1, 1)])):
        for size in sizes:
            for px, py in parities:
                for shift in SHIFTS:
                    cases.append((kind, size, px, py, shift))
    return cases


def extent(icon, kind, size):
    """Width and height in px of the icon's quad."""
    height, width = icon.shape[:2]
    return (width * size, height * size) if kind != "px" else (size, size)


def layout(icon):
    """Each case with its quad's lower-left corner in GL pixels (y up), in cells of the frame, and the frame's
    height."""
    placed, x, y, row = [], 4, 4, 0
    for case in placements(icon):
        width, height = extent(icon, case[0], case[1])
        cell_w, cell_h = (width + 12) // 2 * 2, (height + 12) // 2 * 2
        if x + cell_w > TARGET:
            x, y, row = 4, y + row, 0
        placed.append((case, x + 2 + case[2] + case[4], y + 2 + case[3] + case[4]))
        x, row = x + cell_w, max(row, cell_h)
    # A power of two, so that pixels k / 8 are exact in device coordinates.
    return placed, 1 << (y + row + 4 - 1).bit_length()


def render(the_atlas, sprite, icon, ground):
    """Every case of the icon drawn into one frame over `ground`: RGB rows, top row first."""
    from vorn.scene.sprites.billboard_pass import BillboardPass

    t0, t1 = sprite.texture_bounds_min, sprite.texture_bounds_max
    billboard = BillboardPass()
    placed, frame_height = layout(icon)
    for case, x, y in placed:
        width, height = extent(icon, case[0], case[1])
        corners = [c / extent_ * 2.0 - 1.0 for c, extent_ in zip((x, y, x + width, y + height),
                                                                  (TARGET, frame_height) * 2)]
        billboard.add_sprite_vertex(record(1.0, 1.0, corners=corners, texture=(t0.x, t0.y, t1.x, t1.y),
                                           layer=float(sprite.layer)))
    context, target, scene = Context(), PickTarget(TARGET, frame_height), SceneState()
    scene.camera = Camera(Rectanglef(0, 0, TARGET, frame_height))
    scene.clear_state.color = Vector4f(*(channel / 255 for channel in ground), 1.0)
    target.begin()
    context.begin_scene(scene)
    billboard.draw(context, scene.camera, the_atlas.texture)
    context.end_scene()
    target.end()
    data = (ctypes.c_ubyte * (TARGET * frame_height * 4))()
    ctypes.CDLL("libGL.so.1").glGetTextureImage(target.color_texture.gl_id, 0, GL_RGBA, GL_UNSIGNED_BYTE, len(data),
                                                 data)
    return numpy.frombuffer(data, numpy.uint8).reshape(frame_height, TARGET, 4)[::-1, :, :3].astype(numpy.float32)


def box_weights(pixels, start, length, texels):
    """Pixels x texels: how much of pixel i (from pixel `start`, the quad `length` px long from its edge at 0)
    each texel covers, each row summing to 1 where the pixel meets the quad."""
    lo = numpy.clip(numpy.arange(pixels) + start, 0, length) * texels / length
    hi = numpy.clip(numpy.arange(pixels) + start + 1, 0, length) * texels / length
    edges = numpy.arange(texels)
    weights = numpy.clip(numpy.minimum(hi[:, None], edges + 1) - numpy.maximum(lo[:, None], edges), 0, None)
    total = weights.sum(axis=1, keepdims=True)
    return weights / numpy.where(total > 0, total, 1)


def case_figures(name, case, frames, x, y):
    """The figures of one case, its lower-left corner at (x, y), from the four frames (the atlas or the one
    inverted round the icon, over black or over white)."""
    icon = ICONS[name]
    kind, size, px, py, shift = case
    width, height = extent(icon, kind, size)
    top = frames["black"].shape[0] - (y + height)  # the quad's upper edge, in rows from the top
    x0, y0 = int(numpy.floor(x)) - 2, int(numpy.floor(top)) - 2
    w, h = int(numpy.ceil(width)) + 5, int(numpy.ceil(height)) + 5
    block = {key: frame[y0:y0 + h, x0:x0 + w] for key, frame in frames.items()}
    black, white = block["black"], block["white"]
    leak = max(numpy.abs(block["black"] - block["black inverted"]).max(),
               numpy.abs(block["white"] - block["white inverted"]).max())
    # Pixels whose centre lies in the quad: the ones drawn.
    cx = numpy.arange(w) + x0 + 0.5 - x
    cy = numpy.arange(h) + y0 + 0.5 - top
    drawn = ((cy >= 0) & (cy < height))[:, None] & ((cx >= 0) & (cx < width))[None, :]
    alpha = 1.0 - (white - black).mean(axis=2) / 255.0
    figures = {"leak": float(leak)}
    if name == "1-texel checker":
        # The one-texel checker over a ground of its mean colour: how far each pixel is from that grey.
        figures["checker"] = float(numpy.abs(black - 127.5 * alpha[..., None]).max())
    if not drawn.any():
        return figures
    tint = black / numpy.maximum(alpha, 1e-3)[..., None]
    read = drawn & (alpha >= 0.5)
    if icon[..., 3].min() == 255 and read.any():
        texels = icon[..., :3].astype(float)
        ref = numpy.einsum("ij,jkc,lk->ilc", box_weights(h, y0 - top, height, texels.shape[0]), texels,
                           box_weights(w, x0 - x, width, texels.shape[1]), optimize=True)
        error = numpy.abs(tint - ref).max(axis=2)
        inner = read.copy()
        inner[1:-1, 1:-1] = read[1:-1, 1:-1] & read[:-2, 1:-1] & read[2:, 1:-1] & read[1:-1, :-2] & read[1:-1, 2:]
        inner[[0, -1], :], inner[:, [0, -1]] = False, False
        ring = read & ~inner
        figures["ring"] = float(error[ring].mean())
        if inner.any():
            figures["interior"] = float(error[inner].mean())
        figures["mean"] = float(numpy.abs(tint[read].mean(axis=0) - ref[read].mean(axis=0)).max())
        if kind == "own" and shift == 0:
            figures["exact"] = float(numpy.abs(black - ref)[drawn].max())
        if kind == "scale 2" and shift == 0 and name in BORDERED:
            # How far the colour read of the outermost pixels all round, and of the two outermost, is from the
            # border's: in the box-filtered image the border covers them.
            border = numpy.abs(tint - numpy.array(BORDERED[name], numpy.float32)).max(axis=2)
            outer = read & (((cy < 2) | (cy > height - 2))[:, None] | ((cx < 2) | (cx > width - 2))[None, :])
            outermost = read & (((cy < 1) | (cy > height - 1))[:, None] | ((cx < 1) | (cx > width - 1))[None, :])
            figures["border"] = float(border[outer].max())
            figures["outermost"] = float(border[outermost].max())
        if name.startswith("strip") and kind == "px":
            # How much of the red and blue of its end blocks the first and last lines of pixels across the
            # strip lack.
            lines, lines_read = (tint, read) if icon.shape[1] > icon.shape[0] else (tint.transpose(1, 0, 2), read.T)
            drawn_lines = numpy.flatnonzero(lines_read.any(axis=0))
            if len(drawn_lines) >= 2:
                first = lines[:, drawn_lines[0], 0][lines_read[:, drawn_lines[0]]].mean()
                last = lines[:, drawn_lines[-1], 2][lines_read[:, drawn_lines[-1]]].mean()
                figures["ends"] = float(255.0 - min(first, last))
    return figures


def move_figures(figures_of, blocks):
    """Whole-pixel moves: the same case from corners one pixel apart in x and y, compared pixel by pixel."""
    for case, block in blocks.items():
        kind, size, px, py, shift = case
        if (px, py) != (0, 0):
            continue
        moved = blocks.get((kind, size, 1, 1, shift))
        if moved is None:
            continue
        difference = numpy.abs(block - moved)
        figures_of[case]["move mean"] = float(difference.mean())
        figures_of[case]["move max"] = float(difference.max())


def measure(names=None, frames_of=None):
    """{(icon, kind, size, x parity, y parity, shift): {figure: value}} for every case of the named icons (all
    without names). A dict `frames_of` receives each icon's frame over white, RGB rows top first."""
    the_atlas, sprites = atlas()
    result = {}
    for name in names or ICONS:
        icon = ICONS[name]
        inverted, inverted_sprites = atlas(invert_except=name)
        assert inverted_sprites[name].texture_bounds_min == sprites[name].texture_bounds_min
        frames = {"black": render(the_atlas, sprites[name], icon, (0, 0, 0)),
                  "white": render(the_atlas, sprites[name], icon, (255, 255, 255)),
                  "black inverted": render(inverted, inverted_sprites[name], icon, (0, 0, 0)),
                  "white inverted": render(inverted, inverted_sprites[name], icon, (255, 255, 255))}
        figures_of, blocks = {}, {}
        placed, frame_height = layout(icon)
        for case, x, y in placed:
            figures_of[case] = case_figures(name, case, frames, x, y)
            width, height = extent(icon, case[0], case[1])
            left, top = int(x - case[2]) - 2, int(frame_height - (y - case[3] + height)) - 2
            size = (int(numpy.ceil(height)) + 6, int(numpy.ceil(width)) + 6)
            blocks[case] = numpy.concatenate([frames[g][top:top + size[0], left:left + size[1]]
                                              for g in ("black", "white")], axis=2)
            # The block one pixel right and up of where the corner lies: cases on odd pixels line up.
            if case[2:4] == (1, 1):
                blocks[case] = numpy.concatenate([frames[g][top - 1:top - 1 + size[0], left + 1:left + 1 + size[1]]
                                                  for g in ("black", "white")], axis=2)
        move_figures(figures_of, blocks)
        if frames_of is not None:
            frames_of[name] = frames["white"].astype(numpy.uint8)
        for case, figures in figures_of.items():
            result[(name, *case)] = figures
    return result


def text_frames():
    """Digests of labels drawn by a BillboardPass at 6 to 64 px, at sub-pixel places, plain, outlined and
    glowing, over dark and light grounds: text reads the colour too (white), and must not change with it."""
    import hashlib

    from sprite_drawing import draw_glyph_line
    from vorn.scene.sprites.bitmap_font import BitmapFont

    font = BitmapFont()
    styles = [(Vector4f(1, 1, 1, 1), Vector4f(0, 0, 0, 0), Vector4f(0, 0, 0, 0)),
              (Vector4f(1, 0.8, 0.2, 1), Vector4f(0, 0, 0, 1), Vector4f(0, 0, 0, 0)),
              (Vector4f(0.2, 0.4, 1, 1), Vector4f(1, 1, 1, 1), Vector4f(1, 1, 0, 0.6))]
    digests = []
    for pixels in (6, 9, 12, 17, 24, 40, 64):
        for n, (colour, outline, glow) in enumerate(styles):
            line = font.layout("Vorn 25544 (ZARYA) gjq", colour, outline, glow, pixels / font.pixel_size)
            for offset in ((0.0, 0.0), (0.3125, 0.6875), (0.5, 0.5)):
                ground = (0.05, 0.05, 0.1, 1.0) if n % 2 == 0 else (0.9, 0.9, 0.85, 1.0)
                width, height = 2 * int(line.width / 2) + 24, 2 * pixels + 24
                _, rgba = draw_glyph_line(line, font.texture, width, height, (offset[0] - line.width / 2, offset[1]),
                                          ground)
                digests.append(hashlib.sha256(rgba).hexdigest())
    return digests
