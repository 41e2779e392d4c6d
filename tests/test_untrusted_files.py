"""Files an application hands in: 16-bit PNGs decode to their own values, hostile PNGs and fonts are refused before
memory follows what their headers claim, a path that is no regular file is refused at once, and include texts can
neither nest nor grow without bound."""
import ctypes
import json
import os
import struct
import subprocess
import sys
import textwrap
import zlib

import pytest

from conftest import check_no_sanitizer_report
from gl_drawing import gl_integer
from png_files import ADAM7, SAMPLES, chunk, png_samples, write_png
from sprite_drawing import layer_texels

texture = pytest.importorskip("vorn.opengl.texture")
sprite_atlas = pytest.importorskip("vorn.scene.sprites.sprite_atlas")
Texture2D, TextureArray2D = texture.Texture2D, texture.TextureArray2D

GL_RGBA, GL_UNSIGNED_BYTE, GL_MAX_TEXTURE_SIZE = 0x1908, 0x1401, 0x0D33
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

# ------------------------------------------------------------------------------------------- 16-bit PNGs

WIDTH, HEIGHT = 11, 9  # every Adam7 pass holds pixels


def sample(x, y, c):
    return (x * 7919 + y * 4099 + c * 24593 + 1000) % 65536


def sample_rows(color_type):
    n = SAMPLES[color_type]
    rows = [[sample(x, y, c) for x in range(WIDTH) for c in range(n)] for y in range(HEIGHT)]
    rows[2][:2 * n] = rows[1][n:2 * n] * 2  # pixels (0, 2) and (1, 2) repeat (1, 1): a tRNS colour matches thrice
    return rows


def expected_rgba(rows, color_type, transparent=None):
    """RGBA8 of 16-bit samples: each scaled to 8 bits, grey repeated, alpha 255 unless given or transparent."""
    n, out = SAMPLES[color_type], []
    for row in rows:
        for x in range(WIDTH):
            pixel = row[x * n:(x + 1) * n]
            colour = pixel[:n - (color_type in (4, 6))]
            alpha = pixel[-1] if color_type in (4, 6) else (0 if colour == transparent else 65535)
            out += [round(v * 255 / 65535) for v in (colour * 3 if len(colour) == 1 else colour) + [alpha]]
    return out


SIXTEEN_BIT = {  # name: colour type, tRNS colour (pixel (1, 1)'s) or None
    "grey": (0, False), "grey alpha": (4, False), "rgb": (2, False), "rgba": (6, False),
    "grey trns": (0, True), "rgb trns": (2, True),
}


def read_texture(gl, tex, size):
    data = (ctypes.c_ubyte * size)()
    gl.glGetTextureImage(tex.gl_id, 0, GL_RGBA, GL_UNSIGNED_BYTE, len(data), data)
    return bytes(data)


def load_with_from_file(gl, path):
    return read_texture(gl, Texture2D.from_file(str(path), None), WIDTH * HEIGHT * 4)


def load_with_load_layer(gl, path):
    array = TextureArray2D(WIDTH, HEIGHT, 1, None)
    array.load_layer(0, str(path))
    return read_texture(gl, array, WIDTH * HEIGHT * 4)


def load_with_add_image(gl, path):
    atlas = sprite_atlas.SpriteAtlas(64, 64)
    sprite = atlas.add_image("image", str(path))
    (u0, _), (_, v_top) = ((sprite.texture_bounds_min.x, sprite.texture_bounds_min.y),
                          (sprite.texture_bounds_max.x, sprite.texture_bounds_max.y))
    return layer_texels(gl, atlas.texture, sprite.layer, round(u0 * 64), round(v_top * 64), WIDTH, HEIGHT)


ENTRIES = {"from_file": load_with_from_file, "load_layer": load_with_load_layer, "add_image": load_with_add_image}


