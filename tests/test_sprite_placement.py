"""BillboardPass.add_sprite and add_glyph_line: the projection, pixel sizes and offsets, glyph depth steps
and argument checks, and a label of the real font rendered into a PickTarget."""
import math
import struct

import pytest

from gl_drawing import entry_names
from scene_drawing import restore_gl_defaults
from sprite_drawing import Camera2D, draw_glyph_line
from sprite_records import record
from tensik.matrix import Matrix4
from tensik.rectangle import Rectanglef
from tensik.vector import Vector2, Vector2f, Vector3, Vector4f
from vorn.scene.camera import Camera

billboard_pass = pytest.importorskip("vorn.scene.sprites.billboard_pass")
sprite_client = pytest.importorskip("vorn_probes.sprite_client")
from vorn.scene.sprites.bitmap_font import BitmapFont, GlyphLine  # noqa: E402
from vorn.scene.sprites.sprite_atlas import Sprite  # noqa: E402

BillboardPass = billboard_pass.BillboardPass
PATH = "vorn.scene.sprites.billboard_pass.BillboardPass"
RED, BLACK, NONE = Vector4f(1, 0, 0, 1), Vector4f(0, 0, 0, 1), Vector4f(0, 0, 0, 0)
COLORS = (Vector4f(1, 0.5, 0.25, 1), Vector4f(0, 0, 0, 1), Vector4f(0.5, 0.5, 1, 0.25))


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


@pytest.fixture
def billboard(gl):
    yield BillboardPass()
    restore_gl_defaults(gl)


def queued(billboard):
    buffer = sprite_client.members(billboard)[5]
    return buffer.vertices[:sprite_client.count(buffer)]


def sprite(bounds_min, bounds_max, texture=((0.0, 1.0), (1.0, 0.0))):
    return Sprite(Vector2f(*bounds_min), Vector2f(*bounds_max), Vector2f(*texture[0]), Vector2f(*texture[1]))


def place_sprite(billboard, camera, anchor, bounds, scale=1.0, offset=(0.0, 0.0), layer=0.0, pick_id=0.0):
    billboard.add_sprite(sprite(*bounds), camera, Vector3(*anchor), Vector2(*offset), *COLORS, scale, layer, pick_id)


# ------------------------------------------------------------------------------------------- add_sprite

def test_the_worked_example(billboard):
    place_sprite(billboard, Camera2D(w=10.0), (5.0, -2.5, 3.0), ((0, 0), (32, 16)), scale=2.0, offset=(10, 0),
                 layer=4.0, pick_id=42.0)
    (placed,) = queued(billboard)
    assert placed["_pos_min"] == {"x": f32(0.445), "y": f32(-0.30333333333333334)}
    assert placed["_pos_max"] == {"x": f32(0.605), "y": f32(-0.19666666666666666)}
    assert placed["_tex_min"] == {"x": 0.0, "y": 1.0} and placed["_tex_max"] == {"x": 1.0, "y": 0.0}
    assert placed["_color"] == {"x": 1.0, "y": 0.5, "z": 0.25, "w": 1.0}
    assert placed["_outline_color"] == {"x": 0.0, "y": 0.0, "z": 0.0, "w": 1.0}
    assert placed["_glow_color"] == {"x": 0.5, "y": 0.5, "z": 1.0, "w": 0.25}
    assert (placed["_depth"], placed["_scale"], placed["_layer"], placed["_id"]) == (10.0, 2.0, 4.0, 42.0)


def test_bounds_that_do_not_start_at_zero_put_the_centre_beside_the_anchor(billboard):
    place_sprite(billboard, Camera2D(), (0.0, 0.0, 0.0), ((8, 8), (40, 24)))
    (placed,) = queued(billboard)
    assert placed["_pos_min"] == {"x": f32(-8 * 2 / 800), "y": 0.0}
    assert placed["_pos_max"] == {"x": f32(24 * 2 / 800), "y": f32(16 * 2 / 600)}


def test_an_anchor_behind_the_camera_still_appends(billboard):
    place_sprite(billboard, Camera2D(w=-2.0), (1.0, 0.5, 0.0), ((0, 0), (0, 0)))
    (placed,) = queued(billboard)
    assert placed["_pos_min"] == {"x": -0.5, "y": -0.25} and placed["_depth"] == -2.0


def test_clip_w_of_zero_raises_and_appends_nothing(billboard):
    with pytest.raises(ZeroDivisionError) as raised:
        place_sprite(billboard, Camera2D(w=0.0), (1.0, 0.5, 0.0), ((0, 0), (8, 8)))
    assert entry_names(raised.value)[-1] == f"{PATH}.add_sprite"
    assert queued(billboard) == []


