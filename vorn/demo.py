"""Main job: render a scene headless into a pick target, write the colour image as a PNG and print the
pick identifier under a few named pixels.

    python -m vorn.demo [--output frame.png] [--width 800] [--height 600]
"""
import argparse
import ctypes
import math
import struct
import zlib

from tensik import Matrix4, Rectanglef, Transform, Vector3, Vector3f, Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.frustum import Frustum
from vorn.scene.renderable.icosahedron import Icosahedron
from vorn.scene.renderable.sensor_volume import SensorVolume
from vorn.scene.renderable.sky_scattering import SkyScattering

# Towards the sun, in the Earth-centred frame: from the camera's right and a little in front.
SUN_DIRECTION = (0.75, -0.55, 0.2)


def placement(position, forward, up=(0.0, 0.0, 1.0), scale=1.0):
    """A transform at `position` (km) whose local +z axis, the axis a frustum opens along, points along
    `forward`."""
    z = _normalized(forward)
    x = _normalized(_cross(up, z))
    return _transform(position, x, _cross(z, x), z, scale)


def sensor_placement(position, forward, up=(0.0, 0.0, 1.0)):
    """A transform at `position` whose local -x axis, a sensor's boresight (azimuth and elevation 0),
    points along `forward`, with elevation growing towards `up`."""
    x = tuple(-c for c in _normalized(forward))
    z = _normalized(_cross(x, up))
    return _transform(position, x, _cross(z, x), z, 1.0)


def _transform(position, x, y, z, scale):
    columns = [tuple(c * scale for c in axis) for axis in (x, y, z)]
    transform = Transform()
    transform.world_matrix = Matrix4(*columns[0], 0.0, *columns[1], 0.0, *columns[2], 0.0, *position, 1.0)
    return transform


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _normalized(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def towards_earth(position):
    return tuple(-c for c in position)


def build_scene():
    """(renderable, transform, identifier, label) of every object, in kilometres."""
    earth, atmosphere = Earth(), SkyScattering()
    earth.sun_direction = atmosphere.sun_direction = Vector3f(*SUN_DIRECTION)
    objects = [(earth, Transform(), 1.0, "earth"), (atmosphere, Transform(), 1.5, "atmosphere")]
    satellite_a = (14500.0, 1500.0, 3500.0)
    satellite_b = (-13500.0, 3000.0, -2500.0)
    satellite_c = (2500.0, 5000.0, 13500.0)
    objects.append((Frustum(-0.3, 0.3, -0.2, 0.2, 1.0, 7800.0, Vector4f(1.0, 0.75, 0.1, 0.35)),
                    placement(satellite_a, towards_earth(satellite_a)), 2.0, "camera frustum"))
    objects.append((SensorVolume(-0.5, 0.5, -0.3, 0.3, 500.0, 8500.0, 24, 12, True,
                                 Vector4f(0.1, 0.9, 0.4, 0.35)),
                    sensor_placement(satellite_b, towards_earth(satellite_b)), 3.0, "rounded sensor"))
    objects.append((SensorVolume(-0.25, 0.25, -0.25, 0.25, 0.0, 7000.0, 8, 8, False,
                                 Vector4f(0.95, 0.3, 0.3, 0.35)),
                    sensor_placement(satellite_c, towards_earth(satellite_c)), 4.0, "flat sensor"))
    for index, position in enumerate((satellite_a, satellite_b, satellite_c)):
        objects.append((Icosahedron(2, Vector4f(0.9, 0.9, 0.95, 0.8)),
                        placement(position, (1.0, 0.0, 0.0), scale=450.0), 10.0 + index, f"satellite {index + 1}"))
    objects.append((Icosahedron(1, Vector4f(0.7, 0.5, 1.0, 0.5)),
                    placement((-9000.0, -6000.0, 11000.0), (1.0, 0.0, 0.0), scale=1200.0), 20.0, "moonlet"))
    return objects


def make_camera(width, height):
    camera = Camera(Rectanglef(0, 0, width, height))
    camera.eye = Vector3(6000.0, -52000.0, 16000.0)
    camera.target = Vector3(0.0, 0.0, 1500.0)
    camera.up = Vector3(0.0, 0.0, 1.0)
    camera.vertical_fov = math.radians(40.0)
    camera.near = 10.0
    camera.far = 1.0e6
    return camera


def screen_position(camera, point, width, height):
    """Pixel (x from the left, y from the top) of a world point, or None behind the camera."""
    m = camera.view_projection.values
    clip = [sum(m[column * 4 + row] * value for column, value in enumerate((*point, 1.0))) for row in range(4)]
    if clip[3] <= 0:
        return None
    x = (clip[0] / clip[3] + 1) / 2 * width
    y = (1 - (clip[1] / clip[3] + 1) / 2) * height
    return int(x), int(y)


def read_color(texture, width, height):
    """RGBA8 rows of a texture, top row first, made opaque (the atmosphere blends its own alpha into the
    target)."""
    libgl = ctypes.CDLL("libGL.so.1")
    size = width * height * 4
    pixels = (ctypes.c_ubyte * size)()
    libgl.glGetTextureImage(texture.gl_id, 0, 0x1908, 0x1401, size, pixels)  # GL_RGBA, GL_UNSIGNED_BYTE
    pixels[3::4] = b"\xff" * (width * height)
    data = bytes(pixels)
    stride = width * 4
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
    gl = HeadlessContext()
    try:
        context = Context()
        target = PickTarget(width, height)
        scene = SceneState()
        scene.camera = make_camera(width, height)
        scene.clear_state.color = Vector4f(0.02, 0.02, 0.06, 1.0)
        queue = DrawOrdering()
        objects = build_scene()
        target.begin()
        context.begin_scene(scene)
        for renderable, transform, identifier, _ in objects:
            queue.queue_draw(renderable, scene, transform, identifier)
        queue.draw(context)
        context.end_scene()
        target.end()
        write_png(output, read_color(target.color_texture, width, height), width, height)
        print(f"wrote {output} ({width} x {height}) on {gl.renderer}")
        named = {"centre": (width // 2, height // 2), "top-left corner": (0, 0)}
        for renderable, transform, identifier, label in objects:
            position = transform.world_position
            pixel = screen_position(scene.camera, (position.x, position.y, position.z), width, height)
            if pixel and 0 <= pixel[0] < width and 0 <= pixel[1] < height:
                named[label] = pixel
        for label, (x, y) in named.items():
            print(f"pick id at {label:>16} ({x:4d}, {y:4d}): {target.get_pixel_id(x, y):g}")
    finally:
        gl.close()


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m vorn.demo", description=__doc__.splitlines()[0])
    parser.add_argument("--output", default="frame.png", help="PNG file to write (default frame.png)")
    parser.add_argument("--width", type=int, default=800)
    parser.add_argument("--height", type=int, default=600)
    args = parser.parse_args(argv)
    if args.width < 1 or args.height < 1:
        parser.error("width and height must be at least 1")
    render(args.width, args.height, args.output)


if __name__ == "__main__":
    main()
