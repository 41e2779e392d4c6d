"""tensik.double_single: the hi/lo split of doubles, to_double_single3 (host and native), to_matrix4ds,
the pair classes, and the records' dictionary forms."""
import ctypes
import math
import struct

import pytest

import tensik.double_single
from tensik import (DoubleSingle, Matrix4, Matrix4ds, Matrix4f, Vector3, Vector3ds, Vector3f, Vector4, Vector4ds,
                    Vector4f, to_double_single3, to_matrix4ds)

client = pytest.importorskip("vorn_probes.tensik_client")

GEOSTATIONARY = 42164.0


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


POSITIONS = [
    (GEOSTATIONARY, 0.0, 0.0),
    (-GEOSTATIONARY, 1234.5678901234, -0.000123456789),
    (29814.123456789, 29814.987654321, 0.001),
    (6378.137, -6356.752314245, 12.000000001),
    (42163.99999999, -42164.00000001, 1e-9),
    (0.1, -0.2, 0.3),
]


@pytest.mark.parametrize("position", POSITIONS)
def test_round_trip_keeps_kilometre_positions_to_better_than_1e_minus_7(position):
    record = to_double_single3(Vector3(*position))
    for i, c in enumerate("xyz"):
        hi, lo = record["hi"][c], record["lo"][c]
        assert hi == f32(position[i]) and lo == f32(position[i] - hi)
        assert abs((hi + lo) - position[i]) <= 1e-7 * abs(position[i])
        assert abs((hi + lo) - position[i]) <= 2.0 ** -46 * abs(position[i])


def test_the_low_part_carries_what_a_single_float_loses():
    x = GEOSTATIONARY + 0.0001234
    record = to_double_single3(Vector3(x, 0, 0))
    assert abs(record["hi"]["x"] - x) > 1e-4
    assert abs(record["hi"]["x"] + record["lo"]["x"] - x) < 1e-12 * x


@pytest.mark.parametrize("value, hi, lo", [
    (1e39, math.inf, 0.0), (-1e39, -math.inf, 0.0), (math.inf, math.inf, 0.0), (0.0, 0.0, 0.0),
])
def test_split_beyond_the_float_range(value, hi, lo):
    record = to_double_single3(Vector3(value, 0, 0))
    assert (record["hi"]["x"], record["lo"]["x"]) == (hi, lo)
    assert (DoubleSingle(value).hi, DoubleSingle(value).lo) == (hi, lo)


def test_record_dictionary_form_has_field_order():
    record = to_double_single3(Vector3(1, 2, 3))
    assert list(record) == ["hi", "lo"] and list(record["hi"]) == ["x", "y", "z"]


@pytest.mark.parametrize("position", POSITIONS)
def test_native_split_matches_the_host_function(position):
    hi, lo = client.split(Vector3(*position))
    record = to_double_single3(Vector3(*position))
    assert hi == tuple(record["hi"][c] for c in "xyz") and lo == tuple(record["lo"][c] for c in "xyz")


def test_native_split_accepts_subclass_instances():
    class Position(Vector3):
        pass

    assert client.split(Position(GEOSTATIONARY, 0, 0))[0][0] == GEOSTATIONARY


MATRICES = [
    Matrix4(),
    Matrix4(0.9, 0.1, 0.2, 0, -0.1, 0.9, 0.3, 0, 0.2, -0.3, 0.9, 0, GEOSTATIONARY, -6378.137123, 0.000123, 1),
    Matrix4(*[1000.123456789 * (i + 1) * (-1) ** i for i in range(16)]),
]


@pytest.mark.parametrize("matrix", MATRICES)
def test_to_matrix4ds_hi_plus_lo_reproduces_the_matrix(matrix):
    pair = to_matrix4ds(matrix)
    assert type(pair) is Matrix4ds and type(pair.hi) is Matrix4f and type(pair.lo) is Matrix4f
    for value, hi, lo in zip(matrix.values, pair.hi.values, pair.lo.values):
        assert hi == f32(value) and lo == f32(value - hi)
        assert abs((hi + lo) - value) <= 1e-7 * abs(value)
    assert Matrix4ds(matrix).hi == pair.hi and Matrix4ds(matrix).lo == pair.lo


