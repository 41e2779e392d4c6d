"""The README's on-screen scene (the Earth under its air in a full-screen window, a framed window over it that
shows the satellite close up) for any toolkit's window: the toolkit makes the GL context current, then calls
`draw` once per frame and `pick` at a click. The pyglet and Qt examples next to this file use it."""
from tensik import Rectanglef
from vorn.opengl.buffers.pixel_buffer import PixelBuffer
from vorn.opengl.context import Context

from readme_scene import readme_scene

MARGIN, HEADER, CONTENT = 2.0, 24.0, (200, 120)  # the framed window: border, title bar, content size
MAIN, FRAMED, EARTH = 10.0, 20.0, 2.0  # the README's window identifiers, and the Earth's pick identifier
# The application's own drawing over the frame, bottom left over space: a rectangle (left, top, width, height,
# y down) and a line of text under it, its baseline 14 pixels above the bottom.
BOX, BOX_COLOUR, TEXT_LEFT, TEXT_BASELINE = (16, 296, 120, 24), (0, 220, 0), 16, 14


def framed_corner(width):
    """The framed window's top-left corner in a view `width` pixels wide: at the top right."""
    return width - CONTENT[0] - 2 * MARGIN - 16, 16


class OnScreenScene:
    """Made, and used, while the toolkit's GL context is current. Sizes in framebuffer pixels, y down from the
    top-left corner."""

    def __init__(self, width, height):
        self.context = Context()
        self.corner = framed_corner(width)
        self.readme = readme_scene(self.context, width, height, self.corner, CONTENT, HEADER, MARGIN)
        self.stack = self.readme.stack

    def draw(self):
        """Every window's scene, then the composed frame in the framebuffer bound for drawing."""
        self.stack.draw(self.context, self.readme.engine)

    def resize(self, width, height):
        if width and height:
            self.stack.resize_application(Rectanglef(0, 0, width, height))

    def pick(self, x, y):
        """The window in front at pixel (x, y), and the identifier its scene left there (0.0 on the frame)."""
        for window in self.stack.windows:  # front to back
            if window.contains_point(x, y):
                framed = window.id == FRAMED
                left, top = (self.corner[0] + MARGIN, self.corner[1] + MARGIN + HEADER) if framed else (0, 0)
                target = self.readme.scenes[framed].frame_buffer
                if not (0 <= x - left < target.width and 0 <= y - top < target.height):
                    return window.id, 0.0
                ids = PixelBuffer(target.width, target.height)
                target.bind()
                ids.read_pixels(1, target.width, target.height)  # colour attachment 1: the identifiers
                target.unbind()
                return window.id, ids.get_pixel(int(x - left), int(y - top))  # rows from the top
        return 0.0, 0.0
