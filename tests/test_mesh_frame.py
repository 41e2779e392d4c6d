"""What the three mesh builders share: members, add_vertices and add_single, overrides, construction."""
import gc
import pickle
import sys
import traceback

import pytest

from mesh_helpers import GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, buffer_bytes, positions
from tensik.vector import Vector3
from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.vertex_array import VertexArray, VertexDescription
from vorn.scene.geometry.cuboid_mesh import BoxVertexBuffer, CuboidMesh
from vorn.scene.geometry.sensor_volume_mesh import ConeVertexBuffer, SensorVolumeMesh
from vorn.scene.geometry.view_pyramid_mesh import FrustumVertexBuffer, ViewPyramidMesh

MESHES = [
    (lambda cls=CuboidMesh: cls(2, 4, 6), CuboidMesh, BoxVertexBuffer),
    (lambda cls=ViewPyramidMesh: cls(-1, 1, -0.5, 0.5, 2, 10), ViewPyramidMesh, FrustumVertexBuffer),
    (lambda cls=SensorVolumeMesh: cls(0.2, 1.0, 0.1, 0.6, 1, 2, 2, 2, True), SensorVolumeMesh, ConeVertexBuffer),
]
IDS = ["cuboid", "pyramid", "sensor"]


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


@pytest.fixture(params=MESHES, ids=IDS)
def mesh_case(request, gl):
    return request.param


def vectors(*points):
    return [Vector3(*p) for p in points]


def test_members_and_properties(mesh_case):
    make, cls, buffer_class = mesh_case
    mesh = make()
    assert type(mesh.vertex_buffer) is buffer_class
    assert type(mesh.elementstore) is IntElementStore
    assert mesh.vertex_buffer is mesh.vertex_buffer
    # The cycle collector visits the four members in declaration order.
    members = gc.get_referents(mesh)
    assert [type(m) for m in members[:4]] == [VertexArray, VertexDescription, buffer_class, IntElementStore]
    with pytest.raises(AttributeError):
        mesh.vertex_buffer = None
    with pytest.raises(AttributeError):
        mesh.vertex_array
    with pytest.raises(AttributeError):
        mesh.vertex_count


def test_upload_sizes_match_the_lists(gl, mesh_case):
    make, _, _ = mesh_case
    mesh = make()
    vertices, indices = len(mesh.vertex_buffer.vertices), len(mesh.elementstore)
    assert vertices and indices
    assert len(buffer_bytes(gl, GL_ARRAY_BUFFER, mesh.vertex_buffer.gl_id)) == 24 * vertices
    assert len(buffer_bytes(gl, GL_ELEMENT_ARRAY_BUFFER, mesh.elementstore.gl_id)) == 4 * indices


def test_two_meshes_own_separate_buffers(mesh_case):
    make, _, _ = mesh_case
    a, b = make(), make()
    assert a.vertex_buffer is not b.vertex_buffer and a.elementstore is not b.elementstore
    assert a.vertex_buffer.gl_id != b.vertex_buffer.gl_id
    assert a.vertex_buffer.vertices == b.vertex_buffer.vertices


def test_docs(mesh_case):
    _, cls, _ = mesh_case
    name = cls.__name__
    assert cls.add_vertices.__doc__ == f"{name}.add_vertices(self, Vector3 v0, Vector3 v1, Vector3 v2, Vector3 v3) -> void"
    assert cls.add_single.__doc__ == f"{name}.add_single(self, Vector3 v0, Vector3 v1, Vector3 v2) -> void"


