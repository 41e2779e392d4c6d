"""vorn in a pyglet window: the README's on-screen scene drawn every frame, then a label and a rectangle of the
application's own drawn by pyglet over it; a click prints the pick identifier under the pointer. Run it as a
script (it needs a display): .venv/bin/python tests/pyglet_example.py"""
import pathlib
import sys

import pyglet
from pyglet import shapes

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from toolkit_scene import BOX, BOX_COLOUR, TEXT_BASELINE, TEXT_LEFT, OnScreenScene  # noqa: E402

TITLE = "vorn in pyglet"


def open_window(after_frame=None):
    """The window, its scene drawn every frame; `after_frame(window)` runs after each frame is drawn, before
    the buffers swap."""
    config = pyglet.gl.Config(major_version=4, minor_version=5, double_buffer=True, depth_size=24)  # vorn: 4.5
    window = pyglet.window.Window(640, 360, TITLE, config=config)
    scene = OnScreenScene(*window.get_framebuffer_size())  # the window's context is current
    overlay = pyglet.graphics.Batch()
    # pyglet counts y up from the bottom of the window.
    label = pyglet.text.Label("pyglet text over vorn", font_name="DejaVu Sans", font_size=14, x=TEXT_LEFT,
                              y=TEXT_BASELINE, color=(255, 255, 255, 255), batch=overlay)
    left, top, width, height = BOX
    box = shapes.Rectangle(left, window.height - top - height, width, height, color=BOX_COLOUR, batch=overlay)

    @window.event
    def on_draw():
        window.clear()
        scene.draw()
        overlay.draw()  # the application's own drawing, after vorn's frame
        if after_frame:
            after_frame(window)

    @window.event
    def on_resize(width, height):
        scene.resize(*window.get_framebuffer_size())  # pyglet's own handler still sets its viewport

    @window.event
    def on_mouse_press(x, y, button, modifiers):
        # pyglet counts window coordinates from the bottom-left corner; vorn framebuffer pixels from the top-left.
        scale = window.get_framebuffer_size()[0] / window.width
        window_id, identifier = scene.pick(int(x * scale), int((window.height - 1 - y) * scale))
        print("pick", identifier, "in window", window_id, flush=True)

    window.keep = (scene, label, box)  # alive as long as the window
    return window


if __name__ == "__main__":
    open_window()
    pyglet.app.run()
