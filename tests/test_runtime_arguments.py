"""Argument parsing and conversion: the exact texts every module's functions report."""
import pytest

from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.glsl.program import get_program_info_log, get_program_parameter
from vorn.opengl.value_labels import value_labels
from vorn.scene.geometry.cuboid_mesh import BoxVertexBuffer

binder = pytest.importorskip("vorn_probes.binder")

NAMES = ("vertex_shader_file", "fragment_shader_file", "geometry_shader_file")


@pytest.fixture(params=[False, True], ids=["tuple", "fastcall"])
def fast(request):
    """Arguments as a tuple and a dictionary, or as a METH_FASTCALL method receives them."""
    return request.param


@pytest.mark.parametrize("args, kwargs, values", [
    (("a", "b", "c"), None, ("a", "b", "c")),
    (("a",), {"fragment_shader_file": "b", "geometry_shader_file": "c"}, ("a", "b", "c")),
    ((), {"geometry_shader_file": "c", "vertex_shader_file": "a", "fragment_shader_file": "b"}, ("a", "b", "c")),
])
def test_parse_accepts_positional_keyword_and_mixed(args, kwargs, values, fast):
    assert binder.parse("__cinit__", NAMES, args, kwargs, fast) == values


@pytest.mark.parametrize("args, kwargs, message", [
    ((), None, "__cinit__() takes exactly 3 positional arguments (0 given)"),
    (("a", "b"), None, "__cinit__() takes exactly 3 positional arguments (2 given)"),
    (("a", "b", "c", "d"), None, "__cinit__() takes exactly 3 positional arguments (4 given)"),
    (("a", "b", "c", "d"), {"x": 1}, "__cinit__() takes exactly 3 positional arguments (4 given)"),
    ((), {"vertex_shader_file": "a", "fragment_shader_file": "b"},
     "__cinit__() takes exactly 3 positional arguments (2 given)"),
    (("a", "b", "c"), {"vertex_shader_file": "a"},
     "__cinit__() got multiple values for keyword argument 'vertex_shader_file'"),
    (("a", "b", "c"), {"shader": "x"}, "__cinit__() got an unexpected keyword argument 'shader'"),
    (("a", "b", "c"), {1: "x"}, "__cinit__() keywords must be strings"),
    # A missing parameter is reported before a keyword that names none.
    (("a",), {"shader": "x", "fragment_shader_file": "b"}, "__cinit__() takes exactly 3 positional arguments (2 given)"),
    (("a", "b"), {"vertex_shader_file": "a", "shader": "x"},
     "__cinit__() takes exactly 3 positional arguments (2 given)"),
    (("a", "b"), {"vertex_shader_file": "a", "shader": "x", "geometry_shader_file": "c"},
     "__cinit__() got multiple values for keyword argument 'vertex_shader_file'"),
])
def test_parse_errors(args, kwargs, message, fast):
    with pytest.raises(TypeError) as error:
        binder.parse("__cinit__", NAMES, args, kwargs, fast)
    assert str(error.value) == message


def test_one_parameter_message_is_singular(fast):
    with pytest.raises(TypeError, match=r"^f\(\) takes exactly 1 positional argument \(2 given\)$"):
        binder.parse("f", ("x",), (1, 2), None, fast)


class IntSubclass(int):
    pass


class ReturnsSubclass:
    def __int__(self):
        return IntSubclass(7)


class ReturnsFloat:
    def __int__(self):
        return 1.5


@pytest.mark.parametrize("value, expected", [
    (0, 0), (True, 1), (False, 0), (4294967295, 4294967295), (5126.9, 5126), (IntSubclass(9), 9),
])
def test_unsigned_conversion(value, expected):
    assert binder.to_uint32(value, "GLuint") == expected


