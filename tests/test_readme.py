"""The README's examples run as written: the first picture, and how an application drives a frame; each of its
python blocks is run by a test, and the first one also as a user's script saved in the clone's root."""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import pytest

from conftest import run_python
from png_files import read_png

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
TESTS = pathlib.Path(__file__).resolve().parent


def python_block(heading):
    """The one python block of the README's section `heading`."""
    text = README.read_text()
    section = text[text.index(f"\n{heading}\n"):].split("\n## ")[1]
    (block,) = re.findall(r"```python\n(.*?)```", section, re.S)
    return block


def lit_run(pixels):
    """First and last index of the pixels that are not black, and whether none between them is."""
    lit = [index for index, pixel in enumerate(pixels) if sum(pixel) > 30]
    return lit[0], lit[-1], lit == list(range(lit[0], lit[-1] + 1))


def test_the_readme_starts_with_the_two_commands():
    lines = README.read_text().splitlines()
    block = lines[lines.index("```sh") + 1:lines.index("```sh") + 3]
    assert [line.split("#")[0].strip() for line in block] == ["bash scripts/demo.sh", "bash scripts/test.sh"]
    assert lines.index("```sh") < 4


def readme_python_blocks():
    """(heading of the enclosing section, block) for every python block of the README, in order."""
    text = README.read_text()
    blocks = []
    for match in re.finditer(r"```python\n(.*?)```", text, re.S):
        before = re.sub(r"```.*?```", "", text[:match.start()], flags=re.S)  # comments in code are no headings
        headings = re.findall(r"^#{1,6} .*$", before, re.M)
        blocks.append((headings[-1] if headings else None, match.group(1)))
    return blocks


def test_every_python_block_of_the_readme_is_run_by_a_test():
    blocks = readme_python_blocks()
    assert len(blocks) >= 2
    called = set()
    for path in TESTS.glob("*.py"):
        called.update(re.findall(r"""python_block\(\s*["'](#+ [^"']+)["']\s*\)""", path.read_text()))
    for heading, block in blocks:
        # Each block sits under its own section heading, which python_block finds it by...
        assert heading is not None and heading.startswith("## "), block[:80]
        assert python_block(heading) == block, heading
        # ...and some test runs it.
        assert heading in called, f"no test runs the python block under {heading!r}"


def test_the_first_picture_runs_as_a_script_saved_in_the_clones_root():
    # A user's script beside the clone's folders, run from there: the installed package must be the one
    # imported. The picture it writes lands in the root too; both go afterwards, and a picture of the same
    # name that was there before is put back.
    picture = ROOT / "first_picture.png"
    kept = picture.read_bytes() if picture.exists() else None
    with tempfile.NamedTemporaryFile("w", suffix=".py", prefix="first_picture_", dir=ROOT, delete=False) as file:
        file.write(python_block("## A first picture"))
    script = pathlib.Path(file.name)
    try:
        result = subprocess.run([sys.executable, script.name], cwd=ROOT, capture_output=True, text=True, timeout=120)
        assert (result.returncode, result.stderr) == (0, ""), result.stderr
        assert result.stdout == "satellite: 3.0\nlabel: 4.0\n"
        assert read_png(picture)[0] == (640, 360)
    finally:
        script.unlink()
        if kept is None:
            picture.unlink(missing_ok=True)
        else:
            picture.write_bytes(kept)


