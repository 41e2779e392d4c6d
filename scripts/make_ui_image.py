"""Writes the UI image the window frames are drawn with ("textures\\ui\\ui.png" of the package data); the
build runs it and installs the result.

The frame sprites cover the whole image (texture coordinates 0 to 1 on layer 0) and are tinted with their
record's colour, so the image is opaque white: every frame cell then shows exactly its record's colour.
Usage: python3 scripts/make_ui_image.py OUTPUT.png
"""
import pathlib
import struct
import sys
import zlib

SIZE = 512


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def ui_image_bytes():
    """The PNG file: SIZE x SIZE, 8-bit RGBA, every pixel (255, 255, 255, 255)."""
    row = b"\x00" + b"\xff" * (4 * SIZE)  # filter type 0, then the row's pixels
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * SIZE, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_ui_image.py OUTPUT.png")
    output = pathlib.Path(sys.argv[1])
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_bytes(ui_image_bytes())
