"""The README's on-screen scene (the Earth under its air in a full-screen window, a framed window over it that
shows the satellite close up) for any toolkit's window. The toolkit makes the GL context current, then the
application calls `draw` once per frame, `resize` when the framebuffer changes size, and hands the pointer's
events to `press`, `move` and `release`. The pyglet and Qt examples next to this file use it.

vorn counts in framebuffer (device) pixels, x to the right and y down from the top-left corner: every size and
position handed to this module is one."""
import math
from dataclasses import dataclass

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
from vorn.scene.ui.mouse_state import MouseState
from vorn.scene.ui.pane_stack import PaneStack
from vorn.scene.ui.window import Window

SATELLITE = (12000.0, -20000.0, 3000.0)  # km
MARGIN, HEADER, CONTENT = 2.0, 24.0, (200, 120)  # the framed window: border, title bar, content size
MAIN, FRAMED, EARTH = 10.0, 20.0, 2.0  # the windows' identifiers, and the Earth's pick identifier
# The application's own drawing over the frame, at the bottom left over space, in the toolkit's own units: a
# rectangle (left, bottom edge above the window's, width, height) and a line of text under it, its baseline 14
# above the window's bottom.
BOX, BOX_COLOUR, TEXT_LEFT, TEXT_BASELINE = (16, 40, 120, 24), (0, 220, 0), 16, 14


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


@dataclass
class ReadmeScene:
    stack: PaneStack
    engine: object
    scenes: list  # the full-screen window's, the framed window's
    satellite: Icosahedron
    placement: Transform


def readme_scene(context, width, height, corner, content, header, margin):
    """The stack of the README's block in a `width` x `height` application area, the framed window's top-left
    corner at `corner`, its content `content` pixels large under a title bar `header` high in a border of
    `margin`; the engine draws every window's scene through `context`."""
    earth, air = Earth(), SkyScattering()
    earth.sun_direction = air.sun_direction = Vector3f(0.5, -1.0, 0.2)  # towards the sun
    satellite = Icosahedron(2, Vector4f(1.0, 0.7, 0.2, 1.0))
    placement = Transform()
    placement.world_matrix = Matrix4(400, 0, 0, 0, 0, 400, 0, 0, 0, 0, 400, 0, *SATELLITE, 1)
    queue = DrawOrdering()

    class Engine:
        def draw_scene(self, scene_state):  # the stack asks for each window's scene in turn: the same objects
            queue.queue_draw(air, scene_state, Transform(), 1.0)  # object, scene, placement, pick id
            queue.queue_draw(earth, scene_state, Transform(), 2.0)
            queue.queue_draw(satellite, scene_state, placement, 3.0)
            queue.draw(context)  # farthest first

    area = Rectanglef(0, 0, width, height)
    scenes = [scene_looking((0.0, -40000.0, 12000.0), (0.0, 0.0, 0.0)),
              scene_looking((13500.0, -24000.0, 4500.0), SATELLITE)]
    main = Window(MAIN, Vector2f(0, 0), area, area, scenes[0], 0, 0, True)  # full screen, no frame
    framed = Window(FRAMED, Vector2f(*corner), Rectanglef(0, 0, *content), area, scenes[1], header, margin)
    stack = PaneStack()
    stack.add_window(framed)  # the first one added is in front
    stack.add_window(main)
    stack.resize_application(area)  # sizes every window's scene and camera
    return ReadmeScene(stack, Engine(), scenes, satellite, placement)


def framed_corner(width):
    """The framed window's top-left corner in a view `width` pixels wide: at the top right."""
    return width - CONTENT[0] - 2 * MARGIN - 16, 16


GRAB = 3.0  # how far the framed window's grab zones reach beyond its left, right and bottom borders
KEPT = 40  # how much of the title bar's width stays in the area at least, at the left and right edges


def within(at, change, low, high):
    """`change` as far as it keeps `at + change` in [low, high]; from outside that range, as far as it goes
    there or further in."""
    return min(max(at + change, min(low, at)), max(high, at)) - at


