"""Uniform family: values written to a linked program and read back with glGetUniform*."""
import ctypes
import math
import pickle
from types import SimpleNamespace

import pytest

from conftest import run_python
from glsl_helpers import probe_program
import struct

import tensik
from tensik import Matrix4f
from vorn.opengl.glsl.uniform import (FloatUniform, IntUniform, Mat4Uniform, Uniform, Vec2Uniform, Vec3Uniform,
                                      Vec4Uniform, create_uniform_from_type)

GL_FLOAT, GL_INT, GL_BOOL, GL_UNSIGNED_INT = 0x1406, 0x1404, 0x8B56, 0x1405
GL_FLOAT_VEC2, GL_FLOAT_VEC3, GL_FLOAT_VEC4, GL_FLOAT_MAT4, GL_FLOAT_MAT3 = 0x8B50, 0x8B51, 0x8B52, 0x8B5C, 0x8B5B
GL_SAMPLER_2D, GL_SAMPLER_2D_ARRAY, GL_INT_SAMPLER_2D = 0x8B5E, 0x8DC1, 0x8DCA
INACTIVE = 4294967295
MATRIX = [float(n) for n in range(1, 17)]


@pytest.fixture(scope="module")
def program(gl_context):
    gl = ctypes.CDLL("libGL.so.1")
    name = probe_program(gl)
    yield name
    gl.glDeleteProgram(name)


def location(gl, program, name):
    return gl.glGetUniformLocation(program, name.encode())


def read_floats(gl, program, name, count):
    values = (ctypes.c_float * 16)()
    gl.glGetUniformfv(program, location(gl, program, name), values)
    return list(values[:count])


def read_int(gl, program, name):
    value = ctypes.c_int()
    gl.glGetUniformiv(program, location(gl, program, name), ctypes.byref(value))
    return value.value


def bound(gl, program, name, gl_type):
    uniform = create_uniform_from_type(name, location(gl, program, name), gl_type)
    uniform.program_id = program
    return uniform


@pytest.mark.parametrize("name, gl_type, value, expected", [
    ("u_float", GL_FLOAT, 2.5, [2.5]),
    ("u_float", GL_FLOAT, 3, [3.0]),
    ("u_vec2", GL_FLOAT_VEC2, SimpleNamespace(x=1.5, y=-2.0), [1.5, -2.0]),
    ("u_vec2", GL_FLOAT_VEC2, (4, 5), [4.0, 5.0]),
    ("u_vec3", GL_FLOAT_VEC3, SimpleNamespace(x=1.0, y=2.0, z=3.0), [1.0, 2.0, 3.0]),
    ("u_vec3", GL_FLOAT_VEC3, [0.25, 0.5, 0.75], [0.25, 0.5, 0.75]),
    ("u_vec4", GL_FLOAT_VEC4, SimpleNamespace(x=0.1, y=0.2, z=0.3, w=0.4), [0.1, 0.2, 0.3, 0.4]),
    ("u_vec4", GL_FLOAT_VEC4, (1, 2, 3, 4), [1.0, 2.0, 3.0, 4.0]),
    ("u_mat4", GL_FLOAT_MAT4, MATRIX, MATRIX),
    ("u_mat4", GL_FLOAT_MAT4, tuple(reversed(MATRIX)), list(reversed(MATRIX))),
    ("u_mat4", GL_FLOAT_MAT4, Matrix4f(*MATRIX), MATRIX),
])
def test_float_values_read_back(gl, program, name, gl_type, value, expected):
    uniform = bound(gl, program, name, gl_type)
    uniform.value = value
    assert read_floats(gl, program, name, len(expected)) == pytest.approx(expected)
    assert list(uniform.value if isinstance(uniform.value, tuple) else [uniform.value]) == pytest.approx(expected)


@pytest.mark.parametrize("name, gl_type, value", [
    ("u_int", GL_INT, -7),
    ("u_int", GL_INT, 12.9),
    ("u_sampler", GL_SAMPLER_2D, 1),
    ("u_sampler", GL_SAMPLER_2D, 0),
])
def test_int_values_read_back(gl, program, name, gl_type, value):
    uniform = bound(gl, program, name, gl_type)
    uniform.value = value
    assert read_int(gl, program, name) == int(value)
    assert uniform.value == int(value)