@pytest.mark.parametrize("width, height", [(0, 600), (800, 0), (0.0, 0.0)])
def test_a_viewport_of_size_zero_is_not_refused(billboard, width, height):
    place_sprite(billboard, Camera2D(width, height), (0.0, 0.0, 0.0), ((0, 0), (8, 8)))
    (placed,) = queued(billboard)
    corners = [placed["_pos_min"]["x"], placed["_pos_max"]["x"], placed["_pos_min"]["y"], placed["_pos_max"]["y"]]
    assert any(math.isinf(c) or math.isnan(c) for c in corners)


def test_viewport_sizes_of_other_number_types_divide_as_the_host_does(billboard):
    from fractions import Fraction

    camera = Camera2D()
    camera.viewport = type("Viewport", (), {"width": Fraction(800), "height": 600})()
    place_sprite(billboard, camera, (0.0, 0.0, 0.0), ((0, 0), (32, 16)))
    (placed,) = queued(billboard)
    assert placed["_pos_max"] == {"x": f32(16 * 2 / 800), "y": f32(8 * 2 / 600)}


def test_a_real_camera_places_the_sprite_where_the_anchor_projects(billboard):
    camera = Camera(Rectanglef(0, 0, 200, 100))
    camera.eye, camera.target, camera.up = Vector3(0, -10, 0), Vector3(0, 0, 0), Vector3(0, 0, 1)
    place_sprite(billboard, camera, (0.0, 0.0, 0.0), ((0, 0), (20, 10)))
    (placed,) = queued(billboard)
    assert placed["_pos_min"] == {"x": f32(-10 / 100), "y": f32(-5 / 50)}
    assert placed["_depth"] == pytest.approx(10.0)


def look_from(camera, eye):
    camera.eye, camera.target, camera.up = Vector3(*eye), Vector3(0, 0, 0), Vector3(0, 0, 1)
    return camera


class CameraSubclass(Camera):
    pass


class CameraAttributes:
    """The attributes placement reads, copied from a Camera."""

    def __init__(self, camera):
        self.view_projection, self.viewport = camera.view_projection, Rectanglef(*viewport_corners(camera))


class RectangleSubclass(Rectanglef):
    pass


def viewport_corners(camera):
    v = camera.viewport
    return v.min_x, v.min_y, v.max_x, v.max_y


def test_the_package_camera_places_as_its_attributes_do(billboard):
    """Read directly or through its attributes, a Camera places every record identically."""
    eye = (1234.5, -20000.25, 5000.125)
    own = look_from(Camera(Rectanglef(0, 0, 1279, 719)), eye)
    subclass = look_from(CameraSubclass(Rectanglef(0, 0, 1279, 719)), eye)
    other_viewport = look_from(Camera(RectangleSubclass(0, 0, 1279, 719)), eye)
    anchors = [(7000.0 * math.cos(n), 7000.0 * math.sin(n), 100.0 * n) for n in range(20)]
    for camera in (own, subclass, CameraAttributes(own), other_viewport):
        for anchor in anchors:
            place_sprite(billboard, camera, anchor, ((1, 2), (17, 10)), scale=1.25, offset=(3, -4))
    records = queued(billboard)
    assert len(records) == 80
    for n in range(1, 4):
        assert records[20 * n:20 * n + 20] == records[:20]


# The matrix made for one placement serves the next ones only while every number of the camera stays: after
# each change below, and each switch to another camera and back, the next record is what the attributes give.
# Each change but the viewport's shift (the same size) and the near and far distances (depth not kept) moves
# the sprite.
CAMERA_CHANGES = [  # (change, whether the sprite moves)
    (lambda camera, other: setattr(camera, "eye", Vector3(1234.5, -20000.0, 5000.125)) or camera, True),
    (lambda camera, other: setattr(camera, "target", Vector3(10.0, 20.0, -30.0)) or camera, True),
    (lambda camera, other: setattr(camera, "up", Vector3(0.0, 0.125, 1.0)) or camera, True),
    (lambda camera, other: setattr(camera, "viewport", Rectanglef(0, 0, 640, 719)) or camera, True),
    (lambda camera, other: setattr(camera, "viewport", Rectanglef(1, 0, 641, 719)) or camera, False),
    (lambda camera, other: setattr(camera, "vertical_fov", 0.5) or camera, True),
    (lambda camera, other: setattr(camera, "near", 0.25) or camera, False),
    (lambda camera, other: setattr(camera, "far", 5.0e5) or camera, False),
    (lambda camera, other: other, True),
    (lambda camera, other: camera, True),
]