class FramedPlace:
    """Where the stack has the framed window, followed through every drag the stack performs, and the drags a
    press armed. Plain values of the application's own, not GL objects: when the GL context is made anew (a Qt
    dock floated or docked again) and the stack with it, the new stack starts where the old one had the window."""

    def __init__(self, width, height):
        self.area = [width, height]  # the application area's size
        self.corner = list(framed_corner(width))  # its frame's top-left corner
        self.content = list(CONTENT)  # its content's width and height
        self.drags = set()  # armed by presses: "top", "bottom", "left", "right" (borders), "move" (title bar)

    def arm(self, x, y):
        """A press at (x, y) that the stack hands to the framed window arms the drags of its grab zones there,
        as the window does: in window-local pixels cut toward zero, each zone holding its edges, and a zone
        armed stays armed until a move without the button."""
        lx, ly = int(x - self.corner[0]), int(y - self.corner[1])
        x1, x2, y1, y2 = MARGIN, MARGIN + self.content[0], MARGIN, MARGIN + HEADER
        x3, y3 = x2 + MARGIN, y2 + self.content[1]
        y4 = y3 + MARGIN
        zones = [((-GRAB, y1 + GRAB, x1, y3), ("left",)), ((x2, y1 + GRAB, x3 + GRAB, y3), ("right",)),
                 ((x1, 0, x2, y1 + GRAB), ("top",)), ((x1 + GRAB, y3, x2 - GRAB, y4 + GRAB), ("bottom",)),
                 ((-GRAB, 0, x1, y1 + GRAB), ("top", "left")), ((x2, 0, x3 + GRAB, y1 + GRAB), ("top", "right")),
                 ((-GRAB, y3, x1 + GRAB, y4 + GRAB), ("bottom", "left")),
                 ((x2 - GRAB, y3, x3 + GRAB, y4 + GRAB), ("bottom", "right")),
                 ((x1, y1 + GRAB + 0.5, x2, y2), ("move",))]  # the title bar
        for (left, top, right, bottom), drags in zones:
            if left <= lx <= right and top <= ly <= bottom:
                self.drags.update(drags)

    def corner_range(self):
        """Where the corner keeps the title bar in reach of a press: its top edge not above the area's, all of
        its height above the area's bottom edge, and KEPT pixels of its width (all of it, if narrower) inside
        the left and right edges. Left, top, right, bottom."""
        kept = min(KEPT, self.content[0])
        return (int(kept - MARGIN - self.content[0]), 0, int(self.area[0] - MARGIN - kept),
                int(max(0, self.area[1] - MARGIN - HEADER)))  # in an area lower than the title bar: its top

    def reachable(self, dx, dy):
        """A move's dx, dy as far as the drags keep the title bar in reach: a window dragged past an edge of
        the area could not be pressed on to bring it back. A drag of the top border moves the corner too, but
        takes the title bar no lower than the bottom border, which stays: only the top edge holds it."""
        left, top, right, bottom = self.corner_range()
        if "move" in self.drags:
            dx, dy = within(self.corner[0], dx, left, right), within(self.corner[1], dy, top, bottom)
        elif "top" in self.drags:
            dy = within(self.corner[1], dy, top, math.inf)
        return dx, dy

    def into_reach(self):
        """How far the corner must move to bring the title bar back in reach (after the area shrank)."""
        left, top, right, bottom = self.corner_range()
        return (min(max(self.corner[0], left), right) - self.corner[0],
                min(max(self.corner[1], top), bottom) - self.corner[1])

    def follow(self, dx, dy):
        """What the window does on a move with the button held: a top or left border moves the corner and
        shrinks the content, a bottom or right border grows it, the title bar moves the corner."""
        if "top" in self.drags:
            self.corner[1], self.content[1] = self.corner[1] + dy, self.content[1] - dy
        elif "bottom" in self.drags:
            self.content[1] += dy
        if "left" in self.drags:
            self.corner[0], self.content[0] = self.corner[0] + dx, self.content[0] - dx
        elif "right" in self.drags:
            self.content[0] += dx
        if "move" in self.drags:
            self.corner[0], self.corner[1] = self.corner[0] + dx, self.corner[1] + dy


