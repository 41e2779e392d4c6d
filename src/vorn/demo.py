"""Main job: compose a frame the way an application does, headless, and print what lies under named pixels.

    python -m vorn.demo [--output frame.png] [--width 1280] [--height 720]   (at least 672 x 378)

A PaneStack holds two windows. The full-screen one shows the Earth under its atmosphere from 50,000 km,
three satellites on their orbits with the sensors they aim at the Earth, and a marker, an orbit track and
a name beside each satellite. A framed window over it shows the ray-traced globe as one of the satellites
sees it. Between two frames the pointer drags that window by its title bar. The second frame is written
as a PNG, and for named pixels the demo prints the window in front there and the pick identifier that
window's scene left at that place.
"""
import argparse
import ctypes
import math
import os
import struct
import zlib
from dataclasses import dataclass

from tensik import Matrix4, Rectanglef, Transform, Vector2, Vector2f, Vector3, Vector3f, Vector4f
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pixel_buffer import PixelBuffer
from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureParameters2D
from vorn.scene.camera import Camera
from vorn.scene.renderable.analytic_globe import AnalyticGlobe
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.frustum import Frustum
from vorn.scene.renderable.icosahedron import Icosahedron
from vorn.scene.renderable.sensor_volume import SensorVolume
from vorn.scene.renderable.sky_scattering import SkyScattering
from vorn.scene.sprites.billboard_pass import BillboardPass
from vorn.scene.sprites.bitmap_font import BitmapFont
from vorn.scene.sprites.sprite_atlas import SpriteAtlas
from vorn.scene.ui.mouse_state import MouseState
from vorn.scene.ui.pane_stack import PaneStack
from vorn.scene.ui.window import Window

GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401
GL_R32F, GL_RED, GL_FLOAT = 0x822E, 0x1903, 0x1406

EARTH_RADIUS = 6378.137  # km
EARTH_MU = 398600.4418  # km^3 / s^2
# Towards the sun, Earth-fixed: the ray-traced globe's own light, so that both views agree.
SUN = (-math.sqrt(0.5), math.sqrt(0.5), 0.0)

# Pick identifiers of the objects; each satellite adds its own.
EARTH_ID, AIR_ID = 1.0, 2.0
MAIN_WINDOW_ID, VIEW_WINDOW_ID = 100.0, 200.0

WHITE, SHADOW = (1.0, 1.0, 1.0, 1.0), (0.0, 0.0, 0.0, 0.85)
TRACK_POINTS = 720  # dots along each orbit

# The frame the layout is drawn for; other sizes scale text, markers and the title bar by `frame_scale`.
DEFAULT_WIDTH, DEFAULT_HEIGHT = 1280, 720
# Below this the labels, whose text keeps its smallest size while the frame shrinks, run off the right edge
# or under the framed window, the framed window's caption no longer fits its content, and the satellites'
# bodies, a few pixels across, leave no room beside their tracks.
SMALLEST_WIDTH, SMALLEST_HEIGHT = 672, 378


# ------------------------------------------------------------------------------------------- orbits

@dataclass(frozen=True)
class Orbit:
    """Keplerian elements: a, the semi-major axis (km), e, the eccentricity, and in degrees i, the
    inclination, node, the right ascension of the ascending node, perigee, the argument of perigee, and
    anomaly, the mean anomaly at the epoch."""

    a: float
    e: float
    i: float
    node: float
    perigee: float
    anomaly: float

    @property
    def period(self):
        return 2.0 * math.pi * math.sqrt(self.a ** 3 / EARTH_MU)

    def position(self, seconds=0.0):
        """Earth-centred position in km, `seconds` after the epoch (two-body motion)."""
        mean = math.radians(self.anomaly) + 2.0 * math.pi * seconds / self.period
        eccentric = mean
        for _ in range(12):  # Newton's method on Kepler's equation
            eccentric -= (eccentric - self.e * math.sin(eccentric) - mean) / (1.0 - self.e * math.cos(eccentric))
        px = self.a * (math.cos(eccentric) - self.e)
        py = self.a * math.sqrt(1.0 - self.e ** 2) * math.sin(eccentric)
        node, inclination, perigee = (math.radians(angle) for angle in (self.node, self.i, self.perigee))
        x = px * math.cos(perigee) - py * math.sin(perigee)
        y = (px * math.sin(perigee) + py * math.cos(perigee)) * math.cos(inclination)
        z = (px * math.sin(perigee) + py * math.cos(perigee)) * math.sin(inclination)
        return (x * math.cos(node) - y * math.sin(node), x * math.sin(node) + y * math.cos(node), z)


