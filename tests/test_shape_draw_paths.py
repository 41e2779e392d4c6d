"""The shape draw reaches the program's uniforms and block, the world matrix halves and the context's draw
natively when what it would look up by name is the package's own class; every other object is still
reached by name. Both paths are drawn here: overrides are called, values and errors are the same."""
import ctypes
import struct
from types import SimpleNamespace

import pytest

from gl_drawing import collector_clear
from shape_scenes import (COLOR, GL_LINES, GL_TRIANGLES, draw_state_of, entry_names, index_count, make, qualified,
                          translation)
from shape_scenes import gl_defaults_afterwards  # noqa: F401 (autouse fixture)
from tensik.double_single import to_matrix4ds
from tensik.matrix import Matrix4, Matrix4f
from tensik.transform import Transform
from tensik.vector import Vector4f
from vorn.opengl.buffers.uniform_buffer import UniformBuffer
from vorn.opengl.context import Context
from vorn.opengl.glsl.uniform import FloatUniform, Mat4Uniform, Vec4Uniform
from vorn.opengl.glsl.uniform_block import UniformBlock
from vorn.opengl.scene_state import SceneState

GL_UNIFORM_BUFFER, GL_UNIFORM_BUFFER_BINDING, GL_VERTEX_ARRAY_BINDING = 0x8A11, 0x8A28, 0x85B5
GL_PRIMITIVES_GENERATED, GL_QUERY_RESULT = 0x8C87, 0x8866
WORLD = (42164.123456789, -7.25, 1.0e-3)
VORN = ("vorn.", "tensik.")


class FakeContext:
    def draw(self, primitive, count, draw_state):
        pass


class PlainContext(Context):
    """Overrides nothing, but its instances carry a dictionary: `draw` is looked up by name."""


@pytest.fixture
def scene(gl):
    return SceneState()


def program_of(shape, scene):
    return draw_state_of(shape, scene).program


def read_uniform(gl, program, name, count):
    values = (ctypes.c_float * 16)()
    gl.glGetUniformfv(program.gl_id, program.uniforms[name].location, values)
    return list(values[:count])


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def vorn_entries(error):
    return [name for name in entry_names(error) if name.startswith(VORN)]


def replace(program, name, cls):
    """Puts a new uniform of `cls` for `name` into the program's map, writing to the same program."""
    old = program.uniforms[name]
    uniform = cls(old.name, old.location, old.gl_type)
    uniform.program_id = program.gl_id
    program.uniforms[name] = uniform
    return uniform


# ------------------------------------------------------------------------------------------- uniforms

@pytest.mark.parametrize("world", [Matrix4, type("Subclass", (Matrix4,), {})], ids=["Matrix4", "subclass"])
def test_the_program_receives_the_world_halves_color_and_identifier(gl, scene, world):
    shape = make("Frustum", COLOR)
    program = program_of(shape, scene)
    transform = Transform()
    transform.world_matrix = world(*translation(*WORLD).world_matrix.values)
    shape.draw(FakeContext(), scene, transform, 2 ** 24 + 1)
    pair = to_matrix4ds(transform.world_matrix)
    assert read_uniform(gl, program, "u_world_hi", 16) == list(pair.hi.values)
    assert read_uniform(gl, program, "u_world_lo", 16) == list(pair.lo.values)
    assert read_uniform(gl, program, "u_color", 4) == [0.25, 0.5, 0.75, 0.5]
    assert read_uniform(gl, program, "u_id", 1) == [16777216.0]
    assert program.uniforms["u_world_lo"].value == tuple(pair.lo.values)


def test_an_override_of_set_value_receives_matrices_it_can_keep(gl, scene):
    kept = []

    class Keeping(Mat4Uniform):
        def set_value(self, value):
            kept.append(value)
            return Mat4Uniform.set_value(self, value)

    shape = make("Icosahedron", COLOR)
    program = program_of(shape, scene)
    replace(program, "u_world_hi", Keeping)
    replace(program, "u_world_lo", Keeping)
    transform = translation(*WORLD)
    shape.draw(FakeContext(), scene, transform, 1.0)
    pair = to_matrix4ds(transform.world_matrix)
    assert [type(value) for value in kept] == [Matrix4f, Matrix4f]
    assert [value.values for value in kept] == [pair.hi.values, pair.lo.values]
    assert read_uniform(gl, program, "u_world_lo", 16) == list(pair.lo.values)


def test_a_redefined_value_is_assigned_by_name(gl, scene):
    assigned = []

    class Redefined(Vec4Uniform):
        @property
        def value(self):
            return None

        @value.setter
        def value(self, value):
            assigned.append(value)

    shape = make("SensorVolume", COLOR)
    replace(program_of(shape, scene), "u_color", Redefined)
    shape.draw(FakeContext(), scene, Transform(), 1.0)
    assert assigned == [COLOR]


class Passing(FloatUniform):
    """Assigns through a Python __setattr__: the assignment goes by name."""

    def __setattr__(self, name, value):
        super().__setattr__(name, value)


@pytest.mark.parametrize("cls", [FloatUniform, Passing], ids=["own class", "by name"])
def test_a_refused_value_raises_the_same_error_on_both_paths(gl, scene, cls):
    shape = make("Frustum", COLOR)
    replace(program_of(shape, scene), "u_color", cls)
    with pytest.raises(TypeError) as raised:
        shape.draw(FakeContext(), scene, Transform(), 1.0)
    assert str(raised.value) == "must be real number, not tensik.vector.Vector4f"
    assert vorn_entries(raised.value) == [qualified("Frustum", "draw"),
                                          "vorn.opengl.glsl.uniform.Uniform.value.__set__",
                                          "vorn.opengl.glsl.uniform.Uniform.set_value"]