@pytest.mark.parametrize("entry", list(ENTRIES))
@pytest.mark.parametrize("interlaced", [False, True], ids=["progressive", "interlaced"])
@pytest.mark.parametrize("kind", list(SIXTEEN_BIT))
def test_a_16_bit_png_decodes_to_its_own_values_scaled_to_8_bits(gl, tmp_path, kind, interlaced, entry):
    # Before, the samples were taken as linear light and turned into sRGB (0x4040 gave 136), and interlaced
    # files got whole rows wrong.
    color_type, with_trns = SIXTEEN_BIT[kind]
    rows = sample_rows(color_type)
    n = SAMPLES[color_type]
    transparent = rows[1][n:2 * n] if with_trns else None
    extra = [chunk(b"tRNS", b"".join(v.to_bytes(2, "big") for v in transparent))] if with_trns else []
    path = tmp_path / "deep.png"
    path.write_bytes(png_samples(WIDTH, HEIGHT, rows, color_type, 16, interlaced, extra))
    got = ENTRIES[entry](gl, path)
    want = expected_rgba(rows, color_type, transparent)
    # What the atlas keeps under fully transparent texels is its own choice.
    seen = [i for i in range(len(want)) if i % 4 == 3 or want[i - i % 4 + 3] != 0]
    assert max(abs(got[i] - want[i]) for i in seen) <= 1
    if with_trns:
        assert [got[i * 4 + 3] for i in range(WIDTH * HEIGHT)].count(0) == 3


def test_a_16_bit_grey_png_keeps_its_levels(gl, tmp_path):
    # The levels the fault report gave: 0x4040 read as 136 instead of 64.
    rows = [[0x0000, 0x4040, 0x8080, 0xC0C0]]
    path = tmp_path / "levels.png"
    path.write_bytes(png_samples(4, 1, rows, 0))
    got = read_texture(gl, Texture2D.from_file(str(path), None), 16)
    assert list(got[::4]) == [0, 64, 128, 192]


def test_8_bit_interlaced_and_progressive_files_decode_alike(gl, tmp_path):
    rows = [[(x * 37 + y * 11 + c * 71) % 256 for x in range(WIDTH) for c in range(4)] for y in range(HEIGHT)]
    for interlaced in (False, True):
        (tmp_path / f"{interlaced}.png").write_bytes(png_samples(WIDTH, HEIGHT, rows, 6, 8, interlaced))
    assert (load_with_from_file(gl, tmp_path / "False.png") == load_with_from_file(gl, tmp_path / "True.png")
            == bytes(v for row in rows for v in row))


# ------------------------------------------------------------------------------- refusals and their cost

# Runs one call in a fresh process whose address space is limited to what it maps once the context exists and
# SPARE bytes more (not under the sanitizer, whose allocator ignores the limit): the call's outcome, how far
# its resident memory rose above what it was before (the peak is reset first), how many bytes it read and how
# long it took, as JSON.
SPARE = 400 << 20
MEASURE = """
import json
import resource
import time

from vorn.opengl.headless import HeadlessContext

gl = HeadlessContext()
{setup}


def status(field):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) * 1024 for line in lines if line.startswith(field + ":"))


def bytes_read():
    with open("/proc/self/io") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith("rchar:"))


if {limit}:
    resource.setrlimit(resource.RLIMIT_AS, (status("VmSize") + {spare}, resource.getrlimit(resource.RLIMIT_AS)[1]))
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")
before = status("VmRSS")
read_before = bytes_read()
start = time.monotonic()
try:
    {call}
    outcome = "accepted"
except Exception as error:
    outcome = f"{{type(error).__name__}}: {{error}}"
seconds = time.monotonic() - start
read = bytes_read() - read_before
grown = status("VmHWM") - before
{after}
print(json.dumps({{"outcome": outcome, "grown": grown, "read": read, "seconds": seconds}}))
"""


def measure(call, setup="", after="", timeout=120):
    code = MEASURE.format(setup=textwrap.dedent(setup), limit=not SANITIZED, spare=SPARE, call=call,
                          after=textwrap.dedent(after))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout)
    check_no_sanitizer_report(result.stderr)
    assert result.returncode == 0, result.stdout + result.stderr
    report = json.loads(result.stdout.splitlines()[-1])
    print(report)
    return report


