"""Uploads of textures, atlas images, glyphs and GL buffers, each tried with the address space limited to what
the process maps plus a spare that is stepped through a table, after the same upload was made once unlimited
(the driver's code for it made). Each try ends in one outcome:

    whole     the upload returned, and GL holds exactly what it should (every mipmap level, every byte)
    refused   MemoryError naming what was refused; the object as it was (GL contents, names filed; a GL buffer
              holds its earlier contents or nothing, the object's own records as they were); no GL error left;
              a retry without the limit is whole
    unnamed   MemoryError that does not name what was refused (otherwise as refused)
    changed   MemoryError, but the object is not as it was
    broken    the upload returned, but GL does not hold what it should (or a GL error was left pending)
    crash     the process ended

Run in a process of its own by tests/test_memory_exhaustion.py and by tools/compare_upload_steps.py, which
holds two builds side by side:

    python tests/upload_steps.py CASE SPARE_KB [SPARE_KB ...]   (prints one outcome a line)
"""
import ctypes
import gc
import hashlib
import os
import struct
import sys
import tempfile
import zlib

from address_space import limited

# Spares, in KB: across the driver's need for making mipmap levels (a few MB) and past each large upload.
SPARES_KB = [0, 1024, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 32768, 65536]


libgl = ctypes.CDLL("libGL.so.1")
GL_RGBA, GL_UNSIGNED_BYTE = 0x1908, 0x1401
GL_BUFFER_SIZE, GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_DEPTH = 0x8764, 0x1000, 0x1001, 0x8071


def texture_digest(name):
    """Every texel of every level of texture `name`."""
    digest = hashlib.sha1()
    level = 0
    while True:
        sizes = []
        for parameter in (GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_DEPTH):
            value = ctypes.c_int()
            libgl.glGetTextureLevelParameteriv(name, level, parameter, ctypes.byref(value))
            sizes.append(value.value)
        if sizes[0] == 0:
            return digest.hexdigest()
        count = 4 * sizes[0] * sizes[1] * sizes[2]
        data = (ctypes.c_ubyte * count)()
        libgl.glGetTextureImage(name, level, GL_RGBA, GL_UNSIGNED_BYTE, count, data)
        digest.update(bytes(data))
        level += 1


def buffer_contents(name):
    size = ctypes.c_int64()
    libgl.glGetNamedBufferParameteri64v(name, GL_BUFFER_SIZE, ctypes.byref(size))
    data = (ctypes.c_ubyte * size.value)()
    libgl.glGetNamedBufferSubData(name, ctypes.c_ssize_t(0), ctypes.c_ssize_t(size.value), data)
    return bytes(data)


def png(path, width, height, colour):
    stream = zlib.compressobj(9)
    row = b"\x00" + bytes(colour) * width
    data = b"".join(stream.compress(row) for _ in range(height)) + stream.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                   + chunk(b"IDAT", data) + chunk(b"IEND", b""))
    return path


def colour(i):
    return (40 + 13 * i % 200, 200 - 7 * i % 150, 30 + i % 90, 255)


# ----------------------------------------------------------------------------------------------- the cases
# Each case: upload(i) makes the i-th upload (a new one each time), and may return what it made; state() is
# what must not change when it is refused; whole(i, result) whether GL holds what the upload should have made;
# label(i) what a refusal must name.

class AtlasAdd:
    def __init__(self, side, by_file):
        from vorn.scene.sprites.sprite_atlas import SpriteAtlas
        self.side, self.by_file = side, by_file
        self.atlas, self.reference = SpriteAtlas(1024, 1024), SpriteAtlas(1024, 1024)
        for atlas in (self.atlas, self.reference):
            atlas.add_pixels("earlier", 100, 60, bytes((9, 99, 199, 255)) * 6000)
        self.folder = tempfile.mkdtemp()

    def source(self, i):
        if self.by_file:
            return png(os.path.join(self.folder, f"image{i}.png"), self.side, self.side, colour(i))
        return bytes(colour(i)) * (self.side * self.side)

    def add(self, atlas, i):
        name, source = f"image {i}", self.source(i)
        if self.by_file:
            return atlas.add_image(name, source)
        return atlas.add_pixels(name, self.side, self.side, source)

    def prepare(self, i):
        self.add(self.reference, i)
        self.pixels = self.source(i)

    def upload(self, i):
        name = f"image {i}"
        if self.by_file:
            return self.atlas.add_image(name, os.path.join(self.folder, f"image{i}.png"))
        return self.atlas.add_pixels(name, self.side, self.side, self.pixels)

    def state(self):
        return texture_digest(self.atlas.texture.gl_id), self.filed()

    def filed(self):
        names = []
        for i in range(64):
            try:
                self.atlas.sprite(f"image {i}")
                names.append(i)
            except KeyError:
                pass
        return names

    def whole(self, i, result):
        return texture_digest(self.atlas.texture.gl_id) == texture_digest(self.reference.texture.gl_id)

    def label(self, i):
        return repr(os.path.join(self.folder, f"image{i}.png")) if self.by_file else repr(f"image {i}")