@pytest.mark.parametrize("cls, source, part", [
    (Vector3ds, Vector3(GEOSTATIONARY + 0.1, 1, 2), Vector3f),
    (Vector4ds, Vector4(GEOSTATIONARY + 0.1, 1, 2, 1), Vector4f),
])
def test_vector_pairs(cls, source, part):
    pair = cls(source)
    assert type(pair.hi) is part and type(pair.lo) is part
    assert pair.hi.x == f32(source.x) and pair.lo.x == f32(source.x - f32(source.x))
    with pytest.raises(AttributeError):
        pair.hi = None


def test_double_single_scalar():
    value = DoubleSingle(GEOSTATIONARY + 0.000123)
    assert value.hi == f32(GEOSTATIONARY + 0.000123)
    assert value.to_double() == pytest.approx(GEOSTATIONARY + 0.000123, rel=1e-14)
    assert DoubleSingle.to_double.__doc__ == "DoubleSingle.to_double(self) -> float"


@pytest.mark.parametrize("call, message", [
    (lambda: to_matrix4ds(None), "Argument 'matrix' must not be None"),
    (lambda: to_matrix4ds(Matrix4f()),
     "Argument 'matrix' has incorrect type (expected tensik.matrix.Matrix4, got tensik.matrix.Matrix4f)"),
    (lambda: to_double_single3(Vector3f(1, 2, 3)),
     "Argument 'vector' has incorrect type (expected tensik.vector.Vector3, got tensik.vector.Vector3f)"),
    (lambda: Vector3ds(None), "Argument 'vector' must not be None"),
    (lambda: Matrix4ds(), "__cinit__() takes exactly 1 positional argument (0 given)"),
    (lambda: client.matrix4ds_of_none(), "Argument 'matrix' must not be None"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message


def test_exported_functions_carry_their_signature_texts():
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype = ctypes.c_char_p
    get_name.argtypes = [ctypes.py_object]
    table = tensik.double_single.__vorn_capi__
    assert get_name(table["to_double_single3"]) == b"double_single3 (Vector3Object *, int)"
    assert get_name(table["to_matrix4ds"]) == b"PyObject *(Matrix4Object *, int)"


@pytest.mark.parametrize("item, expected", [
    ({"hi": {"x": 0.1, "y": 2, "z": 3}, "lo": {"x": 1e-9, "y": 0, "z": -1, "w": 9}, "other": 1},
     {"hi": {"x": f32(0.1), "y": 2.0, "z": 3.0}, "lo": {"x": f32(1e-9), "y": 0.0, "z": -1.0}}),
    ({"hi": {"x": 1e39, "y": -1e39, "z": 0}, "lo": {"x": 0, "y": 0, "z": 0}},
     {"hi": {"x": math.inf, "y": -math.inf, "z": 0.0}, "lo": {"x": 0.0, "y": 0.0, "z": 0.0}}),
])
def test_record_round_trip_through_the_dictionary_form(item, expected):
    assert client.record_round_trip(item) == expected


@pytest.mark.parametrize("item, error, message", [
    ({"hi": {"x": 1, "y": 2, "z": 3}}, ValueError, "No value specified for struct attribute 'lo'"),
    ({"lo": {}}, ValueError, "No value specified for struct attribute 'hi'"),
    ({"hi": {"x": 1, "z": 3}, "lo": {}}, ValueError, "No value specified for struct attribute 'y'"),
    (5, TypeError, "Expected a mapping, got int"),
    ({"hi": 5, "lo": {}}, TypeError, "Expected a mapping, got int"),
    ({"hi": {"x": "a", "y": 2, "z": 3}, "lo": {}}, TypeError, "must be real number, not str"),
])
def test_record_conversion_errors(item, error, message):
    with pytest.raises(error) as raised:
        client.record_round_trip(item)
    assert str(raised.value) == message


def test_float4_record_round_trip():
    assert client.float4_round_trip({"w": 4, "z": 3, "y": 2, "x": 0.1}) == {"x": f32(0.1), "y": 2.0, "z": 3.0, "w": 4.0}
    with pytest.raises(ValueError, match="^No value specified for struct attribute 'w'$"):
        client.float4_round_trip({"x": 1, "y": 2, "z": 3})
