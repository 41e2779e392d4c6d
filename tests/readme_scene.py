"""The README's on-screen scene, off screen: the Earth under its air and a satellite, seen in a full-screen
window and a framed one of a PaneStack, each window's scene with colour, depth and identifier attachments. The
toolkit examples draw the same scene; it is theirs (examples/toolkit_scene.py)."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
from toolkit_scene import SATELLITE, ReadmeScene, readme_scene, scene_looking  # noqa: E402,F401