class FromFile:
    def __init__(self, side):
        from vorn.opengl.texture import Texture2D, TextureParameters2D
        self.make = lambda path: Texture2D.from_file(path, TextureParameters2D.LINEAR_MIPMAP_WRAP)
        self.side, self.folder, self.kept = side, tempfile.mkdtemp(), []

    def prepare(self, i):
        self.path = png(os.path.join(self.folder, f"image{i}.png"), self.side, self.side, colour(i))
        reference = self.make(self.path)
        self.expected = texture_digest(reference.gl_id)

    def upload(self, i):
        texture = self.make(self.path)
        self.kept.append(texture)
        return texture

    def state(self):
        return [texture.gl_id for texture in self.kept]

    def whole(self, i, result):
        return texture_digest(result.gl_id) == self.expected

    def label(self, i):
        return repr(self.path)


class LoadLayer:
    def __init__(self, side):
        from vorn.opengl.texture import TextureArray2D
        self.side, self.folder = side, tempfile.mkdtemp()
        self.array, self.reference = TextureArray2D(side, side, 2, None), TextureArray2D(side, side, 2, None)
        first = png(os.path.join(self.folder, "first.png"), side, side, (1, 2, 3, 255))
        for array in (self.array, self.reference):
            array.load_layer(0, first)

    def prepare(self, i):
        self.path = png(os.path.join(self.folder, f"image{i}.png"), self.side, self.side, colour(i))
        self.reference.load_layer(1, self.path)

    def upload(self, i):
        return self.array.load_layer(1, self.path)

    def state(self):
        return texture_digest(self.array.gl_id)

    def whole(self, i, result):
        return texture_digest(self.array.gl_id) == texture_digest(self.reference.gl_id)

    def label(self, i):
        return repr(self.path)


class Glyph:
    CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"

    def __init__(self, pixel_size):
        from vorn.scene.sprites.bitmap_font import BitmapFont
        self.font, self.reference = BitmapFont(pixel_size=pixel_size), BitmapFont(pixel_size=pixel_size)
        self.font.glyph("."), self.reference.glyph(".")

    def prepare(self, i):
        self.reference.glyph(self.CHARACTERS[i])

    def upload(self, i):
        return self.font.glyph(self.CHARACTERS[i])

    def state(self):
        return texture_digest(self.font.texture.gl_id), self.font.texture.layers

    def whole(self, i, result):
        return texture_digest(self.font.texture.gl_id) == texture_digest(self.reference.texture.gl_id)

    def label(self, i):
        return repr(self.font.font_path)


class Buffer:
    """A GL buffer object that holds `count` items (and one more each upload, so that each is a new size)
    after earlier contents of another size."""

    def __init__(self, kind, count):
        self.kind, self.count = kind, count
        array = ctypes.c_uint()
        libgl.glCreateVertexArrays(1, ctypes.byref(array))
        libgl.glBindVertexArray(array)
        self.buffer = self.new()
        self.fill(0, 10)
        self.buffer.buffer_data()
        self.fill(10, count)

    def new(self):
        if self.kind == "IntElementStore":
            from vorn.opengl.buffers.element_store import IntElementStore
            return IntElementStore()
        if self.kind == "PosVertexBuffer":
            from vorn.opengl.buffers.vertex_buffer import PosVertexBuffer
            return PosVertexBuffer()
        if self.kind == "BoxVertexBuffer":
            from vorn.scene.geometry.cuboid_mesh import BoxVertexBuffer
            return BoxVertexBuffer()
        from vorn.scene.sprites.billboard_pass import DynamicSpriteVertexBuffer
        return DynamicSpriteVertexBuffer()

    def fill(self, first, end):
        from tensik import Vector3f
        from tensik.vector import Vector3
        for n in range(first, end):
            if self.kind == "IntElementStore":
                self.buffer.add(n)
            elif self.kind == "PosVertexBuffer":
                self.buffer.add(Vector3f(n, 1.0, 2.0))
            elif self.kind == "BoxVertexBuffer":
                self.buffer.add(Vector3(n, 1.0, 2.0))
            else:
                f2 = {"x": 0.5, "y": 0.5}
                f4 = {"x": 1.0, "y": 1.0, "z": 1.0, "w": 1.0}
                self.buffer.add_vertex({"_pos_min": f2, "_pos_max": f2, "_tex_min": f2, "_tex_max": f2, "_color": f4,
                                        "_outline_color": f4, "_glow_color": f4, "_depth": float(n), "_scale": 1.0,
                                        "_layer": 0.0, "_id": float(n)})
        self.size = end

    def name(self):
        return self.buffer.gl_id

    def prepare(self, i):
        self.fill(self.size, self.size + 1)

    def upload(self, i):
        return self.buffer.buffer_data()

    def state(self):
        return self.host(), buffer_contents(self.name())

    def host(self):
        if self.kind == "IntElementStore":
            return self.buffer.indices
        if self.kind == "DynamicSpriteVertexBuffer":
            return len(self.buffer.vertices)
        return bytes(memoryview(self.buffer.raw)) if hasattr(self.buffer, "raw") else self.size

    def unchanged(self, before):
        # GL lets a buffer's storage go before it asks for the new one: a refused upload leaves it empty, the
        # records the object holds as they were, for a retry.
        host, contents = self.state()
        return host == before[0] and contents in (before[1], b"")

    def whole(self, i, result):
        data = buffer_contents(self.name())
        if self.kind == "IntElementStore":
            return data == struct.pack(f"<{self.size}I", *range(self.size))
        if self.kind == "PosVertexBuffer":
            return len(data) == 12 * self.size and struct.unpack_from("<3f", data, 12 * (self.size - 1))[0] == self.size - 1
        if self.kind == "BoxVertexBuffer":
            return len(data) == 24 * self.size
        return len(data) == 96 * self.size

    def label(self, i):
        return self.kind


