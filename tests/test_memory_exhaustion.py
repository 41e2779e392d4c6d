"""Memory that runs out under the native code raises MemoryError and leaves the process and the objects
usable: each case runs in a child process whose address space is limited just before the call that needs
more than is left, then lifted again."""
import ctypes
import os
import re
import struct
import textwrap
import zlib

import pytest

import upload_steps
from conftest import run_python
from gl_drawing import gl_integer
from png_files import chunk

pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="the sanitizer's allocator neither honours an address-space limit nor "
                                       "throws when it is reached")

# The children limit their address space with tests/address_space.py.
LIMIT = f"""
    import sys
    sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
    from address_space import limited, squeezed
"""

CASES = {
    # 300 million characters: a place for each glyph takes 2.4 GB.
    "layout": """
        from tensik import Vector4f
        from vorn.scene.sprites.bitmap_font import BitmapFont

        font = BitmapFont()
        white = Vector4f(1.0, 1.0, 1.0, 1.0)
        text = "A" * 300_000_000
        with limited(1 << 30):
            try:
                font.layout(text, white, white, white)
            except MemoryError:
                failed = True
        del text
        assert failed
        assert len(font.layout("AB", white, white, white).glyph_vertices) == 2
    """,
    # A shader that pulls in an include of 200 MB: expanding it copies the include's text.
    "shader": """
        from vorn.opengl.glsl.shader import GlslReferenceInclude, Shader

        GlslReferenceInclude.add_include_text("vorn_probes.common", "//" + "x" * 200_000_000 + "\\n")
        with limited(64 << 20):
            try:
                Shader("probes\\\\uniforms_vs.glsl", 0x8B31)
            except MemoryError as error:
                failed = True
                assert str(error).startswith('vertex shader "probes\\\\uniforms_vs.glsl" cannot be compiled')
        assert failed
        common = "vec4 probe_color(float v)\\n{\\n    return vec4(v);\\n}\\n"
        GlslReferenceInclude.add_include_text("vorn_probes.common", common)
        assert Shader("probes\\\\uniforms_vs.glsl", 0x8B31).gl_id != 0
    """,
    # A shader file of 30 MB, within what a source may hold, read with 16 MB to spare: the refusal names it.
    "shader file": """
        import os
        import tempfile
        import vorn.resource
        from vorn.opengl.glsl.shader import Shader

        folder = tempfile.mkdtemp()
        with open(os.path.join(folder, "large_vs.glsl"), "w") as file:
            file.write("#version 450\\n" + "//" + "x" * (30 << 20) + "\\nvoid main() { gl_Position = vec4(0.0); }\\n")
        vorn.resource._SHADERS = folder
        with limited(16 << 20):
            try:
                Shader("large_vs.glsl", 0x8B31)
            except MemoryError as error:
                failed = True
                path = os.path.join(folder, "large_vs.glsl")
                assert str(error) == ('vertex shader "large_vs.glsl" cannot be compiled: out of memory\\n'
                                      f'  File "{path}"')
        assert failed
        assert Shader("large_vs.glsl", 0x8B31).gl_id != 0
        os.remove(os.path.join(folder, "large_vs.glsl"))
        os.rmdir(folder)
    """,
    # Eight subdivisions of the octahedron: half a million triangles and their edges, some 40 MB.
    "clipped ball": """
        from vorn.scene.geometry.clipped_ball_geometry import ClippedBallGeometry

        with limited(8 << 20):
            try:
                ClippedBallGeometry(0.1, 1.0, 8)
            except MemoryError:
                failed = True
        assert failed
        assert ClippedBallGeometry(0.1, 1.0, 8) is not None
    """,
    # An atlas of 2048 x 2048 layers, three taken whole and half of a fourth: an image that needs a fifth layer
    # needs an array of eight (178 MB with its mipmaps), which GL cannot store.
    "atlas growth": """
        import ctypes
        from vorn.scene.sprites.sprite_atlas import SpriteAtlas

        libgl = ctypes.CDLL("libGL.so.1")
        side = 2048

        def texel(atlas, sprite):
            data = (ctypes.c_ubyte * 4)()
            x, y = round(sprite.texture_bounds_min.x * side) + 5, round(sprite.texture_bounds_max.y * side) + 5
            libgl.glGetTextureSubImage(atlas.texture.gl_id, 0, x, y, sprite.layer, 1, 1, 1, 0x1908, 0x1401, 4, data)
            return tuple(data)

        atlas = SpriteAtlas(side, side)
        sprites = [atlas.add_pixels(f"layer {k}", side, side, bytes((k, 20, 30, 255)) * (side * side))
                   for k in range(3)]
        half = side // 2 - 4  # two of them and the gap between them fill a layer
        sprites.append(atlas.add_pixels("half", side, half, bytes((3, 20, 30, 255)) * (side * half)))
        texture = atlas.texture
        assert texture.layers == 4
        with limited(32 << 20):
            for attempt in range(2):
                try:
                    atlas.add_pixels("fifth", side, side, bytes(4 * side * side))
                except MemoryError as error:
                    failed = True
                    assert "SpriteAtlas: the atlas cannot grow from 4 to 8 layers of 2048 x 2048 texels" in str(error)
                    assert "so image 'fifth' of 2048 x 2048 pixels is refused" in str(error), error
                assert libgl.glGetError() == 0
            assert failed
            try:
                atlas.sprite("fifth")
            except KeyError:
                pass
            else:
                raise AssertionError("the refused image was filed")
            assert atlas.texture is texture and texture.layers == 4
            assert [texel(atlas, sprite) for sprite in sprites] == [(k, 20, 30, 255) for k in range(4)]
            # The free half of the last layer still takes an image.
            other_half = atlas.add_pixels("other half", side, half, bytes((9, 9, 9, 255)) * (side * half))
        assert other_half.layer == 3 and texel(atlas, other_half) == (9, 9, 9, 255)
        assert [texel(atlas, sprite) for sprite in sprites] == [(k, 20, 30, 255) for k in range(4)]
        assert libgl.glGetError() == 0
    """,
    # A font of 4096 x 4096 layers whose packing is taken up to layer 3 but for 100 rows of layer 0, which take
    # a "." and not a "W": the "W" needs five layers, which GL cannot store.
    "font growth": """
        import ctypes
        from vorn.scene.sprites.bitmap_font import BitmapFont
        from vorn_probes import scene_support_client

        libgl = ctypes.CDLL("libGL.so.1")
        font = BitmapFont(pixel_size=160)
        side = font.texture.width

        def texels(glyph):
            data = (ctypes.c_ubyte * (4 * 64 * 64))()
            x, y = round(glyph.texture_bounds_min.x * side), round(glyph.texture_bounds_max.y * side)
            libgl.glGetTextureSubImage(font.texture.gl_id, 0, x, y, glyph.layer, 64, 64, 1, 0x1908, 0x1401,
                                       len(data), data)
            return bytes(data)

        first = font.glyph("\ufffd")
        before = texels(first)
        width = round((first.texture_bounds_max.x - first.texture_bounds_min.x) * side)
        height = round((first.texture_bounds_min.y - first.texture_bounds_max.y) * side)
        assert scene_support_client.font_occupy(font, side - width - 4, height) == (width + 4, 0, 0)
        assert scene_support_client.font_occupy(font, side, side - height - 8 - 100) == (0, height + 4, 0)
        for layer in range(1, 4):
            assert scene_support_client.font_occupy(font, side, side) == (0, 0, layer)
        texture = font.texture
        with limited(32 << 20):
            try:
                font.glyph("W")
            except MemoryError as error:
                failed = True
                assert f"BitmapFont: the atlas cannot grow from 1 to 5 layers of {side} x {side}" in str(error)
            assert libgl.glGetError() == 0
            assert failed and font.texture is texture and texture.layers == 1
            assert texels(first) == before
            dot = font.glyph(".")
        assert dot.layer == 0 and texels(first) == before
        assert libgl.glGetError() == 0
    """,
    # A pass holding a million records (96 MB): GL cannot store them for the draw. The next frame draws.
    "billboard pass": """
        import ctypes
        from tensik import Rectanglef
        from vorn.opengl.buffers.pick_target import PickTarget
        from vorn.opengl.context import Context
        from vorn.opengl.scene_state import SceneState
        from vorn.scene.camera import Camera
        from vorn.scene.sprites.billboard_pass import BillboardPass
        from vorn.opengl.texture import TextureArray2D

        def record(pick_id):
            pairs = {"_pos_min": (-0.5, -0.5), "_pos_max": (0.5, 0.5), "_tex_min": (0, 1), "_tex_max": (1, 0)}
            fields = {name: {"x": x, "y": y} for name, (x, y) in pairs.items()}
            for name in ("_color", "_outline_color", "_glow_color"):
                fields[name] = {"x": 1, "y": 1, "z": 1, "w": 1}
            return {**fields, "_depth": 1.0, "_scale": 1.0, "_layer": 0.0, "_id": pick_id}

        context, target, scene = Context(), PickTarget(8, 8), SceneState()
        scene.camera = Camera(Rectanglef(0, 0, 8, 8))
        texture = TextureArray2D(4, 4, 1, None)
        opaque = (ctypes.c_ubyte * 4)(255, 255, 255, 255)
        ctypes.CDLL("libGL.so.1").glClearTexImage(texture.gl_id, 0, 0x1908, 0x1401, opaque)
        billboard = BillboardPass()
        many = record(1.0)
        for _ in range(1_000_000):
            billboard.add_sprite_vertex(many)

        def frame():
            target.begin()
            context.begin_scene(scene)
            try:
                billboard.draw(context, scene.camera, texture)
            finally:
                context.end_scene()
                target.end()

        with limited(32 << 20):
            try:
                frame()
            except MemoryError as error:
                failed = True
                assert "GL could not allocate 96000000 bytes for the sprite records" in str(error)
            assert failed
            billboard.add_sprite_vertex(record(7.0))
            frame()
        assert target.get_pixel_id(4, 4) == 7.0
    """,
    "texture array": """
        import ctypes
        from vorn.opengl.texture import TextureArray2D

        libgl = ctypes.CDLL("libGL.so.1")
        with limited(32 << 20):
            try:
                TextureArray2D(2048, 2048, 8, None)
            except MemoryError as error:
                failed = True
                assert str(error).startswith("TextureArray2D: GL refused storage for 2048 x 2048 x 8 texels")
            assert failed and libgl.glGetError() == 0
            # An error left by an earlier call is not taken for the array's.
            libgl.glEnable(0xFFFF)
            assert TextureArray2D(16, 16, 2, None).layers == 2
    """,
    # Glyph layers of 8192 x 8192 texels at 300 pixels: their array, some 360 MB with its levels, finds no room.
    "font texture": """
        import ctypes
        from vorn.scene.sprites.bitmap_font import BitmapFont

        libgl = ctypes.CDLL("libGL.so.1")
        with limited(64 << 20):
            try:
                BitmapFont(pixel_size=300)
            except MemoryError as error:
                failed = True
                assert re.match(r"BitmapFont: no texture array for the glyphs of '.+\\.ttf' at 300 pixels: "
                                r"TextureArray2D: GL refused storage for 8192 x 8192 x 1 texels", str(error)), error
            assert failed and libgl.glGetError() == 0
        assert BitmapFont(pixel_size=300).pixel_size == 300
    """,
    # A read of 1024 x 1024 floats needs a host copy of 4 MB: the refusal, reported as read_pixels raises none,
    # says what it could not read.
    "pixel read": """
        import sys
        from vorn.opengl.buffers.frame_buffer import FrameBuffer
        from vorn.opengl.buffers.pixel_buffer import PixelBuffer

        target, pixels = FrameBuffer(1024, 1024), PixelBuffer(1024, 1024)
        target.add_color_attachment("value", None, 0x822E, 0x1903, 0x1406)  # GL_R32F, GL_RED, GL_FLOAT
        reported = []
        sys.unraisablehook = lambda unraisable: reported.append(unraisable.exc_value)
        target.begin()
        with limited(2 << 20):
            pixels.read_pixels(0, 1024, 1024)
        pixels.bind()
        pixels.unbind()
        assert [str(error) for error in reported] == [
            "PixelBuffer.read_pixels: no memory for the host copy of 1024 x 1024 pixels (4194304 bytes)"], reported
        assert isinstance(reported[0], MemoryError) and pixels.get_pixel(0, 0) == 0.0
        pixels.read_pixels(0, 1024, 1024)
        target.end()
        assert len(reported) == 1
    """,
    # Seven subdivisions: 327,680 triangles, some 30 MB of mesh on the way.
    "icosahedron": """
        from tensik import Vector4f
        from vorn.scene.renderable.icosahedron import Icosahedron

        with limited(8 << 20):
            try:
                Icosahedron(7, Vector4f(1.0, 0.0, 0.0, 1.0))
            except MemoryError as error:
                failed = True
                assert str(error).startswith(
                    "IcosahedronGeometry: cannot make the geometry of 7 subdivisions (327680 triangles): "), error
        assert failed
        assert Icosahedron(7, Vector4f(1.0, 0.0, 0.0, 1.0)) is not None
    """,
    # 4096 x 4096 RGBA8 texels (64 MB), and a texture resized to them.
    "texture": """
        import ctypes
        from vorn.opengl.texture import Texture2D

        libgl = ctypes.CDLL("libGL.so.1")
        small = Texture2D(4, 4, 0x8058, 0x1908, 0x1401, None)  # RGBA8
        with limited(32 << 20):
            for make in (lambda: Texture2D(4096, 4096, 0x8058, 0x1908, 0x1401, None),
                         lambda: small.resize(4096, 4096)):
                try:
                    make()
                    raise AssertionError("GL found the memory")
                except MemoryError as error:
                    assert str(error).startswith("Texture2D: GL refused 4096 x 4096 storage"), error
                assert libgl.glGetError() == 0
        assert Texture2D(16, 16, 0x8058, 0x1908, 0x1401, None).width == 16
    """,
}


