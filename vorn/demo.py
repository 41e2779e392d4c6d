"""Main job: compose a frame the way an application does, headless, and print what lies under named pixels.

    python -m vorn.demo [--output frame.png] [--width 1280] [--height 720]

A PaneStack holds two windows. The full-screen one shows the Earth under its atmosphere from 50,000 km,
three satellites on their orbits with the sensors they aim at the Earth, and a marker and a name beside
each satellite. A framed window over it shows the ray-traced globe as one satellite sees it. Between two
frames the pointer drags that window by its title bar. The second frame is written as a PNG, and the pick
identifiers under named pixels are printed: the window in front at the pixel, and the object its scene
drew there.
"""
import argparse
import ctypes
import math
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

EARTH_MU = 398600.4418  # km^3 / s^2
# Towards the sun, Earth-fixed: the globe's own fixed light, so that both views agree.
SUN = (-math.sqrt(0.5), math.sqrt(0.5), 0.0)

# Pick identifiers.
EARTH_ID, AIR_ID = 1.0, 2.0
MAIN_WINDOW_ID, VIEW_WINDOW_ID = 100.0, 200.0


# ------------------------------------------------------------------------------------------- orbits

@dataclass(frozen=True)
class Orbit:
    """Keplerian elements: semi-major axis (km), eccentricity, and inclination, right ascension of the
    ascending node, argument of perigee and mean anomaly at the epoch in degrees."""

    a: float
    e: float
    i: float
    node: float
    perigee: float
    anomaly: float

    def position(self, seconds=0.0):
        """Earth-centred position in km, `seconds` after the epoch (two-body motion)."""
        mean = math.radians(self.anomaly) + math.sqrt(EARTH_MU / self.a ** 3) * seconds
        eccentric = mean
        for _ in range(20):  # Newton's method on Kepler's equation
            eccentric -= (eccentric - self.e * math.sin(eccentric) - mean) / (1.0 - self.e * math.cos(eccentric))
        px = self.a * (math.cos(eccentric) - self.e)
        py = self.a * math.sqrt(1.0 - self.e ** 2) * math.sin(eccentric)
        o, i, w = (math.radians(angle) for angle in (self.node, self.i, self.perigee))
        x1, y1 = px * math.cos(w) - py * math.sin(w), px * math.sin(w) + py * math.cos(w)
        x2, y2, z2 = x1, y1 * math.cos(i), y1 * math.sin(i)
        return (x2 * math.cos(o) - y2 * math.sin(o), x2 * math.sin(o) + y2 * math.cos(o), z2)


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
    Satellite("IRIS", "LEO 780 km", Orbit(7158.137, 0.0011, 98.6, 187.0, 90.0, 20.0), "flat",
              (1.0, 0.72, 0.25), 11.0, 21.0, 31.0, 41.0),
    Satellite("MERIDIAN", "MEO 20,200 km", Orbit(26559.7, 0.012, 55.0, 300.0, 40.0, 120.0), "rounded",
              (0.35, 1.0, 0.55), 12.0, 22.0, 32.0, 42.0),
    Satellite("HELIOS", "GEO 35,786 km", Orbit(42164.2, 0.0002, 0.05, 0.0, 0.0, 105.0), "frustum",
              (0.45, 0.8, 1.0), 13.0, 23.0, 33.0, 43.0),
)
VIEW_FROM = SATELLITES[1]  # whose view the framed window shows


# ------------------------------------------------------------------------------------- small maths