class UniformBlock:
    def __init__(self, size):
        self.size, self.made = size, []

    def prepare(self, i):
        pass

    def upload(self, i):
        from vorn.opengl.buffers.uniform_buffer import UniformBuffer
        self.made.append(UniformBuffer(self.size))
        return self.made[-1]

    def state(self):
        return len(self.made)

    def whole(self, i, result):
        return len(buffer_contents(result.gl_id)) == self.size

    def label(self, i):
        return "UniformBuffer"


CASES = {
    "add_pixels 16 x 16": lambda: AtlasAdd(16, False),
    "add_pixels 500 x 500": lambda: AtlasAdd(500, False),
    "add_image 64 x 64": lambda: AtlasAdd(64, True),
    "add_image 500 x 500": lambda: AtlasAdd(500, True),
    "from_file 64 x 64": lambda: FromFile(64),
    "from_file 1024 x 1024": lambda: FromFile(1024),
    "load_layer 64 x 64": lambda: LoadLayer(64),
    "load_layer 1024 x 1024": lambda: LoadLayer(1024),
    "glyph 48 px": lambda: Glyph(48),
    "glyph 160 px": lambda: Glyph(160),
    "IntElementStore 1,000": lambda: Buffer("IntElementStore", 1000),
    "IntElementStore 1,000,000": lambda: Buffer("IntElementStore", 1_000_000),
    "PosVertexBuffer 1,000": lambda: Buffer("PosVertexBuffer", 1000),
    "PosVertexBuffer 500,000": lambda: Buffer("PosVertexBuffer", 500_000),
    "BoxVertexBuffer 1,000": lambda: Buffer("BoxVertexBuffer", 1000),
    "BoxVertexBuffer 500,000": lambda: Buffer("BoxVertexBuffer", 500_000),
    "DynamicSpriteVertexBuffer 100": lambda: Buffer("DynamicSpriteVertexBuffer", 100),
    "DynamicSpriteVertexBuffer 100,000": lambda: Buffer("DynamicSpriteVertexBuffer", 100_000),
    "UniformBuffer 256": lambda: UniformBlock(256),
    "UniformBuffer 16 MB": lambda: UniformBlock(16 << 20),
}

# Uploads that need little memory of their own: whole wherever 8 MB or more is spare.
SMALL = ["add_pixels 16 x 16", "add_image 64 x 64", "from_file 64 x 64", "load_layer 64 x 64", "glyph 48 px",
         "IntElementStore 1,000", "PosVertexBuffer 1,000", "BoxVertexBuffer 1,000", "DynamicSpriteVertexBuffer 100",
         "UniformBuffer 256"]


def unchanged(case, before):
    return case.unchanged(before) if hasattr(case, "unchanged") else case.state() == before


def step(case, i, spare):
    """The outcome of the i-th upload of `case` with `spare` bytes of address space to spare."""
    case.prepare(i)
    case.upload(i)  # the driver's code for it made, and the object as large as it gets in a whole upload
    case.prepare(i + 1)
    before = case.state()
    result, error = None, None
    gc.collect()
    with limited(spare):
        try:
            result = case.upload(i + 1)
        except MemoryError as refusal:
            error = refusal
        pending = libgl.glGetError()
    if error is None:
        return "whole" if pending == 0 and case.whole(i + 1, result) else "broken"
    if pending != 0 or not unchanged(case, before):
        print(f"changed: {error}", file=sys.stderr)
        return "changed"
    if case.label(i + 1) not in str(error):
        print(f"unnamed: {error!r}", file=sys.stderr)
        return "unnamed"
    retried = case.upload(i + 1)  # without the limit
    return "refused" if libgl.glGetError() == 0 and case.whole(i + 1, retried) else "changed"


def main(name, spares_kb):
    from vorn.opengl.headless import HeadlessContext
    context = HeadlessContext()
    case = CASES[name]()
    for n, spare_kb in enumerate(spares_kb):
        print(step(case, 2 * n, spare_kb << 10), flush=True)
    context.close()


if __name__ == "__main__":
    main(sys.argv[1], [int(value) for value in sys.argv[2:]])