def test_add_single_and_add_vertices_append_after_the_built_mesh(gl, mesh_case):
    make, _, _ = mesh_case
    mesh = make()
    n = len(mesh.vertex_buffer.vertices)
    m = len(mesh.elementstore)
    gpu = buffer_bytes(gl, GL_ARRAY_BUFFER, mesh.vertex_buffer.gl_id)
    assert mesh.add_single(*vectors((1, 2, 3), (4, 5, 6), (7, 8, 9))) is None
    assert mesh.elementstore.indices[m:] == [n, n + 1, n + 2]
    assert positions(mesh.vertex_buffer)[n:] == [(1, 2, 3), (4, 5, 6), (7, 8, 9)]
    assert mesh.add_vertices(v3=Vector3(0, 0, 3), v2=Vector3(0, 0, 2), v1=Vector3(0, 0, 1), v0=Vector3(0, 0, 0)) is None
    assert mesh.elementstore.indices[m + 3:] == [n + 3, n + 4, n + 5, n + 4, n + 6, n + 5]
    assert positions(mesh.vertex_buffer)[n + 3:] == [(0, 0, 0), (0, 0, 1), (0, 0, 2), (0, 0, 3)]
    # The GPU copies change only with the next uploads.
    assert buffer_bytes(gl, GL_ARRAY_BUFFER, mesh.vertex_buffer.gl_id) == gpu
    assert len(buffer_bytes(gl, GL_ELEMENT_ARRAY_BUFFER, mesh.elementstore.gl_id)) == 4 * m
    mesh.vertex_buffer.buffer_data()
    mesh.elementstore.buffer_data()
    assert len(buffer_bytes(gl, GL_ARRAY_BUFFER, mesh.vertex_buffer.gl_id)) == 24 * (n + 7)
    assert len(buffer_bytes(gl, GL_ELEMENT_ARRAY_BUFFER, mesh.elementstore.gl_id)) == 4 * (m + 9)


@pytest.mark.parametrize("method, arguments, message", [
    ("add_vertices", (Vector3(0, 0, 0), None, Vector3(0, 0, 0), Vector3(0, 0, 0)), "Argument 'v1' must not be None"),
    ("add_vertices", (Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 0), (1, 2, 3)),
     "Argument 'v3' has incorrect type (expected tensik.vector.Vector3, got tuple)"),
    ("add_vertices", (Vector3(0, 0, 0),) * 3, "add_vertices() takes exactly 4 positional arguments (3 given)"),
    ("add_single", (None, Vector3(0, 0, 0), Vector3(0, 0, 0)), "Argument 'v0' must not be None"),
    ("add_single", (Vector3(0, 0, 0),) * 4, "add_single() takes exactly 3 positional arguments (4 given)"),
])
def test_host_calls_refuse_bad_corners(mesh_case, method, arguments, message):
    make, _, _ = mesh_case
    mesh = make()
    before = len(mesh.vertex_buffer.vertices), len(mesh.elementstore)
    with pytest.raises(TypeError) as raised:
        getattr(mesh, method)(*arguments)
    assert str(raised.value) == message
    assert (len(mesh.vertex_buffer.vertices), len(mesh.elementstore)) == before
    entry = traceback.extract_tb(raised.value.__traceback__)[-1].name
    assert entry == f"{type(mesh).__module__}.{type(mesh).__name__}.{method}"


def test_override_of_add_vertices_receives_every_quad_of_construction(gl):
    class Recording(CuboidMesh):
        quads = []

        def add_vertices(self, v0, v1, v2, v3):
            Recording.quads.append((v0, v1, v2, v3))
            if len(Recording.quads) == 1:
                super().add_vertices(v0, v1, v2, v3)

    mesh = Recording(2, 4, 6)
    assert len(Recording.quads) == 6
    assert all(type(v) is Vector3 for quad in Recording.quads for v in quad)
    assert [(v.x, v.y, v.z) for v in Recording.quads[0]] == [(-1, -2, -3), (-1, -2, 3), (1, -2, -3), (1, -2, 3)]
    assert positions(mesh.vertex_buffer) == [(-1, -2, -3), (-1, -2, 3), (1, -2, -3), (1, -2, 3)]
    assert mesh.elementstore.indices == [0, 1, 2, 1, 3, 2]


def test_override_of_a_face_builder_runs_in_construction(gl):
    calls = []

    class NoCaps(SensorVolumeMesh):
        def build_z_faces(self):
            calls.append("caps")

    mesh = NoCaps(0.2, 1.0, 0.1, 0.6, 1, 2, 2, 2, True)
    assert calls == ["caps"]
    # Elevation surfaces (4 quads) and walls (4 quads) only.
    assert len(mesh.vertex_buffer.vertices) == 32 and len(mesh.elementstore) == 48
    mesh.build_z_faces()
    assert len(mesh.vertex_buffer.vertices) == 32


