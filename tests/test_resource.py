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