def test_the_first_picture_prints_its_picks_and_writes_the_earth(tmp_path):
    result = run_python(python_block("## A first picture"), cwd=tmp_path)
    assert result.stdout == "satellite: 3.0\nlabel: 4.0\n"
    assert result.stderr == ""
    (width, height), rows = read_png(tmp_path / "first_picture.png")
    assert (width, height) == (640, 360)

    def pixel(x, y):
        return tuple(rows[y][3 * x:3 * x + 3])

    assert max(pixel(0, 0) + pixel(width - 1, height - 1)) < 10  # space
    # The Earth under its air: a lit disc around the camera's target, the middle of the frame, as tall as
    # it is wide, and blue on the whole (oceans and air).
    left, right, whole_row = lit_run([pixel(x, height // 2) for x in range(width)])
    top, bottom, whole_column = lit_run([pixel(width // 2, y) for y in range(height)])
    assert whole_row and whole_column
    assert abs((left + right) / 2 - width / 2) < 4 and abs((top + bottom) / 2 - height / 2) < 4
    assert right - left > 200 and abs((right - left) - (bottom - top)) < 6
    disc = [pixel(x, height // 2) for x in range(left, right + 1)]
    assert sum(p[2] for p in disc) > 2 * sum(p[0] for p in disc)


def test_the_first_pictures_label_stays_off_its_satellite_at_1920_x_1080(tmp_path):
    # The label's offset is in pixels and the satellite's size in km: at three times the example's frame
    # the satellite is three times as many pixels across, and the label must still start beside it.
    example = python_block("## A first picture")
    assert example.count("W, H = 640, 360\n") == 1
    probe = """
import math
scale = (H / 2) / math.tan(scene.camera.vertical_fov / 2)
e = scene.camera.eye
disc = 150 / math.dist((e.x, e.y, e.z), where) * scale  # the satellite's radius in pixels
inside = [(int(x + dx), int(y + dy)) for dx in range(-40, 41) for dy in range(-40, 41)
          if dx * dx + dy * dy < (0.9 * disc) ** 2]
print("radius:", round(disc, 1))
print("on the satellite:", sorted({target.get_pixel_id(*pixel) for pixel in inside}))
"""
    head, tail = example.rsplit("gl.close()", 1)
    result = run_python(head.replace("W, H = 640, 360\n", "W, H = 1920, 1080\n") + probe + "gl.close()" + tail,
                        cwd=tmp_path)
    lines = result.stdout.splitlines()
    assert lines[:2] == ["satellite: 3.0", "label: 4.0"]
    assert 14 < float(lines[2].split()[1]) < 18
    assert lines[3] == "on the satellite: [3.0]"


def test_the_frame_example_runs_and_picks_the_earth():
    result = run_python(python_block("## How an application drives a frame"))
    assert result.stdout == "under the middle of the frame: 1.0\n"
    assert result.stderr == ""


def test_the_pixel_recipe_picks_the_satellite():
    # The conventions section's recipe: a scene point through view_projection to the pixel get_pixel reads
    # (rows from the top). The frame example's satellite sits off centre, so a flipped row misses it.
    text = README.read_text()
    example = python_block("## How an application drives a frame")
    assert "(clip[0] / clip[3] + 1) / 2 · w" in text and "(1 - clip[1] / clip[3]) / 2 · h" in text
    recipe = """
m = scene.camera.view_projection.values
p = (12000.0, -20000.0, 3000.0)
clip = [m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] for r in range(4)]
w, h = scene.camera.viewport.width, scene.camera.viewport.height
x, y = (clip[0] / clip[3] + 1) / 2 * w, (1 - clip[1] / clip[3]) / 2 * h
print("satellite:", ids.get_pixel(int(x), int(y)), "mirrored:", ids.get_pixel(int(x), int(h - y)))
"""
    result = run_python(example.replace("gl.close()", recipe + "gl.close()"))
    words = result.stdout.split()
    assert words[-3:] == ["2.0", "mirrored:", words[-1]] and words[-1] != "2.0"


def test_the_image_sprites_pick_where_their_images_are_drawn():
    result = run_python(python_block("## Image sprites"))
    assert (result.stdout, result.stderr) == ("ship, upper half: 1.0\nship, lower half: 0.0\nits name: 3.0\n", "")


def test_the_image_sprites_row_order_colour_and_scale_are_as_the_readme_says():
    # The ship's first rows show at the top, in the image's colours times the record's colour; 16 texels at
    # scale 2.0 cover 32 pixels; an opaque image shows no outline or glow.
    probe = """
import ctypes
libgl = ctypes.CDLL("libGL.so.1")


def drawn(colour, outline=nothing, glow=nothing):
    target.begin()
    context.begin_scene(scene)
    billboard.add_sprite(ship, scene.camera, Vector3(*where), Vector2(0.0, 0.0), colour, outline, glow, 2.0,
                         float(ship.layer), 1.0)
    billboard.draw(context, scene.camera, atlas.texture)
    context.end_scene()
    target.end()
    libgl.glPixelStorei(0x0D05, 1)
    pixels = (ctypes.c_ubyte * (W * H * 3))()
    libgl.glGetTextureImage(target.color_texture.gl_id, 0, 0x1907, 0x1401, len(pixels), pixels)
    column = [tuple(pixels[3 * ((H - 1 - row) * W + x):3 * ((H - 1 - row) * W + x) + 3]) for row in range(H)]
    shown = [row for row in range(H) if sum(column[row]) > 0]
    return shown[0], shown[-1], column[y - 8]


print(y)


print(drawn(as_drawn))
print(drawn(Vector4f(0.5, 1.0, 1.0, 1.0)))
print(drawn(as_drawn, Vector4f(0.0, 0.0, 1.0, 1.0), Vector4f(1.0, 0.0, 0.0, 1.0)))
"""
    block = python_block("## Image sprites")
    result = run_python(block.replace("gl.close()", probe + "gl.close()"))
    lines = result.stdout.splitlines()
    assert result.stderr == "" and len(lines) == 7
    y = int(lines[3])
    top, bottom, colour = eval(lines[4])
    # The upper 8 rows at 2 pixels each, the top half (and a pixel that the edge between them covers in part).
    assert bottom - top + 1 in (16, 17) and bottom <= y and colour == (40, 200, 40)
    assert eval(lines[5]) == (top, bottom, (20, 200, 40))
    assert eval(lines[6]) == (top, bottom, (40, 200, 40))


def test_the_image_sprites_text_drawn_second_shows_over_the_icons_where_they_meet():
    # The name moved onto the ship: its second draw, with the font's texture, covers the icon drawn first.
    block = python_block("## Image sprites")
    assert block.count("offset = Vector2(20.0, -6.0)") == 1
    result = run_python(block.replace("offset = Vector2(20.0, -6.0)", "offset = Vector2(-6.0, -2.0)"))
    assert (result.stdout, result.stderr) == ("ship, upper half: 1.0\nship, lower half: 0.0\nits name: 3.0\n", "")


@pytest.mark.parametrize("shape, shown", [
    ("Icosahedron(2, Vector4f(1.0, 0.0, 0.0, 1.0))", "1.0"),  # translucent, writes no depth: the ship shows
    ("ClippedBall(0.0, 1.0, 1.0, Vector4f(1.0, 0.0, 0.0, 1.0))", "7.0"),  # writes depth: it hides the ship
])
def test_a_sprite_anchored_inside_a_ball_shows_over_it_unless_the_ball_writes_depth(shape, shown):
    # The README's image sprites with a ball of radius 3000 km round the ship's anchor, drawn before them.
    block = python_block("## Image sprites")
    ball = f"""
from tensik import Matrix4, Transform
from vorn.scene.renderable.clipped_ball import ClippedBall
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.icosahedron import Icosahedron
ball, queue, placement = {shape}, DrawOrdering(), Transform()
placement.world_matrix = Matrix4(3000, 0, 0, 0, 0, 3000, 0, 0, 0, 0, 3000, 0, *places[1.0][1], 1)
"""
    first_draw = "    billboard.draw(context, scene.camera, atlas.texture)"
    assert block.count("for frame in range(2):") == 1 and block.count(first_draw) == 1
    block = block.replace("for frame in range(2):", ball + "for frame in range(2):")
    block = block.replace(first_draw, "    queue.queue_draw(ball, scene, placement, 7.0)\n    queue.draw(context)\n"
                          + first_draw)
    result = run_python(block)
    assert result.stderr == "" and result.stdout.splitlines()[0] == f"ship, upper half: {shown}"


def test_a_click_becomes_a_ray_that_meets_the_earth():
    result = run_python(python_block("## From a click to the Earth"))
    lines = result.stdout.splitlines()
    assert result.stderr == "" and len(lines) == 3
    assert lines[0].startswith("(320, 180) meets the Earth at") and lines[2] == "(10, 10) misses the Earth"


RAY_PROBE = """
a, b = 6378.137, 6356.752
rays, met, off_the_ellipsoid, not_ahead = 0, 0, [], []
for y in range(0, H, 6):
    for x in range(0, W, 6):
        rays += 1
        start, direction = ray(x, y)
        point = meets_the_earth(start, direction)
        if point is None:
            continue
        met += 1
        if abs(math.sqrt((point[0] ** 2 + point[1] ** 2) / a ** 2 + point[2] ** 2 / b ** 2) - 1) > 1e-9:
            off_the_ellipsoid.append((x, y))
        along = [p - s for p, s in zip(point, start)]
        t = sum(u * v for u, v in zip(along, direction))
        if t <= 0 or math.dist(along, [t * v for v in direction]) > 1e-6 * max(t, 1.0):
            not_ahead.append((x, y, t))
print("rays", rays, "met", met, "off", off_the_ellipsoid, "behind", not_ahead)
"""


@pytest.mark.parametrize("eye, target, meets", [
    # Turned away: the target further out along the eye's own direction. The line through every pixel near
    # the middle meets the ellipsoid behind the eye; the ray meets nothing.
    ((0.0, -22000.0, 6000.0), (0.0, -44000.0, 12000.0), "none"),
    ((9000.0, 2000.0, -7000.0), (18000.0, 4000.0, -14000.0), "none"),
    # An eye inside the ellipsoid, looking at the surface and along it: every ray leaves it, ahead of its start.
    ((0.0, -3000.0, 1000.0), (0.0, -6000.0, 2000.0), "all"),
    ((1000.0, 500.0, -200.0), (4000.0, 500.0, 5000.0), "all"),
    # An eye just above the ground, looking along it: some rays meet it ahead, the rest pass above it.
    ((0.0, -6400.0, 0.0), (5000.0, -6400.0, 0.0), "some"),
])
def test_the_click_meets_the_earth_ahead_of_the_ray_or_nowhere(eye, target, meets):
    block = python_block("## From a click to the Earth")
    camera = "camera.eye, camera.target = Vector3(0.0, -22000.0, 6000.0), Vector3(0.0, 0.0, 0.0)\n"
    assert block.count(camera) == 1
    result = run_python(block.replace(camera, f"camera.eye, camera.target = Vector3{eye}, Vector3{target}\n")
                        + RAY_PROBE)
    assert result.stderr == ""
    words = result.stdout.splitlines()[-1].split(" ", 6)
    rays, met, off, behind = int(words[1]), int(words[3]), words[5], words[6]
    assert (off, behind) == ("[]", "behind []")
    assert {"none": met == 0, "all": met == rays, "some": 0 < met < rays}[meets], (rays, met)


def test_the_ray_meets_the_earth_where_the_first_picture_picks_it(tmp_path):
    # The first picture's frame, then the ray of every eighth pixel with its camera: the pixels whose ray meets
    # the Earth are those that pick it (2.0), but at the rim, where the ellipsoid and the drawn mesh part by
    # less than a pixel, and where the satellite or its name lies in front; and a ray's point projects back
    # to its pixel.
    ray = python_block("## From a click to the Earth")
    functions = ray[ray.index("def ray("):ray.index("for pixel in")]
    probe = functions.replace("camera.", "scene.camera.") + """
wrong, checked = [], 0
for y in range(4, H, 8):
    for x in range(4, W, 8):
        picked, point = target.get_pixel_id(x, y), meets_the_earth(*ray(x, y))
        around = {target.get_pixel_id(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
        if len(around) > 1 or picked in (3.0, 4.0):
            continue
        checked += 1
        if (picked == 2.0) != (point is not None):
            wrong.append((x, y, picked))
        elif point is not None:
            clip = [m[r] * point[0] + m[4 + r] * point[1] + m[8 + r] * point[2] + m[12 + r] for r in range(4)]
            back = (clip[0] / clip[3] + 1) / 2 * W, (1 - clip[1] / clip[3]) / 2 * H
            if (int(back[0]), int(back[1])) != (x, y):
                wrong.append((x, y, back))
print("checked", checked, "wrong", wrong)
"""
    result = run_python(python_block("## A first picture").replace("gl.close()", probe + "gl.close()", 1), cwd=tmp_path)
    checked, wrong = result.stdout.splitlines()[-1].removeprefix("checked ").split(" wrong ")
    assert int(checked) > 3000 and wrong == "[]", result.stdout[-400:]