@pytest.mark.parametrize("value, error, message", [
    (-1, OverflowError, "can't convert negative value to GLuint"),
    (-0.5 - 1, OverflowError, "can't convert negative value to GLuint"),
    (-2**64, OverflowError, "can't convert negative value to GLuint"),
    (-1e19, OverflowError, "can't convert negative value to GLuint"),
    (2**32, OverflowError, None),
    (2**80, OverflowError, None),
    ("5126", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    (ReturnsFloat(), TypeError, "__int__ returned non-int (type float)"),
])
def test_unsigned_conversion_errors(value, error, message):
    with pytest.raises(error) as raised:
        binder.to_uint32(value, "GLuint")
    if message:
        assert str(raised.value) == message


class Converts:
    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value


GL_LINK_STATUS = 0x8B82

# Every way a host value reaches the unsigned 32-bit conversion, each taking the value as its argument.
UNSIGNED_ENTRY_POINTS = {
    "conversion": lambda v: binder.to_uint32(v, "GLuint"),
    "value_labels": lambda v: value_labels(v),
    "IntElementStore.add": lambda v: IntElementStore().add(v),
    "get_program_parameter program": lambda v: get_program_parameter(v, GL_LINK_STATUS),
    "get_program_parameter parameter": lambda v: get_program_parameter(1, v),
    "get_program_info_log": lambda v: get_program_info_log(v),
    "vertex buffer __setstate__": lambda v: BoxVertexBuffer().__setstate__((v, [])),
}


@pytest.mark.parametrize("value", [
    2**32, 2**63 - 1, 2**63, 2**64, 10**30, IntSubclass(2**64), 5e9, 9.3e18, 1e19, 1e300,
    Converts(2**40), Converts(2**64),
], ids=lambda v: f"__int__ {v.value}" if isinstance(v, Converts) else f"{type(v).__name__} {v!r}")
@pytest.mark.parametrize("entry", list(UNSIGNED_ENTRY_POINTS))
def test_every_value_too_large_gets_the_hosts_text(gl, entry, value):
    with pytest.raises(OverflowError) as raised:
        UNSIGNED_ENTRY_POINTS[entry](value)
    assert str(raised.value) == "Python int too large for C unsigned int"


def test_int_returning_subclass_warns():
    with pytest.warns(DeprecationWarning, match=r"__int__ returned non-int \(type IntSubclass\)\.  The ability"):
        assert binder.to_uint32(ReturnsSubclass(), "GLenum") == 7


@pytest.mark.parametrize("value, expected", [(-2**31, -2**31), (2**31 - 1, 2**31 - 1), (-3.7, -3)])
def test_signed_conversion(value, expected):
    assert binder.to_int32(value) == expected


@pytest.mark.parametrize("value", [2**31, -2**31 - 1])
def test_signed_conversion_overflow(value):
    with pytest.raises(OverflowError):
        binder.to_int32(value)


@pytest.mark.parametrize("value, expected", [
    (0.1, 0.10000000149011612), (3.4028235e38, 3.4028234663852886e38), (3.4028235677973366e38, float("inf")),
    (1e39, float("inf")),
    (-1e300, float("-inf")), (2, 2.0),
])
def test_float_conversion_rounds_to_nearest_and_saturates_to_infinity(value, expected):
    assert binder.to_float(value) == expected


def test_class_typed_argument_checks():
    provider = pytest.importorskip("vorn_probes.provider")
    shape = provider.Shape(1, 1)
    binder.check_type(shape, provider.Shape, False)
    binder.check_type(None, provider.Shape, True)
    with pytest.raises(TypeError, match=r"^Argument 'arg' must not be None$"):
        binder.check_type(None, provider.Shape, False)
    with pytest.raises(TypeError) as error:
        binder.check_type(3, provider.Shape, True)
    assert str(error.value) == "Argument 'arg' has incorrect type (expected vorn_probes.provider.Shape, got int)"


def test_str_member_check():
    binder.check_str("x")
    binder.check_str(None)

    class S(str):
        pass

    with pytest.raises(TypeError, match=r"^Expected str, got S$"):
        binder.check_str(S("x"))
