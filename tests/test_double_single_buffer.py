"""The double-single vertex buffers of the three mesh modules: records, upload, views and pickling."""
import copy
import pickle
import struct
import sys

import numpy
import pytest

from conftest import run_python
from mesh_helpers import GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, buffer_bytes, close, integer, positions
from tensik.vector import Vector3
from vorn.scene.geometry import cuboid_mesh, sensor_volume_mesh, view_pyramid_mesh

CHECKSUM = 0xD66F295
BUFFER_CLASSES = [
    (sensor_volume_mesh, "ConeVertexBuffer"),
    (view_pyramid_mesh, "FrustumVertexBuffer"),
    (cuboid_mesh, "BoxVertexBuffer"),
]


@pytest.fixture(params=BUFFER_CLASSES, ids=[name for _, name in BUFFER_CLASSES])
def buffer_class(request, gl):
    module, name = request.param
    return getattr(module, name)


def unpickler(cls):
    return getattr(sys.modules[cls.__module__], "_vorn_unpickle_" + cls.__name__)


def record(x, y, z, lx=0.0, ly=0.0, lz=0.0):
    return {"_position": {"hi": {"x": x, "y": y, "z": z}, "lo": {"x": lx, "y": ly, "z": lz}}}


def filled(cls, points=((1.0, 2.0, 3.0), (4.5, -5.25, 6.0), (7.0, 8.0, 1e-3))):
    buffer = cls()
    for point in points:
        assert buffer.add(Vector3(*point)) is None
    return buffer


def test_names_and_docs(buffer_class):
    name = buffer_class.__name__
    module = sys.modules[buffer_class.__module__]
    assert buffer_class.__module__ == module.__name__
    assert buffer_class.add.__doc__ == f"{name}.add(self, Vector3 position)"
    assert buffer_class.buffer_data.__doc__ == f"{name}.buffer_data(self)"
    assert buffer_class.get_stride_size.__doc__ == f"{name}.get_stride_size(self)"
    assert buffer_class.__mro__[1].__name__ == "VertexBuffer"


def test_new_buffer(gl, buffer_class):
    buffer = buffer_class()
    assert buffer.vertices == []
    assert buffer.get_stride_size() == 24
    with pytest.raises(ValueError, match="cannot create an array from a null pointer"):
        buffer.raw
    assert buffer.buffer_data() is None
    assert buffer_bytes(gl, GL_ARRAY_BUFFER, buffer.gl_id) == b""
    assert integer(gl, GL_ARRAY_BUFFER_BINDING) == 0


def test_records_keep_call_order_and_split_positions(buffer_class):
    points = [(1.0, 2.0, 3.0), (6378.137123456789, -0.1, 1e-9), (-42164.0, 12345.678901234, 0.0)]
    buffer = filled(buffer_class, points)
    vertices = buffer.vertices
    assert len(vertices) == 3
    assert list(vertices[0]) == ["_position"]
    assert list(vertices[0]["_position"]) == ["hi", "lo"]
    assert list(vertices[0]["_position"]["hi"]) == ["x", "y", "z"]
    for actual, expected in zip(positions(buffer), points):
        assert close(actual, expected)
    hi = vertices[1]["_position"]["hi"]
    assert hi["x"] == numpy.float32(6378.137123456789)
    vertices.append(7)
    assert len(buffer.vertices) == 3


def test_raw_is_a_writable_float_view_of_the_records(buffer_class):
    buffer = filled(buffer_class)
    raw = buffer.raw
    assert isinstance(raw, memoryview)
    assert (raw.format, raw.itemsize, raw.ndim, raw.shape, raw.strides) == ("f", 4, 1, (18,), (4,))
    assert not raw.readonly and raw.c_contiguous
    assert len(raw) == 18
    second_hi = buffer.vertices[1]["_position"]["hi"]
    assert list(raw[6:9]) == [second_hi["x"], second_hi["y"], second_hi["z"]]
    raw[0] = 5
    assert buffer.vertices[0]["_position"]["hi"]["x"] == 5.0
    array = numpy.asarray(raw)
    assert array.dtype == numpy.float32 and array.shape == (18,)
    array[1] = 0.5
    assert buffer.vertices[0]["_position"]["hi"]["y"] == 0.5
    assert isinstance(raw[2], float)


