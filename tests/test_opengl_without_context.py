"""Without a GL context the GL objects refuse with RuntimeError instead of calling null entry points."""
import json

import pytest

from conftest import run_python

SCRIPT = """
import json, sys
import vorn.opengl.texture as texture
import vorn.opengl.vertex_array as vertex_array
from vorn.opengl.buffers import frame_buffer, pixel_buffer, uniform_buffer, vertex_buffer
from vorn.scene.sprites import billboard_pass, bitmap_font, sprite_atlas
from vorn.scene.ui import mouse_state

cases = {
    "VertexBuffer": lambda: vertex_buffer.VertexBuffer(),
    "PosVertexBuffer": lambda: vertex_buffer.PosVertexBuffer(),
    "PosNorTexVertexBuffer": lambda: vertex_buffer.PosNorTexVertexBuffer(),
    "UniformBuffer": lambda: uniform_buffer.UniformBuffer(16),
    "FrameBuffer": lambda: frame_buffer.FrameBuffer(2, 2),
    "PixelBuffer": lambda: pixel_buffer.PixelBuffer(2, 2),
    "VertexArray": lambda: vertex_array.VertexArray(vertex_array.VertexDescription(), None),
    "Texture2D": lambda: texture.Texture2D(2, 2, 0x8058, 0x1908, 0x1401, None),
    "Texture2D.from_file": lambda: texture.Texture2D.from_file("missing.png", None),
    "TextureArray2D": lambda: texture.TextureArray2D(2, 2, 1, None),
    "TextureSampler": lambda: texture.TextureSampler(0x2601, 0x2601, 0x2900, 0x2900, 1.0),
    "TextureUnits": lambda: texture.TextureUnits(),
    "TextureUnit": lambda: texture.TextureUnit(0),
    "SpriteAtlas": lambda: sprite_atlas.SpriteAtlas(8, 8),
    "BitmapFont": lambda: bitmap_font.BitmapFont(),
    "DynamicSpriteVertexBuffer": lambda: billboard_pass.DynamicSpriteVertexBuffer(),
    "BillboardPass": lambda: billboard_pass.BillboardPass(),
}
outcome = {}
for name, make in cases.items():
    try:
        make()
        outcome[name] = "made"
    except RuntimeError as error:
        outcome[name] = "RuntimeError: " + str(error)

# Classes that need no GL work, and operations without a result report instead of raising.
reported = []
sys.unraisablehook = lambda report: reported.append(type(report.exc_value).__name__)
back = frame_buffer.BackBuffer(3, 4)
back.begin()
outcome["BackBuffer.begin"] = reported
outcome["GL-free"] = [texture.TextureParameters2D.NEAREST_CLAMP.min_filter, vertex_array.VertexDescription().attributes,
                      back.width, texture.Texture().gl_id, sprite_atlas.Sprite().layer,
                      bitmap_font.GlyphLine().width, mouse_state.MouseState(x=2).x]
print(json.dumps(outcome))
"""

GL_CASES = ["VertexBuffer", "PosVertexBuffer", "PosNorTexVertexBuffer", "UniformBuffer", "FrameBuffer",
            "PixelBuffer", "VertexArray", "Texture2D", "Texture2D.from_file", "TextureArray2D", "TextureSampler",
            "TextureUnits", "TextureUnit", "SpriteAtlas", "BitmapFont", "DynamicSpriteVertexBuffer", "BillboardPass"]


@pytest.fixture(scope="module")
def outcome():
    result = run_python(SCRIPT)
    return json.loads(result.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("name", GL_CASES)
def test_constructors_raise_runtime_error(outcome, name):
    assert outcome[name].startswith("RuntimeError: no OpenGL context is current on this thread")


def test_what_needs_no_gl_still_works(outcome):
    assert outcome["GL-free"] == [0x2600, [], 3, 0, 0, 0.0, 2]
    assert outcome["BackBuffer.begin"] == ["RuntimeError"]
