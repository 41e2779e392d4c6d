"""tensik.matrix: construction (identity or 16 column-major values), products, transpose, inverse,
determinant, precision conversions, equality and overrides through the operation table."""
import math
import struct

import numpy
import pytest

from tensik import Matrix4, Matrix4f

client = pytest.importorskip("vorn_probes.tensik_client")


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def as_array(matrix):
    """The mathematical (row, column) array of a column-major matrix."""
    return numpy.array(matrix.values).reshape(4, 4).T


def from_array(cls, array):
    return cls(*numpy.asarray(array, dtype=float).T.reshape(16).tolist())


TRANSLATION = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1)
ROTATION_Z = Matrix4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
SCALE = Matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1)
GENERAL = Matrix4(*[1.5, -2, 0.25, 3, 4, 1, -1, 0.5, 0, 2, 3, -1, 7, -3, 1, 2])


@pytest.mark.parametrize("cls", [Matrix4, Matrix4f])
def test_no_argument_is_the_identity(cls):
    assert cls().values == tuple(float(v) for v in numpy.identity(4).reshape(16))
    assert cls() == cls(*numpy.identity(4).reshape(16).tolist())


def test_values_are_column_major():
    matrix = Matrix4(*range(16))
    assert matrix.values == tuple(float(v) for v in range(16))
    assert as_array(matrix)[0, 3] == 12.0  # row 0, column 3: the x translation
    assert Matrix4f(*([0.1] * 16)).values[5] == f32(0.1)


@pytest.mark.parametrize("args, kwargs, message", [
    ((1, 2), {}, "__cinit__() takes exactly 16 positional arguments (2 given)"),
    (tuple(range(17)), {}, "__cinit__() takes exactly 16 positional arguments (17 given)"),
    ((), {"m": 1}, "__cinit__() takes no keyword arguments"),
    (("a",) + tuple(range(15)), {}, "must be real number, not str"),
])
def test_construction_errors(args, kwargs, message):
    with pytest.raises(TypeError) as error:
        Matrix4(*args, **kwargs)
    assert str(error.value) == message


@pytest.mark.parametrize("a, b", [
    (TRANSLATION, ROTATION_Z), (ROTATION_Z, TRANSLATION), (SCALE, GENERAL), (GENERAL, GENERAL),
])
def test_multiply_is_the_product_with_other_on_the_right(a, b):
    expected = as_array(a) @ as_array(b)
    assert numpy.allclose(as_array(a.multiply(b)), expected, rtol=1e-15, atol=0)
    assert a @ b == a.multiply(b)
    single = a.to_float().multiply(b.to_float())
    assert type(single) is Matrix4f and numpy.allclose(as_array(single), expected, rtol=1e-6)


@pytest.mark.parametrize("matrix", [TRANSLATION, ROTATION_Z, SCALE, GENERAL])
def test_inverse_transpose_and_determinant(matrix):
    array = as_array(matrix)
    assert numpy.allclose(as_array(matrix.inverse()), numpy.linalg.inv(array), rtol=1e-12, atol=1e-15)
    assert numpy.allclose(as_array(matrix.multiply(matrix.inverse())), numpy.identity(4), atol=1e-14)
    assert as_array(matrix.transpose()).tolist() == array.T.tolist()
    assert matrix.determinant() == pytest.approx(numpy.linalg.det(array), rel=1e-12)
    assert matrix.to_float().determinant() == pytest.approx(numpy.linalg.det(array), rel=1e-6)


@pytest.mark.parametrize("matrix", [
    Matrix4(*([0.0] * 16)), Matrix4(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1),
    Matrix4f(*([1.0] * 16)), Matrix4(*([math.nan] + [0.0] * 15)),
])
def test_inverse_of_a_singular_matrix_raises(matrix):
    with pytest.raises(ZeroDivisionError, match="^cannot invert a singular matrix$"):
        matrix.inverse()


def test_precision_conversions_round_to_nearest():
    matrix = Matrix4(*([0.1] * 15 + [1e39]))
    single = matrix.to_float()
    assert type(single) is Matrix4f
    assert single.values == (f32(0.1),) * 15 + (math.inf,)
    assert type(single.to_double()) is Matrix4 and single.to_double().values == single.values


@pytest.mark.parametrize("call, message", [
    (lambda: Matrix4().multiply(Matrix4f()),
     "Argument 'other' has incorrect type (expected tensik.matrix.Matrix4, got tensik.matrix.Matrix4f)"),
    (lambda: Matrix4f().multiply(None), "Argument 'other' must not be None"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message


def test_native_multiply_honours_a_python_override():
    class Logged(Matrix4):
        def multiply(self, other):
            return "override"

    assert client.matrix4_multiply(Logged(), Matrix4()) == "override"
    assert Logged() @ Matrix4() == "override"
    assert client.matrix4_multiply(TRANSLATION, SCALE) == TRANSLATION.multiply(SCALE)


def test_equality_and_repr():
    assert Matrix4() == Matrix4() and Matrix4() != SCALE and Matrix4() != Matrix4f()
    assert repr(Matrix4()) == "Matrix4(" + ", ".join(repr(float(v)) for v in numpy.identity(4).reshape(16)) + ")"
    assert eval(repr(GENERAL), {"Matrix4": Matrix4}) == GENERAL
