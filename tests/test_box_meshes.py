"""ViewPyramidMesh and CuboidMesh: corners, quad order, winding and the field-of-view construction."""
import math

import pytest

from mesh_helpers import GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, buffer_bytes, close, positions
from vorn.scene.geometry.cuboid_mesh import CuboidMesh
from vorn.scene.geometry.view_pyramid_mesh import ViewPyramidMesh

QUAD_INDICES = [4 * q + k for q in range(6) for k in (0, 1, 2, 1, 3, 2)]
# Corner order NLB FLB NRB FRB NLT FLT NRT FRT; the quads bottom, top, left, right, near, far.
QUADS = [(0, 1, 2, 3), (4, 6, 5, 7), (0, 4, 1, 5), (2, 3, 6, 7), (0, 2, 4, 6), (1, 5, 3, 7)]


def corners(left, right, bottom, top, near_z, far_z, scale):
    return [(left, bottom, near_z), (scale * left, scale * bottom, far_z), (right, bottom, near_z),
            (scale * right, scale * bottom, far_z), (left, top, near_z), (scale * left, scale * top, far_z),
            (right, top, near_z), (scale * right, scale * top, far_z)]


def expected_vertices(points):
    return [points[i] for quad in QUADS for i in quad]


def assert_vertices(mesh, expected):
    actual = positions(mesh.vertex_buffer)
    assert len(actual) == len(expected)
    for a, e in zip(actual, expected):
        assert close(a, e), (a, e)


@pytest.mark.parametrize("make, points", [
    (lambda: CuboidMesh(2, 4, 6), corners(-1, 1, -2, 2, -3, 3, 1)),
    (lambda: CuboidMesh(0, 0, 0), [(0.0, 0.0, 0.0)] * 8),
    (lambda: CuboidMesh(size_x=-2.5, size_y=1e3, size_z=7), corners(1.25, -1.25, -500, 500, -3.5, 3.5, 1)),
    (lambda: ViewPyramidMesh(-1, 1, -0.5, 0.5, 2, 10), corners(-1, 1, -0.5, 0.5, 2, 10, 5)),
    (lambda: ViewPyramidMesh(-1, 1, -0.5, 0.5, 3, 3), corners(-1, 1, -0.5, 0.5, 3, 3, 1)),
    (lambda: ViewPyramidMesh(left=-2, right=3, bottom=-1, top=4, near=-1, far=6), corners(-2, 3, -1, 4, -1, 6, -6)),
])
def test_vertices_and_indices(gl, make, points):
    mesh = make()
    assert_vertices(mesh, expected_vertices(points))
    assert mesh.elementstore.indices == QUAD_INDICES
    assert len(buffer_bytes(gl, GL_ARRAY_BUFFER, mesh.vertex_buffer.gl_id)) == 24 * 24
    assert len(buffer_bytes(gl, GL_ELEMENT_ARRAY_BUFFER, mesh.elementstore.gl_id)) == 4 * 36


def test_first_vertices_of_a_cuboid_and_a_view_pyramid(gl):
    assert positions(CuboidMesh(2, 4, 6).vertex_buffer)[:4] == [(-1, -2, -3), (-1, -2, 3), (1, -2, -3), (1, -2, 3)]
    pyramid = ViewPyramidMesh(-1, 1, -0.5, 0.5, 2, 10)
    assert positions(pyramid.vertex_buffer)[:4] == [(-1, -0.5, 2), (-5, -2.5, 10), (1, -0.5, 2), (5, -2.5, 10)]
    assert pyramid.elementstore.indices[:6] == [0, 1, 2, 1, 3, 2]
    assert pyramid.elementstore.indices[-6:] == [20, 21, 22, 21, 23, 22]


def triangle_normals_point_inside(mesh, centre):
    points = positions(mesh.vertex_buffer)
    indices = mesh.elementstore.indices
    for t in range(0, len(indices), 3):
        a, b, c = (points[i] for i in indices[t:t + 3])
        u = [b[k] - a[k] for k in range(3)]
        v = [c[k] - a[k] for k in range(3)]
        normal = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        middle = [(a[k] + b[k] + c[k]) / 3 for k in range(3)]
        inward = sum(normal[k] * (centre[k] - middle[k]) for k in range(3))
        yield inward > 0