def test_every_change_of_the_camera_shows_in_the_next_record(billboard):
    camera = look_from(Camera(Rectanglef(0, 0, 1279, 719)), (1234.5, -20000.25, 5000.125))
    other = look_from(Camera(Rectanglef(0, 0, 800, 600)), (-3000.0, 9000.0, 2000.0))
    steps = [(lambda camera, other: camera, True), *CAMERA_CHANGES]
    for change, _ in steps:
        placing = change(camera, other)
        for reading in (placing, CameraAttributes(placing)):
            place_sprite(billboard, reading, (700.0, -300.0, 250.0), ((1, 2), (17, 10)), scale=1.25)
    records = queued(billboard)
    assert records[0::2] == records[1::2]
    placed = [(r["_pos_min"], r["_pos_max"], r["_depth"]) for r in records[0::2]]
    assert [after != before for before, after in zip(placed, placed[1:])] == [moves for _, moves in CAMERA_CHANGES]
    camera.eye = camera.target  # the view is undefined now: no matrix made before stands in for it
    with pytest.raises(ValueError, match="camera view undefined"):
        place_sprite(billboard, camera, (1.0, 0.0, 0.0), ((0, 0), (8, 8)))


def test_an_undefined_camera_view_raises_the_camera_error(billboard):
    camera = look_from(Camera(Rectanglef(0, 0, 10, 10)), (0, 0, 0))
    with pytest.raises(ValueError, match="camera view undefined") as raised:
        place_sprite(billboard, camera, (1.0, 0.0, 0.0), ((0, 0), (8, 8)))
    assert entry_names(raised.value)[-2:] == [f"{PATH}.add_sprite", "vorn.scene.camera.Camera.view_projection.__get__"]
    assert queued(billboard) == []


@pytest.mark.parametrize("camera, error, text", [
    (object(), AttributeError, "view_projection"),
    (type("C", (), {"view_projection": None})(), TypeError, "Cannot convert NoneType to tensik.matrix.Matrix4"),
    (type("C", (), {"view_projection": Matrix4()})(), AttributeError, "viewport"),
])
def test_camera_errors_append_nothing(billboard, camera, error, text):
    with pytest.raises(error, match=text):
        place_sprite(billboard, camera, (0.0, 0.0, 0.0), ((0, 0), (8, 8)))
    assert queued(billboard) == []


ARGUMENTS = dict(sprite=None, orbit_camera=None, position=Vector3(0, 0, 0), pixel_offset=Vector2(0, 0),
                 color=RED, outline=BLACK, glow=NONE, scale=1.0, layer=0.0, id=1.0)


@pytest.mark.parametrize("changes, error, text", [
    ({"sprite": None}, TypeError, "Argument 'sprite' must not be None"),
    ({"scale": "1", "id": None}, TypeError, "must be real number, not str"),
    ({"id": "1"}, TypeError, "must be real number, not str"),
    ({"sprite": "ok", "position": Vector2(0, 0)}, TypeError,
     "Argument 'sprite' has incorrect type (expected vorn.scene.sprites.sprite_atlas.Sprite, got str)"),
    ({"position": Vector2(0, 0)}, TypeError, "Argument 'position' has incorrect type"),
    ({"pixel_offset": Vector2f(0, 0)}, TypeError, "Argument 'pixel_offset' has incorrect type"),
    ({"glow": None}, TypeError, "Argument 'glow' must not be None"),
])
def test_add_sprite_argument_checks(billboard, changes, error, text):
    arguments = dict(ARGUMENTS, sprite=sprite((0, 0), (1, 1)))
    arguments.update(changes)
    with pytest.raises(error) as raised:
        billboard.add_sprite(**arguments)
    assert text in str(raised.value)
    assert entry_names(raised.value)[-1] == f"{PATH}.add_sprite"
    assert queued(billboard) == []


def test_add_sprite_argument_count(billboard):
    with pytest.raises(TypeError, match=r"add_sprite\(\) takes exactly 10 positional arguments \(9 given\)"):
        billboard.add_sprite(*list(ARGUMENTS.values())[:9])


def test_subclasses_of_the_argument_classes_are_read_by_their_attributes(billboard):
    class Shifted(Vector3):
        @property
        def x(self):
            return 100.0

    class Bounds(Sprite):
        @property
        def sprite_bounds_max(self):
            return Vector2(16.0, 8.0)

    billboard.add_sprite(Bounds(Vector2f(0, 0), Vector2f(1, 1), Vector2f(0, 0), Vector2f(1, 1)), Camera2D(w=100.0),
                         Shifted(1, 0, 0), Vector2(0, 0), RED, BLACK, NONE, 1.0, 0.0, 0.0)
    (placed,) = queued(billboard)
    assert placed["_pos_min"] == {"x": f32(1.0 - 8 / 400), "y": f32(-4 / 300)}