@dataclass(frozen=True)
class Satellite:
    name: str
    caption: str
    orbit: Orbit
    sensor: str  # "frustum", "rounded" or "flat"
    color: tuple
    body_id: float
    sensor_id: float
    marker_id: float
    label_id: float


SATELLITES = (
    Satellite("IRIS", "LEO 780 km", Orbit(7158.137, 0.0011, 98.6, 94.4, 90.0, 251.7), "flat",
              (1.0, 0.72, 0.25), 11.0, 21.0, 31.0, 41.0),
    Satellite("MERIDIAN", "MEO 20,200 km", Orbit(26559.7, 0.012, 55.0, 48.1, 40.0, 357.5), "rounded",
              (0.35, 1.0, 0.55), 12.0, 22.0, 32.0, 42.0),
    Satellite("HELIOS", "GEO 35,786 km", Orbit(42164.2, 0.0002, 0.05, 0.0, 0.0, 250.0), "frustum",
              (0.45, 0.8, 1.0), 13.0, 23.0, 33.0, 43.0),
)
VIEW_FROM = SATELLITES[1]  # the satellite whose view the framed window shows


# ------------------------------------------------------------------------------------- small maths

def _add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def _scale(a, s):
    return tuple(x * s for x in a)


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _length(v):
    return math.sqrt(sum(c * c for c in v))


def _normalized(v):
    return _scale(v, 1.0 / _length(v))


def _transform(position, x, y, z):
    transform = Transform()
    transform.world_matrix = Matrix4(*x, 0.0, *y, 0.0, *z, 0.0, *position, 1.0)
    return transform


def aimed(position, forward, up=(0.0, 0.0, 1.0)):
    """A transform at `position` whose local +z axis (the axis a frustum opens along) points along `forward`."""
    z = _normalized(forward)
    x = _normalized(_cross(up, z))
    return _transform(position, x, _cross(z, x), z)


def sensor_aimed(position, forward, up=(0.0, 0.0, 1.0)):
    """A transform at `position` whose local -x axis, a sensor's boresight (azimuth and elevation 0), points
    along `forward`, with elevation growing towards `up`."""
    x = _scale(_normalized(forward), -1.0)
    z = _normalized(_cross(x, up))
    return _transform(position, x, _cross(z, x), z)


def scaled(position, size):
    return _transform(position, (size, 0.0, 0.0), (0.0, size, 0.0), (0.0, 0.0, size))


def slant_range(distance, off_nadir):
    """Distance from a satellite `distance` km from the Earth's centre to the ground, looking `off_nadir`
    radians away from the centre (the ray must meet the Earth)."""
    across = distance * math.sin(off_nadir)
    return distance * math.cos(off_nadir) - math.sqrt(EARTH_RADIUS ** 2 - across ** 2)


def surface_point(latitude, longitude, height=0.0):
    lat, lon = math.radians(latitude), math.radians(longitude)
    r = EARTH_RADIUS + height
    return (r * math.cos(lat) * math.cos(lon), r * math.cos(lat) * math.sin(lon), r * math.sin(lat))


def screen_position(camera, point):
    """Pixel (x from the left, y from the top, as floats) of a world point, or None behind the camera."""
    m = camera.view_projection.values
    clip = [sum(m[column * 4 + row] * value for column, value in enumerate((*point, 1.0))) for row in range(4)]
    if clip[3] <= 0:
        return None
    viewport = camera.viewport
    return ((clip[0] / clip[3] + 1) / 2 * viewport.width, (1 - clip[1] / clip[3]) / 2 * viewport.height)


