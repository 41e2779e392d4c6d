"""Labels anchored on the ground. Sprites are depth-tested at their anchor's depth, one depth for the whole quad,
so the Earth curving up towards the eye round the anchor hides part or all of such a label. The application's
remedy, as the README gives it: keep the anchors that face the eye, each moved along its line of sight to just
in front of the Earth; the label keeps its pixels and shows whole."""
import math

import pytest

from scene_drawing import restore_gl_defaults
from tensik import Rectanglef, Transform, Vector2, Vector3, Vector3f, Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.draw_ordering import DrawOrdering
from vorn.scene.renderable.earth import Earth
from vorn.scene.sprites.billboard_pass import BillboardPass
from vorn.scene.sprites.bitmap_font import BitmapFont

WIDTH, HEIGHT = 320, 240
EARTH_RADIUS = 6378.137
EARTH_ID, LABEL_ID = 1.0, 4.0
# Not looking at the Earth's centre, so that the view direction and the Earth's direction differ.
EYE, TARGET = (12000.0, 0.0, 0.0), (0.0, 3000.0, 1500.0)


def subtract(a, b):
    return tuple(p - q for p, q in zip(a, b))


def dot(a, b):
    return sum(p * q for p, q in zip(a, b))


def unit(a):
    length = math.sqrt(dot(a, a))
    return tuple(c / length for c in a)


def ground(latitude, longitude):
    lat, lon = math.radians(latitude), math.radians(longitude)
    return (EARTH_RADIUS * math.cos(lat) * math.cos(lon), EARTH_RADIUS * math.cos(lat) * math.sin(lon),
            EARTH_RADIUS * math.sin(lat))


def faces_the_eye(point):
    return dot(point, subtract(EYE, point)) > 0


def in_front_of_the_earth(point):
    """The point moved along its line of sight to the depth of the Earth's nearest point, and a little nearer."""
    forward, sight = unit(subtract(TARGET, EYE)), unit(subtract(point, EYE))
    reach = (-dot(EYE, forward) - 6380.0) / dot(sight, forward)
    return tuple(e + s * reach for e, s in zip(EYE, sight))


@pytest.fixture
def label_pixels(gl):
    """label_pixels(anchor, with_earth): the pixels a label anchored at `anchor` is picked at."""
    context, target, scene = Context(), PickTarget(WIDTH, HEIGHT), SceneState()
    scene.camera = Camera(Rectanglef(0, 0, WIDTH, HEIGHT))
    scene.camera.eye, scene.camera.target = Vector3(*EYE), Vector3(*TARGET)
    scene.camera.up = Vector3(0.0, 0.0, 1.0)
    earth = Earth()
    earth.sun_direction = Vector3f(1.0, 0.0, 0.0)
    font = BitmapFont()
    line = font.layout("GROUND LABEL", Vector4f(1, 1, 1, 1), Vector4f(0, 0, 0, 0.85), Vector4f(0, 0, 0, 0),
                       scale=20 / font.pixel_size)
    queue, billboard = DrawOrdering(), BillboardPass()

    def draw(anchor, with_earth):
        target.begin()
        context.begin_scene(scene)
        if with_earth:
            queue.queue_draw(earth, scene, Transform(), EARTH_ID)
            queue.draw(context)
        billboard.add_glyph_line(line, scene.camera, Vector3(*anchor), Vector2(0.0, 0.0),
                                 line.glyph_vertices[0]["_layer"], LABEL_ID)
        billboard.draw(context, scene.camera, font.texture)
        context.end_scene()
        target.end()
        return {(x, y) for x in range(WIDTH) for y in range(HEIGHT) if target.get_pixel_id(x, y) == LABEL_ID}

    yield draw
    restore_gl_defaults(gl)


# Ground nearer to the eye than the anchor lies under all of the label at 40 W, and under part of it at 20 W
# and at 20 S 35 E.
@pytest.mark.parametrize("latitude, longitude", [(0.0, -40.0), (0.0, -20.0), (-20.0, 35.0)])
def test_the_ground_round_the_anchor_hides_the_label_and_the_moved_anchor_shows_it_whole(
        label_pixels, latitude, longitude):
    anchor = ground(latitude, longitude)
    assert faces_the_eye(anchor)
    whole = label_pixels(anchor, with_earth=False)
    assert len(whole) > 300
    assert len(label_pixels(anchor, with_earth=True)) < len(whole)
    moved = in_front_of_the_earth(anchor)
    assert label_pixels(moved, with_earth=False) == whole  # the same pixels: only the depth changed
    assert label_pixels(moved, with_earth=True) == whole


def test_an_anchor_behind_the_earth_does_not_face_the_eye_and_would_show_through_it_if_moved(label_pixels):
    anchor = ground(0.0, 120.0)
    assert not faces_the_eye(anchor)
    shown = label_pixels(in_front_of_the_earth(anchor), with_earth=True)
    assert len(label_pixels(anchor, with_earth=True)) < 0.9 * len(shown)
