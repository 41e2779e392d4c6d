"""Ellipsoid and icosahedron geometries: vertices, winding, closed meshes, checked inputs, helper classes."""
import ctypes
import math
import pickle

import numpy as np
import pytest

from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.vertex_array import VertexArray, VertexDescription
from vorn.scene.geometry.clipped_ball_geometry import ClippedBallGeometry, ClippedBallVertexBuffer
from vorn.scene.geometry.icosahedron_geometry import (IcosahedronEdge, IcosahedronEdgeTable, IcosahedronGeometry,
                                                      IcosahedronMeshData, IcosahedronTriangle,
                                                      IcosahedronVertexBuffer)

WGS84_ECC, WGS84_RADIUS = 0.081819190842622, 6378.137


def read_buffer(gl, name, dtype):
    """The whole content of a GL buffer object."""
    size = ctypes.c_int64()
    gl.glGetNamedBufferParameteri64v(name, 0x8764, ctypes.byref(size))  # GL_BUFFER_SIZE
    data = np.zeros(size.value // np.dtype(dtype).itemsize, dtype=dtype)
    if size.value:
        gl.glGetNamedBufferSubData(name, ctypes.c_ssize_t(0), ctypes.c_ssize_t(size.value),
                                   data.ctypes.data_as(ctypes.c_void_p))
    return data


def uploaded_mesh(gl, geometry):
    """(positions as hi + lo in double precision, triangles) as the GPU holds them."""
    records = read_buffer(gl, geometry.vertex_buffer.gl_id, np.float32).reshape(-1, 6).astype(np.float64)
    positions = records[:, :3] + records[:, 3:]
    triangles = read_buffer(gl, geometry.elementstore.gl_id, np.uint32).reshape(-1, 3)
    return positions, triangles


def check_closed_and_clockwise(positions, triangles):
    a, b, c = (positions[triangles[:, k]] for k in range(3))
    outward = np.einsum("ij,ij->i", np.cross(b - a, c - a), a + b + c)
    assert (outward < 0).all(), "every triangle runs clockwise seen from outside"
    directed = np.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]])
    assert len({tuple(e) for e in directed.tolist()}) == len(directed)
    assert {tuple(e) for e in directed[:, ::-1].tolist()} == {tuple(e) for e in directed.tolist()}, "closed"


def test_wgs84_ellipsoid_vertices_lie_on_the_ellipsoid(gl):
    geometry = ClippedBallGeometry(WGS84_ECC, WGS84_RADIUS, 6)
    positions, triangles = uploaded_mesh(gl, geometry)
    a, b = WGS84_RADIUS, WGS84_RADIUS * math.sqrt(1 - WGS84_ECC ** 2)
    assert geometry.polar_radius == pytest.approx(6356.752314245, rel=1e-12)
    assert len(positions) == 4 * 4 ** 6 + 2 == len(geometry.vertex_buffer)
    assert len(triangles) == 8 * 4 ** 6 and len(geometry.elementstore) == 3 * 8 * 4 ** 6
    # The point on the ellipsoid in each vertex's direction, against the vertex: 1e-9 relative.
    r = np.linalg.norm(positions, axis=1)
    d = positions / r[:, None]
    surface = 1.0 / np.sqrt((d[:, 0] ** 2 + d[:, 1] ** 2) / a ** 2 + d[:, 2] ** 2 / b ** 2)
    assert np.max(np.abs(r - surface) / surface) < 1e-9
    assert positions[:, 2].max() == pytest.approx(b, rel=1e-12) and positions[:, 0].max() == pytest.approx(a)
    check_closed_and_clockwise(positions, triangles)


@pytest.mark.parametrize("depth", [0, 1, 3])
def test_depths_give_four_times_the_triangles(gl, depth):
    geometry = ClippedBallGeometry(0, 2, depth)
    positions, triangles = uploaded_mesh(gl, geometry)
    assert len(triangles) == 8 * 4 ** depth
    assert np.allclose(np.linalg.norm(positions, axis=1), 2.0, rtol=1e-12)
    check_closed_and_clockwise(positions, triangles)


def test_geometry_members_in_order(gl):
    geometry = ClippedBallGeometry(0.5, 1, 2)
    assert isinstance(geometry.vertex_array, VertexArray)
    assert isinstance(geometry.vertex_description, VertexDescription)
    assert isinstance(geometry.vertex_buffer, ClippedBallVertexBuffer)
    assert isinstance(geometry.elementstore, IntElementStore)
    assert geometry.vertex_buffer.get_stride_size() == 24
    assert (geometry.ecc, geometry.radius, geometry.depth) == (0.5, 1.0, 2)