def test_upload_is_the_stored_records(gl, buffer_class):
    buffer = filled(buffer_class)
    buffer.raw[3] = 0.25
    buffer.buffer_data()
    uploaded = buffer_bytes(gl, GL_ARRAY_BUFFER, buffer.gl_id)
    assert len(uploaded) == 24 * 3
    assert uploaded == buffer.raw.tobytes()
    assert struct.unpack_from("6f", uploaded, 24)[:3] == tuple(buffer.raw[6:9])
    buffer.add(Vector3(1.0, 1.0, 1.0))
    assert len(buffer_bytes(gl, GL_ARRAY_BUFFER, buffer.gl_id)) == 72
    buffer.buffer_data()
    assert len(buffer_bytes(gl, GL_ARRAY_BUFFER, buffer.gl_id)) == 96
    assert integer(gl, GL_ARRAY_BUFFER_BINDING) == 0


@pytest.mark.parametrize("argument, message", [
    (None, "Argument 'position' must not be None"),
    (3, "Argument 'position' has incorrect type (expected tensik.vector.Vector3, got int)"),
    ((1.0, 2.0, 3.0), "Argument 'position' has incorrect type (expected tensik.vector.Vector3, got tuple)"),
])
def test_add_refuses_other_objects(buffer_class, argument, message):
    buffer = buffer_class()
    with pytest.raises(TypeError) as raised:
        buffer.add(argument)
    assert str(raised.value) == message
    assert buffer.vertices == []


def test_add_accepts_vector3_subclasses(buffer_class):
    class Point(Vector3):
        pass

    buffer = buffer_class()
    buffer.add(Point(1.0, 2.0, 3.0))
    assert positions(buffer) == [(1.0, 2.0, 3.0)]


def test_host_subclass_overrides_are_honoured_by_buffer_data(gl, buffer_class):
    calls = []

    class Logged(buffer_class):
        def bind(self):
            calls.append("bind")
            return super().bind()

        def unbind(self):
            calls.append("unbind")
            return super().unbind()

    buffer = Logged()
    buffer.add(Vector3(1.0, 2.0, 3.0))
    buffer.buffer_data()
    assert calls == ["bind", "unbind"]
    assert len(buffer_bytes(gl, GL_ARRAY_BUFFER, buffer.gl_id)) == 24


def test_failing_bind_uploads_nothing(gl, buffer_class):
    class Broken(buffer_class):
        def bind(self):
            raise KeyError("bind")

    buffer = Broken()
    buffer.add(Vector3(1.0, 2.0, 3.0))
    with pytest.raises(KeyError):
        buffer.buffer_data()
    assert buffer_bytes(gl, GL_ARRAY_BUFFER, buffer.gl_id) == b""


# ------------------------------------------------------------------------------------------ raw views

def test_raw_view_keeps_its_buffer_alive(buffer_class):
    buffer = filled(buffer_class)
    before = sys.getrefcount(buffer)
    raw = buffer.raw
    assert sys.getrefcount(buffer) == before + 1
    del buffer
    assert list(raw[:3]) == [1.0, 2.0, 3.0]


