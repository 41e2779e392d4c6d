"""GL enumeration names: the table's figures, its lookups and the host function's conversions."""
import ctypes
import pathlib
import re
import sys
import traceback

import pytest

from conftest import run_python

ROWS_FILE = pathlib.Path(__file__).resolve().parents[1] / "src" / "vorn" / "opengl" / "value_labels_rows.inc"


def enum_map_in(code_prefix=""):
    """Figures of GLEW_ENUM_MAP in a fresh process, after `code_prefix` ran before the module loaded."""
    result = run_python(code_prefix + """
import ctypes, json
import vorn_probes.binder as binder
import vorn.opengl.value_labels as vl
address = binder.import_variable("vorn.opengl.value_labels", "GLEW_ENUM_MAP", "PyObject *")
table = ctypes.cast(address, ctypes.POINTER(ctypes.py_object)).contents.value
print(json.dumps({"keys": len(table), "zero": table[0], "one": table[1]}))
""")
    import json
    return json.loads(result.stdout.strip().splitlines()[-1])


def test_row_list_figures():
    rows = re.findall(r"^(?:FLAG_)?ROW\((\w+)", ROWS_FILE.read_text(), re.MULTILINE)
    assert len(rows) == 1949
    assert len(set(rows)) == 1897


SET_FLAGS = """
import ctypes
glew = ctypes.CDLL("libGLEW.so.2.2")
for name in ["1_1", "1_2", "1_2_1", "1_3", "1_4", "1_5", "2_0", "2_1", "3_0", "3_1", "3_2", "3_3"]:
    ctypes.c_ubyte.in_dll(glew, "__GLEW_VERSION_" + name).value = 1
"""


@pytest.mark.parametrize("prefix, zero, one", [
    ("", "GLEW_VERSION_4_5", "GLEW_VERSION"),
    ("from vorn.opengl.headless import HeadlessContext\ncontext = HeadlessContext()\n",
     "GLEW_NO_ERROR", "GLEW_VERSION_4_5"),
    (SET_FLAGS, "GLEW_VERSION_4_5", "GLEW_VERSION_3_3"),
])
def test_version_flags_decide_keys_zero_and_one(prefix, zero, one):
    figures = enum_map_in(prefix)
    assert figures == {"keys": 1750, "zero": zero, "one": one}


def test_flags_changed_after_load_change_nothing():
    figures = enum_map_in("import vorn.opengl.value_labels\n" + SET_FLAGS)
    assert (figures["zero"], figures["one"]) == ("GLEW_VERSION_4_5", "GLEW_VERSION")


from vorn.opengl.value_labels import value_labels  # noqa: E402


@pytest.mark.parametrize("value, name", [
    (0x1406, "GL_FLOAT"), (0x1404, "GL_INT"), (0x8B5C, "GL_FLOAT_MAT4"), (0x8B5E, "GL_SAMPLER_2D"),
    (0x1234, "UNKNOWN ENUM:4660"), (2, "GLEW_VERSION_MAJOR"), (3, "GLEW_VERSION_MINOR"),
    (4, "GLEW_VERSION_MICRO"), (0x80EC, "GL_FOG_SPECULAR_TEXTURE_WIN"), (0x8453, "GL_CURRENT_FOG_COORD"),
    (0x3000, "GL_CLIP_DISTANCE0"), (0x8009, "GL_BLEND_EQUATION_RGB"), (0x80E1, "GL_BGRA"),
    (0x20000000, None), (0xFFFFFFFF, "GL_INVALID_INDEX"), (0x80000000, "UNKNOWN ENUM:2147483648"),
    (5126.9, "GL_FLOAT"), (True, value_labels(1)), (False, value_labels(0)),
])
def test_lookup(value, name):
    result = value_labels(value)
    if name is None:
        assert not result.startswith("UNKNOWN ENUM:")
    else:
        assert result == name


def test_names_are_interned_and_unknown_texts_are_new():
    assert value_labels(0x1406) is sys.intern("GL_FLOAT")
    assert value_labels(0x80E1) is value_labels(0x80E1)
    first, second = value_labels(0x1234), value_labels(0x1234)
    assert first == second and first is not second


class IntSubclass(int):
    pass