def test_faces_run_clockwise_seen_from_outside(gl):
    assert all(triangle_normals_point_inside(CuboidMesh(2, 4, 6), (0, 0, 0)))
    assert all(triangle_normals_point_inside(ViewPyramidMesh(-1, 1, -0.5, 0.5, 2, 10), (0, 0, 6)))
    assert not any(triangle_normals_point_inside(CuboidMesh(-2, 4, 6), (0, 0, 0)))


@pytest.mark.parametrize("near", [0.0, -0.0, 0])
def test_zero_near_plane_raises(gl, near):
    with pytest.raises(ZeroDivisionError) as raised:
        ViewPyramidMesh(-1, 1, -1, 1, near, 10)
    assert str(raised.value) == "float division"
    names = [entry.name for entry in _traceback_entries(raised.value)]
    assert names[-1] == "vorn.scene.geometry.view_pyramid_mesh.ViewPyramidMesh.__cinit__"
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        ViewPyramidMesh.create_from_fov_aspect(1.0, 1.0, near, 10)


def _traceback_entries(error):
    import traceback
    return traceback.extract_tb(error.__traceback__)


def test_nan_and_reversed_planes_pass(gl):
    assert len(ViewPyramidMesh(-1, 1, -1, 1, math.nan, 1).elementstore) == 36
    assert len(ViewPyramidMesh(-1, 1, -1, 1, 10, 2).elementstore) == 36


@pytest.mark.parametrize("fov, aspect, near, far", [(1.0, 1.0, 1.0, 10.0), (0.5, 16 / 9, 0.1, 100.0),
                                                    (0.0, 2.0, 1.0, 2.0), (2, 1, 3, 4)])
def test_create_from_fov_aspect(gl, fov, aspect, near, far):
    mesh = ViewPyramidMesh.create_from_fov_aspect(fov, aspect, near, far)
    assert type(mesh) is ViewPyramidMesh
    height = math.tan(fov * 0.5) * near
    width = height * aspect
    assert_vertices(mesh, expected_vertices(corners(-width, width, -height, height, near, far, far / near)))
    assert len(mesh.elementstore) == 36


def test_create_from_fov_aspect_is_static_and_builds_the_base_class(gl):
    class Wide(ViewPyramidMesh):
        pass

    assert isinstance(ViewPyramidMesh.__dict__["create_from_fov_aspect"], staticmethod)
    mesh = Wide(-1, 1, -1, 1, 1, 2).create_from_fov_aspect(vertical_fov_rad=1, aspect_ratio=1, near=1, far=2)
    assert type(mesh) is ViewPyramidMesh
    assert Wide.create_from_fov_aspect(1, 1, 1, 2).__class__ is ViewPyramidMesh


@pytest.mark.parametrize("call, message", [
    (lambda: ViewPyramidMesh(1, 2, 3, 4, 5), "__cinit__() takes exactly 6 positional arguments (5 given)"),
    (lambda: ViewPyramidMesh.create_from_fov_aspect(1, 2, 3),
     "create_from_fov_aspect() takes exactly 4 positional arguments (3 given)"),
    (lambda: CuboidMesh(1, 2), "__cinit__() takes exactly 3 positional arguments (2 given)"),
    (lambda: CuboidMesh(1, 2, 3, size_y=3), "__cinit__() got multiple values for keyword argument 'size_y'"),
    (lambda: CuboidMesh(1, 2, 3, depth=3), "__cinit__() got an unexpected keyword argument 'depth'"),
    (lambda: CuboidMesh(1, "2", 3), "must be real number, not str"),
    (lambda: ViewPyramidMesh.create_from_fov_aspect(1, 2, 3, None), "must be real number, not NoneType"),
])
def test_argument_errors(gl, call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message
