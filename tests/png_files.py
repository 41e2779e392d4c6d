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
