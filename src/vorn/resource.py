"""Paths of the data files shipped in the package's data folder.

Names are relative, with backslash separators ("cone\\cone_vs.glsl", "textures\\ui\\ui.png"). A name that is
absolute or climbs out of the data folder is refused with ValueError, so nothing outside the package's data
is reached through it.
"""
import os

_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
_SHADERS = os.path.join(_DATA, "shaders")
_TEXTURES = os.path.join(_DATA, "textures")


def _resolve(root, name):
    if not isinstance(name, str):
        raise TypeError(f"Expected str, got {type(name).__name__}")
    parts = name.replace("/", "\\").split("\\")
    if not name or "\0" in name or os.path.isabs(name) or ":" in parts[0] or parts[0] == "":
        raise ValueError(f"resource name {name!r} must be relative")
    if any(part in ("", ".", "..") for part in parts):
        raise ValueError(f"resource name {name!r} must not contain '..', '.' or empty parts")
    path = os.path.join(root, *parts)
    # A link inside the data folder must not lead out of it either.
    real_root = os.path.realpath(root)
    if os.path.commonpath([real_root, os.path.realpath(path)]) != real_root:
        raise ValueError(f"resource name {name!r} leads out of the data folder")
    return path


def get_path(name):
    """The path of a data file, named relative to the data folder ("textures\\ui\\ui.png")."""
    return _resolve(_DATA, name)


def get_shader_path(name):
    """The path of a shader source, named relative to the shader folder ("cone\\cone_vs.glsl")."""
    return _resolve(_SHADERS, name)


def get_texture_path(name):
    """The path of an image, named relative to the texture folder ("earth\\day_8192.png")."""
    return _resolve(_TEXTURES, name)