def test_storage_does_not_move_while_a_view_exists(buffer_class):
    buffer = filled(buffer_class, [(1.0, 2.0, 3.0)])
    raw = buffer.raw
    added = 1
    with pytest.raises(BufferError):
        for added in range(2, 1000):
            buffer.add(Vector3(float(added), 0.0, 0.0))
    # The refused record is not stored; the view still reads the first record.
    assert len(buffer.vertices) == added - 1
    assert list(raw[:3]) == [1.0, 2.0, 3.0]
    with pytest.raises(BufferError):
        buffer.__setstate__((buffer.gl_id, [record(0.0, 0.0, 0.0)] * 1000))
    assert len(buffer.vertices) == added - 1
    buffer.__setstate__((buffer.gl_id, [record(9.0, 8.0, 7.0)]))
    assert list(raw[:3]) == [9.0, 8.0, 7.0]
    raw.release()
    buffer.add(Vector3(1.0, 1.0, 1.0))
    assert len(buffer.vertices) == 2


def test_numpy_views_count_as_views(buffer_class):
    buffer = filled(buffer_class, [(1.0, 2.0, 3.0)])
    array = numpy.asarray(buffer.raw)
    with pytest.raises(BufferError):
        for n in range(1000):
            buffer.add(Vector3(0.0, 0.0, float(n)))
    del array
    buffer.add(Vector3(0.0, 0.0, 0.0))


# -------------------------------------------------------------------------------------------- pickling

def test_pickle_round_trip(buffer_class):
    buffer = filled(buffer_class)
    function, arguments = buffer.__reduce__()
    assert function is unpickler(buffer_class)
    assert arguments == (buffer_class, CHECKSUM, (buffer.gl_id, buffer.vertices))
    restored = pickle.loads(pickle.dumps(buffer))
    assert type(restored) is buffer_class
    assert restored.gl_id == buffer.gl_id
    assert restored.vertices == buffer.vertices
    assert copy.copy(buffer).vertices == buffer.vertices


def test_subclass_with_attributes_pickles_with_setstate(buffer_class):
    subclass = type("Tagged", (buffer_class,), {"__module__": __name__})
    globals()["Tagged"] = subclass
    buffer = subclass()
    buffer.add(Vector3(1.0, 2.0, 3.0))
    buffer.tag = "kept"
    function, arguments, state = buffer.__reduce__()
    assert arguments == (subclass, CHECKSUM, None)
    assert state == (buffer.gl_id, buffer.vertices, {"tag": "kept"})
    restored = pickle.loads(pickle.dumps(buffer))
    assert type(restored) is subclass and restored.tag == "kept"
    assert restored.vertices == buffer.vertices and restored.gl_id == buffer.gl_id


def test_unpickle_with_keywords_and_none_state(buffer_class):
    function = unpickler(buffer_class)
    prefix = "_vorn_unpickle_"
    buffer = function(**{prefix + "type": buffer_class, prefix + "checksum": CHECKSUM, prefix + "state": None})
    assert type(buffer) is buffer_class and buffer.vertices == []
    restored = function(buffer_class, CHECKSUM, (7, [record(0.1, 0.0, 0.0)]))
    assert restored.gl_id == 7
    assert restored.vertices[0]["_position"]["hi"]["x"] == 0.10000000149011612


def test_unpickle_refuses_other_checksums(buffer_class):
    with pytest.raises(pickle.PickleError) as raised:
        unpickler(buffer_class)(buffer_class, 0, None)
    assert str(raised.value) == "Incompatible checksums (0 vs 0xd66f295 = (_gl_id, _vertices))"


@pytest.mark.parametrize("arguments, error, message", [
    ((1, 2), TypeError, "{name}() takes exactly 3 positional arguments (2 given)"),
    ((int, CHECKSUM, None), TypeError, None),
    (("{cls}", CHECKSUM, [7, []]), TypeError, "Expected tuple, got list"),
    (("{cls}", "x", None), TypeError, "an integer is required"),
])
def test_unpickle_errors(buffer_class, arguments, error, message):
    function = unpickler(buffer_class)
    arguments = tuple(buffer_class if a == "{cls}" else a for a in arguments)
    with pytest.raises(error) as raised:
        function(*arguments)
    if message:
        assert str(raised.value) == message.format(name=function.__name__)


