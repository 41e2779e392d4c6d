"""BitmapFont: glyphs as signed distance fields in a texture array, and lines of text laid out as sprite records."""
import ctypes
import os
import pickle
import re
import traceback

import pytest

from gl_drawing import collector_clear, gl_integer
from sprite_drawing import draw_records, finalizers_calling, layer_texels, mipmap_levels, save

bitmap_font = pytest.importorskip("vorn.scene.sprites.bitmap_font")
BitmapFont, Glyph, GlyphLine = bitmap_font.BitmapFont, bitmap_font.Glyph, bitmap_font.GlyphLine
records = pytest.importorskip("vorn_probes.sprite_records")
client = pytest.importorskip("vorn_probes.scene_support_client")
from tensik import Vector4f  # noqa: E402
from vorn.opengl.texture import TextureArray2D  # noqa: E402

FIELDS = ["_pos_min", "_pos_max", "_tex_min", "_tex_max", "_color", "_outline_color", "_glow_color",
          "_depth", "_scale", "_layer", "_id"]
WHITE, RED, GLOW = Vector4f(1, 1, 1, 1), Vector4f(1, 0, 0, 0.5), Vector4f(0.25, 0.5, 0.75, 1)
LABEL = "ISS (ZARYA) 25544"
GL_MAX_ARRAY_TEXTURE_LAYERS = 0x88FF


@pytest.fixture(scope="module")
def font(gl_context):
    gl_context.make_current()
    return BitmapFont()


def layout(font, text, scale=1.0):
    return font.layout(text, WHITE, RED, GLOW, scale)


def glyph_rectangle(font, glyph):
    """(x, y, width, height) of a glyph's texels in its layer, y counted from its top row."""
    (u0, v_bottom), (u1, v_top) = ((glyph.texture_bounds_min.x, glyph.texture_bounds_min.y),
                                   (glyph.texture_bounds_max.x, glyph.texture_bounds_max.y))
    side = font.texture.width
    x, y = round(u0 * side), round(v_top * side)
    return x, y, round(u1 * side) - x, round(v_bottom * side) - y


def glyph_texels(gl, font, glyph):
    """The glyph's distance field as rows of alpha values, top row first, and its size."""
    x, y, width, height = glyph_rectangle(font, glyph)
    data = layer_texels(gl, font.texture, glyph.layer, x, y, width, height)
    return [[data[(row * width + column) * 4 + 3] for column in range(width)] for row in range(height)]


def test_a_label_has_one_record_per_visible_character_in_reading_order(gl, font):
    line = layout(font, LABEL)
    vertices = line.glyph_vertices
    assert len(vertices) == len(LABEL.replace(" ", ""))
    lefts = [record["_pos_min"]["x"] for record in vertices]
    assert all(a < b for a, b in zip(lefts, lefts[1:]))
    assert all(record["_pos_min"]["y"] < record["_pos_max"]["y"] for record in vertices)


def test_glyph_records_are_sprite_records(gl, font):
    for record in layout(font, LABEL).glyph_vertices:
        assert list(record) == FIELDS
        assert records.to_dict(records.from_dict(record)) == record


def test_records_carry_the_colours_scale_texture_rectangle_and_layer(gl, font):
    line = layout(font, "Ag", scale=0.5)
    for record, character in zip(line.glyph_vertices, "Ag"):
        glyph = font.glyph(character)
        assert record["_color"] == {"x": 1.0, "y": 1.0, "z": 1.0, "w": 1.0}
        assert record["_outline_color"] == {"x": 1.0, "y": 0.0, "z": 0.0, "w": 0.5}
        assert record["_glow_color"] == {"x": 0.25, "y": 0.5, "z": 0.75, "w": 1.0}
        assert (record["_scale"], record["_depth"], record["_id"]) == (0.5, 0.0, 0.0)
        assert record["_layer"] == glyph.layer
        assert record["_tex_min"] == {"x": glyph.texture_bounds_min.x, "y": glyph.texture_bounds_min.y}
        assert record["_tex_max"] == {"x": glyph.texture_bounds_max.x, "y": glyph.texture_bounds_max.y}


