"""vorn.resource: data file paths from relative backslash names, refusing names that leave the data folder."""
import os

import pytest

from vorn import resource

DATA = os.path.join(os.path.dirname(os.path.abspath(resource.__file__)), "data")


@pytest.mark.parametrize("function, name, expected", [
    (resource.get_shader_path, "cone\\cone_vs.glsl", ("shaders", "cone", "cone_vs.glsl")),
    (resource.get_shader_path, "screen_aligned_quad_vs.glsl", ("shaders", "screen_aligned_quad_vs.glsl")),
    (resource.get_texture_path, "earth\\day_8192.png", ("textures", "earth", "day_8192.png")),
    (resource.get_path, "textures\\ui\\ui.png", ("textures", "ui", "ui.png")),
    (resource.get_path, "textures/ui/ui.png", ("textures", "ui", "ui.png")),
])
def test_names_resolve_under_the_data_folder(function, name, expected):
    path = function(name)
    assert type(path) is str
    assert path == os.path.join(DATA, *expected)


def test_shipped_probe_shader_is_found():
    assert os.path.isfile(resource.get_shader_path("probes\\uniforms_vs.glsl"))


@pytest.mark.parametrize("name", [
    "..\\secret.txt",
    "cone\\..\\..\\..\\etc\\passwd",
    "../outside.glsl",
    "cone\\..",
    "/etc/passwd",
    "\\absolute.glsl",
    "C:\\windows\\system.ini",
    "",
    "cone\\\\double.glsl",
    "cone\\.\\dot.glsl",
    "nul\0byte.glsl",
])
@pytest.mark.parametrize("function", [resource.get_path, resource.get_shader_path, resource.get_texture_path])
def test_names_leaving_the_data_folder_are_refused(function, name):
    with pytest.raises(ValueError, match="resource name"):
        function(name)


@pytest.mark.parametrize("name", [None, b"cone\\cone_vs.glsl", 3])
def test_non_str_names_are_refused(name):
    with pytest.raises(TypeError, match="Expected str, got"):
        resource.get_shader_path(name)


def test_a_link_leading_out_of_the_data_folder_is_refused(tmp_path, monkeypatch):
    data, outside = tmp_path / "data", tmp_path / "outside"
    data.mkdir()
    outside.mkdir()
    (data / "escape").symlink_to(outside, target_is_directory=True)
    (data / "inside").mkdir()
    monkeypatch.setattr(resource, "_DATA", str(data))
    assert resource.get_path("inside\\file.txt") == str(data / "inside" / "file.txt")
    with pytest.raises(ValueError, match="leads out of the data folder"):
        resource.get_path("escape\\file.txt")


# A child process whose data folders lie in `tmp`, and whose look-ups swap a link to the folder `outside` in for
# the file looked up, or for the folder holding it, once the name has passed the check: as another process
# could at that moment. Shader captures the shader look-up when its module loads, so the wrappers go in first.
SWAPPED_AFTER_THE_CHECK = r"""
import ctypes
import os
import shutil
import struct
import sys

from vorn import resource

tmp, replaced = {tmp!r}, {replaced!r}
ui_image = resource.get_path("textures\\ui\\ui.png")
shipped_shaders = resource._SHADERS  # the stack's own programs come from there
data = os.path.join(tmp, "data")
resource._DATA, resource._TEXTURES = data, os.path.join(data, "textures")
outside = os.path.join(tmp, "outside")
vertex = "#version 450\nvoid main() {{ gl_Position = vec4(0.0); }}\n"
fragment = "#version 450\nout vec4 color;\nvoid main() {{ color = vec4(1.0); }}\n"
files = {{"shaders/probe/probe_vs.glsl": vertex, "shaders/probe/probe_fs.glsl": fragment,
         "textures/ui/ui.png": open(ui_image, "rb").read()}}


def lay_out():
    shutil.rmtree(tmp, ignore_errors=True)
    for name, content in files.items():
        for root, text in ((data, content), (outside, content)):
            path = os.path.join(root, os.path.basename(name) if root == outside else name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            # What lies outside would not compile, and is no image the stack could take.
            if root == outside:
                text = b"not a png" if isinstance(text, bytes) else "syntax error\n"
            with open(path, "wb" if isinstance(text, bytes) else "w") as file:
                file.write(text)


def swap(path):
    if replaced == "file":
        os.remove(path)
        os.symlink(os.path.join(outside, os.path.basename(path)), path)
    else:
        shutil.rmtree(os.path.dirname(path))
        os.symlink(outside, os.path.dirname(path), target_is_directory=True)


def swapping(look_up):
    def wrapper(name):
        path = look_up(name)
        if path.startswith(data + os.sep):
            swap(path)
        return path
    return wrapper


resource.get_shader_path = swapping(resource.get_shader_path)
resource.get_path = swapping(resource.get_path)

from vorn.opengl.headless import HeadlessContext
from vorn.opengl.glsl.program import Program
from vorn.opengl.glsl.shader import Shader
from vorn.scene.ui.pane_stack import PaneStack

gl = HeadlessContext()
libc = ctypes.CDLL(None, use_errno=True)
for case, make in (("Shader", lambda: Shader("probe\\probe_vs.glsl", 0x8B31)),
                   ("Program", lambda: Program("probe\\probe_vs.glsl", "probe\\probe_fs.glsl", None)),
                   ("PaneStack", PaneStack)):
    lay_out()
    resource._SHADERS = shipped_shaders if case == "PaneStack" else os.path.join(data, "shaders")
    watch = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    assert watch >= 0 and libc.inotify_add_watch(watch, os.fsencode(outside), 0x20) >= 0  # IN_OPEN
    try:
        make()
        outcome = "made"
    except ValueError as error:
        outcome = str(error)
    try:
        opened = os.read(watch, 1 << 16)
    except BlockingIOError:
        opened = b""
    os.close(watch)
    names = []
    while opened:
        length = struct.unpack("iIII", opened[:16])[3]
        names.append(opened[16:16 + length].rstrip(b"\0").decode())
        opened = opened[16 + length:]
    print(case, "|", outcome, "|", names)
gl.close()
"""


@pytest.mark.parametrize("replaced", ["file", "folder"])
def test_a_link_swapped_in_after_the_check_leads_nowhere_outside(tmp_path, replaced):
    # Before, Shader and the stack's image opened the checked path following links, and a Program's first
    # look-up fell back to the same: what lay outside was opened and read (a syntax error put there showed up
    # in the compile log).
    from conftest import run_python

    result = run_python(SWAPPED_AFTER_THE_CHECK.format(tmp=str(tmp_path / "swap"), replaced=replaced))
    lines = [line.split(" | ") for line in result.stdout.splitlines()]
    assert [line[0] for line in lines] == ["Shader", "Program", "PaneStack"], result.stdout
    for case, outcome, opened in lines:
        assert "leads out of the data folder" in outcome, (case, outcome)
        assert opened == "[]", (case, opened)