def test_a_python_override_of_add_sprite_gets_the_native_call(billboard):
    received = []

    class Recording(BillboardPass):
        def add_sprite(self, *arguments):
            received.append(arguments)

    the_sprite, camera = sprite((0, 0), (1, 1)), Camera2D()
    sprite_client.add_sprite(Recording(), the_sprite, camera, Vector3(1, 2, 3), Vector2(4, 5), RED, BLACK, NONE, 2.5,
                             1.0, 7.0)
    ((got_sprite, got_camera, position, offset, color, outline, glow, scale, layer, pick_id),) = received
    assert (got_sprite, got_camera, color, outline, glow) == (the_sprite, camera, RED, BLACK, NONE)
    assert (scale, layer, pick_id) == (2.5, 1.0, 7.0) and position.z == 3.0 and offset.y == 5.0


# --------------------------------------------------------------------------------------- add_glyph_line

def glyph(pos_min, pos_max, **fields):
    return record(corners=(*pos_min, *pos_max), **fields)


def line(glyphs, origin=(0.0, 0.0)):
    return GlyphLine(glyphs, origin[0], origin[1])


def test_a_glyph_is_placed_from_the_line_origin(billboard):
    billboard.add_glyph_line(line([glyph((4, 0), (12, 16), scale=3.0, layer=9.0)], (4, 0)), Camera2D(),
                             Vector3(0, 0, 0), Vector2(0, 0), 2.0, 5.0)
    (placed,) = queued(billboard)
    assert placed["_pos_min"] == {"x": 0.0, "y": 0.0}
    assert placed["_pos_max"] == {"x": f32(0.02), "y": f32(0.05333333333333334)}
    # Layer and identifier are the call's, the scale the glyph's own.
    assert (placed["_layer"], placed["_id"], placed["_scale"]) == (2.0, 5.0, 3.0)


@pytest.mark.parametrize("w, steps", [(1000.0, [1000.0, 1000.0009765625, 1000.001953125]),
                                      (16384.0, [16384.0, 16384.001953125, 16384.00390625]),
                                      (32768.0, [32768.0, 32768.0, 32768.0])])
def test_each_later_glyph_is_a_little_deeper(billboard, w, steps):
    glyphs = [glyph((n, 0), (n + 1, 1), pick_id=float(n)) for n in range(3)]
    billboard.add_glyph_line(line(glyphs), Camera2D(w=w), Vector3(0, 0, 0), Vector2(0, 0), 0.0, 1.0)
    assert [g["_depth"] for g in queued(billboard)] == steps


def test_glyph_offsets_and_the_anchor(billboard):
    billboard.add_glyph_line(line([glyph((0, 0), (10, 10))], (2, 3)), Camera2D(w=2.0), Vector3(1.0, -1.0, 0.0),
                             Vector2(40, -30), 0.0, 0.0)
    (placed,) = queued(billboard)
    assert placed["_pos_min"] == {"x": f32(-2 / 400 + 0.5 + 0.1), "y": f32(-3 / 300 - 0.5 - 0.1)}
    assert placed["_pos_max"] == {"x": f32(8 / 400 + 0.5 + 0.1), "y": f32(7 / 300 - 0.5 - 0.1)}


def test_an_empty_line_appends_nothing_but_still_projects(billboard):
    billboard.add_glyph_line(line([]), Camera2D(), Vector3(0, 0, 0), Vector2(0, 0), 0.0, 0.0)
    assert queued(billboard) == []
    with pytest.raises(ZeroDivisionError):
        billboard.add_glyph_line(line([]), Camera2D(w=0.0), Vector3(0, 0, 0), Vector2(0, 0), 0.0, 0.0)


def test_a_line_without_glyphs_is_not_iterable(billboard):
    with pytest.raises(TypeError, match="'NoneType' object is not iterable") as raised:
        billboard.add_glyph_line(line(None), Camera2D(), Vector3(0, 0, 0), Vector2(0, 0), 0.0, 0.0)
    assert entry_names(raised.value)[-1] == f"{PATH}.add_glyph_line"


