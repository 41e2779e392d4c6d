"""Minimal PNG files written with zlib and struct, for texture loading tests, and read back."""
import struct
import zlib

CHANNELS = {0: 1, 2: 3, 6: 4}  # colour type -> samples per pixel (grey, RGB, RGBA; 8 bits each)


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_bytes(width, height, pixels, color_type=6):
    """`pixels`: bytes of `height` rows, top row first, CHANNELS[color_type] bytes per pixel."""
    stride = width * CHANNELS[color_type]
    assert len(pixels) == stride * height
    raw = b"".join(b"\x00" + pixels[row * stride:(row + 1) * stride] for row in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw))
            + _chunk(b"IEND", b""))


def write_png(path, width, height, pixels, color_type=6):
    path.write_bytes(png_bytes(width, height, pixels, color_type))
    return path


def rgba_pattern(width, height):
    """Distinct RGBA8 pixels, top row first."""
    return bytes((x * 40 + 7, y * 50 + 3, (x + y) * 9, 255 - x - y)[c]
                 for y in range(height) for x in range(width) for c in range(4))


def read_png(path):
    """Size and RGB rows of a PNG as the demo and the README's first picture write it (8-bit RGB, one IDAT,
    filter 0 on every row)."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height, depth, color_type = struct.unpack(">IIBB", data[16:26])
    assert (depth, color_type) == (8, 2)
    chunks, offset = {}, 8
    while offset < len(data):
        (length,) = struct.unpack(">I", data[offset:offset + 4])
        chunks[data[offset + 4:offset + 8]] = data[offset + 8:offset + 8 + length]
        offset += 12 + length
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + 3 * width
    rows = [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]
    return (width, height), rows


SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # colour type -> samples per pixel, any bit depth
# Adam7: first column, first row, column step, row step of each pass.
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def chunk(kind, data):
    """A PNG chunk with its length and CRC."""
    return _chunk(kind, data)


def png_samples(width, height, rows, color_type, depth=16, interlaced=False, extra=(), compress=zlib.compress):
    """A PNG of 8 or 16-bit samples: `rows` is a list of `height` rows, each a list of the samples of `width`
    pixels (SAMPLES[color_type] each); `extra` are chunks placed before the image data."""
    size = depth // 8

    def raw(x0, y0, dx, dy):
        out = bytearray()
        for y in range(y0, height, dy):
            columns = range(x0, width, dx)
            if not columns:
                continue
            out.append(0)
            for x in columns:
                for value in rows[y][x * SAMPLES[color_type]:(x + 1) * SAMPLES[color_type]]:
                    out += value.to_bytes(size, "big")
        return bytes(out)

    data = b"".join(raw(*p) for p in ADAM7) if interlaced else raw(0, 0, 1, 1)
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, int(interlaced))
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + b"".join(extra) + _chunk(b"IDAT", compress(data))
            + _chunk(b"IEND", b""))