# ---------------------------------------------------------------------------------------- scene block

def bound_uniform_buffer(gl, index):
    value = ctypes.c_int(-1)
    gl.glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, index, ctypes.byref(value))
    return value.value


class PlainBlock(UniformBlock):
    """Overrides nothing, but its instances carry a dictionary: `bind` is looked up by name."""


@pytest.mark.parametrize("cls", [UniformBlock, PlainBlock], ids=["own class", "by name"])
def test_the_scene_block_is_bound_on_both_paths(gl, scene, cls):
    shape = make("ClippedBall", COLOR)
    program = program_of(shape, scene)
    old = program.uniform_blocks["SceneStateBlock"]
    program.uniform_blocks["SceneStateBlock"] = cls(old.name, old.data_size, old.binding_index)
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, old.binding_index, 0)
    shape.draw(FakeContext(), scene, Transform(), 1.0)
    assert bound_uniform_buffer(gl, old.binding_index) == scene.uniform_buffer.gl_id


def test_an_override_of_bind_is_called(gl, scene):
    seen = []

    class Recording(UniformBlock):
        def bind(self, uniform_buffer):
            seen.append(uniform_buffer)

    shape = make("Frustum")
    program = program_of(shape, scene)
    old = program.uniform_blocks["SceneStateBlock"]
    program.uniform_blocks["SceneStateBlock"] = Recording(old.name, old.data_size, old.binding_index)
    shape.draw(FakeContext(), scene, Transform(), 1.0)
    assert seen == [scene.uniform_buffer]


class NamedBuffer(UniformBuffer):
    """A uniform buffer whose name is read through its attribute."""


@pytest.mark.parametrize("block", [UniformBlock, PlainBlock], ids=["own block", "block by name"])
@pytest.mark.parametrize("buffer, message", [
    (lambda: UniformBuffer(16), "uniform block 'SceneStateBlock' needs 192 bytes, buffer {} holds 16"),
    (lambda: NamedBuffer(16), "uniform block 'SceneStateBlock' needs 192 bytes, buffer {} holds 16"),
    (lambda: SimpleNamespace(gl_id=987654), "uniform block 'SceneStateBlock': 987654 is not a GL buffer"),
], ids=["own buffer", "buffer subclass", "other object"])
def test_bind_errors_are_the_same_on_both_paths(gl, scene, block, buffer, message):
    shape = make("Frustum")
    program = program_of(shape, scene)
    old = program.uniform_blocks["SceneStateBlock"]
    program.uniform_blocks["SceneStateBlock"] = block(old.name, old.data_size, old.binding_index)
    small = buffer()
    with pytest.raises(ValueError) as raised:
        shape.draw(FakeContext(), SimpleNamespace(uniform_buffer=small), Transform(), 1.0)
    assert str(raised.value) == message.format(small.gl_id)
    assert vorn_entries(raised.value) == [qualified("Frustum", "draw"),
                                          "vorn.opengl.glsl.uniform_block.UniformBlock.bind"]


# -------------------------------------------------------------------------------------- context draws

def primitives_generated(gl, action):
    query = ctypes.c_uint()
    gl.glGenQueries(1, ctypes.byref(query))
    gl.glBeginQuery(GL_PRIMITIVES_GENERATED, query)
    action()
    gl.glEndQuery(GL_PRIMITIVES_GENERATED)
    count = ctypes.c_uint()
    gl.glGetQueryObjectuiv(query, GL_QUERY_RESULT, ctypes.byref(count))
    gl.glDeleteQueries(1, ctypes.byref(query))
    return count.value


@pytest.mark.parametrize("cls", [Context, PlainContext], ids=["own class", "by name"])
@pytest.mark.parametrize("name", ["Frustum", "SensorVolume"])
def test_both_context_draws_happen_on_both_paths(gl, scene, cls, name):
    shape = make(name, COLOR)
    context = cls()
    count = index_count(name)
    assert primitives_generated(gl, lambda: shape.draw(context, scene, Transform(), 1.0)) == count // 3 + count // 2
    value = ctypes.c_int(-1)
    gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, ctypes.byref(value))
    assert value.value == 0


@pytest.mark.parametrize("cls", [Context, PlainContext], ids=["own class", "by name"])
def test_context_draw_errors_are_the_same_on_both_paths(gl, scene, cls):
    shape = make("Frustum", COLOR)
    collector_clear(draw_state_of(shape, scene).render_state)
    with pytest.raises(TypeError) as raised:
        shape.draw(cls(), scene, Transform(), 1.0)
    assert str(raised.value) == "render state has lost one of its components"
    assert vorn_entries(raised.value) == [qualified("Frustum", "draw"), "vorn.opengl.context.Context.draw",
                                          "vorn.opengl.context.Context.apply_render_state"]


def test_an_override_of_the_context_draw_sees_both_draws(gl, scene):
    class Recording(Context):
        def __init__(self):
            self.calls = []

        def draw(self, primitive, count, draw_state):
            self.calls.append((primitive, count))
            super().draw(primitive, count, draw_state)

    context = Recording()
    make("Icosahedron").draw(context, scene, Transform(), 1.0)
    count = index_count("Icosahedron")
    assert context.calls == [(GL_TRIANGLES, count), (GL_LINES, count)]
