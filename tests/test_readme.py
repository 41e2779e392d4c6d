"""The README's example of how an application drives a frame runs as written."""
import pathlib
import re

from conftest import run_python

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"


def test_the_readme_starts_with_the_two_commands():
    lines = README.read_text().splitlines()
    block = lines[lines.index("```sh") + 1:lines.index("```sh") + 3]
    assert [line.split("#")[0].strip() for line in block] == ["bash scripts/demo.sh", "bash scripts/test.sh"]
    assert lines.index("```sh") < 4


def test_the_frame_example_runs_and_picks_the_earth():
    text = README.read_text()
    section = text[text.index("## How an application drives a frame"):]
    (example,) = re.findall(r"```python\n(.*?)```", section.split("\n## ")[0], re.S)
    result = run_python(example)
    assert result.stdout == "under the middle of the frame: 1.0\n"
    assert result.stderr == ""


def test_the_pixel_recipe_picks_the_satellite():
    # The conventions section's recipe: a scene point through view_projection to the pixel get_pixel reads
    # (rows from the top). The frame example's satellite sits off centre, so a flipped row misses it.
    text = README.read_text()
    section = text[text.index("## How an application drives a frame"):]
    (example,) = re.findall(r"```python\n(.*?)```", section.split("\n## ")[0], re.S)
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
