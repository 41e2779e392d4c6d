"""SpriteAtlas: RGBA images packed into the layers of one texture array; Sprite, an image's place in it."""
import pathlib
import pickle
import random
import traceback

import pytest

from gl_drawing import collector_clear, gl_integer
from png_files import rgba_pattern, write_png
from sprite_drawing import IMAGE_FS, draw_records, finalizers_calling, layer_texels, mipmap_levels, texture_levels

sprite_atlas = pytest.importorskip("vorn.scene.sprites.sprite_atlas")
Sprite, SpriteAtlas = sprite_atlas.Sprite, sprite_atlas.SpriteAtlas
client = pytest.importorskip("vorn_probes.scene_support_client")
from tensik import Vector2f  # noqa: E402
from vorn.opengl.texture import TextureArray2D  # noqa: E402

GL_MAX_ARRAY_TEXTURE_LAYERS = 0x88FF


def pattern(width, height):
    """Distinct-enough RGBA pixels of any size, top row first."""
    return bytes((x * 7 + y * 3 + c * 61) % 256 for y in range(height) for x in range(width) for c in range(4))


def visible(texels):
    """RGBA texels with the colour channels of the fully transparent ones zeroed: what those hold is the atlas's
    choice."""
    return bytes(0 if i % 4 < 3 and texels[i - i % 4 + 3] == 0 else value for i, value in enumerate(texels))


def xy(vector):
    return (vector.x, vector.y)


def texel_rectangle(atlas, sprite):
    """(x, y, width, height) of a sprite's image in its layer, y counted from the image's top row."""
    (u0, v_bottom), (u1, v_top) = xy(sprite.texture_bounds_min), xy(sprite.texture_bounds_max)
    x, y = round(u0 * atlas.width), round(v_top * atlas.height)
    return x, y, round(u1 * atlas.width) - x, round(v_bottom * atlas.height) - y


def image_texels(gl, atlas, sprite):
    return layer_texels(gl, atlas.texture, sprite.layer, *texel_rectangle(atlas, sprite))


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def test_two_images_get_separate_rectangles_whose_texels_are_the_images(gl, tmp_path):
    atlas = SpriteAtlas()
    first_pixels, second_pixels = rgba_pattern(5, 3), bytes(range(7 * 4 * 4)) * 1
    path = write_png(tmp_path / "pattern.png", 5, 3, first_pixels)
    first = atlas.add_image("first", str(path))
    second = atlas.add_pixels("second", 7, 4, second_pixels)
    assert first.layer == second.layer == 0
    assert not overlap(texel_rectangle(atlas, first), texel_rectangle(atlas, second))
    assert image_texels(gl, atlas, first) == first_pixels
    assert image_texels(gl, atlas, second) == second_pixels
    assert atlas.sprite("first") is first and atlas.sprite("second") is second


def test_a_sprite_spans_its_pixels_with_the_texture_y_running_against_the_pixel_y(gl):
    atlas = SpriteAtlas(64, 32)
    sprite = atlas.add_pixels("icon", 10, 6, bytes(240))
    assert (xy(sprite.sprite_bounds_min), xy(sprite.sprite_bounds_max)) == ((0, 0), (10, 6))
    (u0, v_bottom), (u1, v_top) = xy(sprite.texture_bounds_min), xy(sprite.texture_bounds_max)
    assert (u1 - u0, v_bottom - v_top) == pytest.approx((10 / 64, 6 / 32))
    assert client.sprite_members(sprite) == (sprite.sprite_bounds_min, sprite.sprite_bounds_max,
                                             sprite.texture_bounds_min, sprite.texture_bounds_max, 0)


