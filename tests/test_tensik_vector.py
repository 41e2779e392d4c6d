"""tensik.vector: construction, components, arithmetic, normalisation, matrix product, operators, equality,
repr, argument errors and overrides through the operation table."""
import math
import struct
import sys
import traceback

import pytest

import tensik
from tensik import Matrix4, Matrix4f, Vector2, Vector2f, Vector3, Vector3f, Vector4, Vector4f

client = pytest.importorskip("vorn_probes.tensik_client")

DOUBLE = (Vector2, Vector3, Vector4)
SINGLE = (Vector2f, Vector3f, Vector4f)
ALL = DOUBLE + SINGLE
COMPONENTS = "xyzw"


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def size(cls):
    return {Vector2: 2, Vector2f: 2, Vector3: 3, Vector3f: 3, Vector4: 4, Vector4f: 4}[cls]


def parts(vector):
    return tuple(getattr(vector, c) for c in COMPONENTS[:size(type(vector))])


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


@pytest.mark.parametrize("cls", ALL)
def test_construction_positional_and_by_keyword(cls):
    n = size(cls)
    values = (1.5, -2, 3.25, 4)[:n]
    assert parts(cls(*values)) == tuple(float(v) for v in values)
    assert cls(**dict(zip(COMPONENTS, values))) == cls(*values)


@pytest.mark.parametrize("value, stored", [
    (0.1, f32(0.1)), (1e39, math.inf), (-1e39, -math.inf), (3.4028235e38, 3.4028234663852886e38), (7, 7.0),
])
def test_single_precision_rounds_to_nearest_and_overflows_to_infinity(value, stored):
    assert Vector3f(value, 0, 0).x == stored
    assert Vector3(value, 0, 0).to_float().x == stored


@pytest.mark.parametrize("cls, args, kwargs, message", [
    (Vector3, (1, 2), {}, "__cinit__() takes exactly 3 positional arguments (2 given)"),
    (Vector2f, (1, 2, 3), {}, "__cinit__() takes exactly 2 positional arguments (3 given)"),
    (Vector2, (1,), {"y": 2, "x": 1}, "__cinit__() got multiple values for keyword argument 'x'"),
    (Vector3f, (1, 2, 3), {"v": 1}, "__cinit__() got an unexpected keyword argument 'v'"),
    (Vector3, ("a", 2, 3), {}, "must be real number, not str"),
])
def test_construction_errors(cls, args, kwargs, message):
    with pytest.raises(TypeError) as error:
        cls(*args, **kwargs)
    assert str(error.value) == message


@pytest.mark.parametrize("cls", ALL)
def test_components_are_read_only(cls):
    vector = cls(*range(size(cls)))
    with pytest.raises(AttributeError):
        vector.x = 5


@pytest.mark.parametrize("operation, a, b, expected", [
    ("add", Vector3(1, 2, 3), Vector3(10, 20, 30), Vector3(11, 22, 33)),
    ("subtract", Vector2(1, 2), Vector2(10, 20), Vector2(-9, -18)),
    ("cross", Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)),
    ("cross", Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, -1)),
    ("add", Vector4f(0.1, 0, 0, 1), Vector4f(0.2, 0, 0, 1), Vector4f(f32(f32(0.1) + f32(0.2)), 0, 0, 2)),
    ("subtract", Vector4(1, 2, 3, 4), Vector4(4, 3, 2, 1), Vector4(-3, -1, 1, 3)),
])
def test_vector_operations(operation, a, b, expected):
    result = getattr(a, operation)(b)
    assert type(result) is type(a) and result == expected


@pytest.mark.parametrize("vector, dot, magnitude", [
    (Vector3(3, 4, 12), 169.0, 13.0),
    (Vector2(3, 4), 25.0, 5.0),
    (Vector4(1, 1, 1, 1), 4.0, 2.0),
    (Vector3f(6537.59, 0, 0), f32(f32(6537.59) ** 2), f32(6537.59)),
    (Vector3(1e300, 1e300, 0), math.inf, 1e300 * math.sqrt(2)),
])
def test_dot_and_magnitude(vector, dot, magnitude):
    assert vector.dot(vector) == dot
    assert vector.magnitude_squared() == dot
    assert vector.magnitude() == pytest.approx(magnitude, rel=1e-15)