def check_refused(report, pattern, name):
    """The call was refused with `pattern`, naming the file `name`, and its resident memory rose by less than
    200 MB."""
    assert report["outcome"].startswith(pattern), report
    assert name in report["outcome"], report
    assert report["grown"] < 200 << 20, report


def truncated_chunk(kind, claimed):
    """A 1 x 1 PNG that ends inside an ancillary chunk claiming `claimed` bytes."""
    header = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + struct.pack(">I", claimed) + kind + b"key\0text")


@pytest.mark.parametrize("kind", [b"tEXt", b"zTXt", b"iTXt", b"sPLT"])
def test_an_ancillary_chunk_claiming_much_costs_no_more_than_the_file(tmp_path, kind):
    # Before, libpng allocated and touched what the chunk claimed (2 GB at most) before finding that the file
    # ended. 300 MB fit within the address-space limit, which would otherwise hide the cost: libpng skips a
    # chunk it cannot allocate.
    path = tmp_path / f"{kind.decode()}.png"
    path.write_bytes(truncated_chunk(kind, 300 << 20))
    report = measure(f"Texture2D.from_file({str(path)!r}, None)", "from vorn.opengl.texture import Texture2D")
    check_refused(report, "ValueError: cannot decode PNG image", path.name)


def blank_png(width, height, interlaced=False, data_limit=None):
    """An 8-bit grey PNG of zeros, compressed row by row; with `data_limit`, its image data ends after so many
    compressed bytes."""
    stream = zlib.compressobj(9)
    if interlaced:
        rows = [bytes(1 + (width - x0 + dx - 1) // dx) for x0, y0, dx, dy in ADAM7
                for _ in range(y0, height, dy)]
    else:
        rows = (bytes(width + 1) for _ in range(height))
    data = b"".join(stream.compress(row) for row in rows) + stream.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, int(interlaced))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data[:data_limit])
            + chunk(b"IEND", b""))


@pytest.fixture(scope="module")
def largest_side(gl_context):
    gl_context.make_current()
    return min(16384, gl_integer(ctypes.CDLL("libGL.so.1"), GL_MAX_TEXTURE_SIZE))


@pytest.mark.parametrize("interlaced", [False, True], ids=["progressive", "interlaced"])
def test_a_header_claiming_a_huge_image_costs_no_more_than_the_data_read(tmp_path, largest_side, interlaced):
    # Before, 16384 x 16384 in a 69-byte file allocated and cleared 1 GB before any image data was read.
    path = tmp_path / "claims.png"
    path.write_bytes(blank_png(largest_side, largest_side, interlaced, data_limit=4))
    assert len(path.read_bytes()) < 80
    report = measure(f"Texture2D.from_file({str(path)!r}, None)", "from vorn.opengl.texture import Texture2D")
    check_refused(report, "ValueError: cannot decode PNG image", path.name)


