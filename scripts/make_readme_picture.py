"""Writes docs/demo.png, the picture in the README: the demo's 1280 x 720 frame at half size.

    .venv/bin/python scripts/make_readme_picture.py   (after scripts/demo.sh has installed the package)
"""
import pathlib

from vorn.demo import read_frame, run, write_png
from vorn.opengl.headless import HeadlessContext

WIDTH, HEIGHT = 1280, 720


def halved(rows, width, height):
    """RGB rows at half the width and height, each pixel the mean of the four it replaces."""
    out = []
    for y in range(0, height - 1, 2):
        top, bottom = rows[y], rows[y + 1]
        row = bytearray()
        for x in range(0, width - 1, 2):
            for c in range(3):
                i, j = 3 * x + c, 3 * (x + 1) + c
                row.append((top[i] + top[j] + bottom[i] + bottom[j] + 2) // 4)
        out.append(bytes(row))
    return out


def main():
    gl = HeadlessContext(WIDTH, HEIGHT)
    try:
        run(WIDTH, HEIGHT)
        rows = read_frame(WIDTH, HEIGHT)
    finally:
        gl.close()
    path = pathlib.Path(__file__).resolve().parent.parent / "docs" / "demo.png"
    write_png(path, halved(rows, WIDTH, HEIGHT), WIDTH // 2, HEIGHT // 2)
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