@pytest.mark.parametrize("gl_type, cls", [
    (GL_FLOAT, FloatUniform), (GL_INT, IntUniform), (GL_BOOL, IntUniform), (GL_SAMPLER_2D, IntUniform),
    (GL_SAMPLER_2D_ARRAY, IntUniform), (GL_INT_SAMPLER_2D, IntUniform), (GL_FLOAT_VEC2, Vec2Uniform),
    (GL_FLOAT_VEC3, Vec3Uniform), (GL_FLOAT_VEC4, Vec4Uniform), (GL_FLOAT_MAT4, Mat4Uniform),
    (GL_FLOAT_MAT3, Uniform), (GL_UNSIGNED_INT, Uniform),
])
def test_create_uniform_from_type_picks_the_class(gl_type, cls):
    uniform = create_uniform_from_type("u_x", 3, gl_type)
    assert type(uniform) is cls
    assert (uniform.name, uniform.location, uniform.gl_type, uniform.program_id) == ("u_x", 3, gl_type, 0)


def test_a_value_assigned_before_the_program_is_known_is_written_by_clean(gl, program):
    uniform = create_uniform_from_type("u_float", location(gl, program, "u_float"), GL_FLOAT)
    bound(gl, program, "u_float", GL_FLOAT).value = 1.0
    uniform.value = 6.5
    assert read_floats(gl, program, "u_float", 1) == [1.0]
    assert uniform.clean() is None
    assert read_floats(gl, program, "u_float", 1) == [1.0]
    uniform.program_id = program
    uniform.clean()
    assert read_floats(gl, program, "u_float", 1) == [6.5]


def test_an_inactive_location_ignores_writes(gl, program):
    uniform = FloatUniform("u_gone", INACTIVE, GL_FLOAT)
    uniform.program_id = program
    uniform.value = 2.0
    uniform.clean()
    assert uniform.value == 2.0


def test_none_leaves_the_uniform_unchanged(gl, program):
    uniform = bound(gl, program, "u_vec4", GL_FLOAT_VEC4)
    uniform.value = (1, 2, 3, 4)
    uniform.value = None
    assert read_floats(gl, program, "u_vec4", 4) == [1.0, 2.0, 3.0, 4.0]
    assert uniform.value == (1.0, 2.0, 3.0, 4.0)


@pytest.mark.parametrize("cls, value, message", [
    (FloatUniform, "1.0", "must be real number, not str"),
    (IntUniform, "1", "an integer is required"),
    (Vec3Uniform, (1, 2), "Expected x, y, z or 3 numbers, got a sequence of 2 items"),
    (Vec3Uniform, 5, "Expected x, y, z or 3 numbers, got int"),
    (Vec4Uniform, "abcd", "Expected x, y, z, w or 4 numbers, got str"),
    (Vec2Uniform, SimpleNamespace(x=1.0), "has no attribute 'y'"),
    (Mat4Uniform, [0.0] * 9, r"Expected a Matrix4f or 16 numbers \(column-major\), got a sequence of 9 items"),
    (Uniform, 1.0, r"uniform 'u_x' of GL type 0x1406 takes no values"),
])
def test_values_of_the_wrong_kind_raise(gl, cls, value, message):
    uniform = cls("u_x", 0, GL_FLOAT)
    with pytest.raises((TypeError, AttributeError), match=message):
        uniform.value = value


def test_a_python_override_of_set_value_is_honoured_by_assignment(gl, program):
    seen = []

    class Recording(FloatUniform):
        def set_value(self, value):
            seen.append(value)
            return FloatUniform.set_value(self, value * 2)

    uniform = Recording("u_float", location(gl, program, "u_float"), GL_FLOAT)
    uniform.program_id = program
    uniform.value = 1.25
    assert seen == [1.25]
    assert read_floats(gl, program, "u_float", 1) == [2.5]


