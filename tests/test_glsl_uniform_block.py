"""UniformBlock, UniformBlockMember and ShaderAttribute; binding a uniform buffer on the real GL."""
import ctypes
import pickle
from types import SimpleNamespace

import pytest

from conftest import run_python
from glsl_helpers import probe_program
from vorn.opengl.glsl.shader_attribute import ShaderAttribute
from vorn.opengl.glsl.uniform_block import UniformBlock, UniformBlockMember, create_uniform_block_member

GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, GL_MAX_UNIFORM_BUFFER_BINDINGS = 0x8A11, 0x8A28, 0x8A2F
GL_UNIFORM_BLOCK_DATA_SIZE, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES = (
    0x8A40, 0x8A42, 0x8A43)
GL_UNIFORM_TYPE, GL_UNIFORM_SIZE, GL_UNIFORM_OFFSET = 0x8A37, 0x8A38, 0x8A3B
GL_UNIFORM_ARRAY_STRIDE, GL_UNIFORM_MATRIX_STRIDE, GL_UNIFORM_IS_ROW_MAJOR = 0x8A3C, 0x8A3D, 0x8A3E
GL_FLOAT, GL_FLOAT_VEC3, GL_FLOAT_VEC4, GL_FLOAT_MAT4 = 0x1406, 0x8B51, 0x8B52, 0x8B5C
GL_DYNAMIC_DRAW = 0x88E8


@pytest.fixture
def buffer(gl):
    """Makes GL buffers of a given size; deleted after the test."""
    made = []

    def make(size):
        name = ctypes.c_uint()
        gl.glCreateBuffers(1, ctypes.byref(name))
        gl.glNamedBufferData(name, ctypes.c_ssize_t(size), None, GL_DYNAMIC_DRAW)
        made.append(name)
        return SimpleNamespace(gl_id=name.value)

    yield make
    for name in made:
        gl.glDeleteBuffers(1, ctypes.byref(name))


def indexed_binding(gl, index):
    value = ctypes.c_int()
    gl.glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, index, ctypes.byref(value))
    return value.value


def block_members(gl, program, block_index):
    """The block's members as GL reports them, fed through create_uniform_block_member."""
    count = ctypes.c_int()
    gl.glGetActiveUniformBlockiv(program, block_index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, ctypes.byref(count))
    indices = (ctypes.c_uint * count.value)()
    gl.glGetActiveUniformBlockiv(program, block_index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, indices)
    columns = []
    for parameter in (GL_UNIFORM_TYPE, GL_UNIFORM_OFFSET, GL_UNIFORM_SIZE, GL_UNIFORM_ARRAY_STRIDE,
                      GL_UNIFORM_MATRIX_STRIDE, GL_UNIFORM_IS_ROW_MAJOR):
        values = (ctypes.c_int * count.value)()
        gl.glGetActiveUniformsiv(program, count.value, indices, parameter, values)
        columns.append(list(values))
    members = []
    for j, index in enumerate(indices):
        name = ctypes.create_string_buffer(64)
        gl.glGetActiveUniformName(program, index, 64, None, name)
        members.append(create_uniform_block_member(name.value.decode(), *(column[j] for column in columns)))
    return members


def test_a_program_block_is_described_and_bound(gl, buffer):
    program = probe_program(gl)
    try:
        index = gl.glGetUniformBlockIndex(program, b"ProbeBlock")
        size = ctypes.c_int()
        gl.glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, ctypes.byref(size))
        block = UniformBlock("ProbeBlock", size.value, 3)
        for member in block_members(gl, program, index):
            assert block.add_member(member) is None
        assert [(m.name, m.gl_type, m.offset, m.size, m.matrix_stride, m.row_major) for m in block.members] == [
            ("tint", GL_FLOAT_VEC4, 0, 1, 0, 0), ("transform", GL_FLOAT_MAT4, 16, 1, 16, 0),
            ("scale", GL_FLOAT, 80, 1, 0, 0)]
        uniform_buffer = buffer(size.value)
        assert block.bind(uniform_buffer) is None
        assert indexed_binding(gl, 3) == uniform_buffer.gl_id
    finally:
        gl.glBindBufferBase(GL_UNIFORM_BUFFER, 3, 0)
        gl.glDeleteProgram(program)


