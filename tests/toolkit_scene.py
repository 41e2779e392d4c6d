"""The README's on-screen scene (the Earth under its air in a full-screen window, a framed window over it that
shows the satellite close up) for any toolkit's window: the toolkit makes the GL context current, then calls
`draw` once per frame and `pick` at a click. The pyglet and Qt examples next to this file use it."""
from tensik import Matrix4, Rectanglef, Transform, Vector2f, Vector3, Vector3f, Vector4f
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pixel_buffer import PixelBuffer
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.icosahedron import Icosahedron
from vorn.scene.renderable.sky_scattering import SkyScattering
from vorn.scene.ui.pane_stack import PaneStack
from vorn.scene.ui.window import Window

WHERE = (12000.0, -20000.0, 3000.0)  # the satellite, km
MARGIN, HEADER, CONTENT = 2.0, 24.0, (200, 120)  # the framed window: border, title bar, content size
MAIN, FRAMED = 10.0, 20.0  # window identifiers
AIR, EARTH, SATELLITE = 1.0, 2.0, 3.0  # pick identifiers
# The application's own drawing over the frame, bottom left over space: a rectangle (left, top, width, height,
# y down) and a line of text under it, its baseline 14 pixels above the bottom.
BOX, BOX_COLOUR, TEXT_LEFT, TEXT_BASELINE = (16, 296, 120, 24), (0, 220, 0), 16, 14


def framed_corner(width):
    """The framed window's top-left corner in a view `width` pixels wide: at the top right."""
    return width - CONTENT[0] - 2 * MARGIN - 16, 16


def scene_looking(eye, target):
    """A window's scene: a frame buffer of its own (colour, depth, pick identifiers) and a camera."""
    scene = SceneState()
    scene.frame_buffer = FrameBuffer(1, 1)
    scene.frame_buffer.add_depth_attachment()
    scene.frame_buffer.add_color_attachment("color", None, 0x8058, 0x1908, 0x1401)  # RGBA8
    scene.frame_buffer.add_color_attachment("id", None, 0x822E, 0x1903, 0x1406)  # R32F
    scene.camera = Camera(Rectanglef(0, 0, 1, 1))
    scene.camera.eye, scene.camera.target = Vector3(*eye), Vector3(*target)  # km, Earth-centred
    scene.camera.up = Vector3(0.0, 0.0, 1.0)  # north up
    return scene


class OnScreenScene:
    """Made, and used, while the toolkit's GL context is current. Sizes in framebuffer pixels, y down from the
    top-left corner."""

    def __init__(self, width, height):
        self.context = Context()
        self.earth, self.air = Earth(), SkyScattering()
        self.earth.sun_direction = self.air.sun_direction = Vector3f(0.5, -1.0, 0.2)  # towards the sun
        self.satellite = Icosahedron(2, Vector4f(1.0, 0.7, 0.2, 1.0))
        self.placement = Transform()
        self.placement.world_matrix = Matrix4(400, 0, 0, 0, 0, 400, 0, 0, 0, 0, 400, 0, *WHERE, 1)
        self.queue = DrawOrdering()
        area = Rectanglef(0, 0, width, height)
        self.corner = framed_corner(width)
        self.scenes = {MAIN: scene_looking((0.0, -40000.0, 12000.0), (0.0, 0.0, 0.0)),
                       FRAMED: scene_looking((13500.0, -24000.0, 4500.0), WHERE)}
        self.main = Window(MAIN, Vector2f(0, 0), area, area, self.scenes[MAIN], 0, 0, True)
        self.framed = Window(FRAMED, Vector2f(*self.corner), Rectanglef(0, 0, *CONTENT), area, self.scenes[FRAMED],
                             HEADER, MARGIN)
        self.stack = PaneStack()
        self.stack.add_window(self.framed)  # the first one added is in front
        self.stack.add_window(self.main)
        self.stack.resize_application(area)

    def draw_scene(self, scene_state):  # the stack asks for each window's scene in turn
        self.queue.queue_draw(self.air, scene_state, Transform(), AIR)
        self.queue.queue_draw(self.earth, scene_state, Transform(), EARTH)
        self.queue.queue_draw(self.satellite, scene_state, self.placement, SATELLITE)
        self.queue.draw(self.context)

    def draw(self):
        """Every window's scene, then the composed frame in the framebuffer bound for drawing."""
        self.stack.draw(self.context, self)

    def resize(self, width, height):
        if width and height:
            self.stack.resize_application(Rectanglef(0, 0, width, height))

    def pick(self, x, y):
        """The window in front at pixel (x, y), and the identifier its scene left there (0.0 on the frame)."""
        for window in self.stack.windows:  # front to back
            if window.contains_point(x, y):
                left, top = (0, 0) if window is self.main else (self.corner[0] + MARGIN,
                                                                 self.corner[1] + MARGIN + HEADER)
                target = self.scenes[window.id].frame_buffer
                if not (0 <= x - left < target.width and 0 <= y - top < target.height):
                    return window.id, 0.0
                ids = PixelBuffer(target.width, target.height)
                target.bind()
                ids.read_pixels(1, target.width, target.height)  # colour attachment 1: the identifiers
                target.unbind()
                return window.id, ids.get_pixel(int(x - left), int(y - top))  # rows from the top
        return 0.0, 0.0
