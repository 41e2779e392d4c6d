"""Colour targets and pixel reads for the screen-display tests (frame blit, windows, pane stack)."""
import ctypes

from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureParameters2D
from tensik.vector import Vector4f

GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401


def color_scene(width, height, clear=(0.0, 0.0, 0.0, 1.0), depth=False):
    """A scene state drawing into a new RGBA8 frame buffer (with a depth attachment when asked)."""
    target = FrameBuffer(width, height)
    if depth:
        target.add_depth_attachment()
    target.add_color_attachment("color", TextureParameters2D.NEAREST_CLAMP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    scene = SceneState()
    scene.frame_buffer = target
    scene.clear_state.color = Vector4f(*clear)
    return scene


def read_pixels(gl, width, height):
    """RGBA8 pixels of the bound read framebuffer as rows of (r, g, b, a) tuples, top row first."""
    pixels = (ctypes.c_ubyte * (4 * width * height))()
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels)
    rows = [[tuple(pixels[4 * (y * width + x):4 * (y * width + x) + 4]) for x in range(width)]
            for y in range(height)]
    return rows[::-1]