@pytest.mark.parametrize("ecc, radius, depth, message", [
    (1.0, 1.0, 1, "ecc must lie in [0, 1) (got 1.0)"),
    (-0.1, 1.0, 1, "ecc must lie in [0, 1) (got -0.1)"),
    (math.nan, 1.0, 1, "ecc must lie in [0, 1) (got nan)"),
    (0.1, math.inf, 1, "radius must be finite and positive (got inf)"),
    (0.1, math.nan, 1, "radius must be finite and positive (got nan)"),
    (0.1, -1.0, 1, "radius must be finite and positive (got -1.0)"),
    (0.1, 0.0, 1, "radius must be finite and positive (got 0.0)"),
    (0.1, 1.0, -1, "depth must lie in 0..8 (got -1)"),
    (0.1, 1.0, 9, "depth must lie in 0..8 (got 9)"),
])
def test_bad_ellipsoid_inputs_are_refused(gl, ecc, radius, depth, message):
    with pytest.raises(ValueError) as raised:
        ClippedBallGeometry(ecc, radius, depth)
    assert str(raised.value) == message


def test_ellipsoid_argument_conversions(gl):
    assert ClippedBallGeometry(0, 1, 1.9).depth == 1
    assert ClippedBallGeometry(ecc=0, radius=3, depth=0).radius == 3.0
    with pytest.raises(TypeError, match="an integer is required"):
        ClippedBallGeometry(0, 1, "2")
    with pytest.raises(TypeError, match=r"takes exactly 3 positional arguments \(2 given\)"):
        ClippedBallGeometry(0, 1)


def test_build_override_is_honoured_by_the_constructor(gl):
    calls = []

    class Recorded(ClippedBallGeometry):
        def build(self):
            calls.append(self.depth)
            return super().build()

    geometry = Recorded(0.1, 1, 2)
    assert calls == [2] and len(geometry.elementstore) == 3 * 8 * 16


@pytest.mark.parametrize("subdivisions", [0, 1, 2])
def test_icosahedron_meshes(gl, subdivisions):
    geometry = IcosahedronGeometry(subdivisions)
    positions, triangles = uploaded_mesh(gl, geometry)
    assert len(triangles) == 20 * 4 ** subdivisions == geometry.mesh_data.triangle_count
    assert len(positions) == 10 * 4 ** subdivisions + 2 == geometry.mesh_data.vertex_count
    assert np.allclose(np.linalg.norm(positions, axis=1), 1.0, rtol=1e-12)
    check_closed_and_clockwise(positions, triangles)
    assert isinstance(geometry.vertex_buffer, IcosahedronVertexBuffer)
    assert geometry.subdivisions == subdivisions


@pytest.mark.parametrize("value, error, message", [
    (-1, ValueError, "subdivisions must lie in 0..8 (got -1)"),
    (9, ValueError, "subdivisions must lie in 0..8 (got 9)"),
    (2 ** 31, OverflowError, None),
    (None, TypeError, "an integer is required"),
])
def test_bad_subdivisions_are_refused(gl, value, error, message):
    with pytest.raises(error) as raised:
        IcosahedronGeometry(value)
    if message:
        assert str(raised.value) == message


def test_icosahedron_helper_classes(gl):
    data = IcosahedronMeshData()
    assert (data.vertex_count, data.triangle_count, data.subdivisions) == (12, 20, 0)
    triangle = data.triangle(0)
    assert isinstance(triangle, IcosahedronTriangle)
    edge = triangle.edge(2)
    assert (edge.first, edge.second) == tuple(sorted((triangle.c, triangle.a)))
    assert edge.contains(triangle.a) and not edge.contains(triangle.b)
    assert math.isclose(math.hypot(*data.vertex(11)), 1.0)
    for index, method in ((20, data.triangle), (12, data.vertex), (-1, data.vertex), (3, triangle.edge)):
        with pytest.raises(IndexError):
            method(index)
    data.subdivide()
    assert (data.vertex_count, data.triangle_count, data.subdivisions) == (42, 80, 1)

    table = IcosahedronEdgeTable()
    assert table.find(IcosahedronEdge(4, 2)) == -1 and len(table) == 0
    table.insert(IcosahedronEdge(2, 4), 17)
    assert table.find(IcosahedronEdge(4, 2)) == 17 and len(table) == 1
    with pytest.raises(TypeError, match="Argument 'edge' must not be None"):
        table.find(None)
    with pytest.raises(TypeError, match="no default __reduce__"):
        pickle.dumps(IcosahedronGeometry(0))


def test_mesh_data_refuses_a_ninth_subdivision(gl):
    data = IcosahedronGeometry(0).mesh_data
    for _ in range(8):
        data.subdivide()
    with pytest.raises(ValueError, match="subdivided at most 8 times"):
        data.subdivide()
    assert data.subdivisions == 8