def test_a_sprite_drawn_from_its_bounds_shows_the_image_upright(gl):
    width, height = 6, 4
    pixels = rgba_pattern(width, height)
    atlas = SpriteAtlas(32, 32)
    atlas.add_pixels("ignored", 3, 3, bytes(36))
    sprite = atlas.add_pixels("pattern", width, height, pixels)

    def corner(vector):
        return {"x": vector.x, "y": vector.y}

    record = {"_pos_min": corner(sprite.sprite_bounds_min), "_pos_max": corner(sprite.sprite_bounds_max),
              "_tex_min": corner(sprite.texture_bounds_min), "_tex_max": corner(sprite.texture_bounds_max),
              "_layer": float(sprite.layer)}
    assert draw_records(gl, [record], atlas.texture, width, height, IMAGE_FS) == pixels


def test_small_images_share_a_shelf(gl):
    atlas = SpriteAtlas(64, 64)
    rectangles = [texel_rectangle(atlas, atlas.add_pixels(f"s{k}", 10, 10, bytes(400))) for k in range(4)]
    assert len({y for _, y, _, _ in rectangles}) == 1
    assert all(not overlap(a, b) for i, a in enumerate(rectangles) for b in rectangles[i + 1:])


def test_a_full_layer_opens_the_next_one_and_keeps_the_earlier_texels(gl):
    atlas = SpriteAtlas(64, 64)
    first_texture = atlas.texture
    first_pixels = pattern(40, 40)
    first = atlas.add_pixels("first", 40, 40, first_pixels)
    assert atlas.texture is first_texture and first_texture.layers == 1
    second = atlas.add_pixels("second", 40, 40, bytes([9, 8, 7, 6]) * 1600)
    assert (first.layer, second.layer) == (0, 1)
    assert isinstance(atlas.texture, TextureArray2D) and atlas.texture is not first_texture
    assert (atlas.texture.width, atlas.texture.height, atlas.texture.layers) == (64, 64, 2)
    assert atlas.texture.parameters.min_filter == first_texture.parameters.min_filter
    assert visible(image_texels(gl, atlas, first)) == visible(first_pixels)
    assert image_texels(gl, atlas, second) == bytes([9, 8, 7, 6]) * 1600
    third = atlas.add_pixels("third", 12, 12, bytes(576))
    assert third.layer == 0  # the room left beside the first image is used first


def test_an_image_of_a_whole_layer_fits_and_a_larger_one_is_refused(gl, tmp_path):
    atlas = SpriteAtlas(32, 16)
    assert atlas.add_pixels("full", 32, 16, bytes(32 * 16 * 4)).layer == 0
    with pytest.raises(ValueError, match=r"^SpriteAtlas: image 'wide' of 33 x 1 pixels is larger than the atlas "
                                         r"layers of 32 x 16$"):
        atlas.add_pixels("wide", 33, 1, bytes(33 * 4))
    path = write_png(tmp_path / "tall.png", 2, 17, bytes(2 * 17 * 4))
    with pytest.raises(ValueError, match=r"tall.png'\) of 2 x 17 pixels is larger than the atlas layers of 32 x 16"):
        atlas.add_image("tall", path)
    with pytest.raises(KeyError):
        atlas.sprite("tall")
    assert atlas.texture.layers == 1


def test_mipmaps_are_built(gl):
    atlas = SpriteAtlas(16, 16)
    atlas.add_pixels("white", 16, 16, b"\xff" * 1024)
    assert layer_texels(gl, atlas.texture, 0, 0, 0, 1, 1, level=4) == b"\xff" * 4


def solid(k):
    """An opaque colour of image k's own."""
    return bytes((k * 37 % 200 + 40, k * 91 % 200 + 40, k * 53 % 200 + 40, 255))