def test_the_line_frame_pen_origin_and_extent(gl, font):
    a, v = font.glyph("A"), font.glyph("V")
    line = layout(font, "AV", scale=2.0)
    assert (line.origin_x, line.origin_y) == (0.0, 2.0 * font.descent)
    assert line.height == pytest.approx(2.0 * (font.ascent + font.descent))
    # Kerning pulls V towards A in this font.
    assert line.width < 2.0 * (a.advance + v.advance)
    first, second = line.glyph_vertices
    assert first["_pos_min"]["x"] == pytest.approx(2.0 * a.sprite_bounds_min.x)
    assert first["_pos_min"]["y"] == pytest.approx(2.0 * (font.descent + a.sprite_bounds_min.y))
    assert second["_pos_max"]["x"] - second["_pos_min"]["x"] == \
        pytest.approx(2.0 * (v.sprite_bounds_max.x - v.sprite_bounds_min.x))
    assert client.glyph_line_members(line) == (line.glyph_vertices, line.origin_x, line.origin_y, line.width,
                                               line.height)


def test_spaces_advance_without_a_record(gl, font):
    spaced = layout(font, "A B").glyph_vertices
    assert len(spaced) == 2
    gap = spaced[1]["_pos_min"]["x"] - layout(font, "AB").glyph_vertices[1]["_pos_min"]["x"]
    assert gap == pytest.approx(font.glyph(" ").advance, abs=2.0)


def test_control_characters_are_skipped(gl, font):
    assert layout(font, "A\nB\tC\x00\x7f\x9f").glyph_vertices == layout(font, "ABC").glyph_vertices


def test_empty_text_gives_an_empty_line(gl, font):
    line = layout(font, "")
    assert (line.glyph_vertices, line.width, line.origin_x) == ([], 0.0, 0.0)
    assert line.height == pytest.approx(font.ascent + font.descent)


def test_very_long_text(gl, font):
    text = "Satellite 25544 passes over, " * 2000
    line = layout(font, text)
    assert len(line.glyph_vertices) == len(text) - text.count(" ")
    lefts = [record["_pos_min"]["x"] for record in line.glyph_vertices]
    assert all(a < b for a, b in zip(lefts, lefts[1:]))


def test_characters_the_font_lacks_use_its_replacement_glyph(gl, font):
    replacement = font.glyph("\ufffd")
    assert font.glyph("\ue000") is replacement and font.glyph("\U0010fffd") is replacement
    (record,) = layout(font, "\ue000").glyph_vertices
    assert record["_tex_min"] == {"x": replacement.texture_bounds_min.x, "y": replacement.texture_bounds_min.y}


