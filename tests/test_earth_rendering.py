"""The Earth group drawn for real into a PickTarget: the day and night sides, the city lights and the blue
limb of Earth + SkyScattering, places showing their own colours (Earth and the ray-traced globe), the Earth's
filtered map against the globe's and round the poles, and the globe's coverage and depth against the analytic
ellipsoid from geostationary distance and low orbit."""
import math

import numpy
import pytest

from earth_scenes import EARTH_RADIUS, POLAR_RADIUS, View, spherical, translation
from earth_scenes import gl_defaults_afterwards  # noqa: F401
from tensik.transform import Transform
from tensik.vector import Vector3f, Vector4f
from vorn.scene.renderable.analytic_globe import AnalyticGlobe
from vorn.scene.renderable.clipped_ball import ClippedBall
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.sky_scattering import SkyScattering

pytestmark = pytest.mark.usefixtures("gl_defaults_afterwards")

EARTH_ID, SKY_ID = 1.0, 2.0


@pytest.fixture(scope="module")
def renderables(gl_context):
    return Earth(), SkyScattering(), AnalyticGlobe()


def draw_earth_and_sky(earth, sky, sun):
    def draw(context, scene):
        earth.sun_direction = sky.sun_direction = Vector3f(*sun)
        earth.draw(context, scene, Transform(), EARTH_ID)
        sky.draw(context, scene, Transform(), SKY_ID)
    return draw


def draw_globe(globe):
    return lambda context, scene: globe.draw(context, scene.camera)


def luminance(rgb):
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]


def disc_radius_pixels(view, distance, radius=EARTH_RADIUS):
    """The apparent radius of a sphere seen from `distance`, in pixels of the square view."""
    half = view.camera.vertical_fov / 2
    return math.tan(math.asin(radius / distance)) / math.tan(half) * view.size / 2


# -------------------------------------------------------------------------------------- Earth + atmosphere

def test_earth_and_atmosphere_from_20000_km_with_the_sun_to_the_east(gl, renderables):
    """Over 10 E, 45 N with the sun over 100 E: the right (east) half is day, the left half night over Europe."""
    earth, sky, _ = renderables
    distance = EARTH_RADIUS + 20000.0
    view = View(256, spherical(distance, 45.0, 10.0))
    try:
        view.render(draw_earth_and_sky(earth, sky, spherical(1.0, 0.0, 100.0)))
        colors = view.colors(gl)
        centre = view.size // 2
        radius = disc_radius_pixels(view, distance)
        assert view.target.get_pixel_id(centre, centre) == EARTH_ID

        def disc(x, y, inner, outer):
            r = math.hypot(x + 0.5 - centre, y + 0.5 - centre)
            return inner * radius <= r <= outer * radius

        lit = [luminance(colors[y][x]) for y in range(view.size) for x in range(centre + 10, view.size)
               if disc(x, y, 0.0, 0.9)]
        dark = [luminance(colors[y][x]) for y in range(view.size) for x in range(0, centre - 30) if disc(x, y, 0.0, 0.9)]
        assert sum(lit) / len(lit) > 6 * max(sum(dark) / len(dark), 1.0)
        # City lights: yellowish pixels well above the night's black on the dark side.
        lights = [colors[y][x] for y in range(view.size) for x in range(0, centre - 30) if disc(x, y, 0.0, 0.95)]
        assert sum(1 for r, g, b in lights if r > 25 and r >= b) > 20
        assert sum(1 for rgb in lights if max(rgb) < 8) > len(lights) // 2  # and night is mostly black
        # Just outside the limb on the lit side: a bluish, non-black haze; beyond it, black space.
        for degrees in (-30, -15, 0, 15, 30):
            angle = math.radians(degrees)
            ring = [colors[int(centre - (radius + step) * math.sin(angle))][int(centre + (radius + step) * math.cos(angle))]
                    for step in (1.0, 2.0, 3.0)]
            r, g, b = max(ring, key=sum)
            assert b > 40 and b > r + 10, (degrees, ring)
            far = colors[int(centre - (radius + 20) * math.sin(angle))][int(centre + (radius + 20) * math.cos(angle))]
            assert max(far) < 5
    finally:
        view.close()


@pytest.mark.parametrize("place, kind", [((23.0, 12.0), "desert"), ((0.0, -150.0), "ocean")])
def test_a_place_under_the_camera_shows_its_colour_on_the_earth(gl, renderables, place, kind):
    earth, sky, _ = renderables
    view = View(64, spherical(EARTH_RADIUS + 3000.0, *place), target=spherical(EARTH_RADIUS, *place), fov=10.0)
    try:
        view.render(draw_earth_and_sky(earth, sky, spherical(1.0, *place)))  # noon there
        r, g, b = view.colors(gl)[32][32]
        assert view.target.get_pixel_id(32, 32) == EARTH_ID
    finally:
        view.close()
    assert_shows(kind, (r, g, b))