def _sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def _add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def _scale(a, s):
    return tuple(x * s for x in a)


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _normalized(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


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


# ----------------------------------------------------------------------------------- render targets

def scene_with_pick_ids(clear):
    """A scene state drawing into its own frame buffer: colour (shown by its window), depth, and the pick
    identifiers as 32-bit floats in colour attachment 1. The pane stack sizes it."""
    target = FrameBuffer(1, 1)
    target.add_depth_attachment()
    target.add_color_attachment("color", TextureParameters2D.LINEAR_CLAMP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    target.add_color_attachment("id", TextureParameters2D.NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    scene = SceneState()
    scene.frame_buffer = target
    scene.clear_state.color = Vector4f(*clear)
    return scene


class PickIds:
    """The identifiers a scene state's frame buffer holds after a frame, read once."""

    def __init__(self, scene):
        target = scene.frame_buffer
        self.width, self.height = target.width, target.height
        self.pixels = PixelBuffer(self.width, self.height)
        target.bind()
        self.pixels.read_pixels(1, self.width, self.height)
        target.unbind()

    def at(self, x, y):
        """The identifier at pixel (x, y) counted from the top-left corner."""
        return self.pixels.get_pixel(int(x), int(y))


def marker_pixels(size, radius, width, spread):
    """RGBA of a ring as a signed distance field: white, alpha 0.5 on the ring's edge, rising inside it by
    1 / (2 spread) per pixel."""
    centre = (size - 1) / 2
    data = bytearray()
    for y in range(size):
        for x in range(size):
            inside = width / 2 - abs(math.hypot(x - centre, y - centre) - radius)
            alpha = min(1.0, max(0.0, 0.5 + inside / (2 * spread)))
            data += bytes((255, 255, 255, round(alpha * 255)))
    return bytes(data)


# -------------------------------------------------------------------------------------------- scenes

class OrbitView:
    """The main scene: the Earth, its air, the satellites with their sensors, markers and names."""

    def __init__(self, width, height, font, text_scale, atlas, marker):
        self.camera = Camera(Rectanglef(0, 0, width, height))
        self.camera.vertical_fov = math.radians(34.0)
        self.camera.near, self.camera.far = 10.0, 1.0e6
        eye = (50000.0 * math.cos(math.radians(22)) * math.cos(math.radians(78)),
               50000.0 * math.cos(math.radians(22)) * math.sin(math.radians(78)),
               50000.0 * math.sin(math.radians(22)))
        # The Earth a little left of the middle, the framed window's place on the right kept clear.
        target = _add(_scale(_normalized(_cross((0.0, 0.0, 1.0), eye)), -7000.0), (0.0, 0.0, 1500.0))
        look(self.camera, eye, target)
        self.scene = scene_with_pick_ids((0.0, 0.0, 0.0, 1.0))
        self.scene.camera = self.camera

        self.earth, self.air = Earth(), SkyScattering()
        self.earth.sun_direction = self.air.sun_direction = Vector3f(*SUN)
        self.queue = DrawOrdering()
        self.sprites = BillboardPass()
        self.font, self.atlas, self.marker = font, atlas, marker
        self.marker_scale = max(0.5, height / 720) * 22 / marker.sprite_bounds_max.x
        self.objects = []
        self.labels = []
        for satellite in SATELLITES:
            self._add_satellite(satellite, text_scale)

    def _add_satellite(self, satellite, text_scale):
        position = satellite.orbit.position()
        down = _scale(position, -1.0)
        altitude = math.sqrt(sum(c * c for c in position)) - 6378.137
        color = satellite.color
        body = Icosahedron(2, Vector4f(*color, 0.95))
        size = 220.0 if altitude < 2000 else 650.0
        self.objects.append((body, scaled(position, size), satellite.body_id))
        sensor_color = Vector4f(*color, 0.28)
        if satellite.sensor == "frustum":
            sensor = Frustum(-0.09, 0.09, -0.06, 0.06, 1.0, altitude, sensor_color)
            self.objects.append((sensor, aimed(position, down), satellite.sensor_id))
        else:
            rounded = satellite.sensor == "rounded"
            half = math.radians(9.0 if rounded else 14.0)
            sensor = SensorVolume(-half, half, -half * 0.7, half * 0.7, 0.0, altitude + 600.0, 32, 16, rounded,
                                  sensor_color)
            self.objects.append((sensor, sensor_aimed(position, down), satellite.sensor_id))
        text = f"{satellite.name}  {satellite.caption}"
        line = self.font.layout(text, Vector4f(1.0, 1.0, 1.0, 1.0), Vector4f(0.0, 0.0, 0.0, 0.85),
                                Vector4f(*color, 0.55), text_scale)
        self.labels.append((satellite, position, text, line))

    def draw(self, context, scene):
        self.queue.queue_draw(self.air, scene, Transform(), AIR_ID)
        self.queue.queue_draw(self.earth, scene, Transform(), EARTH_ID)
        for renderable, transform, identifier in self.objects:
            self.queue.queue_draw(renderable, scene, transform, identifier)
        self.queue.draw(context)

        offset = self.marker_scale * self.marker.sprite_bounds_max.x / 2
        for satellite, position, _, _ in self.labels:
            self.sprites.add_sprite(self.marker, self.camera, Vector3(*position), Vector2(0.0, 0.0),
                                    Vector4f(*satellite.color, 1.0), Vector4f(0.0, 0.0, 0.0, 0.8),
                                    Vector4f(*satellite.color, 0.6), self.marker_scale, self.marker.layer,
                                    satellite.marker_id)
        self.sprites.draw(context, self.camera, self.atlas.texture)
        for satellite, position, _, line in self.labels:
            self.sprites.add_glyph_line(line, self.camera, Vector3(*position), self.label_offset(line, offset),
                                        line_layer(line), satellite.label_id)
        self.sprites.draw(context, self.camera, self.font.texture)

    def label_offset(self, line, marker_radius):
        """Beside the marker, the text's middle level with the satellite."""
        return Vector2(marker_radius + 6.0, -0.3 * line.height)

    def label_pixel(self, satellite):
        """A pixel on the stem of the label's first "I"."""
        for label_satellite, position, text, line in self.labels:
            if label_satellite is satellite:
                anchor = screen_position(self.camera, position)
                offset = self.label_offset(line, self.marker_scale * self.marker.sprite_bounds_max.x / 2)
                glyph = line.glyph_vertices[text.replace(" ", "").index("I")]
                gx = (glyph["_pos_min"]["x"] + glyph["_pos_max"]["x"]) / 2 - line.origin_x + offset.x
                gy = (glyph["_pos_min"]["y"] + glyph["_pos_max"]["y"]) / 2 - line.origin_y + offset.y
                return anchor[0] + gx, anchor[1] - gy
        raise KeyError(satellite.name)


def line_layer(line):
    layers = {vertex["_layer"] for vertex in line.glyph_vertices}
    if len(layers) != 1:
        raise ValueError("a label's glyphs must lie in one layer of the font's texture")
    return layers.pop()


class SatelliteView:
    """The framed window's scene: the ray-traced globe seen from one satellite, with its name."""

    def __init__(self, satellite, font, text_scale):
        self.satellite = satellite
        self.camera = Camera(Rectanglef(0, 0, 1, 1))
        self.camera.vertical_fov = math.radians(36.0)
        self.camera.near, self.camera.far = 1.0, 1.0e6
        self.eye = satellite.orbit.position()
        look(self.camera, self.eye, (0.0, 0.0, 0.0))
        self.scene = scene_with_pick_ids((0.01, 0.01, 0.03, 1.0))
        self.scene.camera = self.camera
        self.globe = AnalyticGlobe()
        self.sprites = BillboardPass()
        self.font = font
        self.line = font.layout(f"view from {satellite.name}", Vector4f(1.0, 1.0, 1.0, 1.0),
                                Vector4f(0.0, 0.0, 0.0, 0.85), Vector4f(*satellite.color, 0.5), text_scale)

    def caption_anchor(self):
        """A point that the camera sees near the top-left corner of its view."""
        forward = _normalized(_scale(self.eye, -1.0))
        right = _normalized(_cross(forward, (0.0, 0.0, 1.0)))
        up = _cross(right, forward)
        tan_y = math.tan(self.camera.vertical_fov / 2)
        viewport = self.camera.viewport
        tan_x = tan_y * viewport.width / viewport.height
        direction = _add(forward, _add(_scale(right, -0.92 * tan_x), _scale(up, 0.84 * tan_y)))
        return _add(self.eye, _scale(direction, 1000.0))

    def draw(self, context, scene):
        self.globe.draw(context, self.camera)
        self.sprites.add_glyph_line(self.line, self.camera, Vector3(*self.caption_anchor()), Vector2(0.0, 0.0),
                                    line_layer(self.line), self.satellite.label_id)
        self.sprites.draw(context, self.camera, self.font.texture)


class Engine:
    """What the pane stack asks to draw each window's scene."""

    def __init__(self, context, views):
        self.context = context
        self.views = {id(view.scene): view for view in views}

    def draw_scene(self, scene_state):
        self.views[id(scene_state)].draw(self.context, scene_state)


# ------------------------------------------------------------------------------------------- the demo

class Demo:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.context = Context()
        font = BitmapFont()
        text_scale = max(13.0, 21.0 * height / 720) / font.pixel_size
        atlas = SpriteAtlas(128, 128)
        marker = atlas.add_pixels("ring", 64, 64, marker_pixels(64, 24.0, 9.0, 8.0))
        self.orbit_view = OrbitView(width, height, font, text_scale, atlas, marker)
        self.satellite_view = SatelliteView(VIEW_FROM, font, text_scale)
        self.engine = Engine(self.context, (self.orbit_view, self.satellite_view))

        self.area = Rectanglef(0, 0, width, height)
        self.header, self.margin = max(14.0, round(24 * height / 720)), 2.0
        content = (round(0.3 * width), round(0.36 * height))
        self.view_position = (width - content[0] - 2 * self.margin - round(0.02 * width), round(0.06 * height))
        self.content_size = content
        self.main_window = Window(MAIN_WINDOW_ID, Vector2f(0, 0), Rectanglef(0, 0, width, height), self.area,
                                  self.orbit_view.scene, 0, 0, True)
        self.view_window = Window(VIEW_WINDOW_ID, Vector2f(*self.view_position), Rectanglef(0, 0, *content),
                                  self.area, self.satellite_view.scene, self.header, self.margin)
        self.stack = PaneStack()
        self.stack.add_window(self.view_window)
        self.stack.add_window(self.main_window)
        self.stack.resize_application(self.area)

    def frame(self):
        self.stack.draw(self.context, self.engine)

    def drag_view_window(self, dx, dy):
        """Press on the framed window's title bar, move the pointer with the button held, let go."""
        x = self.view_position[0] + self.margin + self.content_size[0] / 2
        y = self.view_position[1] + self.margin + self.header / 2
        self.stack.on_mouse_press(MouseState(pressed=1, x=int(x), y=int(y)))
        self.stack.on_mouse_move(MouseState(pressed=1, x=int(x + dx), y=int(y + dy), dx=dx, dy=dy))
        self.stack.on_mouse_release(MouseState(pressed=0, x=int(x + dx), y=int(y + dy)))
        self.stack.on_mouse_move(MouseState(pressed=0, x=int(x + dx), y=int(y + dy)))
        self.view_position = (self.view_position[0] + dx, self.view_position[1] + dy)

    def view_content_origin(self):
        return (self.view_position[0] + self.margin, self.view_position[1] + self.margin + self.header)

    def pick(self, x, y, ids):
        """(window id, object id) at an application pixel: the front-most window whose frame holds the pixel,
        and the identifier its scene left at the matching pixel of its own frame buffer (0 on a window's
        frame or where nothing with an identifier was drawn)."""
        for window in self.stack.windows:
            if window is self.main_window:
                return window.id, ids[window.id].at(x, y)
            left, top = self.view_position
            right = left + self.content_size[0] + 2 * self.margin
            bottom = top + self.content_size[1] + 2 * self.margin + self.header
            if left <= x < right and top <= y < bottom:
                cx, cy = self.view_content_origin()
                inside = 0 <= x - cx < self.content_size[0] and 0 <= y - cy < self.content_size[1]
                return window.id, ids[window.id].at(x - cx, y - cy) if inside else 0.0
        return 0.0, 0.0

    def named_pixels(self):
        camera = self.orbit_view.camera
        names = {"earth": screen_position(camera, self._earth_point()),
                 "background": (0.03 * self.width, 0.5 * self.height)}
        for satellite in SATELLITES:
            names[satellite.name.lower()] = screen_position(camera, satellite.orbit.position())
            names[satellite.name.lower() + " label"] = self.orbit_view.label_pixel(satellite)
        cx, cy = self.view_content_origin()
        globe = screen_position(self.satellite_view.camera, (0.0, 0.0, 0.0))
        names["view window content"] = (cx + globe[0], cy + globe[1])
        caption = screen_position(self.satellite_view.camera, self.satellite_view.caption_anchor())
        glyph = self.satellite_view.line.glyph_vertices[0]
        names["view window label"] = (cx + caption[0] + (glyph["_pos_min"]["x"] + glyph["_pos_max"]["x"]) / 2 -
                                      self.satellite_view.line.origin_x, cy + caption[1] - (
                                          glyph["_pos_min"]["y"] + glyph["_pos_max"]["y"]) / 2 +
                                      self.satellite_view.line.origin_y)
        return {name: (int(x), int(y)) for name, (x, y) in names.items()}

    def _earth_point(self):
        """A point of the Earth's surface the camera sees clear of the satellites: below the disk's centre."""
        eye = self.orbit_view.camera.eye
        direction = _normalized((eye.x, eye.y, eye.z))
        return _add(_scale(direction, 6000.0), (0.0, 0.0, -2500.0))


def read_frame(width, height):
    """RGBA8 rows of the application's frame (the default framebuffer), top row first."""
    libgl = ctypes.CDLL("libGL.so.1")
    pixels = (ctypes.c_ubyte * (width * height * 4))()
    libgl.glBindFramebuffer(0x8D40, 0)  # GL_FRAMEBUFFER
    libgl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels)
    data, stride = bytes(pixels), width * 4
    return [data[row * stride:(row + 1) * stride] for row in reversed(range(height))]


def write_png(path, rows, width, height):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    raw = b"".join(b"\x00" + row for row in rows)
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n")
        file.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        file.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        file.write(chunk(b"IEND", b""))


def render(width, height, output):
    gl = HeadlessContext(width, height)
    try:
        demo = Demo(width, height)
        demo.frame()
        before = demo.view_position
        demo.drag_view_window(-round(0.01 * width), round(0.5 * height))
        demo.frame()
        write_png(output, read_frame(width, height), width, height)
        print(f"wrote {output} ({width} x {height}) on {gl.renderer}")
        print(f"view window dragged by its title bar from {before} to {demo.view_position}")
        ids = {window.id: PickIds(window_scene) for window, window_scene in
               ((demo.main_window, demo.orbit_view.scene), (demo.view_window, demo.satellite_view.scene))}
        print(f"{'pixel':>20} {'x':>5} {'y':>5} {'window':>7} {'pick id':>8}")
        for name, (x, y) in demo.named_pixels().items():
            window_id, object_id = demo.pick(x, y, ids)
            print(f"{name:>20} {x:5d} {y:5d} {window_id:7g} {object_id:8g}")
    finally:
        gl.close()


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m vorn.demo", description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="frame.png", help="PNG file to write (default frame.png)")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=720)
    args = parser.parse_args(argv)
    if args.width < 1 or args.height < 1:
        parser.error("width and height must be at least 1")
    render(args.width, args.height, args.output)


if __name__ == "__main__":
    main()