def test_single_precision_dot_is_a_32_bit_value():
    a = Vector3f(0.1, 0.2, 0.3)
    exact = sum(f32(v) * f32(v) for v in (0.1, 0.2, 0.3))
    assert a.dot(a) == f32(exact)


@pytest.mark.parametrize("vector, scalar, product, quotient", [
    (Vector3(1, -2, 3), 2, Vector3(2, -4, 6), Vector3(0.5, -1, 1.5)),
    (Vector2f(1, 3), 0.5, Vector2f(0.5, 1.5), Vector2f(2, 6)),
    (Vector4(1, 2, 3, 4), -1, Vector4(-1, -2, -3, -4), Vector4(-1, -2, -3, -4)),
    (Vector3f(1, 0, 0), 0.1, Vector3f(f32(0.1), 0, 0), Vector3f(f32(1 / f32(0.1)), 0, 0)),
])
def test_scalar_operations_and_operators(vector, scalar, product, quotient):
    assert vector.multiply_scalar(scalar) == product
    assert vector * scalar == product and scalar * vector == product
    assert vector.divide_scalar(scalar) == quotient and vector / scalar == quotient
    assert -vector == vector.negate() == vector.multiply_scalar(-1)
    assert vector + vector == vector.add(vector) and vector - vector == vector.multiply_scalar(0)


@pytest.mark.parametrize("cls", ALL)
def test_division_by_zero_raises(cls):
    vector = cls(*([1] * size(cls)))
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        vector.divide_scalar(0)
    with pytest.raises(ZeroDivisionError):
        vector / 0


@pytest.mark.parametrize("a, b", [
    (Vector3(1, 2, 3), Vector3f(1, 2, 3)), (Vector3(1, 2, 3), "x"), (Vector2(1, 2), Vector3(1, 2, 3)),
])
def test_operators_refuse_other_classes(a, b):
    with pytest.raises(TypeError):
        a + b
    with pytest.raises(TypeError):
        a * b


def test_vector3f_normalize_gives_a_unit_vector_and_leaves_the_receiver():
    vector = Vector3f(0, 0, 2)
    unit = vector.normalize()
    assert type(unit) is Vector3f and unit == Vector3f(0, 0, 1)
    assert vector == Vector3f(0, 0, 2)


@pytest.mark.parametrize("vector, expected", [
    (Vector3(3, 0, 4), (0.6, 0.0, 0.8)),
    (Vector3(1e300, 0, 1e300), (math.sqrt(0.5), 0.0, math.sqrt(0.5))),
    (Vector3(1e-320, 0, 0), (1.0, 0.0, 0.0)),
    (Vector3f(-1, 1, 0), (f32(-math.sqrt(0.5)), f32(math.sqrt(0.5)), 0.0)),
    (Vector2(0, -5), (0.0, -1.0)),
    (Vector4f(2, 0, 0, 0), (1.0, 0.0, 0.0, 0.0)),
])
def test_normalize(vector, expected):
    assert parts(vector.normalize()) == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize("vector", [
    Vector3(0, 0, 0), Vector3f(0, 0, 0), Vector2(math.nan, 1), Vector4(math.inf, 0, 0, 0), Vector3f(1e39, 0, 0),
])
def test_normalize_of_zero_or_non_finite_raises(vector):
    with pytest.raises(ZeroDivisionError, match="^cannot normalize a zero-length or non-finite vector$"):
        vector.normalize()


