"""Small labels drawn by a BillboardPass stay legible: at 10 and 11 px every stroke survives, so that OCR
(tesseract) reads them back exactly from any sub-pixel position, and from 12 px on an outline leaves the
counters of small letters open."""
import math
import os
import shutil
import subprocess

import numpy
import pytest

from png_files import png_bytes
from scene_drawing import restore_gl_defaults
from sprite_drawing import draw_glyph_line
from tensik.vector import Vector4f

pytest.importorskip("vorn.scene.sprites.billboard_pass")
from vorn.scene.sprites.bitmap_font import BitmapFont  # noqa: E402

WHITE, BLACK, NONE = Vector4f(1, 1, 1, 1), Vector4f(0, 0, 0, 1), Vector4f(0, 0, 0, 0)
PADDING = 12  # pixels of background around a label, which OCR wants
# Satellite names that read back exactly at every sub-pixel position of a 4 x 4 grid at 10 and 11 px (of
# the font's own 48-px glyphs), and that most positions misread while thin strokes vanished.
LABELS = ("ISS (ZARYA) 25544", "Fengyun 3D", "Yaogan-34 03", "Kosmos 2553")
SUBPIXEL_OFFSETS = [(0.0625, 0.1875), (0.3125, 0.6875), (0.5625, 0.4375), (0.8125, 0.9375)]


@pytest.fixture
def font(gl):
    yield BitmapFont()
    restore_gl_defaults(gl)


@pytest.fixture(scope="module")
def tesseract():
    path = shutil.which("tesseract")
    if path is None:
        pytest.fail("tesseract is not installed: scripts/test.sh installs Debian's tesseract-ocr")
    return path


def draw_label(font, text, pixels, offset, outline=NONE, background=(0.0, 0.0, 0.0, 1.0)):
    """The label in white at `pixels` px, its pen origin `offset` (x right, y up) past a whole pixel; the
    red channel of the picture (rows top first) and the pixel (x right, y down) of the pen origin."""
    line = font.layout(text, WHITE, outline, NONE, pixels / font.pixel_size)
    # Even sizes put the target's centre on a pixel corner, so the offset's fraction is the sub-pixel position.
    width = 2 * math.ceil(line.width / 2) + 2 * PADDING
    height = 2 * math.ceil(pixels * 0.8) + 2 * PADDING
    origin = (PADDING + offset[0], height - PADDING - math.ceil(pixels * 0.35) - offset[1])
    _, rgba = draw_glyph_line(line, font.texture, width, height, (origin[0] - width / 2, height / 2 - origin[1]),
                              background)
    return numpy.frombuffer(rgba, numpy.uint8).reshape(height, width, 4)[:, :, 0], line, origin


def upscaled(image, factor=4):
    """Bilinear upscaling (pixel centres mapped onto pixel centres, edges held)."""
    height, width = image.shape
    rows = numpy.clip((numpy.arange(height * factor) + 0.5) / factor - 0.5, 0, height - 1)
    columns = numpy.clip((numpy.arange(width * factor) + 0.5) / factor - 0.5, 0, width - 1)
    top, left = rows.astype(int), columns.astype(int)
    bottom, right = numpy.minimum(top + 1, height - 1), numpy.minimum(left + 1, width - 1)
    fy, fx = (rows - top)[:, None], (columns - left)[None, :]
    values = image.astype(float)
    upper = values[top][:, left] * (1 - fx) + values[top][:, right] * fx
    lower = values[bottom][:, left] * (1 - fx) + values[bottom][:, right] * fx
    return numpy.round(upper * (1 - fy) + lower * fy).astype(numpy.uint8)


def read_back(tesseract, image):
    """What tesseract reads in a picture of one line of light text on dark ground."""
    dark_on_light = 255 - upscaled(image)
    height, width = dark_on_light.shape
    result = subprocess.run([tesseract, "stdin", "stdout", "--psm", "7"],
                            input=png_bytes(width, height, dark_on_light.tobytes(), color_type=0),
                            capture_output=True, timeout=60, env={**os.environ, "OMP_THREAD_LIMIT": "1"})
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode().strip()


@pytest.mark.parametrize("offset", SUBPIXEL_OFFSETS)
@pytest.mark.parametrize("pixels", [10, 11])
def test_small_labels_read_back_exactly(font, tesseract, pixels, offset):
    read = {text: read_back(tesseract, draw_label(font, text, pixels, offset)[0]) for text in LABELS}
    assert read == {text: text for text in LABELS}


@pytest.mark.parametrize("offset", [(0.0, 0.0), (0.5, 0.5), (0.25, 0.75)])
@pytest.mark.parametrize("pixels", [12, 13, 14])
def test_the_outline_leaves_the_counters_of_small_letters_open(font, pixels, offset):
    """Letters with their counter in the middle, outlined in black on grey: the middle keeps the grey."""
    grey = 128
    image, line, origin = draw_label(font, "o0OD", pixels, offset, BLACK, (grey / 255, grey / 255, grey / 255, 1))
    for glyph in line.glyph_vertices:
        low, high = glyph["_pos_min"], glyph["_pos_max"]
        x = origin[0] + (low["x"] + high["x"]) / 2 - line.origin_x
        y = origin[1] - ((low["y"] + high["y"]) / 2 - line.origin_y)
        middle = image[math.floor(y - 0.5):math.floor(y - 0.5) + 2, math.floor(x - 0.5):math.floor(x - 0.5) + 2]
        assert numpy.abs(middle.astype(int) - grey).min() <= 16, (glyph, middle)
        # Around the letter the outline, thinner at these sizes, still darkens the grey.
        box = image[math.floor(origin[1] - high["y"] + line.origin_y):math.ceil(origin[1] - low["y"] + line.origin_y),
                    math.floor(origin[0] + low["x"] - line.origin_x):math.ceil(origin[0] + high["x"] - line.origin_x)]
        assert box.min() < 0.75 * grey