@pytest.mark.parametrize("value", [0x1234, 0x0BAD, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0x20000001])
@pytest.mark.parametrize("form", [int, float, IntSubclass])
def test_unknown_text_is_the_formatted_template(value, form):
    # The fallback is made only on a miss; its text is what the template formats to, whatever the key's form.
    assert value_labels(form(value)) == "UNKNOWN ENUM:{0}".format(value)


@pytest.mark.parametrize("form", [int, float, IntSubclass])
def test_hits_do_not_depend_on_the_key_form(form):
    assert value_labels(form(0x1406)) is value_labels(0x1406)
    assert value_labels(form(0xFFFFFFFF)) == "GL_INVALID_INDEX"


def test_lookup_without_table_raises_from_both_entries():
    # With the table gone the lookup fails before any fallback is made, with the same entries as before.
    result = run_python("""
import ctypes, traceback
import vorn_probes.binder as binder
from vorn.opengl.value_labels import value_labels
address = binder.import_variable("vorn.opengl.value_labels", "GLEW_ENUM_MAP", "PyObject *")
slot = ctypes.cast(address, ctypes.POINTER(ctypes.py_object))
table = slot.contents.value
ctypes.pythonapi.Py_IncRef(ctypes.py_object(None))
ctypes.cast(address, ctypes.POINTER(ctypes.c_void_p))[0] = id(None)
entry = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_uint32, ctypes.c_int)(
    binder.import_function("vorn.opengl.value_labels", "value_labels", "PyObject *(GLenum, int)"))
for call in (lambda: value_labels(0x1234), lambda: entry(0x1234, 0)):
    try:
        call()
    except AttributeError as error:
        lines = [frame.lineno for frame in traceback.extract_tb(error.__traceback__)
                 if frame.name == "vorn.opengl.value_labels.value_labels"]
        print(type(error).__name__, error, lines)
""")
    assert result.stdout.splitlines() == ["AttributeError 'NoneType' object has no attribute 'get' [16, 17]",
                                          "AttributeError 'NoneType' object has no attribute 'get' [17]"]


@pytest.mark.parametrize("argument, error, message", [
    (-1, OverflowError, "can't convert negative value to GLenum"),
    (2**32, OverflowError, None),
    ("5126", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
    ([1], TypeError, "an integer is required"),
])
def test_conversion_errors_and_traceback(argument, error, message):
    with pytest.raises(error) as raised:
        value_labels(argument)
    if message:
        assert str(raised.value) == message
    entry = traceback.extract_tb(raised.value.__traceback__)[-1]
    assert (entry.name, entry.filename, entry.lineno) == (
        "vorn.opengl.value_labels.value_labels", "vorn\\opengl\\value_labels.cpp", 16)


@pytest.mark.parametrize("call", [lambda: value_labels(), lambda: value_labels(1, 2),
                                  lambda: value_labels(glenum=1)])
def test_argument_count_is_checked(call):
    with pytest.raises(TypeError):
        call()


def test_module_namespace():
    import builtins
    import vorn.opengl.value_labels as module

    names = {name for name in vars(module) if not name.startswith("__") or name in ("__test__", "__builtins__")}
    assert names == {"value_labels", "__test__", "__builtins__"}
    assert module.__builtins__ is builtins and module.__test__ == {}
    assert not hasattr(module, "GLEW_ENUM_MAP")
    assert set(module.__vorn_capi__) == {"GLEW_ENUM_MAP", "value_labels"}
    assert module.__doc__ == ("\nMaps most enumerations to correct names.\nSome enums have the same value and "
                              "conflict\n  Removed NV ATI APPLE IBM SGI type enums which almost always conflict\n")
    assert module.value_labels.__doc__ == "value_labels(GLenum glenum)"


def test_native_entry_is_importable_and_callable():
    binder = pytest.importorskip("vorn_probes.binder")
    address = binder.import_function("vorn.opengl.value_labels", "value_labels", "PyObject *(GLenum, int)")
    entry = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.c_uint32, ctypes.c_int)(address)
    assert entry(0x1406, 0) == "GL_FLOAT"
    with pytest.raises(TypeError):
        binder.import_function("vorn.opengl.value_labels", "value_labels", "PyObject *(GLuint, int)")


def test_second_import_is_the_same_module():
    import importlib

    import vorn.opengl.value_labels as first

    assert importlib.import_module("vorn.opengl.value_labels") is first