def test_block_members_keep_their_values():
    block = UniformBlock(binding_index=2, data_size=96, name="SceneStateBlock")
    assert (block.name, block.data_size, block.binding_index, block.members) == ("SceneStateBlock", 96, 2, [])
    member = UniformBlockMember("u_eye", GL_FLOAT_VEC3, 16, 1, 0, 0, 0)
    assert (member.name, member.gl_type, member.offset, member.size, member.array_stride, member.matrix_stride,
            member.row_major) == ("u_eye", GL_FLOAT_VEC3, 16, 1, 0, 0, 0)
    block.add_member(member)
    assert block.members == [member] and block.members is block.members


@pytest.mark.parametrize("make_argument, error, message", [
    (lambda buffer: None, TypeError, "Argument 'uniform_buffer' must not be None"),
    (lambda buffer: object(), AttributeError, "gl_id"),
    (lambda buffer: SimpleNamespace(gl_id=-1), OverflowError, "can't convert negative value to GLuint"),
    (lambda buffer: SimpleNamespace(gl_id=987654), ValueError, "987654 is not a GL buffer"),
    (lambda buffer: buffer(64), ValueError, r"uniform block 'B' needs 96 bytes, buffer \d+ holds 64"),
])
def test_bind_refuses_what_is_not_a_large_enough_buffer(gl, buffer, make_argument, error, message):
    block = UniformBlock("B", 96, 1)
    with pytest.raises(error, match=message):
        block.bind(make_argument(buffer))
    assert indexed_binding(gl, 1) == 0


def test_bind_refuses_a_binding_point_gl_does_not_offer(gl, buffer):
    limit = ctypes.c_int()
    gl.glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, ctypes.byref(limit))
    with pytest.raises(ValueError, match=f"binding point {limit.value} is beyond the {limit.value} that GL offers"):
        UniformBlock("B", 16, limit.value).bind(buffer(16))


def test_add_member_takes_only_members():
    block = UniformBlock("B", 16, 0)
    with pytest.raises(TypeError, match="Argument 'member' must not be None"):
        block.add_member(None)
    with pytest.raises(TypeError, match=r"Argument 'member' has incorrect type \(expected "
                                        r"vorn.opengl.glsl.uniform_block.UniformBlockMember, got str\)"):
        block.add_member("tint")
    assert block.members == []


def test_a_python_override_of_bind_is_reached_through_the_host_method():
    class Counting(UniformBlock):
        calls = 0

        def bind(self, uniform_buffer):
            Counting.calls += 1

    Counting("B", 16, 0).bind(None)
    assert Counting.calls == 1


@pytest.mark.parametrize("cls, arguments, error, message", [
    (UniformBlock, ("B", -4, 0), ValueError, r"data_size must not be negative \(got -4\)"),
    (UniformBlock, ("B", 16, -1), OverflowError, "can't convert negative value to GLuint"),
    (UniformBlock, (None, 16, 0), TypeError, "Expected str, got NoneType"),
    (UniformBlockMember, ("m", -1, 0, 1, 0, 0, 0), OverflowError, "can't convert negative value to GLenum"),
    (UniformBlockMember, ("m", GL_FLOAT, 0, 1), TypeError,
     r"__cinit__\(\) takes exactly 7 positional arguments \(4 given\)"),
    (ShaderAttribute, ("a", 0, -5), OverflowError, "can't convert negative value to GLenum"),
    (ShaderAttribute, (1, 0, GL_FLOAT), TypeError, "Expected str, got int"),
])
def test_constructor_arguments_are_checked(cls, arguments, error, message):
    with pytest.raises(error, match=message):
        cls(*arguments)


def test_shader_attribute_keeps_name_location_and_type():
    attribute = ShaderAttribute("position", -1, GL_FLOAT_VEC3)
    assert (attribute.name, attribute.location, attribute.gl_type) == ("position", -1, GL_FLOAT_VEC3)
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(attribute)


def test_without_a_gl_context_bind_raises_runtime_error():
    result = run_python("""
        from types import SimpleNamespace
        from vorn.opengl.glsl.uniform_block import UniformBlock
        try:
            UniformBlock("B", 16, 0).bind(SimpleNamespace(gl_id=1))
        except RuntimeError as error:
            print("RuntimeError", error)
    """)
    assert result.stdout.startswith("RuntimeError no OpenGL context is current on this thread")
