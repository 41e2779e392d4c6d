"""Camera: a perspective camera in kilometres with derived view, projection and depth coefficient."""
import math
import pickle

import pytest

from tensik.matrix import Matrix4
from tensik.rectangle import Rectanglef
from tensik.vector import Vector3, Vector4
from vorn.scene.camera import Camera


def values(matrix):
    """The 16 values of a Matrix4, column-major."""
    return list(matrix.values)


def transform(matrix, x, y, z, w=1.0):
    """matrix * (x, y, z, w) through tensik."""
    point = Vector4(x, y, z, w).multiply_matrix(matrix)
    return point.x, point.y, point.z, point.w


def make_camera(width=64, height=32):
    return Camera(Rectanglef(0, 0, width, height))


def test_defaults_and_derived_values():
    camera = make_camera()
    assert (camera.eye.x, camera.eye.y, camera.eye.z) == (0.0, 0.0, 1.0)
    assert (camera.target.x, camera.target.y, camera.target.z) == (0.0, 0.0, 0.0)
    assert (camera.up.x, camera.up.y, camera.up.z) == (0.0, 1.0, 0.0)
    assert camera.vertical_fov == pytest.approx(math.pi / 4)
    assert (camera.near, camera.far) == (0.001, 1.0e6)
    assert camera.logz_fcoef == pytest.approx(2.0 / math.log2(1.0e6 + 1.0), rel=1e-15)
    assert isinstance(camera.view, Matrix4) and isinstance(camera.view_projection, Matrix4)


def test_view_maps_the_eye_to_the_origin_and_the_target_down_minus_z():
    camera = make_camera()
    camera.eye = Vector3(42164.0, 0.0, 0.01)
    camera.target = Vector3(42164.0, 0.0, 0.0)
    camera.up = Vector3(0.0, 1.0, 0.0)
    assert transform(camera.view, 42164.0, 0.0, 0.01) == pytest.approx((0, 0, 0, 1), abs=1e-9)
    assert transform(camera.view, 42164.0, 0.0, 0.0) == pytest.approx((0, 0, -0.01, 1), abs=1e-9)


def test_projection_uses_the_viewport_aspect_and_the_planes():
    camera = make_camera(64, 32)
    camera.vertical_fov = math.radians(90)
    camera.near, camera.far = 0.5, 100.0
    f = 1.0 / math.tan(math.radians(45))
    x, y, z, w = transform(camera.projection, 1.0, 1.0, -0.5)
    assert (x / w, y / w, z / w) == pytest.approx((f / 2 / 0.5, f / 0.5, -1.0))
    x, y, z, w = transform(camera.projection, 0.0, 0.0, -100.0)
    assert z / w == pytest.approx(1.0)


def test_view_projection_is_projection_times_view():
    camera = make_camera()
    camera.eye = Vector3(7000.0, -300.0, 20.0)
    camera.target = Vector3(0.0, 0.0, 0.0)
    camera.up = Vector3(0.0, 0.0, 1.0)
    expected = camera.projection.multiply(camera.view)
    assert values(camera.view_projection) == pytest.approx(values(expected), rel=1e-15, abs=1e-18)


def test_compute_depth_is_the_distance_from_the_eye():
    camera = make_camera()
    camera.eye = Vector3(1.0, 2.0, 3.0)
    assert camera.compute_depth(Vector3(4.0, 6.0, 3.0)) == 5.0
    with pytest.raises(TypeError, match="Argument 'position' has incorrect type"):
        camera.compute_depth((4.0, 6.0, 3.0))


def test_attributes_keep_the_assigned_objects():
    camera = make_camera()
    eye, viewport = Vector3(1, 2, 3), Rectanglef(0, 0, 10, 10)
    camera.eye = eye
    camera.viewport = viewport
    assert camera.eye is eye and camera.viewport is viewport
    assert camera.compute_depth(Vector3(1.0, 2.0, 3.0)) == 0.0


@pytest.mark.parametrize("width, height", [(0, 0), (-5, 10), (10, 0)])
def test_empty_viewport_counts_as_one_pixel(width, height):
    camera = make_camera(width, height)
    x, y, _, w = transform(camera.projection, 1.0, 1.0, -1.0)
    aspect = max(1, width) / max(1, height)
    assert (x / w) * aspect == pytest.approx(y / w)


@pytest.mark.parametrize("name, value, message", [
    ("vertical_fov", 0.0, "vertical_fov must lie in (0, pi) radians (got 0.0)"),
    ("vertical_fov", math.pi, "vertical_fov must lie in (0, pi) radians"),
    ("near", 0.0, "near must lie in (0, far) (got 0.0, far is 1000000.0)"),
    ("near", 2.0e6, "near must lie in (0, far)"),
    ("far", 0.0005, "far must be finite and greater than near"),
    ("far", math.inf, "far must be finite and greater than near"),
    ("eye", Vector3(math.nan, 0, 0), "camera eye must be finite"),
])
def test_invalid_values_are_refused(name, value, message):
    camera = make_camera()
    before = getattr(camera, name)
    with pytest.raises(ValueError) as raised:
        setattr(camera, name, value)
    assert str(raised.value).startswith(message)
    assert getattr(camera, name) is before or getattr(camera, name) == before


@pytest.mark.parametrize("name, value", [("eye", None), ("up", (0, 1, 0)), ("viewport", Vector3(0, 0, 0))])
def test_wrong_types_are_refused(name, value):
    with pytest.raises(TypeError):
        setattr(make_camera(), name, value)


def test_undefined_view_raises():
    camera = make_camera()
    camera.target = Vector3(0.0, 0.0, 1.0)
    with pytest.raises(ValueError, match="camera view undefined"):
        camera.view
    camera.target = Vector3(0.0, 1.0, 1.0)
    with pytest.raises(ValueError, match="camera view undefined"):
        camera.view_projection


def test_constructor_and_override_rules():
    with pytest.raises(TypeError, match="Argument 'rectangle' must not be None"):
        Camera(None)
    with pytest.raises(TypeError, match=r"takes exactly 1 positional argument \(0 given\)"):
        Camera()
    assert Camera(rectangle=Rectanglef(0, 0, 1, 1)).viewport.max_x == 1.0
    with pytest.raises(TypeError, match="no default __reduce__"):
        pickle.dumps(make_camera())

    class Far(Camera):
        def compute_depth(self, position):
            return 99.0

    assert Far(Rectanglef(0, 0, 1, 1)).compute_depth(Vector3(0, 0, 0)) == 99.0