def test_opening_layers_doubles_the_array_so_that_it_is_replaced_only_when_full(gl):
    atlas = SpriteAtlas(16, 16)
    arrays = [atlas.texture]
    for k in range(40):
        assert atlas.add_pixels(f"layer {k}", 16, 16, solid(k) * 256).layer == k
        if atlas.texture is not arrays[-1]:
            arrays.append(atlas.texture)
    assert [array.layers for array in arrays] == [1, 2, 4, 8, 16, 32, 64]
    for k in range(40):
        assert layer_texels(gl, atlas.texture, k, 0, 0, 16, 16) == solid(k) * 256
    # The layers no image has opened yet are clear at every level.
    assert layer_texels(gl, atlas.texture, 63, 0, 0, 16, 16) == bytes(16 * 16 * 4)
    kept, built = mipmap_levels(gl, atlas.texture)
    assert kept == built


@pytest.mark.parametrize("width, height", [(1024, 1024), (1024, 32), (600, 400), (64, 64)])
def test_an_add_rebuilds_the_mipmaps_of_what_it_wrote_and_keeps_the_other_layers(gl, width, height):
    noise = random.Random(width * height)
    atlas = SpriteAtlas(width, height)

    def add(name, w, h):
        return atlas.add_pixels(name, w, h, noise.randbytes(w * h * 4))

    # Odd sizes and places, on one layer and then on one of two.
    assert add("first", width // 3 + 5, height // 3 + 3).layer == 0
    assert add("beside", width // 5 + 1, height // 4 + 1).layer == 0
    kept, built = mipmap_levels(gl, atlas.texture)
    assert kept == built
    assert add("whole", width, height).layer == 1
    untouched = texture_levels(gl, atlas.texture)
    third = add("third", width // 7 + 3, height // 5 + 1)
    assert third.layer == 0
    kept, built = mipmap_levels(gl, atlas.texture)
    assert kept == built
    # Layer 1 kept every level as it was.
    for level, (before, after) in enumerate(zip(untouched, kept)):
        size = len(before) // 2
        assert after[size:] == before[size:], level


def test_a_full_atlas_refuses_what_needs_another_layer_and_stays_as_it_was(gl):
    limit = gl_integer(gl, GL_MAX_ARRAY_TEXTURE_LAYERS)
    atlas = SpriteAtlas(16, 16)
    # Each image opens a layer and leaves six rows below its cell (12 x 10): room for the cells of images of
    # 2 x 2 texels (6 x 6), not for those of 5 x 5 ones (10 x 10).
    for k in range(limit):
        atlas.add_pixels(f"s{k}", 8, 5, solid(k) * 40)
    texture, before = atlas.texture, texture_levels(gl, atlas.texture)
    assert texture.layers == limit
    refused = (rf"^SpriteAtlas: the atlas is full: no room for 5 x 5 texels in its {limit} layers of 16 x 16, the "
               rf"most this renderer allows$")
    for attempt in range(3):
        with pytest.raises(ValueError, match=refused):
            atlas.add_pixels(f"big {attempt}", 5, 5, solid(1) * 25)
        with pytest.raises(ValueError, match=refused):
            client.atlas_add_pixels(atlas, f"big {attempt}", 5, 5, solid(1) * 25)
        with pytest.raises(KeyError):
            atlas.sprite(f"big {attempt}")
    assert atlas.texture is texture and texture_levels(gl, texture) == before
    # The free rows take images where they would have without the refusals.
    small = [atlas.add_pixels(f"small {k}", 2, 2, solid(k) * 4) for k in range(3)]
    assert [(sprite.layer, texel_rectangle(atlas, sprite)) for sprite in small] == \
        [(0, (0, 10, 2, 2)), (0, (6, 10, 2, 2)), (1, (0, 10, 2, 2))]
    assert [image_texels(gl, atlas, sprite) for sprite in small] == [solid(k) * 4 for k in range(3)]
    with pytest.raises(ValueError, match=refused):
        atlas.add_pixels("big again", 5, 5, solid(1) * 25)
    assert atlas.texture is texture


class HashFailsOnce(str):
    """A name whose second hash fails: an add checks it against the names, packs the image, and then cannot
    file the sprite under it."""

    def __init__(self, text):
        self.hashes = 0

    def __hash__(self):
        self.hashes += 1
        if self.hashes == 2:
            raise RuntimeError("no hash today")
        return str.__hash__(self)


@pytest.mark.parametrize("w, h, place", [(4, 6, (0, 8, 0)), (8, 2, (0, 0, 10)), (16, 16, (1, 0, 0))],
                         ids=["on a shelf", "new shelf", "new layer"])
def test_an_add_that_fails_after_packing_leaves_the_atlas_as_it_was(gl, w, h, place):
    atlas = SpriteAtlas(16, 16)
    atlas.add_pixels("first", 4, 6, solid(1) * 24)  # its cell: 8 x 10
    texture, before = atlas.texture, texture_levels(gl, atlas.texture)
    with pytest.raises(RuntimeError, match="no hash today"):
        atlas.add_pixels(HashFailsOnce("failing"), w, h, solid(2) * (w * h))
    with pytest.raises(KeyError):
        atlas.sprite("failing")
    assert atlas.texture is texture and texture_levels(gl, texture) == before
    # The room the failed add had found is free again.
    sprite = atlas.add_pixels("next", w, h, solid(3) * (w * h))
    assert (sprite.layer, *texel_rectangle(atlas, sprite)[:2]) == place


class NameAddingOnHash(str):
    """A name whose second hash, when the add files its sprite after taking its room, runs `action` (which
    adds to the same atlas)."""

    def __init__(self, text):
        self.hashes, self.action = 0, None

    def __hash__(self):
        self.hashes += 1
        if self.hashes == 2:
            self.action()
        return str.__hash__(self)


@pytest.mark.parametrize("outer, nested", [((16, 16), (2, 2)), ((2, 2), (16, 16)), ((16, 16), (16, 16)),
                                           ((2, 2), (2, 2))],
                         ids=["the outer add opens a layer", "the nested add opens a layer", "both open layers",
                              "neither opens a layer"])
def test_an_add_made_while_another_files_its_sprite_lands_beside_it(gl, outer, nested):
    atlas = SpriteAtlas(16, 16)
    atlas.add_pixels("first", 16, 10, solid(1) * 160)
    name = NameAddingOnHash("outer")
    added = []
    name.action = lambda: added.append(atlas.add_pixels("nested", *nested, solid(3) * (nested[0] * nested[1])))
    sprite = atlas.add_pixels(name, *outer, solid(2) * (outer[0] * outer[1]))
    assert (atlas.sprite("outer"), atlas.sprite("nested")) == (sprite, added[0])
    assert image_texels(gl, atlas, sprite) == solid(2) * (outer[0] * outer[1])
    assert image_texels(gl, atlas, added[0]) == solid(3) * (nested[0] * nested[1])
    assert image_texels(gl, atlas, atlas.sprite("first")) == solid(1) * 160
    kept, built = mipmap_levels(gl, atlas.texture)
    assert kept == built


def test_an_add_under_a_name_taken_meanwhile_is_refused_and_the_other_sprite_stays(gl):
    atlas = SpriteAtlas(16, 16)
    name = NameAddingOnHash("icon")
    added = []
    name.action = lambda: added.append(atlas.add_pixels("icon", 16, 16, solid(3) * 256))
    with pytest.raises(ValueError, match="^SpriteAtlas: a sprite named 'icon' exists already$"):
        atlas.add_pixels(name, 16, 16, solid(2) * 256)
    assert atlas.sprite("icon") is added[0] and image_texels(gl, atlas, added[0]) == solid(3) * 256
    # The refused add gave its room back.
    assert atlas.add_pixels("next", 16, 16, solid(4) * 256).layer == added[0].layer + 1


def test_an_add_that_fails_after_another_wrote_into_the_array_it_grew_keeps_that_array(gl):
    """The failed add opened a layer and would put back the array it replaced, without the other image."""
    atlas = SpriteAtlas(16, 16)
    atlas.add_pixels("first", 16, 3, solid(1) * 48)
    added = []

    def add_then_fail():
        added.append(atlas.add_pixels("nested", 2, 2, solid(3) * 4))
        raise RuntimeError("no hash today")

    name = NameAddingOnHash("outer")
    name.action = add_then_fail
    with pytest.raises(RuntimeError, match="no hash today"):
        atlas.add_pixels(name, 16, 16, solid(2) * 256)
    assert added[0].layer == 0 and image_texels(gl, atlas, added[0]) == solid(3) * 4
    assert image_texels(gl, atlas, atlas.sprite("first")) == solid(1) * 48
    with pytest.raises(KeyError):
        atlas.sprite("outer")


def test_adds_made_by_finalizers_during_an_add_all_land(gl):
    """The collector runs at every allocation inside the add, its finalizer adding images that each open a
    layer: while the outer add grows the array, makes its sprite and files it."""
    atlas = SpriteAtlas(16, 16)
    nested = []

    def add_nested():
        if len(nested) < 12:
            k = len(nested)
            nested.append(atlas.add_pixels(f"nested {k}", 16, 16, solid(k + 2) * 256))

    with finalizers_calling(add_nested):
        outer = atlas.add_pixels("outer", 16, 16, solid(1) * 256)
    assert nested
    sprites = [outer, *nested]
    assert sorted(sprite.layer for sprite in sprites) == list(range(len(sprites)))
    assert image_texels(gl, atlas, outer) == solid(1) * 256
    for k, sprite in enumerate(nested):
        assert atlas.sprite(f"nested {k}") is sprite
        assert image_texels(gl, atlas, sprite) == solid(k + 2) * 256, k
    kept, built = mipmap_levels(gl, atlas.texture)
    assert kept == built


def test_transparent_texels_and_the_rest_of_the_image_s_cell_take_its_nearest_colours(gl):
    """What a texel's colour channels hold where its alpha is 0 is filtered into the image's edge when drawn."""
    atlas = SpriteAtlas(32, 32)
    atlas.add_pixels("first", 6, 6, bytes((10, 20, 30, 255)) * 36)
    # Its left column opaque red, the rest transparent, one texel of that holding blue.
    red, blue, clear = (255, 0, 0, 255), (0, 0, 255, 0), (0, 0, 0, 0)
    pixels = [red if x == 0 else blue if (x, y) == (3, 1) else clear for y in range(4) for x in range(4)]
    second = atlas.add_pixels("second", 4, 4, b"".join(bytes(p) for p in pixels))
    assert texel_rectangle(atlas, second) == (10, 0, 4, 4)

    def expected(x, y):
        if x < 6 and y < 6:
            return (10, 20, 30, 255)
        if x < 10 and y < 10:
            return (10, 20, 30, 0)  # the rest of the first image's cell: 10 x 10, 6 texels and 4 more
        if 10 <= x < 18 and y < 8:
            return red if x == 10 and y < 4 else (255, 0, 0, 0)  # the second's, 8 x 8
        return clear

    texels = layer_texels(gl, atlas.texture, 0, 0, 0, 20, 10)
    assert [tuple(texels[i:i + 4]) for i in range(0, len(texels), 4)] == \
        [expected(x, y) for y in range(10) for x in range(20)]
    kept, built = mipmap_levels(gl, atlas.texture)
    assert kept == built


@pytest.mark.parametrize("seed", [2, 3, 4])
def test_a_mixed_set_of_icons_takes_at_most_half_as_many_layers_again_as_packing_them_4_texels_apart(gl, seed):
    """Cells aligned for the mipmaps cost room: 400 icons of 16 to 64 texels a side take 15 to 17 layers of
    256 x 256 packed 4 texels apart on the same shelves."""
    rng = random.Random(seed)
    sides = [rng.randint(16, 64) for _ in range(400)]
    apart = client.packing_layers(256, 256, 4, sides)
    assert 15 <= apart <= 17
    atlas = SpriteAtlas(256, 256)
    sprites = [atlas.add_pixels(f"icon {k}", w, w, bytes((200, 100, 50, 255)) * (w * w)) for k, w in enumerate(sides)]
    assert max(sprite.layer for sprite in sprites) + 1 <= apart * 1.5
    rectangles = [(sprite.layer, texel_rectangle(atlas, sprite)) for sprite in sprites]
    assert all(not overlap(a, b) for i, (layer_a, a) in enumerate(rectangles)
               for layer_b, b in rectangles[i + 1:] if layer_a == layer_b)


def test_sprites_drawn_minified_after_many_adds_show_their_images(gl):
    atlas = SpriteAtlas(64, 64)
    sprites = [atlas.add_pixels(f"s{k}", 16, 16, solid(k) * 256) for k in range(40)]
    assert sprites[-1].layer == 4  # the array grew three times
    kept, built = mipmap_levels(gl, atlas.texture)
    assert kept == built
    for k, sprite in enumerate(sprites):
        # 16 x 16 texels on 4 x 4 pixels: sampled from the second mipmap level down.
        record = {"_pos_min": {"x": 0, "y": 0}, "_pos_max": {"x": 4, "y": 4},
                  "_tex_min": {"x": sprite.texture_bounds_min.x, "y": sprite.texture_bounds_min.y},
                  "_tex_max": {"x": sprite.texture_bounds_max.x, "y": sprite.texture_bounds_max.y},
                  "_layer": float(sprite.layer)}
        image = draw_records(gl, [record], atlas.texture, 4, 4, IMAGE_FS)
        for x, y in ((1, 1), (2, 1), (1, 2), (2, 2)):
            pixel = image[(y * 4 + x) * 4:(y * 4 + x) * 4 + 4]
            assert all(abs(a - b) <= 2 for a, b in zip(pixel, solid(k))), (k, x, y, pixel)


def test_images_through_the_resource_module_and_path_objects(gl, tmp_path, monkeypatch):
    import vorn.resource

    data = tmp_path / "data"
    path = write_png((data / "icons").mkdir(parents=True) or data / "icons" / "dot.png", 1, 1, b"\x01\x02\x03\x04")
    monkeypatch.setattr(vorn.resource, "_DATA", str(data))
    atlas = SpriteAtlas(8, 8)
    by_name = atlas.add_image("dot", vorn.resource.get_path("icons\\dot.png"))
    by_path = atlas.add_image("dot again", pathlib.Path(path))
    assert image_texels(gl, atlas, by_name) == image_texels(gl, atlas, by_path) == b"\x01\x02\x03\x04"


def test_unreadable_images_name_the_file(gl, tmp_path):
    atlas = SpriteAtlas(8, 8)
    missing = tmp_path / "missing.png"
    with pytest.raises(FileNotFoundError) as caught:
        atlas.add_image("missing", str(missing))
    assert caught.value.filename == str(missing)
    broken = tmp_path / "broken.png"
    broken.write_bytes(b"not a png")
    with pytest.raises(ValueError, match="broken.png"):
        atlas.add_image("broken", broken)
    assert [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)][-1] == \
        "vorn.scene.sprites.sprite_atlas.SpriteAtlas.add_image"


@pytest.mark.parametrize("call, error, text", [
    (lambda a: a.sprite("unknown"), KeyError, "'unknown'"),
    (lambda a: a.add_pixels("taken", 1, 1, bytes(4)), ValueError, "SpriteAtlas: a sprite named 'taken' exists already"),
    (lambda a: a.add_pixels(5, 1, 1, bytes(4)), TypeError,
     r"Argument 'name' has incorrect type \(expected str, got int\)"),
    (lambda a: a.add_pixels("short", 2, 2, bytes(15)), ValueError,
     "SpriteAtlas: image 'short' of 2 x 2 pixels needs 16 bytes of RGBA, got 15"),
    (lambda a: a.add_pixels("empty", 0, 3, b""), ValueError, "SpriteAtlas: image 'empty' of 0 x 3 pixels has no pixels"),
    (lambda a: a.add_pixels("text", 1, 1, "abcd"), TypeError, "a bytes-like object is required"),
    (lambda a: a.add_pixels("few", 1, 1), TypeError, r"add_pixels\(\) takes exactly 4 positional arguments \(3 given\)"),
    (lambda a: a.add_image("x", None), TypeError, "expected str, bytes or os.PathLike object, not NoneType"),
])
def test_argument_errors(gl, call, error, text):
    atlas = SpriteAtlas(8, 8)
    atlas.add_pixels("taken", 1, 1, bytes(4))
    with pytest.raises(error, match=text):
        call(atlas)


def test_pixels_from_any_bytes_like_object(gl):
    atlas = SpriteAtlas(8, 8)
    for name, pixels in (("bytearray", bytearray(b"\x01" * 16)), ("view", memoryview(b"\x02" * 16))):
        assert image_texels(gl, atlas, atlas.add_pixels(name, 2, 2, pixels)) == bytes(pixels)


def numpy_layouts():
    """(label, array) of 6 x 4 RGBA images whose memory is not one C-ordered block, and a C-ordered one."""
    numpy = pytest.importorskip("numpy")
    noise = numpy.random.default_rng(7)
    wide = noise.integers(0, 256, (6, 8, 4), dtype=numpy.uint8)
    return [
        ("every other column", wide[:, ::2]),
        ("every other channel", noise.integers(0, 256, (6, 4, 8), dtype=numpy.uint8)[..., ::2]),
        ("transposed", noise.integers(0, 256, (4, 6, 4), dtype=numpy.uint8).transpose(1, 0, 2)),
        ("Fortran order", numpy.asfortranarray(wide[:, :4])),
        ("rows flipped", wide[::-1, :4]),
        ("rows of 16 bytes, every other one", noise.integers(0, 256, (12, 16), dtype=numpy.uint8)[::2]),
        ("C order", numpy.ascontiguousarray(wide[:, ::2])),
    ]


def test_pixels_from_numpy_arrays_in_any_memory_layout_are_the_arrays_values_in_c_order(gl):
    # An array that is not C-contiguous is taken as the C-contiguous copy of it is, and left as it was.
    numpy = pytest.importorskip("numpy")
    atlas = SpriteAtlas(64, 64)
    for label, pixels in numpy_layouts():
        kept = pixels.copy()
        ordered = numpy.ascontiguousarray(pixels)
        sprite = atlas.add_pixels(label, 4, 6, pixels)
        copied = atlas.add_pixels(label + " (C-contiguous copy)", 4, 6, ordered)
        assert image_texels(gl, atlas, sprite) == image_texels(gl, atlas, copied) == ordered.tobytes(), label
        assert (xy(sprite.sprite_bounds_max), sprite.layer) == ((4.0, 6.0), 0)
        assert numpy.array_equal(pixels, kept) and pixels.flags.c_contiguous == (label == "C order")


@pytest.mark.parametrize("shape, dtype, columns", [
    ((6, 4, 3), "uint8", slice(None, None, 2)),  # RGB: 72 bytes
    ((6, 4, 4), "uint16", slice(None, None, 2)),  # twice the bytes
    ((6, 2, 4), "uint8", slice(None, None, -1)),  # half the bytes
    ((6, 4), "float32", slice(None, None, 2)),  # 4 bytes an element: 48 bytes
    ((6, 8), "float32", slice(None, None, 2)),  # 96 bytes of floats: taken as bytes, as its C-ordered copy is
])
def test_numpy_arrays_in_any_memory_layout_are_refused_or_taken_as_their_c_ordered_copies(gl, shape, dtype, columns):
    numpy = pytest.importorskip("numpy")
    base = numpy.zeros((shape[0], 2 * shape[1], *shape[2:]), dtype)
    pixels = base[:, columns][:, :shape[1]]
    assert not pixels.flags.c_contiguous

    def outcome(name, array):
        try:
            return atlas.add_pixels(name, 4, 6, array).sprite_bounds_max.x
        except Exception as error:  # noqa: BLE001 - the refusal itself is compared
            return type(error), str(error).replace(name, "<name>")

    atlas = SpriteAtlas(64, 64)
    assert outcome("strided", pixels) == outcome("copied", numpy.ascontiguousarray(pixels))


@pytest.mark.parametrize("args, kwargs, error, text", [
    ((0, 8), {}, ValueError, "SpriteAtlas: layers of 0 x 8 texels hold nothing"),
    ((8, 8, 8), {}, TypeError, r"__cinit__\(\) takes at most 2 positional arguments \(3 given\)"),
    ((), {"depth": 2}, TypeError, "unexpected keyword argument 'depth'"),
    ((10 ** 6, 8), {}, ValueError, "TextureArray2D: width 1000000 is outside 0 to"),
])
def test_constructor_errors(gl, args, kwargs, error, text):
    with pytest.raises(error, match=text):
        SpriteAtlas(*args, **kwargs)


def test_defaults_and_read_only_properties(gl):
    atlas = SpriteAtlas()
    assert (atlas.width, atlas.height, atlas.texture.width, atlas.texture.layers) == (512, 512, 512, 1)
    assert SpriteAtlas(height=64).height == 64
    with pytest.raises(AttributeError):
        atlas.texture = None


def test_calls_through_the_table_honour_overrides(gl):
    class Logged(SpriteAtlas):
        def sprite(self, name):
            return ("override", name)

    atlas = Logged(8, 8)
    created = client.atlas_add_pixels(atlas, "dot", 1, 1, bytes(4))
    assert isinstance(created, Sprite) and SpriteAtlas.sprite(atlas, "dot") is created
    assert client.atlas_sprite(atlas, "dot") == ("override", "dot")
    with pytest.raises(KeyError):
        client.atlas_sprite(SpriteAtlas(8, 8), "x")


def test_sprite_construction_and_fields():
    empty = Sprite()
    assert [empty.sprite_bounds_min, empty.sprite_bounds_max, empty.texture_bounds_min, empty.texture_bounds_max,
            empty.layer] == [None, None, None, None, 0]
    corners = [Vector2f(0, 0), Vector2f(32, 16), Vector2f(0.25, 0.5), Vector2f(0.5, 0.25)]
    sprite = Sprite(*corners, layer=3)
    assert client.sprite_members(sprite) == (*corners, 3)
    assert repr(sprite) == ("Sprite(sprite_bounds_min=Vector2f(0.0, 0.0), sprite_bounds_max=Vector2f(32.0, 16.0), "
                            "texture_bounds_min=Vector2f(0.25, 0.5), texture_bounds_max=Vector2f(0.5, 0.25), layer=3)")
    with pytest.raises(AttributeError):
        sprite.layer = 1
    with pytest.raises(TypeError, match=r"Argument 'texture_bounds_min' has incorrect type \(expected "
                                        r"tensik.vector.Vector2f, got tuple\)"):
        Sprite(texture_bounds_min=(0, 0))


def test_class_rules(gl):
    assert "__vorn_vtable__" in SpriteAtlas.__dict__ and "__vorn_vtable__" not in Sprite.__dict__
    for instance in (Sprite(), SpriteAtlas(8, 8)):
        with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
            pickle.dumps(instance)


def test_operations_after_a_collector_clear_raise(gl):
    atlas = SpriteAtlas(8, 8)
    collector_clear(atlas)
    for call in (lambda: atlas.add_pixels("a", 1, 1, bytes(4)), lambda: atlas.sprite("a")):
        with pytest.raises(TypeError, match="^SpriteAtlas: the atlas was cleared$"):
            call()