@pytest.mark.parametrize("state, error, message, gl_id", [
    ((-1, []), OverflowError, "can't convert negative value to GLuint", None),
    ((2**32, []), OverflowError, None, None),
    (("7", []), TypeError, "an integer is required", None),
    ((7, [record(1.0, 2.0, 3.0), {"_position": {"hi": {"x": 1, "y": 2, "z": 3}}}]), ValueError,
     "No value specified for struct attribute 'lo'", 7),
    ((7,), IndexError, "tuple index out of range", 7),
    ((), IndexError, "tuple index out of range", None),
    ([7, []], TypeError, "Expected tuple, got list", None),
    (None, TypeError, "'NoneType' object is not subscriptable", None),
    ((7, [5]), TypeError, "Expected a mapping, got int", 7),
    ((7, [{}]), ValueError, "No value specified for struct attribute '_position'", 7),
    ((7, [{"_position": {"lo": {}}}]), ValueError, "No value specified for struct attribute 'hi'", 7),
    ((7, [{"_position": {"hi": {"y": 1, "z": 1}}}]), ValueError, "No value specified for struct attribute 'x'", 7),
    ((7, [{"_position": {"hi": {"x": 1, "z": 1}}}]), ValueError, "No value specified for struct attribute 'y'", 7),
    ((7, [{"_position": {"hi": {"x": 1, "y": 1}}}]), ValueError, "No value specified for struct attribute 'z'", 7),
    ((7, [record("a", 0, 0)]), TypeError, None, 7),
    ((7, 5), TypeError, None, 7),
])
def test_setstate_errors(buffer_class, state, error, message, gl_id):
    buffer = filled(buffer_class)
    old_id, old_vertices = buffer.gl_id, buffer.vertices
    with pytest.raises(error) as raised:
        buffer.__setstate__(state)
    if message:
        assert str(raised.value) == message
    assert buffer.gl_id == (old_id if gl_id is None else gl_id)
    assert buffer.vertices == old_vertices


def test_setstate_replaces_records_and_ignores_extras_without_dict(buffer_class):
    buffer = filled(buffer_class)
    assert buffer.__setstate__((3, iter([record(0.1, 0.2, 0.3, 1e-9)]), {"ignored": 1})) is None
    assert buffer.gl_id == 3
    assert buffer.vertices == [record(0.10000000149011612, 0.20000000298023224, 0.30000001192092896,
                                      float(numpy.float32(1e-9)))]
    buffer.__setstate__((3, []))
    assert buffer.vertices == []
    with pytest.raises(ValueError) as raised:
        buffer.raw
    assert str(raised.value) == "Invalid shape in axis 0: 0."


def test_restored_name_is_not_deleted_by_the_copy(gl, buffer_class):
    original = filled(buffer_class)
    original.buffer_data()
    copied = pickle.loads(pickle.dumps(original))
    assert copied.gl_id == original.gl_id
    del copied
    assert len(buffer_bytes(gl, GL_ARRAY_BUFFER, original.gl_id)) == 72


def test_without_gl_construction_and_unpickling_raise():
    result = run_python("""
        import pickle
        from vorn.scene.geometry.sensor_volume_mesh import ConeVertexBuffer, SensorVolumeMesh, _vorn_unpickle_ConeVertexBuffer
        from vorn.scene.geometry.cuboid_mesh import CuboidMesh
        from vorn.scene.geometry.view_pyramid_mesh import ViewPyramidMesh
        for make in (ConeVertexBuffer, lambda: _vorn_unpickle_ConeVertexBuffer(ConeVertexBuffer, 0xd66f295, (1, [])),
                     lambda: CuboidMesh(1, 2, 3), lambda: ViewPyramidMesh.create_from_fov_aspect(1, 1, 1, 2),
                     lambda: SensorVolumeMesh(0, 1, 0, 1, 1, 2, 2, 2, True)):
            try:
                make()
            except RuntimeError as error:
                print("RuntimeError")
    """)
    assert result.stdout.split() == ["RuntimeError"] * 5
