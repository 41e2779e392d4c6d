"""vorn in a pyglet window: the README's on-screen scene drawn every frame, then a label and a rectangle of the
application's own drawn by pyglet over it. The pointer's events go to the stack: drag the framed window by its
title bar, resize it by its borders (a press also gives a window the focus); each press prints the pick
identifier under the pointer.
Run it as a script (it needs a display): .venv/bin/python examples/pyglet_example.py

Each window has a GL context of its own and vorn draws and picks in the one current on the thread: pyglet makes
a window's context current to draw it, but hands it pointer events with whichever context it made current
last, another window's once there are two. Every handler that reaches vorn makes its window's context current
first (`window.switch_to()`)."""
import functools

import pyglet
from pyglet import shapes
from pyglet.window import mouse

from toolkit_scene import BOX, BOX_COLOUR, TEXT_BASELINE, TEXT_LEFT, OnScreenScene

TITLE = "vorn in pyglet"


def open_window():
    """The window, its scene drawn every frame."""
    config = pyglet.gl.Config(major_version=4, minor_version=5, double_buffer=True, depth_size=24)  # vorn: 4.5
    window = pyglet.window.Window(640, 360, TITLE, config=config, resizable=True)
    gl_info = pyglet.gl.gl_info
    print("context:", gl_info.get_version_string(), "|", gl_info.get_renderer(), flush=True)
    scene = OnScreenScene(*window.get_framebuffer_size())  # the window's context is current
    overlay = pyglet.graphics.Batch()
    # pyglet counts y up from the bottom of the window.
    label = pyglet.text.Label("pyglet text over vorn", font_name="DejaVu Sans", font_size=14, x=TEXT_LEFT,
                              y=TEXT_BASELINE, color=(255, 255, 255, 255), batch=overlay)
    box = shapes.Rectangle(*BOX, color=BOX_COLOUR, batch=overlay)

    def pixel(x, y):
        """pyglet's window coordinates (y up from the bottom-left corner) as vorn's framebuffer pixels (y down
        from the top-left corner); a high-density screen has more pixels than coordinates."""
        (fw, fh), (ww, wh) = window.get_framebuffer_size(), window.get_size()
        return int(x * fw / ww), fh - 1 - int(y * fh / wh)

    def in_its_context(handler):
        """The handler as the window's event handler, with the window's context made current before it runs."""
        @functools.wraps(handler)
        def current(*arguments):
            window.switch_to()
            return handler(*arguments)
        return window.event(current)

    @in_its_context
    def on_draw():
        scene.draw()  # the stack clears the window's framebuffer itself
        overlay.draw()  # the application's own drawing, after vorn's frame

    @in_its_context
    def on_resize(width, height):
        scene.resize(*window.get_framebuffer_size())  # pyglet's own handler still sets its viewport

    @in_its_context
    def on_mouse_motion(x, y, dx, dy):  # a move with no button held: a drag whose release went elsewhere ends
        scene.move(*pixel(x, y), held=False)

    @in_its_context
    def on_mouse_drag(x, y, dx, dy, buttons, modifiers):  # a move with a button held
        scene.move(*pixel(x, y), held=bool(buttons & mouse.LEFT))

    @in_its_context
    def on_mouse_press(x, y, button, modifiers):
        if button == mouse.LEFT:
            window_id, identifier = scene.press(*pixel(x, y))
            print("pick", identifier, "in window", window_id, flush=True)

    @in_its_context
    def on_mouse_release(x, y, button, modifiers):
        if button == mouse.LEFT:
            scene.release(*pixel(x, y))

    window.keep = (scene, label, box)  # alive as long as the window
    return window


if __name__ == "__main__":
    open_window()
    pyglet.app.run()
