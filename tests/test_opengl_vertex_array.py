"""Vertex attributes, descriptions and vertex arrays: what a VertexArray records is what GL draws."""
import ctypes
import gc
from types import SimpleNamespace

import pytest

from gl_drawing import GL_TRIANGLES, clear_default_framebuffer, compile_program, gl_integer, read_rgba

vertex_array = pytest.importorskip("vorn.opengl.vertex_array")
vertex_buffer = pytest.importorskip("vorn.opengl.buffers.vertex_buffer")
element_store = pytest.importorskip("vorn.opengl.buffers.element_store")

VertexAttribute = vertex_array.VertexAttribute
VertexDescription = vertex_array.VertexDescription
VertexArray = vertex_array.VertexArray

GL_FLOAT, GL_UNSIGNED_INT = 0x1406, 0x1405
GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING = 0x85B5, 0x8894
GL_ELEMENT_ARRAY_BUFFER_BINDING = 0x8895
GL_ATTRIB_ENABLED, GL_ATTRIB_SIZE, GL_ATTRIB_STRIDE, GL_ATTRIB_TYPE = 0x8622, 0x8623, 0x8624, 0x8625
RED, BLACK = [255, 0, 0, 255], [0, 0, 0, 255]


def vec(*components):
    return SimpleNamespace(**dict(zip("xyzw", components)))


def corner_buffer():
    """Four positions: lower-left, lower-right, upper-left and upper-right corners of the viewport."""
    buffer = vertex_buffer.PosVertexBuffer()
    for x, y in [(-0.9, -0.9), (0.9, -0.9), (-0.9, 0.9), (0.9, 0.9)]:
        buffer.add(vec(x, y, 0))
    buffer.buffer_data()
    return buffer


def described(buffer, *attributes):
    description = VertexDescription()
    for location, components, offset in attributes:
        description.add_attribute(VertexAttribute(buffer, location, components, GL_FLOAT, False, offset))
    return description


def int_element_store(indices):
    store = element_store.IntElementStore()
    for index in indices:
        store.add(index)
    store.buffer_data()
    return store


class RawIndexBuffer:
    """An element store stand-in: anything with an integer gl_id naming a GL buffer of 32-bit indices."""

    def __init__(self, gl, indices):
        name = ctypes.c_uint()
        gl.glCreateBuffers(1, ctypes.byref(name))
        data = (ctypes.c_uint * len(indices))(*indices)
        gl.glNamedBufferData(name, ctypes.c_ssize_t(ctypes.sizeof(data)), data, 0x88E4)
        self.gl_id = name.value
        self._gl = gl

    def __del__(self):
        self._gl.glDeleteBuffers(1, ctypes.byref(ctypes.c_uint(self.gl_id)))


def draw(gl, array, count):
    """Draws `count` vertices (or indices, when the array has an index buffer) as triangles with a flat red program."""
    program = compile_program(gl)
    clear_default_framebuffer(gl)
    gl.glUseProgram(program)
    array.bind()
    if array.element_store is None:
        gl.glDrawArrays(GL_TRIANGLES, 0, count)
    else:
        gl.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, None)
    array.unbind()
    gl.glUseProgram(0)
    gl.glDeleteProgram(program)
    return [read_rgba(gl, 10, 10), read_rgba(gl, 54, 54)]


@pytest.mark.parametrize("make_store, lower_left, upper_right", [
    (lambda gl: None, RED, BLACK),
    (lambda gl: int_element_store([1, 3, 2]), BLACK, RED),
    (lambda gl: RawIndexBuffer(gl, [1, 3, 2]), BLACK, RED),
], ids=["not indexed", "IntElementStore", "object with gl_id"])
def test_vertex_array_draws_a_triangle(gl, make_store, lower_left, upper_right):
    buffer = corner_buffer()
    array = VertexArray(described(buffer, (0, 3, 0)), make_store(gl))
    assert draw(gl, array, 3) == [lower_left, upper_right]


def test_construction_records_the_layout_and_leaves_no_vertex_array_bound(gl):
    buffer = corner_buffer()
    store = int_element_store([0, 1, 2])
    gl.glBindBuffer(0x8892, buffer.gl_id)
    array = VertexArray(described(buffer, (0, 3, 0), (2, 2, 4)), store)
    assert gl_integer(gl, GL_VERTEX_ARRAY_BINDING) == 0
    assert gl_integer(gl, GL_ARRAY_BUFFER_BINDING) == buffer.gl_id
    gl.glBindBuffer(0x8892, 0)

    def query(index, what):
        value = ctypes.c_int()
        gl.glGetVertexArrayIndexediv(array.gl_id, index, what, ctypes.byref(value))
        return value.value

    assert [query(0, q) for q in (GL_ATTRIB_ENABLED, GL_ATTRIB_SIZE, GL_ATTRIB_STRIDE, GL_ATTRIB_TYPE)] == \
        [1, 3, 12, GL_FLOAT]
    assert [query(2, GL_ATTRIB_ENABLED), query(2, GL_ATTRIB_SIZE), query(1, GL_ATTRIB_ENABLED)] == [1, 2, 0]
    element_buffer = ctypes.c_int()
    gl.glGetVertexArrayiv(array.gl_id, GL_ELEMENT_ARRAY_BUFFER_BINDING, ctypes.byref(element_buffer))
    assert element_buffer.value == store.gl_id