def test_the_distance_field_is_above_half_inside_strokes_and_zero_far_outside(gl, font):
    glyph = font.glyph("I")
    rows = glyph_texels(gl, font, glyph)
    middle = rows[len(rows) // 2]
    assert max(middle) / 255 > 0.5
    assert rows[0][0] == rows[-1][-1] == 0
    # From the stroke outwards the field falls by 1 / (2 spread) per texel and reaches 0 at `spread` texels.
    peak = middle.index(max(middle))
    ramp = [a - b for a, b in zip(middle[peak + 1:], middle[peak + 2:]) if a > 0 and b > 0]
    assert len(ramp) >= font.spread - 2
    assert all(abs(step - 255 / (2 * font.spread)) <= 1.5 for step in ramp[1:])


def test_the_outline_lies_where_the_field_crosses_one_half(gl, gl_context):
    small_spread = BitmapFont(pixel_size=40, spread=4)
    glyph = small_spread.glyph("l")
    middle = glyph_texels(gl, small_spread, glyph)[len(glyph_texels(gl, small_spread, glyph)) // 2]
    inside = [k for k, value in enumerate(middle) if value > 128]
    # The stroke of "l" is about four texels wide at 40 pixels per em; the field is 0.5 at its two edges.
    assert 2 <= len(inside) <= 6
    assert middle[inside[0] - 1] <= 128 and middle[inside[-1] + 1] <= 128
    assert max(middle) <= 128 + 128 * 2.5 / 4 + 2


def test_glyphs_render_upright(gl, font, tmp_path):
    line = layout(font, "Lg")
    width, height = int(line.width) + 2, int(line.height) + 2
    image = draw_records(gl, line.glyph_vertices, font.texture, width, height)
    save(tmp_path / "lg.png", width, height, image)

    def lit(x, y):  # y from the top
        return image[(y * width + x) * 4] > 127

    ell = font.glyph("L")
    baseline = height - 1 - int(line.origin_y)
    left, right = int(ell.sprite_bounds_min.x) + font.spread, int(ell.sprite_bounds_max.x) - font.spread
    top = baseline - int(ell.sprite_bounds_max.y) + font.spread
    # The foot of the L lies along the baseline, its stem on the left from top to bottom.
    assert lit(right - 2, baseline - 2) and not lit(right - 2, top + 2)
    assert lit(left + 2, top + 2) and lit(left + 2, baseline - 2)
    # The descender of g reaches below the baseline.
    g_column = int(line.glyph_vertices[1]["_pos_min"]["x"] + line.glyph_vertices[1]["_pos_max"]["x"]) // 2
    assert any(lit(x, y) for x in range(g_column - 8, g_column + 8) for y in range(baseline + 3, height))


def test_new_glyphs_open_a_new_layer_keeping_the_earlier_ones(gl, gl_context):
    font = BitmapFont(pixel_size=56, spread=4)
    first_texture = font.texture
    first = font.glyph("I")
    before = glyph_texels(gl, font, first)
    for code in range(0x21, 0x500):
        if font.glyph(chr(code)).layer > 0:
            break
    assert font.texture is not first_texture and isinstance(font.texture, TextureArray2D)
    assert font.texture.layers == 2 and first.layer == 0
    assert glyph_texels(gl, font, first) == before
    kept, built = mipmap_levels(gl, font.texture)
    assert kept == built


def test_one_line_whose_glyphs_open_several_layers_leaves_every_layer_mipmapped(gl, gl_context):
    font = BitmapFont(pixel_size=56, spread=4)
    line = layout(font, "".join(chr(code) for code in range(0x21, 0x600)))
    assert {record["_layer"] for record in line.glyph_vertices} == {0.0, 1.0, 2.0, 3.0}
    kept, built = mipmap_levels(gl, font.texture)
    assert kept == built


def test_a_full_font_refuses_a_glyph_that_needs_another_layer_and_stays_as_it_was(gl, gl_context):
    limit = gl_integer(gl, GL_MAX_ARRAY_TEXTURE_LAYERS)
    sizes = BitmapFont(pixel_size=16)
    tall, short = glyph_rectangle(sizes, sizes.glyph("W"))[3], glyph_rectangle(sizes, sizes.glyph("."))[3]
    assert tall > short
    font = BitmapFont(pixel_size=16)
    side, gap = font.texture.width, 4
    # Layer 0 keeps `short` rows free below its replacement glyph; the layers after it, up to the limit, are
    # taken whole (by the probe, which packs room without glyphs: these would need gigabytes of texels).
    _, _, width, height = glyph_rectangle(font, font.glyph("\ufffd"))
    assert client.font_occupy(font, side - width - gap, height) == (width + gap, 0, 0)
    assert client.font_occupy(font, side, side - height - 2 * gap - short) == (0, height + gap, 0)
    assert [client.font_occupy(font, side, side) for _ in range(1, limit)][-1] == (0, 0, limit - 1)
    texture, before = font.texture, layer_texels(gl, font.texture, 0, 0, 0, side, side)
    refused = (rf"^BitmapFont: the atlas is full: no room for \d+ x {tall} texels in its {limit} layers of {side} x "
               rf"{side}, the most this renderer allows$")
    for call in (lambda: font.glyph("W"), lambda: layout(font, "W."), lambda: client.font_glyph(font, "W")) * 2:
        with pytest.raises(ValueError, match=refused):
            call()
    assert font.texture is texture and texture.layers == 1
    assert layer_texels(gl, font.texture, 0, 0, 0, side, side) == before
    # The free rows take the glyphs that fit, where they would have without the refusals.
    dot = font.glyph(".")
    assert dot.layer == 0 and glyph_rectangle(font, dot)[1] == side - short
    assert glyph_texels(gl, font, dot) == glyph_texels(gl, sizes, sizes.glyph("."))
    assert [record["_layer"] for record in layout(font, "..").glyph_vertices] == [0.0, 0.0]
    with pytest.raises(ValueError, match=refused):
        layout(font, "W")
    assert font.texture is texture


@pytest.mark.parametrize("characters", ["ABCDEF", "W"], ids=["others", "the same"])
def test_glyphs_rendered_by_finalizers_while_a_glyph_opens_a_layer_keep_their_texels(gl, gl_context, characters):
    """The collector runs at every allocation while "W" opens the font's second layer, each run's finalizer
    rendering another of `characters` with the font: while the larger array is made, too."""
    reference, font = BitmapFont(pixel_size=16), BitmapFont(pixel_size=16)
    side, gap = font.texture.width, 4
    _, _, width, height = glyph_rectangle(font, font.glyph("\ufffd"))
    client.font_occupy(font, side - width - gap, height)
    client.font_occupy(font, side, side - height - gap)  # the first layer is full
    nested = []

    def render_nested():
        if len(nested) < len(characters):
            nested.append(font.glyph(characters[len(nested)]))

    with finalizers_calling(render_nested):
        outer = font.glyph("W")
    assert nested and {glyph.layer for glyph in [outer, *nested]} == {1}
    # A glyph the font has already rendered is the one it gives.
    assert outer is font.glyph("W") and (characters != "W" or outer is nested[0])
    for glyph in [outer, *nested]:
        assert font.glyph(glyph.character) is glyph
        assert glyph_texels(gl, font, glyph) == glyph_texels(gl, reference, reference.glyph(glyph.character))
    kept, built = mipmap_levels(gl, font.texture)
    assert kept == built


def test_mipmaps_are_built(gl, font):
    font.glyph("W")
    level = 4
    side = font.texture.width >> level
    texels = layer_texels(gl, font.texture, 0, 0, 0, side, side, level=level)
    assert any(texels[k + 3] for k in range(0, len(texels), 4))


def test_glyph_fields(gl, font):
    glyph = font.glyph("A")
    assert (glyph.character, glyph.layer) == ("A", 0) and glyph.glyph_index > 0
    assert glyph.advance == pytest.approx(font.pixel_size * 1401 / 2048)
    assert glyph.sprite_bounds_min.x < 0 < glyph.sprite_bounds_max.x
    assert glyph.texture_bounds_min.y > glyph.texture_bounds_max.y
    assert repr(glyph).startswith("Glyph(character='A', glyph_index=")
    space = font.glyph(" ")
    assert space.advance > 0 and space.sprite_bounds_min.x == space.sprite_bounds_max.x
    assert font.glyph("A") is glyph


def test_font_properties(gl, font):
    assert font.font_path == "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    assert (font.pixel_size, font.spread) == (48, 8)
    assert font.ascent == pytest.approx(48 * 1901 / 2048) and font.descent == pytest.approx(48 * 483 / 2048)
    assert font.line_height > font.ascent + font.descent - 1
    with pytest.raises(AttributeError):
        font.texture = None


def test_a_font_file_by_path(gl, tmp_path):
    import pathlib
    path = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")
    if not path.exists():
        pytest.skip("no DejaVu Sans Mono")
    mono = BitmapFont(path, 24, 4)
    assert mono.font_path == str(path)
    assert mono.glyph("i").advance == pytest.approx(mono.glyph("W").advance)


def test_a_missing_font_file_names_the_file(gl, tmp_path):
    missing = tmp_path / "missing.ttf"
    with pytest.raises(FileNotFoundError) as caught:
        BitmapFont(str(missing))
    assert caught.value.filename == str(missing)
    assert [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)][-1] == \
        "vorn.scene.sprites.bitmap_font.BitmapFont.__cinit__"


@pytest.mark.parametrize("content", [b"", b"not a font at all" * 10], ids=["empty", "garbage"])
def test_an_unreadable_font_file_names_the_file(gl, tmp_path, content):
    broken = tmp_path / "broken.ttf"
    broken.write_bytes(content)
    with pytest.raises(ValueError, match=r"^BitmapFont: cannot read font file '.*broken.ttf'"):
        BitmapFont(broken)
    with pytest.raises(ValueError, match="cannot read font file '.*'"):
        BitmapFont(os.fspath(tmp_path))


@pytest.mark.parametrize("kwargs, error, text", [
    ({"pixel_size": 0}, ValueError, r"^BitmapFont: pixel_size must be at least 1 \(got 0\)$"),
    ({"spread": 1}, ValueError, r"^BitmapFont: spread must lie in 2 to 32 texels \(got 1\)$"),
    ({"spread": 33}, ValueError, r"^BitmapFont: spread must lie in 2 to 32 texels \(got 33\)$"),
    ({"font_path": 3}, TypeError, "expected str, bytes or os.PathLike object, not int"),
    ({"size": 3}, TypeError, "unexpected keyword argument 'size'"),
])
def test_constructor_argument_errors(gl, kwargs, error, text):
    with pytest.raises(error, match=text):
        BitmapFont(**kwargs)


GL_MAX_TEXTURE_SIZE = 0x0D33
LARGEST = re.compile(r"BitmapFont: pixel_size must lie in 1 to (\d+) at spread (\d+): glyph layers reach (\d+) "
                     r"texels and hold a dozen glyphs a row \(got (\d+)\)")


@pytest.mark.parametrize("spread", [2, 8, 32])
def test_pixel_sizes_beyond_what_the_layers_hold_are_refused_before_the_font_is_read(gl, tmp_path, spread):
    side = ctypes.c_int()
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, ctypes.byref(side))
    missing = tmp_path / "missing.ttf"
    with pytest.raises(ValueError) as refused:
        BitmapFont(missing, 2 ** 31 - 1, spread)
    found = LARGEST.fullmatch(str(refused.value))
    assert found and found.group(2, 3, 4) == (str(spread), str(side.value), str(2 ** 31 - 1))
    largest = int(found.group(1))
    # A glyph cell is 1.25 em wide with the field's margins and the gap between glyphs.
    assert 12 * (1.25 * largest + 2 * spread + 4) <= side.value < 12 * (1.25 * (largest + 1) + 2 * spread + 4)
    with pytest.raises(FileNotFoundError):  # the size passes; the file is looked at next
        BitmapFont(missing, largest, spread)
    with pytest.raises(ValueError, match=rf"\(got {largest + 1}\)$"):
        BitmapFont(missing, largest + 1, spread)
    with pytest.raises(ValueError, match=LARGEST):
        BitmapFont(None, 2 ** 30, spread)