def as_float32(value):
    return struct.unpack("f", struct.pack("f", value))[0] if abs(value) < 3.4e38 else math.copysign(math.inf, value)


COMPONENTS = (0.1, -2.5e-8, 3.0e38, 7.0)
VECTOR_CASES = [(cls, n) for n in (2, 3, 4) for cls in (f"Vector{n}", f"Vector{n}f")]


@pytest.mark.parametrize("cls, count", VECTOR_CASES)
@pytest.mark.parametrize("uniform_name, gl_type, size", [
    ("u_vec2", GL_FLOAT_VEC2, 2), ("u_vec3", GL_FLOAT_VEC3, 3), ("u_vec4", GL_FLOAT_VEC4, 4)])
def test_vectors_of_the_math_package_give_what_their_attributes_give(gl, program, cls, count, uniform_name, gl_type,
                                                                      size):
    # Exact classes are read from their fields; the numbers are those of x, y, z, w read as attributes.
    vector = getattr(tensik, cls)(*COMPONENTS[:count])
    uniform = bound(gl, program, uniform_name, gl_type)
    if count < size:
        with pytest.raises(AttributeError, match="has no attribute '[zw]'"):
            uniform.value = vector
        return
    uniform.value = vector
    expected = [as_float32(getattr(vector, axis)) for axis in "xyzw"[:size]]
    assert list(uniform.value) == expected
    assert read_floats(gl, program, uniform_name, size) == expected


@pytest.mark.parametrize("cls", ["Matrix4", "Matrix4f"])
def test_matrices_of_the_math_package_give_their_values(gl, program, cls):
    numbers = [0.1 * n - 1e-9 for n in range(16)]
    numbers[5] = 1e39
    matrix = getattr(tensik, cls)(*numbers)
    uniform = bound(gl, program, "u_mat4", GL_FLOAT_MAT4)
    uniform.value = matrix
    expected = [as_float32(value) for value in matrix.values]
    assert list(uniform.value) == expected
    assert read_floats(gl, program, "u_mat4", 16)[:5] == expected[:5]


def test_subclasses_of_the_math_classes_are_read_by_their_attributes(gl, program):
    class Shifted(tensik.Vector4f):
        @property
        def x(self):
            return 9.0

    class Doubled(Matrix4f):
        @property
        def values(self):
            return tuple(2 * value for value in super().values)

    vector_uniform = bound(gl, program, "u_vec4", GL_FLOAT_VEC4)
    vector_uniform.value = Shifted(1, 2, 3, 4)
    assert vector_uniform.value == (9.0, 2.0, 3.0, 4.0)
    matrix_uniform = bound(gl, program, "u_mat4", GL_FLOAT_MAT4)
    matrix_uniform.value = Doubled(*MATRIX)
    assert list(matrix_uniform.value) == [2 * value for value in MATRIX]


@pytest.mark.parametrize("arguments, error, message", [
    (("u", -1, GL_FLOAT), OverflowError, "can't convert negative value to GLuint"),
    (("u", 0, -1), OverflowError, "can't convert negative value to GLenum"),
    ((b"u", 0, GL_FLOAT), TypeError, "Expected str, got bytes"),
    (("u", 0), TypeError, r"__cinit__\(\) takes exactly 3 positional arguments \(2 given\)"),
])
def test_constructor_arguments_are_checked(arguments, error, message):
    with pytest.raises(error, match=message):
        FloatUniform(*arguments)


def test_program_id_checks_and_pickling_is_refused():
    uniform = IntUniform("u", 0, GL_INT)
    with pytest.raises(OverflowError, match="can't convert negative value to GLuint"):
        uniform.program_id = -1
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(uniform)


def test_without_a_gl_context_a_write_raises_runtime_error():
    result = run_python("""
        from vorn.opengl.glsl.uniform import FloatUniform
        uniform = FloatUniform("u", 0, 0x1406)
        uniform.value = 1.0
        uniform.program_id = 5
        try:
            uniform.value = 2.0
        except RuntimeError as error:
            print("RuntimeError", error)
    """)
    assert result.stdout.startswith("RuntimeError no OpenGL context is current on this thread")