def look(camera, eye, target, up=(0.0, 0.0, 1.0)):
    camera.eye, camera.target, camera.up = Vector3(*eye), Vector3(*target), Vector3(*up)


def frame_scale(width, height):
    """How large the layout is drawn against the default frame: a frame narrower than 16:9 scales with its
    width, so that everything still fits across it."""
    return min(width / DEFAULT_WIDTH, height / DEFAULT_HEIGHT)


def vertical_fov_across(width, height, vertical_fov):
    """The vertical field of view that shows, in a frame narrower than 16:9, what `vertical_fov` shows across
    the default frame; wider frames keep `vertical_fov` and see more at the sides."""
    default_aspect = DEFAULT_WIDTH / DEFAULT_HEIGHT
    if width / height >= default_aspect:
        return vertical_fov
    return 2.0 * math.atan(math.tan(vertical_fov / 2) * default_aspect * height / width)


# ----------------------------------------------------------------------------------- render targets

def scene_with_pick_ids(clear):
    """A scene state drawing into a frame buffer of its own: colour (the window shows it), depth, and the
    pick identifiers as 32-bit floats in colour attachment 1. The pane stack gives it its size."""
    target = FrameBuffer(1, 1)
    target.add_depth_attachment()
    target.add_color_attachment("color", TextureParameters2D.LINEAR_CLAMP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    target.add_color_attachment("id", TextureParameters2D.NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    scene = SceneState()
    scene.frame_buffer = target
    scene.clear_state.color = Vector4f(*clear)
    return scene


class PickIds:
    """The identifiers in a scene state's frame buffer after a frame, read back once.

    scene: the SceneState whose identifier attachment is read.
    """

    def __init__(self, scene):
        target = scene.frame_buffer
        self.pixels = PixelBuffer(target.width, target.height)
        target.bind()
        self.pixels.read_pixels(1, target.width, target.height)
        target.unbind()

    def at(self, x, y):
        """The identifier at pixel (x, y), counted from the top-left corner."""
        return self.pixels.get_pixel(int(x), int(y))


def distance_field(size, inside, spread=8.0):
    """RGBA of a white shape as a signed distance field: alpha 0.5 on the edge, changing by 1 / (2 spread)
    per pixel; `inside(dx, dy)` gives the signed distance into the shape from the image's centre."""
    centre = (size - 1) / 2
    data = bytearray()
    for y in range(size):
        for x in range(size):
            alpha = min(1.0, max(0.0, 0.5 + inside(x - centre, y - centre) / (2 * spread)))
            data += bytes((255, 255, 255, round(alpha * 255)))
    return bytes(data)


class Label:
    """A line of text in the scene, drawn beside an anchor point by a BillboardPass.

    font: the BitmapFont. text: the line. glow: the glow's colour (RGBA). scale: the text's scale
    (pixels over the font's pixel size). identifier: its pick identifier.
    """

    def __init__(self, font, text, glow, scale, identifier):
        self.text, self.id = text, identifier
        self.line = font.layout(text, Vector4f(*WHITE), Vector4f(*SHADOW), Vector4f(*glow, 0.55), scale)
        layers = {vertex["_layer"] for vertex in self.line.glyph_vertices}
        if len(layers) != 1:
            raise ValueError("a label's glyphs must lie in one layer of the font's texture")
        self.layer = layers.pop()

    def add_to(self, billboard, camera, anchor, offset):
        billboard.add_glyph_line(self.line, camera, Vector3(*anchor), Vector2(*offset), self.layer, self.id)

    def _pixel(self, camera, anchor, offset, x, y):
        """The frame pixel of point (x, y) of the line's layout."""
        ax, ay = screen_position(camera, anchor)
        # Layout offsets run up, pixel rows down.
        return ax + x - self.line.origin_x + offset[0], ay - (y - self.line.origin_y + offset[1])

    def stem_pixel(self, camera, anchor, offset):
        """A pixel on the stem of the text's first "I", a solid bar in any sans-serif font."""
        glyph = self.line.glyph_vertices[[c for c in self.text if not c.isspace()].index("I")]
        return self._pixel(camera, anchor, offset, (glyph["_pos_min"]["x"] + glyph["_pos_max"]["x"]) / 2,
                           (glyph["_pos_min"]["y"] + glyph["_pos_max"]["y"]) / 2)

    def rectangle(self, camera, anchor, offset):
        """(left, top, right, bottom) in pixels of the quads the text is drawn on, outline and glow included."""
        glyphs = self.line.glyph_vertices
        left, top = self._pixel(camera, anchor, offset, min(g["_pos_min"]["x"] for g in glyphs),
                                max(g["_pos_max"]["y"] for g in glyphs))
        right, bottom = self._pixel(camera, anchor, offset, max(g["_pos_max"]["x"] for g in glyphs),
                                    min(g["_pos_min"]["y"] for g in glyphs))
        return left, top, right, bottom


# -------------------------------------------------------------------------------------------- scenes

class OrbitView:
    """The main scene: the Earth, its air, and each satellite with its sensor, marker, track and name.

    width, height: the frame's size in pixels. font: the BitmapFont of the names. text_scale: their
    scale. atlas: the SpriteAtlas of the markers.
    """

    def __init__(self, width, height, font, text_scale, atlas):
        self.camera = Camera(Rectanglef(0, 0, width, height))
        self.camera.vertical_fov = vertical_fov_across(width, height, math.radians(28.0))
        self.camera.near, self.camera.far = 10.0, 1.0e6
        eye = surface_point(22.0, 50.0, 50000.0 - EARTH_RADIUS)
        # The Earth left of the middle: the framed window takes the right.
        target = _add(_scale(_normalized(_cross((0.0, 0.0, 1.0), eye)), 7000.0), (0.0, 0.0, 1500.0))
        look(self.camera, eye, target)
        self.scene = scene_with_pick_ids((0.0, 0.0, 0.0, 1.0))
        self.scene.camera = self.camera

        self.earth, self.air = Earth(), SkyScattering()
        self.earth.sun_direction = self.air.sun_direction = Vector3f(*SUN)
        self.queue = DrawOrdering()
        self.billboard = BillboardPass()
        self.atlas = atlas
        self.marker, self.dot = atlas.sprite("ring"), atlas.sprite("dot")
        pixels = frame_scale(width, height)
        self.marker_scale = max(0.5, pixels) * 22 / self.marker.sprite_bounds_max.x
        self.dot_scale = max(0.5, pixels) * 4.0 / self.dot.sprite_bounds_max.x
        self.label_offset = (self.marker_scale * self.marker.sprite_bounds_max.x / 2 + 6.0,
                             -0.3 * font.ascent * text_scale)
        self.font = font
        self.shapes = []
        self.body_sizes = {}
        self.labels = {}
        for satellite in SATELLITES:
            self._add_satellite(satellite, font, text_scale)

    def _add_satellite(self, satellite, font, text_scale):
        position = satellite.orbit.position()
        down = _scale(position, -1.0)
        distance = _length(position)
        color = satellite.color
        # Drawn about 18 pixels across at 1280 x 720 whatever the distance: far larger than the satellite.
        size = 0.0063 * _length(_add(position, _scale(self.camera_eye(), -1.0)))
        self.body_sizes[satellite.name] = size
        self.shapes.append((Icosahedron(2, Vector4f(*color, 0.95)), scaled(position, size), satellite.body_id))
        sensor_color = Vector4f(*color, 0.22)
        if satellite.sensor == "frustum":
            tx, ty = 0.09, 0.06
            corner = math.atan(math.hypot(tx, ty))
            # The far rectangle lies just inside the Earth: the pyramid ends on the ground.
            far = slant_range(distance, corner) * math.cos(corner) * 1.02
            sensor = Frustum(-tx, tx, -ty, ty, 1.0, far, sensor_color)
            self.shapes.append((sensor, aimed(position, down), satellite.sensor_id))
        else:
            rounded = satellite.sensor == "rounded"
            az, el = (math.radians(5.0), math.radians(3.5)) if rounded else (math.radians(40.0), math.radians(28.0))
            corner = math.acos(math.cos(az) * math.cos(el))
            # Long enough to meet the ground everywhere; the depth test hides what lies under it.
            far = slant_range(distance, corner) * 1.02
            sensor = SensorVolume(-az, az, -el, el, 0.0, far, 8, 4, rounded, sensor_color)
            self.shapes.append((sensor, sensor_aimed(position, down), satellite.sensor_id))
        self.labels[satellite.name] = Label(font, f"{satellite.name}  {satellite.caption}", color, text_scale,
                                            satellite.label_id)

    def camera_eye(self):
        eye = self.camera.eye
        return (eye.x, eye.y, eye.z)

    def draw(self, context, scene):
        # The air and the Earth share a depth: the Earth, queued later, is drawn first and the air's shell
        # shows only beside it.
        self.queue.queue_draw(self.air, scene, Transform(), AIR_ID)
        self.queue.queue_draw(self.earth, scene, Transform(), EARTH_ID)
        for renderable, transform, identifier in self.shapes:
            self.queue.queue_draw(renderable, scene, transform, identifier)
        self.queue.draw(context)

        for satellite in SATELLITES:
            color = Vector4f(*satellite.color, 1.0)
            track = Vector4f(*satellite.color, 0.8)
            period = satellite.orbit.period
            for step in range(1, TRACK_POINTS):
                point = satellite.orbit.position(period * step / TRACK_POINTS)
                self.billboard.add_sprite(self.dot, self.camera, Vector3(*point), Vector2(0.0, 0.0), track,
                                          Vector4f(0.0, 0.0, 0.0, 0.0), Vector4f(0.0, 0.0, 0.0, 0.0),
                                          self.dot_scale, self.dot.layer, satellite.marker_id)
            self.billboard.add_sprite(self.marker, self.camera, Vector3(*satellite.orbit.position()),
                                      Vector2(0.0, 0.0), color, Vector4f(0.0, 0.0, 0.0, 0.8),
                                      Vector4f(*satellite.color, 0.6), self.marker_scale, self.marker.layer,
                                      satellite.marker_id)
        self.billboard.draw(context, self.camera, self.atlas.texture)
        for satellite in SATELLITES:
            self.labels[satellite.name].add_to(self.billboard, self.camera, satellite.orbit.position(),
                                               self.label_offset)
        self.billboard.draw(context, self.camera, self.font.texture)

    def label_pixel(self, satellite):
        return self.labels[satellite.name].stem_pixel(self.camera, satellite.orbit.position(), self.label_offset)

    def label_rectangle(self, satellite):
        return self.labels[satellite.name].rectangle(self.camera, satellite.orbit.position(), self.label_offset)

    def body_pixel(self, satellite):
        """A pixel on the satellite's body beside its orbit track, whose dots run across the body's middle:
        half the body's radius from its centre, square to the track on the screen."""
        position = satellite.orbit.position()
        centre = screen_position(self.camera, position)
        ahead = screen_position(self.camera, satellite.orbit.position(satellite.orbit.period / TRACK_POINTS))
        along = _normalized((ahead[0] - centre[0], ahead[1] - centre[1]))
        distance = _length(_add(position, _scale(self.camera_eye(), -1.0)))
        focal = self.camera.viewport.height / 2 / math.tan(self.camera.vertical_fov / 2)  # pixels
        radius = self.body_sizes[satellite.name] / distance * focal
        return centre[0] - along[1] * radius / 2, centre[1] + along[0] * radius / 2


class SatelliteView:
    """The framed window's scene: the ray-traced globe seen from a satellite, with the satellite's name.

    satellite: the Satellite it looks from. font: the BitmapFont of the name. text_scale: its scale.
    """

    def __init__(self, satellite, font, text_scale):
        self.camera = Camera(Rectanglef(0, 0, 1, 1))
        self.camera.vertical_fov = math.radians(36.0)
        self.camera.near, self.camera.far = 1.0, 1.0e6
        self.eye = satellite.orbit.position()
        look(self.camera, self.eye, (0.0, 0.0, 0.0))
        self.scene = scene_with_pick_ids((0.01, 0.01, 0.03, 1.0))
        self.scene.camera = self.camera
        self.globe = AnalyticGlobe()
        self.billboard = BillboardPass()
        self.font = font
        self.label = Label(font, f"view from {satellite.name}", satellite.color, text_scale, satellite.label_id)
        self.ascent = font.ascent * text_scale  # pixels above the line's origin

    def caption_anchor(self):
        """A point that the camera sees near the top-left corner of its view, low enough that the caption's
        text, which does not shrink below its smallest size with the view, stays inside it."""
        forward = _normalized(_scale(self.eye, -1.0))
        right = _normalized(_cross(forward, (0.0, 0.0, 1.0)))
        up = _cross(right, forward)
        tan_y = math.tan(self.camera.vertical_fov / 2)
        viewport = self.camera.viewport
        tan_x = tan_y * viewport.width / viewport.height
        below_top = max(0.08 * viewport.height, 1.06 * self.ascent)  # pixels
        height = 1.0 - 2.0 * below_top / viewport.height  # of the line's origin, -1 to 1 from bottom to top
        direction = _add(forward, _add(_scale(right, -0.92 * tan_x), _scale(up, height * tan_y)))
        return _add(self.eye, _scale(direction, 1000.0))

    def draw(self, context, scene):
        self.globe.draw(context, self.camera)
        self.label.add_to(self.billboard, self.camera, self.caption_anchor(), (0.0, 0.0))
        self.billboard.draw(context, self.camera, self.font.texture)

    def label_pixel(self):
        return self.label.stem_pixel(self.camera, self.caption_anchor(), (0.0, 0.0))


class Engine:
    """The application's side of the frame: the pane stack asks it to draw each window's scene.

    context: the Context that draws. views: the views (OrbitView, SatelliteView) whose scenes it draws.
    """

    def __init__(self, context, views):
        self.context = context
        self.views = {id(view.scene): view for view in views}

    def draw_scene(self, scene_state):
        self.views[id(scene_state)].draw(self.context, scene_state)


# ------------------------------------------------------------------------------------------- the demo

class Demo:
    """The demo's application: a PaneStack with the full-screen orbit view and, over it, the framed window
    of the satellite's view, drawn by a Context of its own in the GL context current when it is made.

    width, height: the frame's size in pixels.
    """

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.context = Context()
        font = BitmapFont()
        self.scale = scale = frame_scale(width, height)
        text_scale = max(13.0, 21.0 * scale) / font.pixel_size
        atlas = SpriteAtlas(128, 128)
        atlas.add_pixels("ring", 64, 64, distance_field(64, lambda dx, dy: 4.5 - abs(math.hypot(dx, dy) - 24.0)))
        atlas.add_pixels("dot", 32, 32, distance_field(32, lambda dx, dy: 7.0 - math.hypot(dx, dy)))
        self.orbit_view = OrbitView(width, height, font, text_scale, atlas)
        self.satellite_view = SatelliteView(VIEW_FROM, font, text_scale)
        self.engine = Engine(self.context, (self.orbit_view, self.satellite_view))

        area = Rectanglef(0, 0, width, height)
        self.header, self.margin = max(14.0, float(round(24 * scale))), 2.0
        self.content_size = (round(0.3 * width), round(0.36 * height))
        self.view_position = (int(width - self.content_size[0] - 2 * self.margin - round(0.02 * width)),
                              round(0.06 * height))
        self.first_view_position = self.view_position
        self.main_window = Window(MAIN_WINDOW_ID, Vector2f(0, 0), Rectanglef(0, 0, width, height), area,
                                  self.orbit_view.scene, 0, 0, True)
        self.view_window = Window(VIEW_WINDOW_ID, Vector2f(*self.view_position),
                                  Rectanglef(0, 0, *self.content_size), area, self.satellite_view.scene,
                                  self.header, self.margin)
        self.stack = PaneStack()
        self.stack.add_window(self.view_window)
        self.stack.add_window(self.main_window)
        self.stack.resize_application(area)  # sizes the windows' scene states and their frame buffers

    def frame(self):
        self.stack.draw(self.context, self.engine)

    def drag_view_window(self, dx, dy):
        """Press on the framed window's title bar, move the pointer with the button held, let go."""
        x = int(self.view_position[0] + self.margin + self.content_size[0] / 2)
        y = int(self.view_position[1] + self.margin + self.header / 2)
        self.stack.on_mouse_press(MouseState(pressed=1, x=x, y=y))
        self.stack.on_mouse_move(MouseState(pressed=1, x=x + dx, y=y + dy, dx=dx, dy=dy))
        self.stack.on_mouse_release(MouseState(pressed=0, x=x + dx, y=y + dy))
        self.stack.on_mouse_move(MouseState(pressed=0, x=x + dx, y=y + dy))
        self.view_position = (self.view_position[0] + dx, self.view_position[1] + dy)

    def view_window_end(self):
        """The right and bottom edges of the framed window, frame included (one past its last pixel)."""
        return (self.view_position[0] + self.content_size[0] + 2 * self.margin,
                self.view_position[1] + self.content_size[1] + 2 * self.margin + self.header)

    def view_content_origin(self):
        return (self.view_position[0] + self.margin, self.view_position[1] + self.margin + self.header)

    def pick(self, x, y, ids):
        """(window id, object id) at an application pixel: the front-most window drawn there, and the
        identifier its scene left at the same place of its own frame buffer (0 on a window's frame, or where
        the scene drew nothing that carries an identifier)."""
        for window in self.stack.windows:  # front to back
            if window is self.main_window:
                return window.id, ids[window.id].at(x, y)
            left, top = self.view_position
            right, bottom = self.view_window_end()
            if left <= x < right and top <= y < bottom:
                cx, cy = self.view_content_origin()
                inside = 0 <= x - cx < self.content_size[0] and 0 <= y - cy < self.content_size[1]
                return window.id, ids[window.id].at(x - cx, y - cy) if inside else 0.0
        return 0.0, 0.0

    def named_pixels(self):
        camera = self.orbit_view.camera
        names = {"earth": screen_position(camera, surface_point(-12.0, 72.0)),
                 "air over the limb": self._limb_pixel(),
                 "background": (0.03 * self.width, 0.5 * self.height)}
        for satellite in SATELLITES:
            names[satellite.name.lower()] = self.orbit_view.body_pixel(satellite)
            names[satellite.name.lower() + " label"] = self.orbit_view.label_pixel(satellite)
        cx, cy = self.view_content_origin()
        globe = screen_position(self.satellite_view.camera, (0.0, 0.0, 0.0))
        names["view window content"] = (cx + globe[0], cy + globe[1])
        caption = self.satellite_view.label_pixel()
        names["view window label"] = (cx + caption[0], cy + caption[1])
        names["view window title"] = (self.view_position[0] + self.content_size[0] / 3,
                                      self.view_position[1] + self.margin + self.header / 2)
        right, bottom = self.view_window_end()
        names["view window corner"] = (right - 1, bottom - 1)  # the frame's last pixel
        return {name: (int(x), int(y)) for name, (x, y) in names.items()}

    def _limb_pixel(self):
        """A pixel just outside the Earth's sunlit edge, where only the air shows."""
        camera = self.orbit_view.camera
        eye = self.orbit_view.camera_eye()
        distance = _length(eye)
        # The point beside the centre, square to the view, that the camera sees on the Earth's outline.
        outline = EARTH_RADIUS * distance / math.sqrt(distance ** 2 - EARTH_RADIUS ** 2)
        right = _normalized(_cross((0.0, 0.0, 1.0), eye))
        centre, edge = screen_position(camera, (0.0, 0.0, 0.0)), screen_position(camera, _scale(right, outline))
        step = max(1.0, 0.0015 * DEFAULT_HEIGHT * self.scale)
        return edge[0] + math.copysign(step, edge[0] - centre[0]), edge[1]


def read_frame(width, height):
    """RGB rows of the application's frame (the default framebuffer), top row first."""
    libgl = ctypes.CDLL("libGL.so.1")
    pixels = (ctypes.c_ubyte * (width * height * 3))()
    libgl.glBindFramebuffer(0x8D40, 0)  # GL_FRAMEBUFFER
    libgl.glPixelStorei(0x0D05, 1)  # GL_PACK_ALIGNMENT
    libgl.glReadPixels(0, 0, width, height, 0x1907, GL_UNSIGNED_BYTE, pixels)  # GL_RGB
    data, stride = bytes(pixels), width * 3
    return [data[row * stride:(row + 1) * stride] for row in reversed(range(height))]


def write_png(path, rows, width, height):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        file.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        file.write(chunk(b"IEND", b""))


def run(width, height):
    """Two frames of the demo with the framed window dragged between them, on the current GL context; the
    second frame stays in the application's framebuffer."""
    demo = Demo(width, height)
    demo.frame()
    demo.drag_view_window(-round(0.01 * width), round(0.5 * height))
    demo.frame()
    return demo


def render(gl, width, height, output):
    """The demo's frame written to `output`, drawn on `gl`, which it closes; then the picks under the named
    pixels."""
    try:
        demo = run(width, height)
        write_png(output, read_frame(width, height), width, height)
        print(f"wrote {output} ({width} x {height}) on {gl.renderer}")
        print(f"dragged the view window by its title bar from {demo.first_view_position} to {demo.view_position}")
        ids = {MAIN_WINDOW_ID: PickIds(demo.orbit_view.scene), VIEW_WINDOW_ID: PickIds(demo.satellite_view.scene)}
        print(f"{'pixel':>20} {'x':>5} {'y':>5} {'window':>7} {'pick id':>8}")
        for name, (x, y) in demo.named_pixels().items():
            window_id, object_id = demo.pick(x, y, ids)
            print(f"{name:>20} {x:5d} {y:5d} {window_id:7g} {object_id:8g}")
    finally:
        gl.close()


def output_problem(path):
    """Why no PNG can be written at `path`, or None; known before anything is drawn."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        return f"there is no folder {folder} to write {path} into"
    if os.path.isdir(path):
        return f"{path} is a folder"
    if not os.access(folder, os.W_OK) or (os.path.exists(path) and not os.access(path, os.W_OK)):
        return f"{path} cannot be written"
    return None


def frame_context(width, height):
    """A headless context with a default framebuffer of the frame's size, or the reason the renderer cannot
    draw frames that large."""
    try:
        gl = HeadlessContext(width, height)
    except ValueError as error:  # beyond the renderer's largest framebuffer
        return None, str(error)
    largest = ctypes.c_int()
    ctypes.CDLL("libGL.so.1").glGetIntegerv(0x0D33, ctypes.byref(largest))  # GL_MAX_TEXTURE_SIZE
    if width <= largest.value and height <= largest.value:
        return gl, None
    gl.close()
    return None, f"{width} x {height} pixels exceed the renderer's largest texture, {largest.value} per side"


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m vorn.demo", description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="frame.png", help="PNG file to write (default frame.png)")
    parser.add_argument("--width", type=int, default=DEFAULT_WIDTH, help=f"at least {SMALLEST_WIDTH}")
    parser.add_argument("--height", type=int, default=DEFAULT_HEIGHT, help=f"at least {SMALLEST_HEIGHT}")
    args = parser.parse_args(argv)
    if args.width < SMALLEST_WIDTH or args.height < SMALLEST_HEIGHT:
        parser.error(f"the frame must be at least {SMALLEST_WIDTH} x {SMALLEST_HEIGHT} pixels "
                     f"(got {args.width} x {args.height}): smaller, its windows and labels no longer fit")
    problem = output_problem(args.output)
    if problem:
        parser.error(f"argument --output: {problem}")
    gl, problem = frame_context(args.width, args.height)
    if problem:
        parser.error(f"argument --width/--height: {problem}")
    render(gl, args.width, args.height, args.output)


if __name__ == "__main__":
    main()