@pytest.mark.parametrize("vector, counterpart", [
    (Vector2(1.5, 0.1), Vector2f(1.5, 0.1)),
    (Vector3(1, 2, 0.1), Vector3f(1, 2, 0.1)),
    (Vector4(1, 2, 3, 0.1), Vector4f(1, 2, 3, 0.1)),
])
def test_precision_conversions(vector, counterpart):
    assert vector.to_float() == counterpart
    assert counterpart.to_double() == Vector3(1, 2, f32(0.1)) if size(type(vector)) == 3 else True
    assert type(counterpart.to_double()) is type(vector)
    assert counterpart.to_double().to_float() == counterpart


def test_vector4_times_identity_is_unchanged():
    assert Vector4(1, 2, 3, 1).multiply_matrix(Matrix4()) == Vector4(1, 2, 3, 1)
    assert Vector4f(1, 2, 3, 1).multiply_matrix(Matrix4f()) == Vector4f(1, 2, 3, 1)


def test_multiply_matrix_treats_the_vector_as_a_column():
    # Column-major values: the last column is the translation (10, 20, 30).
    translation = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1)
    assert Vector4(1, 2, 3, 1).multiply_matrix(translation) == Vector4(11, 22, 33, 1)
    assert Vector4(1, 2, 3, 0).multiply_matrix(translation) == Vector4(1, 2, 3, 0)
    perspective = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0)
    assert Vector4(1, 2, 3, 1).multiply_matrix(perspective).w == -3