START = """
    import re
    from vorn.opengl.headless import HeadlessContext

    gl = HeadlessContext()
    failed = False
"""


@pytest.mark.parametrize("case", list(CASES))
def test_a_native_allocation_that_fails_raises_memory_error(case):
    # Before, the allocation's C++ exception ended the process ("terminate called", exit 134).
    run_python("\n".join(textwrap.dedent(part) for part in (LIMIT, START, CASES[case], "gl.close()")))


# ------------------------------------------------------------------------------- a large image from a file

def one_bit_png(side):
    """A `side` x `side` palette PNG of one bit per pixel, every pixel (200, 100, 50): some tens of kilobytes
    for 4 bytes a pixel decoded."""
    stream = zlib.compressobj(9)
    row = b"\x00" + b"\xff" * (side // 8)
    data = b"".join(stream.compress(row) for _ in range(side)) + stream.flush()
    header = struct.pack(">IIBBBBB", side, side, 1, 3, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", bytes((10, 20, 30, 200, 100, 50)))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


@pytest.fixture(scope="module")
def large_png(gl_context, tmp_path_factory):
    gl_context.make_current()
    side = min(16384, gl_integer(ctypes.CDLL("libGL.so.1"), 0x0D33))  # GL_MAX_TEXTURE_SIZE
    path = tmp_path_factory.mktemp("large") / "one_bit.png"
    path.write_bytes(one_bit_png(side))
    return path, side


FROM_FILE = """
    import ctypes
    import gc
    from vorn.opengl.texture import Texture2D, TextureParameters2D

    libgl = ctypes.CDLL("libGL.so.1")
    path, side = {path!r}, {side}
    textures_before = [name for name in range(1, 64) if libgl.glIsTexture(name)]
    texture = None
    with limited(int({spare} * side * side * 4)):
        try:
            texture = Texture2D.from_file(path, TextureParameters2D.LINEAR_MIPMAP_WRAP)
        except MemoryError as error:
            message = str(error)
        assert libgl.glGetError() == 0
    if texture is None:
        assert repr(path) in message, message
        gc.collect()
        assert not any(isinstance(item, Texture2D) for item in gc.get_objects())
        assert [name for name in range(1, 64) if libgl.glIsTexture(name)] == textures_before
        print("refused:", message)
    else:
        texel = (ctypes.c_ubyte * 4)()
        for level in (0, side.bit_length() - 1):  # the first texel of level 0, and the 1 x 1 level
            libgl.glGetTextureSubImage(texture.gl_id, level, 0, 0, 0, 1, 1, 1, 0x1908, 0x1401, 4, texel)
            assert tuple(texel) == (200, 100, 50, 255), (level, tuple(texel))
        assert libgl.glGetError() == 0
        print("whole")
"""


# Memory to spare, in decoded images, and where loading then stops: decoding takes one image, level 0 another,
# and making the other levels about a third more beside level 0, once the decoded image is let go.
@pytest.mark.parametrize("spare, outcome", [
    (0.5, "refused: cannot decode PNG image"),
    (1.5, "refused: Texture2D.from_file: no texture for PNG image"),
    (2.2, "refused: Texture2D.from_file: GL could not fill the texture with PNG image"),
    (2.8, "whole"),
])
def test_a_large_image_gives_a_whole_texture_or_a_memory_error_naming_it(large_png, spare, outcome):
    # Before, from 2 images to spare up to 3.3 the texture came back without its levels (the 1 x 1 level read
    # (0, 0, 0, 0)) and GL_OUT_OF_MEMORY was left pending; the refusals while decoding said nothing else.
    path, side = large_png
    code = "\n".join(textwrap.dedent(part) for part in
                     (LIMIT, START, FROM_FILE.format(path=str(path), side=side, spare=spare), "gl.close()"))
    result = run_python(code)
    assert result.stdout.startswith(outcome), result.stdout


# ------------------------------------------------------------------------------ a large image in an atlas

ATLAS_ADD = """
    import ctypes
    import hashlib
    from vorn.scene.sprites.sprite_atlas import SpriteAtlas

    libgl = ctypes.CDLL("libGL.so.1")
    side, height, method, path = 4096, 3000, {method!r}, {path!r}
    pixels = bytes((200, 100, 50, 255)) * (side * height) if method == "add_pixels" else None

    def levels(atlas):
        texture, digests = atlas.texture, []
        for level in range(side.bit_length()):
            count = max(side >> level, 1) ** 2 * 4 * texture.layers
            data = (ctypes.c_ubyte * count)()
            libgl.glGetTextureImage(texture.gl_id, level, 0x1908, 0x1401, count, data)
            digests.append(hashlib.sha1(bytes(data)).digest())
        return digests

    def texel(atlas, level, x, y, layer):
        data = (ctypes.c_ubyte * 4)()
        libgl.glGetTextureSubImage(atlas.texture.gl_id, level, x >> level, y >> level, layer, 1, 1, 1, 0x1908,
                                   0x1401, 4, data)
        return tuple(data)

    def rectangle(sprite):
        x0, y0 = round(sprite.texture_bounds_min.x * side), round(sprite.texture_bounds_max.y * side)
        x1, y1 = round(sprite.texture_bounds_max.x * side), round(sprite.texture_bounds_min.y * side)
        return x0, y0, x1, y1

    seen = set()
    for spare in range({first}, {last}, 8):
        atlas = SpriteAtlas(side, side)
        earlier = {{"a": atlas.add_pixels("a", 64, 64, bytes((10, 20, 30, 255)) * 4096),
                   "b": atlas.add_pixels("b", 300, 200, bytes((40, 50, 60, 255)) * 60000)}}
        before = levels(atlas)
        sprite = None
        with limited(spare << 20):
            try:
                if method == "add_image":
                    sprite = atlas.add_image("large", path)
                else:
                    sprite = atlas.add_pixels("large", side, height, pixels)
            except MemoryError as error:
                message = str(error)
            assert libgl.glGetError() == 0, spare
        if sprite is None:
            # Named, and the atlas as it was at every level, without the image's name.
            assert (repr(path) if method == "add_image" else "'large'") in message, message
            seen.add("GL" if "GL could not write" in message else "refused")
            assert levels(atlas) == before, (spare, message)
            try:
                atlas.sprite("large")
                raise AssertionError("the refused image was filed")
            except KeyError:
                pass
        else:
            seen.add("whole")
            x0, y0, x1, y1 = rectangle(sprite)
            assert (x1 - x0, y1 - y0) == (side, height)
            # Every level the image's middle is read through holds its colour where a texel lies inside it.
            middle_x, middle_y = (x0 + x1) // 2, (y0 + y1) // 2
            for level in range(side.bit_length()):
                size = 1 << level
                tx, ty = middle_x >> level << level, middle_y >> level << level
                if x0 <= tx and tx + size <= x1 and y0 <= ty and ty + size <= y1:
                    assert texel(atlas, level, middle_x, middle_y, sprite.layer) == (200, 100, 50, 255), (spare, level)
        for name, colour in (("a", (10, 20, 30, 255)), ("b", (40, 50, 60, 255))):
            assert atlas.sprite(name) is earlier[name]
            x0, y0, x1, y1 = rectangle(earlier[name])
            assert texel(atlas, 0, x0, y0, 0) == texel(atlas, 0, x1 - 1, y1 - 1, 0) == colour
        assert libgl.glGetError() == 0
        del atlas, sprite
    print(" ".join(sorted(seen)))
"""


@pytest.mark.parametrize("method, first, last", [("add_pixels", 48, 200), ("add_image", 56, 240)])
def test_an_image_added_to_an_atlas_is_whole_or_refused_naming_it(tmp_path, method, first, last):
    # Before, with some 100-200 MB to spare the image came back as a sprite whose mipmap levels below level 0
    # were zeros (and with them the earlier sprites' coarse levels), GL_OUT_OF_MEMORY left pending; with less,
    # a MemoryError without a message.
    path = tmp_path / "large.png"
    stream = zlib.compressobj(9)
    row = b"\x00" + bytes((200, 100, 50, 255)) * 4096
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4096, 3000, 8, 6, 0, 0, 0))
                     + chunk(b"IDAT", b"".join(stream.compress(row) for _ in range(3000)) + stream.flush())
                     + chunk(b"IEND", b""))
    code = ATLAS_ADD.format(method=method, path=str(path), first=first, last=last)
    result = run_python("\n".join(textwrap.dedent(part) for part in (LIMIT, START, code, "gl.close()")))
    # Each way out is met somewhere in the steps: refused while allocating, refused by GL, and whole.
    assert result.stdout.split() == ["GL", "refused", "whole"], result.stdout