@pytest.mark.parametrize("call, error, text", [
    (lambda f: f.layout(b"bytes", WHITE, WHITE, WHITE), TypeError,
     r"Argument 'text' has incorrect type \(expected str, got bytes\)"),
    (lambda f: f.layout("x", None, WHITE, WHITE), TypeError, "Argument 'color' must not be None"),
    (lambda f: f.layout("x", WHITE, (1, 1, 1, 1), WHITE), TypeError,
     r"Argument 'outline_color' has incorrect type \(expected tensik.vector.Vector4f, got tuple\)"),
    (lambda f: f.layout("x", WHITE, WHITE, WHITE, "2"), TypeError, "must be real number, not str"),
    (lambda f: f.layout("x", WHITE, WHITE), TypeError, r"layout\(\) takes at least 4 positional arguments \(3 given\)"),
    (lambda f: f.glyph("ab"), TypeError, r"BitmapFont.glyph\(\) takes one character \(got a str of length 2\)"),
    (lambda f: f.glyph(65), TypeError, r"BitmapFont.glyph\(\) takes one character \(got int\)"),
])
def test_method_argument_errors(gl, font, call, error, text):
    with pytest.raises(error, match=text):
        call(font)


def test_calls_through_the_table_honour_overrides(gl, font):
    line = client.font_layout(font, "Hi", WHITE, RED, GLOW, 1.0)
    assert isinstance(line, GlyphLine) and len(line.glyph_vertices) == 2
    assert client.font_glyph(font, "H") is font.glyph("H")

    class Fixed(BitmapFont):
        def layout(self, text, color, outline_color, glow_color, scale):
            return ("override", text, scale)

    fixed = Fixed(pixel_size=16, spread=2)
    assert client.font_layout(fixed, "Hi", WHITE, RED, GLOW, 3.0) == ("override", "Hi", 3.0)