@pytest.mark.parametrize("call, message", [
    (lambda: Vector3(1, 2, 3).add(Vector3f(1, 2, 3)),
     "Argument 'other' has incorrect type (expected tensik.vector.Vector3, got tensik.vector.Vector3f)"),
    (lambda: Vector3f(1, 2, 3).dot(None), "Argument 'other' must not be None"),
    (lambda: Vector2(1, 2).subtract(3), "Argument 'other' has incorrect type (expected tensik.vector.Vector2, got int)"),
    (lambda: Vector4(1, 2, 3, 1).multiply_matrix(None), "Argument 'matrix' must not be None"),
    (lambda: Vector4(1, 2, 3, 1).multiply_matrix(Matrix4f()),
     "Argument 'matrix' has incorrect type (expected tensik.matrix.Matrix4, got tensik.matrix.Matrix4f)"),
    (lambda: Vector3f(1, 2, 3).multiply_scalar("2"), "must be real number, not str"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message


@pytest.mark.parametrize("call, name", [
    (lambda: Vector3f(0, 0, 0).normalize(), "tensik.vector.Vector3f.normalize"),
    (lambda: Vector3(0, 0, 0).normalize(), "tensik.vector.Vector3.normalize"),
    (lambda: Vector2(1, 1).divide_scalar(0), "tensik.vector.Vector2.divide_scalar"),
    (lambda: Vector4f(1, 2), "tensik.vector.Vector4f.__cinit__"),
    (lambda: Vector4(1, 1, 1, 1).multiply_matrix(None), "tensik.vector.Vector4.multiply_matrix"),
])
def test_failure_carries_a_traceback_entry_named_after_the_operation(call, name):
    with pytest.raises((ZeroDivisionError, TypeError)) as error:
        call()
    names = [entry.name for entry in traceback.extract_tb(error.value.__traceback__)]
    assert names[-1] == name


def test_subclass_instances_pass_as_arguments():
    class Offset(Vector3):
        pass

    assert Vector3(1, 2, 3).add(Offset(1, 1, 1)) == Vector3(2, 3, 4)
    assert repr(Offset(1, 2, 3)) == "Offset(1.0, 2.0, 3.0)"


def test_native_calls_honour_python_overrides_through_the_table():
    class Fixed(Vector3f):
        def normalize(self):
            return "normalized"

        def dot(self, other):
            return 42.0

        def multiply_scalar(self, scalar):
            return ("scaled", scalar)

    vector = Fixed(1, 2, 3)
    assert client.vector3f_normalize(vector) == "normalized"
    assert client.vector3f_dot(vector, Vector3f(1, 1, 1)) == 42.0
    assert client.vector3f_multiply_scalar(vector, 0.1) == ("scaled", f32(0.1))
    assert client.vector3f_normalize(Vector3f(0, 0, 2)) == Vector3f(0, 0, 1)
    assert client.vector3f_dot(Vector3f(1, 2, 3), Vector3f(1, 1, 1)) == 6.0


def test_operators_honour_python_overrides():
    class Logged(Vector2):
        def add(self, other):
            return "added"

    assert Logged(1, 2) + Vector2(1, 1) == "added"
    assert Vector2(1, 1) + Logged(1, 2) == Vector2(2, 3)


def test_failing_override_of_dot_is_reported_and_gives_zero(unraisable):
    class Broken(Vector3f):
        def dot(self, other):
            raise KeyError("boom")

    assert client.vector3f_dot(Broken(1, 2, 3), Vector3f(1, 1, 1)) == 0.0
    assert len(unraisable) == 1 and unraisable[0].object == "tensik.vector.Vector3f.dot"


def test_dot_through_the_table_with_a_wrong_argument_is_reported(unraisable):
    assert client.vector3f_dot(Vector3f(1, 2, 3), Vector3(1, 1, 1)) == 0.0
    assert isinstance(unraisable[0].exc_value, TypeError)


def test_slots_reached_by_native_callers():
    assert client.vector3_magnitude(Vector3(3, 4, 0)) == 5.0
    assert client.vector3_to_float(Vector3(1, 2, 0.1)) == Vector3f(1, 2, 0.1)
    assert client.vector4_multiply_matrix(Vector4(1, 2, 3, 1), Matrix4()) == Vector4(1, 2, 3, 1)
    assert client.vector3f_multiply_scalar(Vector3f(1, 2, 3), 2) == Vector3f(2, 4, 6)
    assert client.vector3f_members(Vector3f(0.1, 2, 3)) == (f32(0.1), 2.0, 3.0)
    with pytest.raises(TypeError, match="^Argument 'matrix' must not be None$"):
        client.vector4_multiply_matrix(Vector4(1, 2, 3, 1), None)


@pytest.mark.parametrize("a, b, equal", [
    (Vector3(1, 2, 3), Vector3(1, 2, 3), True),
    (Vector3(1, 2, 3), Vector3(1, 2, 4), False),
    (Vector3(1, 2, 3), Vector3f(1, 2, 3), False),
    (Vector2f(math.nan, 0), Vector2f(math.nan, 0), False),
    (Vector4(0.0, 0, 0, 0), Vector4(-0.0, 0, 0, 0), True),
])
def test_equality(a, b, equal):
    assert (a == b) is equal and (a != b) is (not equal)


@pytest.mark.parametrize("vector, text", [
    (Vector2(1, 2), "Vector2(1.0, 2.0)"),
    (Vector3f(0.1, 0, -1), "Vector3f(0.10000000149011612, 0.0, -1.0)"),
    (Vector4(1, 2, 3, math.inf), "Vector4(1.0, 2.0, 3.0, inf)"),
])
def test_repr(vector, text):
    assert repr(vector) == text


@pytest.mark.parametrize("cls, method, doc", [
    (Vector3f, "dot", "Vector3f.dot(self, Vector3f other) -> float"),
    (Vector3f, "multiply_scalar", "Vector3f.multiply_scalar(self, float scalar)"),
    (Vector3, "to_float", "Vector3.to_float(self)"),
    (Vector4, "multiply_matrix", "Vector4.multiply_matrix(self, Matrix4 matrix)"),
    (Vector2f, "to_double", "Vector2f.to_double(self)"),
])
def test_method_docs_are_signatures(cls, method, doc):
    assert getattr(cls, method).__doc__ == doc


def test_package_re_exports_the_classes():
    import tensik.vector
    for name in ("Vector2", "Vector2f", "Vector3", "Vector3f", "Vector4", "Vector4f"):
        assert getattr(tensik, name) is getattr(tensik.vector, name)
