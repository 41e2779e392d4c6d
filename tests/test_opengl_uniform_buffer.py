"""Uniform buffers: sized GPU storage with checked offsets and sizes, bound whole or at a binding point."""
import ctypes
import gc
import pickle
import struct

import pytest

from gl_drawing import gl_integer, is_buffer

uniform_buffer = pytest.importorskip("vorn.opengl.buffers.uniform_buffer")
UniformBuffer = uniform_buffer.UniformBuffer

GL_UNIFORM_BUFFER_BINDING = 0x8A28


def test_sub_data_lands_at_its_offset(gl):
    block = UniformBuffer(80)
    assert (block.size, is_buffer(gl, block.gl_id)) == (80, True)
    assert block.buffer_sub_data(0, bytes(80)) is None
    block.buffer_sub_data(16, struct.pack("<4f", 1, 2, 3, 4))
    block.buffer_sub_data(offset=76, data=bytearray(b"\x01\x02\x03\x04"))
    assert struct.unpack("<4f", block.get_sub_data(16, 16)) == (1, 2, 3, 4)
    assert block.get_sub_data(72, 8) == bytes(4) + b"\x01\x02\x03\x04"
    block.buffer_sub_data(0, memoryview(struct.pack("<f", 0.5)))
    assert struct.unpack("<f", block.get_sub_data(0, 4)) == (0.5,)


@pytest.mark.parametrize("offset, data", [(77, bytes(4)), (-1, bytes(1)), (81, b""), (0, bytes(81))])
def test_sub_data_outside_the_buffer_is_refused(gl, offset, data):
    block = UniformBuffer(80)
    with pytest.raises(ValueError, match=f"{len(data)} bytes at offset {offset} do not fit in the buffer's 80 bytes"):
        block.buffer_sub_data(offset, data)


@pytest.mark.parametrize("offset, size, expected", [(80, 0, b""), (10, -5, b""), (0, 0, b"")])
def test_empty_and_negative_sizes_read_nothing(gl, offset, size, expected):
    assert UniformBuffer(80).get_sub_data(offset, size) == expected


def test_reads_outside_the_buffer_are_refused(gl):
    with pytest.raises(ValueError, match="8 bytes at offset 76 do not fit"):
        UniformBuffer(80).get_sub_data(76, 8)


@pytest.mark.parametrize("size, expected", [(-16, 0), (0, 0), (256, 256)])
def test_negative_sizes_are_taken_as_zero(gl, size, expected):
    block = UniformBuffer(size)
    assert block.size == expected
    assert block.get_sub_data(0, 0) == b""


def test_data_must_offer_the_buffer_protocol(gl):
    with pytest.raises(TypeError, match="a bytes-like object is required, not 'list'"):
        UniformBuffer(8).buffer_sub_data(0, [1, 2])


def test_bind_unbind_and_binding_points(gl):
    block = UniformBuffer(16)
    assert block.bind() is None
    assert gl_integer(gl, GL_UNIFORM_BUFFER_BINDING) == block.gl_id
    assert block.unbind() is None
    assert gl_integer(gl, GL_UNIFORM_BUFFER_BINDING) == 0
    assert block.bind_base(3) is None
    point = ctypes.c_int()
    gl.glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, ctypes.byref(point))
    assert point.value == block.gl_id
    with pytest.raises(ValueError, match="binding point 100000 is outside 0 to"):
        block.bind_base(100000)


def test_deleting_the_buffer_deletes_its_gl_name(gl):
    block = UniformBuffer(16)
    name = block.gl_id
    del block
    gc.collect()
    assert not is_buffer(gl, name)


def test_pickling_is_refused(gl):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(UniformBuffer(4))