def test_failing_override_is_reported_and_construction_goes_on(gl, unraisable, capsys):
    class Broken(ViewPyramidMesh):
        def add_single(self, v0, v1, v2):
            raise LookupError("broken")

        def add_vertices(self, v0, v1, v2, v3):
            raise KeyError("quad")

    mesh = Broken(-1, 1, -1, 1, 1, 2)
    assert [type(u.exc_value) for u in unraisable] == [KeyError] * 6
    assert {u.object for u in unraisable} == {"vorn.scene.geometry.view_pyramid_mesh.ViewPyramidMesh.add_vertices"}
    assert mesh.vertex_buffer.vertices == [] and len(mesh.elementstore) == 0
    # The host call reaches the override itself; the native method runs the body.
    with pytest.raises(LookupError):
        mesh.add_single(*vectors((0, 0, 0), (1, 0, 0), (0, 1, 0)))
    assert ViewPyramidMesh.add_single(mesh, *vectors((0, 0, 0), (1, 0, 0), (0, 1, 0))) is None
    assert mesh.elementstore.indices == [0, 1, 2]
    assert "KeyError" in capsys.readouterr().err


def test_failing_append_removes_the_partial_primitive(gl, unraisable):
    mesh = CuboidMesh(1, 1, 1)
    raw = mesh.vertex_buffer.raw
    # With a view open the storage may not move: some append runs into the end of the storage.
    for n in range(200):
        mesh.add_vertices(*vectors((n, 0, 0), (n, 1, 0), (n, 0, 1), (n, 1, 1)))
        vertices, indices = len(mesh.vertex_buffer.vertices), len(mesh.elementstore)
        assert vertices % 4 == 0 and indices == vertices // 4 * 6
        if unraisable:
            break
    assert isinstance(unraisable[0].exc_value, BufferError)
    assert unraisable[0].object == "vorn.scene.geometry.cuboid_mesh.CuboidMesh.add_vertices"
    raw.release()
    mesh.add_single(*vectors((1, 1, 1), (2, 2, 2), (3, 3, 3)))
    v = len(mesh.vertex_buffer.vertices)
    assert mesh.elementstore.indices[-3:] == [v - 3, v - 2, v - 1]


def test_pickling_is_refused(mesh_case):
    make, _, _ = mesh_case
    with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
        pickle.dumps(make())


def test_collected_with_a_cycle(mesh_case):
    make, cls, _ = mesh_case

    class Holder(cls):
        pass

    mesh = make(Holder)
    mesh.me = mesh
    del mesh
    assert gc.collect() >= 1



GL_VERTEX_ATTRIB_ARRAY_ENABLED, GL_VERTEX_ATTRIB_ARRAY_SIZE, GL_VERTEX_ATTRIB_ARRAY_STRIDE = 0x8622, 0x8623, 0x8624
GL_VERTEX_ATTRIB_ARRAY_TYPE, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING = 0x8625, 0x889F
GL_VERTEX_ATTRIB_RELATIVE_OFFSET, GL_ELEMENT_ARRAY_BUFFER_BINDING = 0x82D5, 0x8895


def test_vertex_array_reads_hi_and_lo_from_the_buffer(gl, mesh_case):
    import ctypes

    make, _, _ = mesh_case
    mesh = make()
    vertex_array = gc.get_referents(mesh)[0]
    assert vertex_array.element_store is mesh.elementstore
    attributes = vertex_array.vertex_description.attributes
    assert [(a.location, a.components, a.gl_type, a.normalized, a.offset, a.stride) for a in attributes] == [
        (0, 3, 5126, False, 0, 24), (1, 3, 5126, False, 12, 24)]
    assert all(a.buffer is mesh.vertex_buffer for a in attributes)

    def attribute(index, parameter):
        value = ctypes.c_int()
        gl.glGetVertexAttribiv(index, parameter, ctypes.byref(value))
        return value.value

    gl.glBindVertexArray(vertex_array.gl_id)
    try:
        for index in (0, 1):
            assert attribute(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED) == 1
            assert attribute(index, GL_VERTEX_ATTRIB_ARRAY_SIZE) == 3
            assert attribute(index, GL_VERTEX_ATTRIB_ARRAY_TYPE) == 0x1406
            assert attribute(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE) == 24
            assert attribute(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING) == mesh.vertex_buffer.gl_id
        pointer = ctypes.c_void_p()
        gl.glGetVertexAttribPointerv(1, 0x8645, ctypes.byref(pointer))  # GL_VERTEX_ATTRIB_ARRAY_POINTER
        assert (pointer.value or 0) + attribute(1, GL_VERTEX_ATTRIB_RELATIVE_OFFSET) == 12
        value = ctypes.c_int()
        gl.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, ctypes.byref(value))
        assert value.value == mesh.elementstore.gl_id
    finally:
        gl.glBindVertexArray(0)