def assert_shows(kind, rgb):
    """Sand is bright and red over blue; water is blue over red."""
    r, g, b = rgb
    if kind == "desert":
        assert r > b + 40 and r > 120, rgb
    else:
        assert b > r + 40 and b > 60, rgb


# The globe's sun stands over 135 E on the equator.
@pytest.mark.parametrize("place, kind", [((-25.0, 137.0), "desert"), ((-20.0, 95.0), "ocean")])
def test_a_place_under_the_camera_shows_its_colour_on_the_globe(gl, renderables, place, kind):
    _, _, globe = renderables
    view = View(64, spherical(EARTH_RADIUS + 3000.0, *place), target=spherical(EARTH_RADIUS, *place), fov=10.0)
    try:
        view.render(draw_globe(globe))
        rgb = view.colors(gl)[32][32]
    finally:
        view.close()
    assert_shows(kind, rgb)


# ------------------------------------------------------------------ the Earth's map against the globe's

GLOBE_SUN = (-1.0, 1.0, 0.0)  # where the globe's light always comes from


def draw_earth(earth, sun):
    def draw(context, scene):
        earth.sun_direction = Vector3f(*sun)
        earth.draw(context, scene, Transform(), EARTH_ID)
    return draw


def luminances(rgb):
    return rgb @ numpy.array([0.2126, 0.7152, 0.0722])


def stray_pixels(frame, reference):
    """Where the frame's luminance differs from the reference's by more than 30 levels while the median difference
    over the eight neighbours stays under 8: lone off-colour dots, not regions that are drawn differently."""
    difference = numpy.abs(luminances(frame) - luminances(reference))
    height, width = difference.shape
    padded = numpy.pad(difference, 1, mode="edge")
    neighbours = numpy.stack([padded[1 + dy:1 + dy + height, 1 + dx:1 + dx + width]
                              for dy in (-1, 0, 1) for dx in (-1, 0, 1) if dy or dx])
    return (difference > 30) & (numpy.median(neighbours, axis=0) < 8)


@pytest.mark.parametrize("eye", [
    spherical(EARTH_RADIUS + 20000.0, 40.0, 100.0),  # Asia, the date line across the Arctic
    spherical(EARTH_RADIUS + 40000.0, 0.0, -160.0),  # the Pacific and the date line
    spherical(42164.0, 60.0, 100.0),  # Siberia from geostationary distance
    spherical(EARTH_RADIUS + 20000.0, -70.0, 30.0),  # Antarctica round the south pole
])
def test_the_earths_map_has_no_stray_pixels_against_the_globes(gl, renderables, eye):
    """The anisotropic lookup of the Earth's mesh against the globe's per-pixel ray cast of the same view."""
    earth, _, globe = renderables
    frames = []
    for draw in (draw_earth(earth, GLOBE_SUN), draw_globe(globe)):
        view = View(512, eye)
        try:
            frames.append(view.render(draw).color_array(gl).astype(float))
        finally:
            view.close()
    earth_frame, globe_frame = frames
    stray = stray_pixels(earth_frame, globe_frame)
    assert stray.sum() <= 2, [(int(x), int(y)) for y, x in zip(*numpy.nonzero(stray))][:20]
    # The count means something only while both show the same Earth, alike on the whole (the globe alone draws
    # the air beyond the limb).
    earth_shown, globe_shown = luminances(earth_frame) > 3, luminances(globe_frame) > 3
    both = earth_shown & globe_shown
    assert both.sum() > 0.9 * globe_shown.sum()
    assert numpy.abs(luminances(earth_frame) - luminances(globe_frame))[both].mean() < 3


@pytest.mark.parametrize("size", [512, 510], ids=["pole-at-quad-corners", "pole-amid-a-quad"])
@pytest.mark.parametrize("height", [3000.0, 20000.0])
@pytest.mark.parametrize("pole", [1.0, -1.0], ids=["north", "south"])
def test_the_ice_round_a_pole_keeps_its_brightness_at_the_pole(gl, renderables, pole, height, size):
    """Straight down on a pole with the sun overhead. The quads round the pole span many longitudes, up to every
    one; a lookup whose level of detail follows those differences reads the map's coarsest levels there (the whole
    map's average, ocean included): a darker patch amid the ice. No pixel within 3 pixels of the pole may lie more
    than 8 levels below the median of the ring 5 to 9 pixels round it. An even size puts the pole on the corner of
    four quads, an odd half size amid the fragments of one."""
    earth, _, _ = renderables
    view = View(size, (0.0, 0.0, pole * (POLAR_RADIUS + height)), up=(1.0, 0.0, 0.0))
    try:
        frame = luminances(view.render(draw_earth(earth, (0.0, 0.0, pole))).color_array(gl).astype(float))
    finally:
        view.close()
    rows, columns = numpy.mgrid[0:size, 0:size] + 0.5
    distance = numpy.hypot(columns - size / 2, rows - size / 2)
    ring = float(numpy.median(frame[(distance >= 5) & (distance <= 9)]))
    assert ring > 150  # sunlit ice
    darkest = float(frame[distance <= 3].min())
    assert darkest >= ring - 8, f"{ring - darkest:.1f} levels below the ring's median {ring:.1f}"


