"""Minimal PNG files written with zlib and struct, for texture loading tests."""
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