def test_a_header_whose_rows_stop_early_costs_the_rows_read(tmp_path, largest_side):
    # A file large enough to hold the image it claims, but whose image data stops after a few rows: rows are
    # kept as they are read, not the whole image up front.
    path = tmp_path / "short.png"
    data = blank_png(largest_side, largest_side, data_limit=64)
    comment = chunk(b"tEXt", b"Comment\0" + b"x" * (largest_side * largest_side // 512))
    path.write_bytes(data[:33] + comment + data[33:])
    report = measure(f"Texture2D.from_file({str(path)!r}, None)", "from vorn.opengl.texture import Texture2D")
    check_refused(report, "ValueError: cannot decode PNG image", path.name)


@pytest.fixture(scope="module")
def huge_png(tmp_path_factory, largest_side):
    path = tmp_path_factory.mktemp("huge") / "huge.png"
    path.write_bytes(blank_png(largest_side, largest_side))
    return path


@pytest.mark.parametrize("setup, call, refusal", [
    ("from vorn.scene.sprites.sprite_atlas import SpriteAtlas\natlas = SpriteAtlas(512, 512)",
     "atlas.add_image('huge', {path!r})", "ValueError: SpriteAtlas: image"),
    ("from vorn.opengl.texture import TextureArray2D\narray = TextureArray2D(4, 4, 1, None)",
     "array.load_layer(0, {path!r})", "ValueError: TextureArray2D.load_layer: PNG image"),
], ids=["add_image", "load_layer"])
def test_an_image_larger_than_its_destination_is_refused_before_decoding(huge_png, setup, call, refusal):
    # Before, the whole image (1 GB at 16384 x 16384) was decoded before its size was compared.
    report = measure(call.format(path=str(huge_png)), setup)
    check_refused(report, refusal, huge_png.name)


# ------------------------------------------------------------------------------------------------ fonts

def make_font(path, units_per_em, glyph_box, header_box=None):
    """A TrueType font of one glyph, "A", a rectangle `glyph_box` (font units), and its header's bounding box."""
    pytest.importorskip("fontTools")
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    def rectangle(box):
        pen = TTGlyphPen(None)
        x0, y0, x1, y1 = box
        pen.moveTo((x0, y0)), pen.lineTo((x0, y1)), pen.lineTo((x1, y1)), pen.lineTo((x1, y0)), pen.closePath()
        return pen.glyph()

    unit = units_per_em // 2
    builder = FontBuilder(units_per_em, isTTF=True)
    builder.setupGlyphOrder([".notdef", "A"])
    builder.setupCharacterMap({ord("A"): "A"})
    builder.setupGlyf({".notdef": rectangle((0, 0, unit, unit)), "A": rectangle(glyph_box)})
    builder.setupHorizontalMetrics({".notdef": (units_per_em, 0), "A": (units_per_em, glyph_box[0])})
    builder.setupHorizontalHeader(ascent=units_per_em, descent=0)
    builder.setupNameTable({"familyName": "Probe", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    head = builder.font["head"]
    if header_box:
        builder.font.recalcBBoxes = False
        head.xMin, head.yMin, head.xMax, head.yMax = header_box
    builder.save(str(path))
    return path


def test_a_glyph_larger_than_the_layers_is_refused_from_its_outline(tmp_path):
    # Before, the glyph and its distance field were rendered first: 7 s and 300 MB for this one.
    # 3,000 px square at the default size, while the header claims a box of one em.
    path = make_font(tmp_path / "huge_glyph.ttf", 512, (0, 0, 32000, 32000), (0, 0, 512, 512))
    report = measure(
        "font.layout('A', white, white, white)",
        f"""
        from tensik import Vector4f
        from vorn.scene.sprites.bitmap_font import BitmapFont

        font = BitmapFont({str(path)!r})
        white = Vector4f(1.0, 1.0, 1.0, 1.0)
        """)
    check_refused(report, "ValueError: BitmapFont: glyph", path.name)
    assert "larger than the 1024 x 1024 layers" in report["outcome"]


def test_a_header_claiming_a_huge_bounding_box_does_not_size_the_layers(tmp_path):
    # Before, this header made layers of 16384 x 16384 (1.4 GB) at the default size for glyphs of one em.
    path = make_font(tmp_path / "huge_box.ttf", 16, (0, 0, 8, 12), (-32767, -32767, 32767, 32767))
    report = measure(
        "font = BitmapFont({!r})".format(str(path)),
        "from vorn.scene.sprites.bitmap_font import BitmapFont",
        """
        from tensik import Vector4f
        white = Vector4f(1.0, 1.0, 1.0, 1.0)
        assert font.texture.width == 1024, font.texture.width
        assert len(font.layout("AA", white, white, white).glyph_vertices) == 2
        """)
    assert report["outcome"] == "accepted" and report["grown"] < 200 << 20, report


# ------------------------------------------------------------------------------------ paths of no file

FIFO_CALLS = {
    "add_image": ("from vorn.scene.sprites.sprite_atlas import SpriteAtlas", "SpriteAtlas().add_image('x', path)"),
    "from_file": ("from vorn.opengl.texture import Texture2D", "Texture2D.from_file(path, None)"),
    "load_layer": ("from vorn.opengl.texture import TextureArray2D",
                   "TextureArray2D(4, 4, 1, None).load_layer(0, path)"),
    "BitmapFont": ("from vorn.scene.sprites.bitmap_font import BitmapFont", "BitmapFont(path)"),
    "Shader": ("import os\nimport vorn.resource\nfrom vorn.opengl.glsl.shader import Shader\n"
               "vorn.resource._SHADERS = os.path.dirname(path)",
               "Shader(os.path.basename(path), 0x8B31)"),
}


@pytest.mark.parametrize("entry", list(FIFO_CALLS))
def test_a_pipe_is_refused_at_once(tmp_path, entry):
    # Before, opening the pipe waited for a writer for ever.
    path = tmp_path / "pipe.glsl"
    os.mkfifo(path)
    imports, call = FIFO_CALLS[entry]
    code = (f"from vorn.opengl.headless import HeadlessContext\ngl = HeadlessContext()\npath = {str(path)!r}\n"
            f"{imports}\ntry:\n    {call}\nexcept OSError as error:\n"
            f"    print(type(error).__name__, error.filename == path, error)\n")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    check_no_sanitizer_report(result.stderr)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("OSError True [Errno 22] Not a regular file: "), result.stdout


@pytest.mark.parametrize("path, error", [("/dev/zero", OSError), ("/", IsADirectoryError)])
def test_a_device_or_folder_is_refused_naming_it(gl, path, error):
    with pytest.raises(error) as raised:
        Texture2D.from_file(path, None)
    assert raised.value.filename == path


# ---------------------------------------------------------------------------------------------- includes

INCLUDE_CASES = {
    # 30,000 texts, each including the next: before, the recursive expansion overflowed the stack.
    "chain": ("""
        for i in range(30_000):
            GlslReferenceInclude.add_include_text(f"chain.{i}", f'#include "chain.{i + 1}"\\n// {i}\\n')
        GlslReferenceInclude.add_include_text("chain.30000", "// end\\n")
        """, "chain.0", "nests deeper than 64 includes"),
    # Each includes the next twice: before, depth 20 took 2.7 GB, deeper ones all memory there was.
    "doubling": ("""
        for i in range(60):
            GlslReferenceInclude.add_include_text(f"double.{i}", f'#include "double.{i + 1}"\\n' * 2 + "// " + "x" * 200 + "\\n")
        GlslReferenceInclude.add_include_text("double.60", "// end\\n")
        """, "double.0", "the source grows beyond 32 MB with its includes expanded"),
}


def include_shader(tmp_path, first):
    (tmp_path / "main.glsl").write_text(f'#version 450\n#include "{first}"\nvoid main() {{ gl_Position = vec4(0.0); }}\n')


@pytest.mark.parametrize("case", list(INCLUDE_CASES))
def test_includes_nesting_too_deep_or_growing_too_large_are_refused(tmp_path, case):
    setup, first, reason = INCLUDE_CASES[case]
    include_shader(tmp_path, first)
    report = measure(
        "Shader('main.glsl', 0x8B31)",
        "import vorn.resource\nfrom vorn.opengl.glsl.shader import GlslReferenceInclude, Shader\n"
        f"vorn.resource._SHADERS = {str(tmp_path)!r}\n" + textwrap.dedent(setup))
    assert report["outcome"].startswith('GlslException: vertex shader "main.glsl" has a bad include'), report
    assert reason in report["outcome"] and f'include "{case[:5]}' in report["outcome"], report
    assert report["grown"] < 200 << 20, report


def test_includes_within_the_limits_still_expand(gl, tmp_path, monkeypatch):
    import vorn.resource
    from vorn.opengl.glsl.shader import GlslReferenceInclude, Shader

    for i in range(63):
        GlslReferenceInclude.add_include_text(f"within.{i}", f'#include "within.{i + 1}"\n// level {i}\n')
    GlslReferenceInclude.add_include_text("within.63", "const float deepest = 1.0;\n")
    (tmp_path / "main.glsl").write_text('#version 450\n#include "within.0"\nvoid main() { gl_Position = vec4(deepest); }\n')
    monkeypatch.setattr(vorn.resource, "_SHADERS", str(tmp_path))
    assert Shader("main.glsl", 0x8B31).gl_id != 0


# ------------------------------------------------------------------------------------------- shader files

@pytest.mark.parametrize("size", [(32 << 20) + 1, 3 << 30], ids=["just over", "3 GB"])
@pytest.mark.parametrize("setup, call", [
    ("from vorn.opengl.glsl.shader import Shader", "Shader('huge_vs.glsl', 0x8B31)"),
    # The program-sharing look-up reads the stages before the Program makes them.
    ("from vorn.opengl.glsl.program import Program", "Program('huge_vs.glsl', 'huge_vs.glsl', None)"),
], ids=["Shader", "Program"])
def test_a_shader_file_larger_than_a_source_may_grow_is_refused_unread(tmp_path, size, setup, call):
    # Before, the file was read whole (3 GB: 14 s and 4.2 GB resident) and then refused as a bad include; under
    # an address-space limit the read ended in a bare MemoryError.
    path = tmp_path / "huge_vs.glsl"
    with open(path, "wb") as file:
        file.truncate(size)  # sparse: no disk taken
    report = measure(call, f"import vorn.resource\n{setup}\nvorn.resource._SHADERS = {str(tmp_path)!r}")
    assert report["outcome"] == (f'GlslException: vertex shader "huge_vs.glsl" is too large\n  File "{path}"\n'
                                 f"the file holds {size} bytes; a shader source may hold at most 32 MB"), report
    assert report["read"] < 1 << 20 and report["grown"] < 200 << 20, report


@pytest.mark.parametrize("last_line", ["// the end\n", "// the end"], ids=["newline", "no newline"])
def test_a_shader_file_of_exactly_the_limit_without_includes_is_taken(gl, tmp_path, monkeypatch, last_line):
    # Before, it was read and then refused as "has a bad include ... grows beyond 32 MB with its includes
    # expanded": the size check let it through and the expansion counted a newline it did not add.
    from vorn import resource
    from vorn.opengl.glsl.shader import Shader

    head = "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n"
    padding = (32 << 20) - len(head) - len(last_line)
    (tmp_path / "limit_vs.glsl").write_text(head + "//" + "x" * (padding - 3) + "\n" + last_line)
    assert (tmp_path / "limit_vs.glsl").stat().st_size == 32 << 20
    monkeypatch.setattr(resource, "_SHADERS", str(tmp_path))
    shader = Shader("limit_vs.glsl", 0x8B31)
    assert shader.gl_id != 0


VERTEX = "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n"
FRAGMENT = "#version 450\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n"


def shader_folder(tmp_path, folder_name):
    """A shader folder holding `folder_name` with a vertex and a fragment stage; the names of the stages."""
    folder = tmp_path / "shaders"
    (folder / folder_name).mkdir(parents=True)
    (folder / folder_name / "probe_vs.glsl").write_text(VERTEX)
    (folder / folder_name / "probe_fs.glsl").write_text(FRAGMENT)
    return folder, (f"{folder_name}\\probe_vs.glsl", f"{folder_name}\\probe_fs.glsl", None)


def bytes_read():
    with open("/proc/self/io") as lines:
        return next(int(line.split()[1]) for line in lines if line.startswith("rchar:"))


class OpenWatch:
    """The names of the files opened in a folder while it is watched (inotify)."""

    IN_OPEN = 0x20

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_OPEN) < 0:
            pytest.skip(f"inotify: {os.strerror(ctypes.get_errno())}")

    def opened(self):
        names = []
        try:
            events = os.read(self.fd, 1 << 16)
        except BlockingIOError:
            events = b""
        while events:
            _, _, _, length = struct.unpack("iIII", events[:16])
            names.append(events[16:16 + length].rstrip(b"\0").decode())
            events = events[16 + length:]
        os.close(self.fd)
        return names


@pytest.mark.parametrize("through_link", [False, True], ids=["shader folder", "shader folder reached through a link"])
@pytest.mark.parametrize("replaced", ["folder", "file"])
def test_what_is_replaced_by_a_link_out_of_the_data_folder_is_not_opened(gl, tmp_path, monkeypatch, replaced,
                                                                         through_link):
    # Before, a second Program of the same names opened and read the file outside (16 MB here) at the path the
    # first had found, found it changed, and only then looked the names up again and refused them.
    from vorn import resource
    from vorn.opengl.glsl.program import Program

    folder_name = f"escape_{replaced}_{through_link}"
    data, names = shader_folder(tmp_path, folder_name)
    outside = tmp_path / "outside"
    outside.mkdir()
    for name, text in (("probe_vs.glsl", VERTEX), ("probe_fs.glsl", FRAGMENT)):
        (outside / name).write_text(text + "//" + "x" * (16 << 20) + "\n")
    if through_link:  # links on the way to the shader folder are the installation's
        (tmp_path / "linked").symlink_to(data, target_is_directory=True)
    monkeypatch.setattr(resource, "_SHADERS", str(tmp_path / "linked" if through_link else data))
    first = Program(*names)
    assert Program(*names).gl_id == first.gl_id  # found again without a new look-up, and shared
    for name in ("probe_vs.glsl", "probe_fs.glsl"):
        (data / folder_name / name).unlink()
        if replaced == "file":
            (data / folder_name / name).symlink_to(outside / name)
    if replaced == "folder":
        (data / folder_name).rmdir()
        (data / folder_name).symlink_to(outside, target_is_directory=True)
    watch = OpenWatch(outside)
    before = bytes_read()
    with pytest.raises(ValueError, match="leads out of the data folder"):
        Program(*names)
    assert bytes_read() - before < 1 << 20
    assert watch.opened() == []


def test_a_link_that_stays_inside_the_data_folder_still_leads_to_its_stages(gl, tmp_path, monkeypatch):
    from vorn import resource
    from vorn.opengl.glsl.program import Program

    data, _ = shader_folder(tmp_path, "kept")
    (data / "kept_link").symlink_to(data / "kept", target_is_directory=True)
    monkeypatch.setattr(resource, "_SHADERS", str(data))
    names = ("kept_link\\probe_vs.glsl", "kept_link\\probe_fs.glsl", None)
    first = Program(*names)
    assert not first.has_errors and Program(*names).gl_id == first.gl_id
    (data / "kept" / "probe_fs.glsl").write_text(FRAGMENT.replace("1.0", "0.5"))  # seen through the link
    assert Program(*names).gl_id != first.gl_id


# A data folder laid out as installed, `textures/ui/ui.png` in it reached through each kind of link, and a file
# of the same name outside it that must never be opened. The file inside is 4 x 4, the one outside 8 x 8.
DATA_LAYOUTS = {  # name: how textures/ui/ui.png is laid out, whether it is opened
    "no link": ("file", True),
    "file link inside": ("../../shared/ui.png", True),
    "absolute file link inside": ("{data}/shared/ui.png", True),
    "folder link inside": ("folder ../shared", True),
    "file link out": ("{outside}/ui.png", False),
    "folder link out": ("folder {outside}", False),
}

# How the file is named: (working folder, path), each relative to the temporary folder.
SPELLINGS = {
    "as vorn.resource gives it": (None, "package/data/textures/ui/ui.png"),
    "relative to the package's folder": ("package", "data/textures/ui/ui.png"),
    "through a link to the data folder": (None, "data_link/textures/ui/ui.png"),
    "through a link into the data folder": (None, "textures_link/ui/ui.png"),
    "in the folder holding it": ("package/data/textures/ui", "ui.png"),
}


def lay_out_data(root, layout):
    """The package's data folder and the folder outside it, laid out in `root`."""
    data, outside = root / "package" / "data", root / "outside"
    for folder in (data / "textures" / "ui", data / "shared", outside):
        folder.mkdir(parents=True)
    write_png(data / "shared" / "ui.png", 4, 4, bytes(range(64)))
    write_png(outside / "ui.png", 8, 8, bytes(256))
    ui = data / "textures" / "ui"
    if layout == "file":
        write_png(ui / "ui.png", 4, 4, bytes(range(64)))
    elif layout.startswith("folder "):
        ui.rmdir()
        ui.symlink_to(layout.removeprefix("folder ").format(outside=outside), target_is_directory=True)
    else:
        (ui / "ui.png").symlink_to(layout.format(data=data, outside=outside))
    (root / "data_link").symlink_to(data, target_is_directory=True)
    (root / "textures_link").symlink_to(data / "textures", target_is_directory=True)
    return data, outside


def use_data_folder(monkeypatch, data):
    from vorn import resource

    monkeypatch.setattr(resource, "_DATA", str(data))
    monkeypatch.setattr(resource, "_TEXTURES", str(data / "textures"))


def spelled_data_path(root, monkeypatch, spelling):
    """The path of textures/ui/ui.png in the data folder laid out in `root`, spelled so, that folder in use."""
    use_data_folder(monkeypatch, root / "package" / "data")
    working_folder, path = SPELLINGS[spelling]
    if working_folder:
        monkeypatch.chdir(root / working_folder)
        return path
    return str(root / path)


# Entering the folder holding the file through a link out leaves the working folder outside, with nothing named
# in the data: that one is opened as given.
@pytest.mark.parametrize("layout, spelling", [
    (layout, spelling) for layout in DATA_LAYOUTS for spelling in SPELLINGS
    if (layout, spelling) != ("folder link out", "in the folder holding it")])
def test_a_data_file_is_held_inside_the_data_folder_however_its_path_is_spelled(gl, tmp_path, monkeypatch,
                                                                                 layout, spelling):
    # Before, a link staying inside the data folder but leaving the texture folder was refused, and the same
    # file named otherwise than vorn.resource names it was opened through links leading out.
    how, opened = DATA_LAYOUTS[layout]
    _, outside = lay_out_data(tmp_path, how)
    path = spelled_data_path(tmp_path, monkeypatch, spelling)
    watch = OpenWatch(outside)
    if opened:
        assert Texture2D.from_file(path, None).width == 4
    else:
        with pytest.raises(ValueError, match="leads out of the data folder"):
            Texture2D.from_file(path, None)
    assert watch.opened() == []


@pytest.mark.parametrize("layout", ["file link inside", "folder link inside"])
def test_the_stack_image_through_a_link_that_stays_inside_the_data_folder_is_taken(gl, tmp_path, monkeypatch,
                                                                                   layout):
    # Before, PaneStack() refused it: the image was held inside the texture folder, not the data folder.
    from vorn import resource
    from vorn.scene.ui.pane_stack import PaneStack

    shipped = resource.get_path("textures\\ui\\ui.png")
    data, _ = lay_out_data(tmp_path, DATA_LAYOUTS[layout][0])
    (data / "shared" / "ui.png").write_bytes(open(shipped, "rb").read())
    use_data_folder(monkeypatch, data)
    PaneStack()


# Swaps two entries, each for the other, without pause (renameat2 RENAME_EXCHANGE) until killed.
EXCHANGING = r"""
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
first, second = os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2])
while True:
    libc.renameat2(-100, first, -100, second, 2)
"""


@pytest.mark.parametrize("spelling", [spelling for spelling in SPELLINGS if spelling != "in the folder holding it"])
@pytest.mark.parametrize("replaced", ["file", "folder"])
def test_a_link_out_swapped_in_at_any_moment_is_never_followed_whatever_the_spelling(gl, tmp_path, monkeypatch,
                                                                                      replaced, spelling):
    # Before, every spelling but vorn.resource's opened the file outside about every other time.
    data, outside = lay_out_data(tmp_path, "file")
    ui = data / "textures" / "ui"
    swapped = ui / "ui.png" if replaced == "file" else ui
    swap = swapped.with_name("swap")
    swap.symlink_to(outside / "ui.png" if replaced == "file" else outside, target_is_directory=replaced == "folder")
    path = spelled_data_path(tmp_path, monkeypatch, spelling)
    watch = OpenWatch(outside)
    exchanging = subprocess.Popen([sys.executable, "-c", EXCHANGING, str(swapped), str(swap)])
    opened = 0
    try:
        for _ in range(2000):
            try:
                assert Texture2D.from_file(path, None).width == 4
                opened += 1
            except (ValueError, OSError):
                pass
    finally:
        exchanging.kill()
        exchanging.wait()
    assert watch.opened() == []
    assert opened > 0