# ------------------------------------------------------------------------------ the globe's ray casting

def analytic_ground(view):
    """Which pixel centres' rays meet the WGS-84 ellipsoid, computed in double precision."""
    camera = view.camera
    eye = (camera.eye.x, camera.eye.y, camera.eye.z)
    target = (camera.target.x, camera.target.y, camera.target.z)
    forward = normalized(tuple(t - e for t, e in zip(target, eye)))
    right = normalized(cross(forward, (camera.up.x, camera.up.y, camera.up.z)))
    up = cross(right, forward)
    scale = math.tan(camera.vertical_fov / 2)
    inverse = (1 / EARTH_RADIUS ** 2, 1 / EARTH_RADIUS ** 2, 1 / POLAR_RADIUS ** 2)
    rows = []
    for y in range(view.size):
        row = []
        for x in range(view.size):
            u = ((x + 0.5) / view.size * 2 - 1) * scale
            v = (1 - (y + 0.5) / view.size * 2) * scale
            d = tuple(f + u * r + v * w for f, r, w in zip(forward, right, up))
            a = sum(di * di * k for di, k in zip(d, inverse))
            b = sum(di * ei * k for di, ei, k in zip(d, eye, inverse))
            c = sum(ei * ei * k for ei, k in zip(eye, inverse)) - 1
            row.append(b * b - a * c >= 0 and b < 0)
        rows.append(row)
    return rows


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalized(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def rendered_ground(view, gl):
    """Pixels where the globe wrote the depth of the ground (the air alone is drawn as far away)."""
    return [[depth < 0.9999 for depth in row] for row in view.depths(gl)]


def near_boundary(mask, x, y):
    return any(mask[j][i] != mask[y][x] for j in range(max(y - 1, 0), min(y + 2, len(mask)))
               for i in range(max(x - 1, 0), min(x + 2, len(mask))))


@pytest.mark.parametrize("eye, target, fov", [
    (spherical(42164.0, 0.0, 20.0), (0.0, 0.0, 0.0), 20.0),  # geostationary
    (spherical(42164.0, 50.0, -60.0), (0.0, 0.0, 0.0), 20.0),  # from high latitude: the ellipsoid's flattening
    (spherical(EARTH_RADIUS + 500.0, 0.0, 0.0), spherical(EARTH_RADIUS, 20.0, 12.0), 60.0),  # low orbit, horizon
])
def test_the_globe_covers_the_analytic_ellipsoid(gl, renderables, eye, target, fov):
    _, _, globe = renderables
    view = View(128, eye, target=target, fov=fov)
    try:
        view.render(draw_globe(globe))
        ground = rendered_ground(view, gl)
    finally:
        view.close()
    expected = analytic_ground(view)
    covered, analytic = sum(map(sum, ground)), sum(map(sum, expected))
    assert abs(covered - analytic) <= 0.02 * analytic
    # No holes or acne: any pixel that differs lies on the analytic limb.
    wrong = [(x, y) for y in range(view.size) for x in range(view.size) if ground[y][x] != expected[y][x]]
    assert all(near_boundary(expected, x, y) for x, y in wrong), wrong[:10]


def test_the_globe_hides_a_shape_behind_it_and_not_one_in_front(gl, renderables):
    _, _, globe = renderables
    ball = ClippedBall(0.0, 400.0, 3, Vector4f(1.0, 0.0, 0.0, 1.0))
    view = View(64, (42164.0, 0.0, 0.0), fov=20.0)
    try:
        for position, seen in (((-9000.0, 0.0, 0.0), 0.0), ((20000.0, 0.0, 0.0), 5.0), ((0.0, 0.0, 0.0), 0.0)):
            view.render(draw_globe(globe), lambda context, scene: ball.draw(context, scene, translation(*position), 5.0))
            assert view.target.get_pixel_id(32, 32) == seen, position
        view.render(draw_globe(globe))
        assert view.target.get_pixel_id(32, 32) == 0.0  # the globe itself leaves no identifier
    finally:
        view.close()
