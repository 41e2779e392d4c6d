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