def test_glyph_line_construction_and_attributes():
    line = GlyphLine()
    assert (line.glyph_vertices, line.origin_x, line.origin_y, line.width, line.height) == (None, 0.0, 0.0, 0.0, 0.0)
    records_list = [{"_id": 1.0}]
    line = GlyphLine(records_list, 4, 0, width=12.5, height=16)
    assert client.glyph_line_members(line) == (records_list, 4.0, 0.0, 12.5, 16.0)
    line.origin_y = -2
    line.glyph_vertices = None
    assert client.glyph_line_members(line)[:3] == (None, 4.0, -2.0)
    with pytest.raises(TypeError, match=r"Argument 'glyph_vertices' has incorrect type \(expected list, got tuple\)"):
        line.glyph_vertices = ()
    with pytest.raises(AttributeError):
        del line.width


def test_class_rules(gl, font):
    for cls in (Glyph, GlyphLine, BitmapFont):
        assert "__vorn_vtable__" in cls.__dict__
    for instance in (font, Glyph(), GlyphLine()):
        with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
            pickle.dumps(instance)


def test_operations_after_a_collector_clear_raise(gl):
    font = BitmapFont(pixel_size=16, spread=2)
    collector_clear(font)
    for call in (lambda: font.glyph("a"), lambda: layout(font, "a")):
        with pytest.raises(TypeError, match="^BitmapFont: the font was cleared$"):
            call()