def test_glyphs_before_a_bad_entry_stay_queued(billboard):
    bad = glyph((0, 0), (1, 1))
    del bad["_glow_color"]
    with pytest.raises(ValueError, match="'_glow_color'") as raised:
        billboard.add_glyph_line(line([glyph((0, 0), (1, 1)), bad, glyph((0, 0), (1, 1))]), Camera2D(),
                                 Vector3(0, 0, 0), Vector2(0, 0), 0.0, 0.0)
    assert f"{PATH}.add_glyph_line" in entry_names(raised.value)
    assert len(queued(billboard)) == 1


def test_a_line_that_grows_while_it_is_placed_is_read_to_its_current_end(billboard):
    glyphs = []

    class Growing(dict):
        """A glyph entry whose first read appends another glyph to the line."""

        def __getitem__(self, key):
            if len(glyphs) < 2:
                glyphs.append(glyph((0, 0), (1, 1), pick_id=2.0))
            return super().__getitem__(key)

    glyphs.append(Growing(glyph((0, 0), (1, 1), pick_id=1.0)))
    billboard.add_glyph_line(line(glyphs), Camera2D(), Vector3(0, 0, 0), Vector2(0, 0), 0.0, 0.0)
    assert [g["_id"] for g in queued(billboard)] == [0.0, 0.0] and len(glyphs) == 2


@pytest.mark.parametrize("changes, text", [
    ({"gl": None}, "Argument 'gl' must not be None"),
    ({"gl": "line"}, "Argument 'gl' has incorrect type (expected vorn.scene.sprites.bitmap_font.GlyphLine, got str)"),
    ({"layer": None, "gl": None}, "must be real number, not NoneType"),
    ({"pixel_offset": None}, "Argument 'pixel_offset' must not be None"),
])
def test_add_glyph_line_argument_checks(billboard, changes, text):
    arguments = dict(gl=line([]), orbit_camera=Camera2D(), position=Vector3(0, 0, 0), pixel_offset=Vector2(0, 0),
                     layer=0.0, id=0.0)
    arguments.update(changes)
    with pytest.raises(TypeError) as raised:
        billboard.add_glyph_line(**arguments)
    assert text in str(raised.value)


def test_a_python_override_of_add_glyph_line_gets_the_native_call(billboard):
    received = []

    class Recording(BillboardPass):
        def add_glyph_line(self, *arguments):
            received.append(arguments)

    the_line = line([])
    sprite_client.add_glyph_line(Recording(), the_line, None, Vector3(1, 2, 3), Vector2(4, 5), 1.5, 2.5)
    ((got_line, camera, position, offset, layer, pick_id),) = received
    assert (got_line, camera, layer, pick_id, position.x, offset.x) == (the_line, None, 1.5, 2.5, 1.0, 4.0)


# ------------------------------------------------------------------------------------ a label, rendered

WIDTH, HEIGHT = 160, 64
BACKGROUND = (0.0, 0.0, 0.5, 1.0)


def test_a_label_of_the_real_font_draws_its_glyphs_and_leaves_the_gaps(gl):
    font = BitmapFont()
    label = font.layout("ISS 25544", RED, NONE, NONE, 0.5)
    # The line's origin lands 60 px left of the centre of the target, on its middle row.
    target, rgba = draw_glyph_line(label, font.texture, WIDTH, HEIGHT, (-60, 0), BACKGROUND, 3.0)

    def pixel(x, y):
        return tuple(rgba[4 * (y * WIDTH + x):4 * (y * WIDTH + x) + 4])

    margin = font.spread * 0.5

    def screen(x, y):
        """Pixel (column, row from the top) of a point in the line's pixel frame."""
        return int(WIDTH / 2 - 60 + x - label.origin_x), int(HEIGHT / 2 - (y - label.origin_y))

    for g in label.glyph_vertices:
        (x0, y1), (x1, y0) = (screen(g["_pos_min"]["x"] + margin, g["_pos_min"]["y"] + margin),
                              screen(g["_pos_max"]["x"] - margin, g["_pos_max"]["y"] - margin))
        box = [pixel(x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)]
        assert any(p[0] > 240 and p[1] < 15 and p[2] < 15 for p in box), g
        ids = {target.get_pixel_id(x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)}
        assert ids == {0.0, 3.0}
    # Between "ISS" and "25544": the ink of the second S ends and the 2 begins a space's width later.
    s_end = label.glyph_vertices[2]["_pos_max"]["x"] - margin
    two_start = label.glyph_vertices[3]["_pos_min"]["x"] + margin
    for x in range(screen(s_end + 1, 0)[0], screen(two_start - 1, 0)[0] + 1):
        for y in range(screen(0, 20)[1], screen(0, 4)[1]):
            assert pixel(x, y) == (0, 0, 128, 255)
            assert target.get_pixel_id(x, y) == 0.0
    restore_gl_defaults(gl)