class OnScreenScene:
    """Made, and used, while the toolkit's GL context is current. `place` is the framed window's place to start
    from, kept from an earlier scene (in an earlier context); by default the top right."""

    def __init__(self, width, height, place=None):
        self.context = Context()
        self.place = place or FramedPlace(width, height)
        self.place.drags.clear()  # the new stack's window holds none
        self.place.area = [width, height]
        for axis, change in enumerate(self.place.into_reach()):  # a kept place may lie outside a smaller area
            self.place.corner[axis] += change
        self.readme = readme_scene(self.context, width, height, self.place.corner, self.place.content, HEADER,
                                   MARGIN)
        self.stack = self.readme.stack
        self.framed = self.stack.windows[0]
        self.x = self.y = self.pressed = 0  # the pointer as the stack last saw it

    def draw(self):
        """Every window's scene, then the composed frame in the framebuffer bound for drawing."""
        self.stack.draw(self.context, self.readme.engine)

    def resize(self, width, height):
        if width and height:  # 0 while minimised or collapsed: the stack refuses a zero area
            self.stack.resize_application(Rectanglef(0, 0, width, height))
            self.place.area = [width, height]
            if not self.pressed:
                self.bring_into_reach()

    def bring_into_reach(self):
        """Moves the framed window back where a press reaches its title bar, if the area shrank under it: by a
        drag of its title bar handed to the window alone (the stack has no call that places a window, and a
        press through the stack would give the window the focus)."""
        dx, dy = self.place.into_reach()
        if not (dx or dy):
            return
        place = self.place
        x, y = place.corner[0] + MARGIN + place.content[0] // 2, place.corner[1] + MARGIN + HEADER - 1
        place.arm(x, y)  # on the title bar
        self.framed.on_mouse_press(MouseState(pressed=1, x=x, y=y))
        self.framed.on_mouse_move(MouseState(pressed=1, x=x + dx, y=y + dy, dx=dx, dy=dy))
        place.follow(dx, dy)
        self.framed.on_mouse_move(MouseState(x=x + dx, y=y + dy))  # the button up: the drag ends
        place.drags.clear()

    def pick(self, x, y):
        """The window in front at pixel (x, y), and the identifier its scene left there (0.0 on the frame)."""
        for window in self.stack.windows:  # front to back
            if window.contains_point(x, y):
                framed = window is self.framed
                corner = self.place.corner
                left, top = (corner[0] + MARGIN, corner[1] + MARGIN + HEADER) if framed else (0, 0)
                target = self.readme.scenes[framed].frame_buffer
                if not (0 <= x - left < target.width and 0 <= y - top < target.height):
                    return window.id, 0.0
                ids = PixelBuffer(target.width, target.height)
                target.bind()
                ids.read_pixels(1, target.width, target.height)  # colour attachment 1: the identifiers
                target.unbind()
                return window.id, ids.get_pixel(int(x - left), int(y - top))  # rows from the top
        return 0.0, 0.0

    # The pointer's events, handed to the stack as MouseStates: dx, dy are the change since the last event.
    def move(self, x, y, held=True):
        """The pointer moved to (x, y); `held`: whether the toolkit has the left button down. A move without it
        while the scene has it pressed ends the drag there: the release went elsewhere (pyglet hands it to the
        window under the pointer, another one of the application's)."""
        if self.pressed and not held:
            self.end_press(x, y)
        dx, dy = x - self.x, y - self.y
        if self.pressed:
            dx, dy = self.place.reachable(dx, dy)
        self.stack.on_mouse_move(MouseState(pressed=self.pressed, x=x, y=y, dx=dx, dy=dy))  # drags with it held
        if self.pressed:
            self.place.follow(dx, dy)
        else:
            self.place.drags.clear()  # as the window clears them
        # Where the stack saw the pointer go: a window stopped at an edge waits there until the pointer is back
        # where it held the title bar.
        self.x, self.y = self.x + dx, self.y + dy

    def press(self, x, y):
        """The left button went down at (x, y): the window under the pointer takes the focus, a press on the
        framed window's title bar or border starts dragging it. Gives the pick there: (window id, identifier)."""
        if (x, y) != (self.x, self.y):
            self.move(x, y)  # a toolkit need not report a move to where the press is
        self.pressed = 1
        if next(window for window in self.stack.windows if window.contains_point(x, y)) is self.framed:
            self.place.arm(x, y)  # the stack hands the press to the front window under the pointer
        self.stack.on_mouse_press(MouseState(pressed=1, x=x, y=y))
        return self.pick(x, y)

    def release(self, x, y):
        if (x, y) != (self.x, self.y):
            self.move(x, y)
        self.end_press(x, y)

    def end_press(self, x, y):
        """The button came up, the pointer at (x, y)."""
        self.pressed = 0
        self.stack.on_mouse_release(MouseState(x=x, y=y))
        self.bring_into_reach()  # the area may have shrunk during the drag
