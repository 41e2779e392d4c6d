"""GL array buffers: VertexBuffer owns its GL name; the record buffers upload their records whole."""
import ctypes
import pickle
import struct
from types import SimpleNamespace

import pytest

from gl_drawing import gl_integer, is_buffer

vertex_buffer = pytest.importorskip("vorn.opengl.buffers.vertex_buffer")

GL_ARRAY_BUFFER_BINDING = 0x8894
GL_BUFFER_SIZE = 0x8764


def vec(*components):
    return SimpleNamespace(**dict(zip("xyzw", components)))


def array_buffer_binding(gl):
    return gl_integer(gl, GL_ARRAY_BUFFER_BINDING)


def buffer_contents(gl, name):
    size = ctypes.c_int()
    gl.glGetNamedBufferParameteriv(name, GL_BUFFER_SIZE, ctypes.byref(size))
    data = (ctypes.c_ubyte * size.value)()
    gl.glGetNamedBufferSubData(name, ctypes.c_ssize_t(0), ctypes.c_ssize_t(size.value), data)
    return bytes(data)


def test_vertex_buffer_ignores_its_arguments_and_owns_a_gl_buffer(gl):
    buffer = vertex_buffer.VertexBuffer(1, "two", three=3)
    name = buffer.gl_id
    assert name != 0 and is_buffer(gl, name)
    del buffer
    assert not is_buffer(gl, name)


def test_bind_and_unbind_set_the_array_buffer(gl):
    buffer = vertex_buffer.VertexBuffer()
    assert buffer.bind() is None
    assert array_buffer_binding(gl) == buffer.gl_id
    assert buffer.unbind() is None
    assert array_buffer_binding(gl) == 0


RECORD_CASES = [
    (vertex_buffer.PosVertexBuffer, 12, [vec(1, 2, 3)], "3f", (1, 2, 3)),
    (vertex_buffer.PosColVertexBuffer, 28, [vec(1, 2, 3), vec(0.5, 0.25, 0, 1)], "7f", (1, 2, 3, 0.5, 0.25, 0, 1)),
    (vertex_buffer.PosNorTexVertexBuffer, 32, [vec(1, 2, 3), vec(0, 0, 1), vec(0.5, 0.75)], "8f",
     (1, 2, 3, 0, 0, 1, 0.5, 0.75)),
]


@pytest.mark.parametrize("cls, stride, vectors, layout, floats", RECORD_CASES)
def test_record_buffers_upload_their_records_in_order(gl, cls, stride, vectors, floats, layout):
    buffer = cls()
    assert buffer.get_stride_size() == stride
    assert buffer.add(*vectors) is None
    buffer.add(*[vec(*(c + 10 for c in vars(v).values())) for v in vectors])
    assert buffer.buffer_data() is None
    assert array_buffer_binding(gl) == 0
    data = buffer_contents(gl, buffer.gl_id)
    assert len(data) == 2 * stride
    assert struct.unpack("<" + layout, data[:stride]) == pytest.approx(floats)
    assert struct.unpack("<" + layout, data[stride:]) == pytest.approx([f + 10 for f in floats])


def test_an_empty_buffer_uploads_zero_bytes(gl):
    buffer = vertex_buffer.PosVertexBuffer()
    buffer.buffer_data()
    assert buffer_contents(gl, buffer.gl_id) == b""


@pytest.mark.parametrize("arguments, message", [
    ((None,), "Argument 'position' must not be None"),
    ((vec(1, 2),), "'types.SimpleNamespace' object has no attribute 'z'"),
    ((vec(1, 2, "a"),), "must be real number, not str"),
])
def test_add_refuses_vectors_it_cannot_read(gl, arguments, message):
    buffer = vertex_buffer.PosVertexBuffer()
    with pytest.raises((TypeError, AttributeError), match=message):
        buffer.add(*arguments)
    buffer.buffer_data()
    assert buffer_contents(gl, buffer.gl_id) == b""


def test_add_with_keywords_and_wrong_counts(gl):
    buffer = vertex_buffer.PosColVertexBuffer()
    buffer.add(color=vec(1, 1, 1, 1), position=vec(0, 0, 0))
    with pytest.raises(TypeError, match=r"add\(\) takes exactly 2 positional arguments \(1 given\)"):
        buffer.add(vec(0, 0, 0))
    with pytest.raises(TypeError, match=r"add\(\) got an unexpected keyword argument 'colour'"):
        buffer.add(vec(0, 0, 0), vec(1, 1, 1, 1), colour=vec(1, 1, 1, 1))


def test_buffer_data_binds_through_the_table(gl):
    calls = []

    class Traced(vertex_buffer.PosVertexBuffer):
        def bind(self):
            calls.append("bind")
            return super().bind()

        def unbind(self):
            calls.append("unbind")
            return super().unbind()

    buffer = Traced()
    buffer.add(vec(4, 5, 6))
    buffer.buffer_data()
    assert calls == ["bind", "unbind"]
    assert struct.unpack("<3f", buffer_contents(gl, buffer.gl_id)) == (4, 5, 6)


def test_a_failing_bind_stops_the_upload(gl):
    class Broken(vertex_buffer.PosVertexBuffer):
        def bind(self):
            raise KeyError("no bind")

    buffer = Broken()
    buffer.add(vec(1, 2, 3))
    with pytest.raises(KeyError, match="no bind"):
        buffer.buffer_data()
    assert buffer_contents(gl, buffer.gl_id) == b""


@pytest.mark.parametrize("cls", [vertex_buffer.VertexBuffer, vertex_buffer.PosVertexBuffer])
def test_pickling_is_refused(gl, cls):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(cls())


def test_tensik_vectors_are_read_by_their_components(gl):
    vector = pytest.importorskip("tensik.vector")
    buffer = vertex_buffer.PosNorTexVertexBuffer()
    buffer.add(vector.Vector3f(1, 2, 3), vector.Vector3f(0, 0, 1), vector.Vector2f(0.25, 0.5))
    buffer.buffer_data()
    assert struct.unpack("<8f", buffer_contents(gl, buffer.gl_id)) == (1, 2, 3, 0, 0, 1, 0.25, 0.5)


def test_a_restored_gl_name_is_not_deleted_by_the_restored_buffer(gl):
    """Subclasses that pickle restore `_gl_id`; the object deletes only the buffer it created itself."""
    cuboid_mesh = pytest.importorskip("vorn.scene.geometry.cuboid_mesh")
    original = cuboid_mesh.BoxVertexBuffer()
    name = original.gl_id
    restored = pickle.loads(pickle.dumps(original))
    assert restored.gl_id == name
    del restored
    assert is_buffer(gl, name)
    del original
    assert not is_buffer(gl, name)