# --------------------------------------------------------------------- a decoder or FreeType out of memory

# An interlaced 2048 x 2048 one-bit palette PNG: its 16 MB of rows are allocated whole before the image data is
# inflated, so that a little more room than the rows leaves zlib without memory for its state.
DECODER = """
    import gc
    from vorn.opengl.texture import Texture2D

    path, side = {path!r}, 2048
    Texture2D.from_file(path, None)  # GL's code for the upload made before memory is short
    messages = []
    for slack in range(0, 160 << 10, 2 << 10):
        gc.collect()
        with squeezed(side * side * 4 + slack):
            try:
                Texture2D.from_file(path, None)
                message = "whole"
            except MemoryError as error:
                message = str(error)
        messages.append(message)
        if not message.startswith("cannot decode"):
            break
    print("\\n".join(messages))
"""


def interlaced_one_bit_png(side):
    stream = zlib.compressobj(9)
    rows = []
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                           (0, 1, 1, 2)):
        width, height = (side - x0 + dx - 1) // dx, (side - y0 + dy - 1) // dy
        rows += [stream.compress(b"\x00" + b"\xff" * ((width + 7) // 8)) for _ in range(height)]
    header = struct.pack(">IIBBBBB", side, side, 1, 3, 0, 0, 1)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", bytes((10, 20, 30, 200, 100, 50)))
            + chunk(b"IDAT", b"".join(rows) + stream.flush()) + chunk(b"IEND", b""))


def test_the_decoder_out_of_memory_raises_memory_error_naming_the_file(tmp_path):
    # Before, zlib's failure to find memory for inflating came out as ValueError "cannot decode PNG image '…':
    # IDAT: insufficient memory".
    path = tmp_path / "interlaced.png"
    path.write_bytes(interlaced_one_bit_png(2048))
    code = DECODER.format(path=str(path))
    result = run_python("\n".join(textwrap.dedent(part) for part in (LIMIT, START, code, "gl.close()")))
    messages = result.stdout.splitlines()
    refusals = [message for message in messages if message.startswith("cannot decode")]
    assert all(message.startswith(f"cannot decode PNG image {str(path)!r}: out of memory") for message in refusals)
    # Each place that runs out is met: the decoder's own allocation, zlib's while inflating, then past them.
    assert f"cannot decode PNG image {str(path)!r}: out of memory" in refusals, messages
    assert any("(IDAT: insufficient memory)" in message for message in refusals), messages
    assert not messages[-1].startswith("cannot decode"), messages


FREETYPE = """
    import ctypes
    import gc
    from vorn.scene.sprites.bitmap_font import BitmapFont

    libgl = ctypes.CDLL("libGL.so.1")
    font = BitmapFont(pixel_size=300)
    font.glyph("A")  # GL's code for the upload made before memory is short
    messages = []
    for room in [*range(0, 4 << 20, 32 << 10), *range(4 << 20, 64 << 20, 1 << 20)]:
        gc.collect()
        with squeezed(room):
            try:
                font.glyph("W")
                message = "whole"
            except MemoryError as error:
                message = str(error)
        assert libgl.glGetError() == 0
        messages.append(message)
        if message == "whole":
            break
    print("\\n".join(messages))
"""


def test_freetype_out_of_memory_raises_memory_error_naming_the_font():
    # Before: ValueError "BitmapFont: cannot render glyph 58 of '…' (FreeType error 0x40)".
    code = "\n".join(textwrap.dedent(part) for part in (LIMIT, START, FREETYPE, "gl.close()"))
    messages = run_python(code).stdout.splitlines()
    assert len(messages) > 1 and messages[-1] == "whole", messages
    freetype = r"BitmapFont: cannot render the distance field of glyph \d+ at 300 pixels of '.+\.[ot]tf': out of memory " \
               r"\(FreeType error 0x40\)"
    # Past FreeType, the glyph's mipmap levels may find no memory either: refused the same way, naming the font.
    # Either GL found no memory, or too little was left to ask it.
    levels = r"BitmapFont: GL could not make the atlas's mipmap levels for '.+\.[ot]tf' \(out of memory(, GL error " \
             r"0x0505|: too little is free for the driver to make mipmap levels, so GL was not asked)\); they stay " \
             r"as they were"
    # Or the glyph is refused before it is written, when too little is left to make its levels at all.
    added = r"BitmapFont: cannot add the glyph for code point 87 of '.+\.[ot]tf' \(out of memory: too little is free " \
            r"for the driver to make mipmap levels, so GL was not asked\); the font keeps what it held"
    assert re.fullmatch(freetype, messages[0]), messages[0]
    for message in messages[:-1]:
        assert any(re.fullmatch(pattern, message) for pattern in (freetype, levels, added)), message


# ------------------------------------------------------------------------ the driver's first mipmap levels

COLD_LEVELS = """
    import ctypes
    import resource
    from vorn.opengl.texture import Texture2D, TextureParameters2D

    libgl = ctypes.CDLL("libGL.so.1")
    limit, key = resource.{limit}, {key!r}
    with open("/proc/self/status") as status:
        held = next(int(line.split()[1]) * 1024 for line in status if line.startswith(key + ":"))
    soft, hard = resource.getrlimit(limit)
    resource.setrlimit(limit, (held + {spare}, hard))
    try:
        texture = Texture2D.from_file({path!r}, TextureParameters2D.LINEAR_MIPMAP_WRAP)
    except MemoryError as error:
        texture, message = None, str(error)
    resource.setrlimit(limit, (soft, hard))
    assert libgl.glGetError() == 0
    if texture is None:
        assert {path!r} in message, message
        print("refused")
    else:
        texel = (ctypes.c_ubyte * 4)()
        libgl.glGetTextureSubImage(texture.gl_id, 6, 0, 0, 0, 1, 1, 1, 0x1908, 0x1401, 4, texel)
        print("whole" if tuple(texel) == (200, 100, 50, 255) else f"empty levels {{tuple(texel)}}")
"""


@pytest.mark.parametrize("limit, key", [("RLIMIT_AS", "VmSize"), ("RLIMIT_DATA", "VmData")])
def test_the_first_mipmap_levels_of_a_process_are_whole_or_refused_under_either_limit(tmp_path, limit, key):
    # Before, with under 3 MB to spare the driver, compiling its code for the first levels, crashed (1-2.5 MB) or
    # left them empty and reported success (0-0.5 MB); 8 MB to spare made them whole.
    path = upload_steps.png(str(tmp_path / "small.png"), 64, 64, (200, 100, 50, 255))
    outcomes = []
    for spare in (0, 512 << 10, 1 << 20, 2 << 20, 8 << 20):
        code = COLD_LEVELS.format(limit=limit, key=key, spare=spare, path=path)
        outcomes.append(run_python("\n".join(textwrap.dedent(part) for part in (START, code, "gl.close()"))).stdout.strip())
    assert set(outcomes[:-1]) <= {"whole", "refused"} and outcomes[-1] == "whole", outcomes


# ------------------------------------------------------------------- every upload through a table of spares

STEPS = """
    import sys
    sys.path.insert(0, {tests!r})
    import upload_steps
    upload_steps.main({case!r}, upload_steps.SPARES_KB)
"""


@pytest.mark.parametrize("case", list(upload_steps.CASES))
def test_each_upload_is_whole_or_refused_naming_it_at_every_spare(case):
    # Before, a small upload with 4-16 MB to spare was refused although it fitted (a fixed reserve for making
    # mipmap levels), and a GL buffer GL could not store was reported as stored, empty, its error left pending.
    tests = os.path.dirname(os.path.abspath(__file__))
    outcomes = run_python(STEPS.format(tests=tests, case=case)).stdout.split()
    spares = upload_steps.SPARES_KB
    assert len(outcomes) == len(spares) and set(outcomes) <= {"whole", "refused"}, list(zip(spares, outcomes))
    wholes = [outcome for spare, outcome in zip(spares, outcomes) if spare >= (8 << 10 if case in upload_steps.SMALL
                                                                              else 64 << 10)]
    assert set(wholes) == {"whole"}, list(zip(spares, outcomes))