def test_bind_and_unbind(gl):
    array = VertexArray(described(corner_buffer(), (0, 3, 0)), None)
    assert array.bind() is None
    assert gl_integer(gl, GL_VERTEX_ARRAY_BINDING) == array.gl_id
    assert array.unbind() is None
    assert gl_integer(gl, GL_VERTEX_ARRAY_BINDING) == 0


def test_deleting_a_vertex_array_deletes_its_gl_name(gl):
    gl.glIsVertexArray.restype = ctypes.c_ubyte
    array = VertexArray(VertexDescription(), None)
    name = array.gl_id
    assert gl.glIsVertexArray(name)
    del array
    gc.collect()
    assert not gl.glIsVertexArray(name)


def test_the_array_keeps_its_description_and_store(gl):
    description, store = VertexDescription(), int_element_store([0])
    array = VertexArray(description, store)
    assert array.vertex_description is description and array.element_store is store


class StridedBuffer(vertex_buffer.VertexBuffer):
    def get_stride_size(self):
        return 20


@pytest.mark.parametrize("make_buffer, stride", [
    (vertex_buffer.PosVertexBuffer, 12),
    (vertex_buffer.PosColVertexBuffer, 28),
    (vertex_buffer.PosNorTexVertexBuffer, 32),
    (vertex_buffer.VertexBuffer, 0),
    (StridedBuffer, 20),
])
def test_attribute_takes_its_stride_from_the_buffer(gl, make_buffer, stride):
    buffer = make_buffer()
    attribute = VertexAttribute(buffer, 1, 3, GL_FLOAT, True, 12)
    assert (attribute.buffer, attribute.location, attribute.components, attribute.gl_type, attribute.normalized,
            attribute.offset, attribute.stride) == (buffer, 1, 3, GL_FLOAT, True, 12, stride)


class NegativeStride(vertex_buffer.VertexBuffer):
    def get_stride_size(self):
        return -4


@pytest.mark.parametrize("arguments, message", [
    ((0, 5, GL_FLOAT, 0), "components must be 1 to 4"),
    ((0, 3, 0x1234, 0), "gl_type is not a GL vertex attribute type"),
    ((0, 3, GL_FLOAT, -4), "offset is negative"),
    ((999, 3, GL_FLOAT, 0), "location is beyond the context's vertex attributes"),
])
def test_attribute_refuses_what_gl_would_refuse(gl, arguments, message):
    location, components, gl_type, offset = arguments
    with pytest.raises(ValueError, match=message):
        VertexAttribute(vertex_buffer.PosVertexBuffer(), location, components, gl_type, False, offset)


def test_attribute_refuses_a_negative_stride(gl):
    with pytest.raises(ValueError, match="the buffer's stride is outside what GL takes"):
        VertexAttribute(NegativeStride(), 0, 3, GL_FLOAT, False, 0)


@pytest.mark.parametrize("buffer, message", [
    (None, "Argument 'buffer' must not be None"),
    (7, "Argument 'buffer' has incorrect type \\(expected vorn.opengl.buffers.vertex_buffer.VertexBuffer, got int\\)"),
])
def test_attribute_needs_a_vertex_buffer(gl, buffer, message):
    with pytest.raises(TypeError, match=message):
        VertexAttribute(buffer, 0, 3, GL_FLOAT, False, 0)


def test_attribute_takes_exactly_six_arguments(gl):
    with pytest.raises(TypeError, match=r"__cinit__\(\) takes exactly 6 positional arguments \(5 given\)"):
        VertexAttribute(vertex_buffer.PosVertexBuffer(), 0, 3, GL_FLOAT, False)


def test_description_keeps_attributes_in_order_and_refuses_others(gl):
    buffer = vertex_buffer.PosVertexBuffer()
    description = VertexDescription("ignored", key="ignored")
    first, second = (VertexAttribute(buffer, n, 3, GL_FLOAT, False, 0) for n in (0, 1))
    assert description.add_attribute(first) is None
    description.add_attribute(second)
    assert description.attributes == [first, second]
    with pytest.raises(TypeError, match="Argument 'attribute' must not be None"):
        description.add_attribute(None)


@pytest.mark.parametrize("arguments, error, message", [
    ((None, None), TypeError, "Argument 'vertex_description' must not be None"),
    (("description", None), TypeError, "has incorrect type"),
    ((VertexDescription(), object()), AttributeError, "gl_id"),
])
def test_vertex_array_refuses_bad_arguments(gl, arguments, error, message):
    with pytest.raises(error, match=message):
        VertexArray(*arguments)


def test_description_override_receives_attributes_through_the_table(gl):
    seen = []

    class Apply(VertexAttribute):
        def apply(self):
            seen.append(self.location)
            return super().apply()

    buffer = corner_buffer()
    description = VertexDescription()
    description.add_attribute(Apply(buffer, 0, 3, GL_FLOAT, False, 0))
    array = VertexArray(description, None)
    assert seen == [0]
    assert draw(gl, array, 3) == [RED, BLACK]
