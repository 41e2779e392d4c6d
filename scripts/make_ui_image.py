"""Writes vorn/data/textures/ui/ui.png, the image the window frames are drawn with.

The frame sprites cover the whole image (texture coordinates 0 to 1 on layer 0) and are tinted with their
record's colour, so the image is opaque white: every frame cell then shows exactly its record's colour.
Run from the repository root: python3 scripts/make_ui_image.py
"""
import pathlib
import struct
import zlib

SIZE = 512
PATH = pathlib.Path(__file__).resolve().parent.parent / "vorn" / "data" / "textures" / "ui" / "ui.png"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def ui_image_bytes():
    """The PNG file: SIZE x SIZE, 8-bit RGBA, every pixel (255, 255, 255, 255)."""
    row = b"\x00" + b"\xff" * (4 * SIZE)  # filter type 0, then the row's pixels
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * SIZE, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    PATH.parent.mkdir(parents=True, exist_ok=True)
    PATH.write_bytes(ui_image_bytes())
    print(f"wrote {PATH} ({PATH.stat().st_size} bytes)")
