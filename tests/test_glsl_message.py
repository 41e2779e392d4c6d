"""GlslMessage parsing, and what importers of the GLSL layer rely on: instance sizes and exported signatures."""
import ctypes
import pickle

import pytest

from vorn.opengl.glsl import glsl_message, shader, shader_attribute, uniform, uniform_block
from vorn.opengl.glsl.glsl_message import GlslMessage, create_glsl_message_from_string

INCLUDES = ("vorn.scene.renderable.sky_scattering.sky_scattering_uniform_block",)


@pytest.mark.parametrize("line, includes, expected, rendered", [
    ("0:12(3): error: syntax error, unexpected ';'", None, ("f.glsl", 12, 3, "error", "syntax error, unexpected ';'"),
     "f.glsl:12(3): error: syntax error, unexpected ';'"),
    ("1:4(10): warning: unused variable\n", INCLUDES, (INCLUDES[0], 4, 10, "warning", "unused variable"),
     f"{INCLUDES[0]}:4(10): warning: unused variable"),
    ("0:1(10): preprocessor error: bad", None, ("f.glsl", 1, 10, "preprocessor error", "bad"),
     "f.glsl:1(10): preprocessor error: bad"),
    ("3:2(1): error: far", INCLUDES, ("3", 2, 1, "error", "far"), "3:2(1): error: far"),
    ("0(7) : error C0000: syntax error", None, ("f.glsl", 7, 0, "error C0000", "syntax error"),
     "f.glsl:7: error C0000: syntax error"),
    ("ERROR: 0:5: 'x' : undeclared identifier", None, ("f.glsl", 5, 0, "ERROR", "'x' : undeclared identifier"),
     "f.glsl:5: ERROR: 'x' : undeclared identifier"),
    ("linker said no", None, ("f.glsl", 0, 0, "", "linker said no"), "linker said no"),
    ("0:x(3): error: not a number", None, ("f.glsl", 0, 0, "", "0:x(3): error: not a number"),
     "0:x(3): error: not a number"),
    ("", None, ("f.glsl", 0, 0, "", ""), ""),
])
def test_log_lines_are_parsed(line, includes, expected, rendered):
    message = create_glsl_message_from_string(line, "f.glsl", includes)
    assert type(message) is GlslMessage
    assert (message.source, message.line, message.column, message.severity, message.text) == expected
    assert str(message) == rendered


@pytest.mark.parametrize("arguments, message", [
    ((b"0:1(1): error: x", "f", None), "Expected str, got bytes"),
    (("0:1(1): error: x", None, None), "Expected str, got NoneType"),
    (("0:1(1): error: x", "f", ["a"]), "Expected tuple, got list"),
    (("0:1(1): error: x", "f", ("a", 2)), "Expected str, got int"),
    (("0:1(1): error: x", "f"), r"create_glsl_message_from_string\(\) takes exactly 3 positional arguments"),
])
def test_create_glsl_message_checks_its_arguments(arguments, message):
    with pytest.raises(TypeError, match=message):
        create_glsl_message_from_string(*arguments)


def test_messages_are_constructible_and_refuse_pickling():
    message = GlslMessage("f.glsl", 3, 0, "", "odd")
    assert str(message) == "f.glsl:3: odd"
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(message)


# PyObject_HEAD (16 bytes), then the members in the order the headers declare them.
@pytest.mark.parametrize("cls, size", [
    (glsl_message.GlslMessage, 16 + 8 + 4 + 4 + 8 + 8),
    (shader.Shader, 16 + 8 + 4 + 4 + 8 + 8 + 8 + 4 + 4),  # ends with the tag of the context that made it
    (shader.GlslReferenceInclude, 16),
    (shader_attribute.ShaderAttribute, 16 + 8 + 4 + 4),
    (uniform.Uniform, 16 + 8 + 8 + 4 + 4 + 4 + 1 + 3),
    (uniform.FloatUniform, 48 + 4 + 4),
    (uniform.IntUniform, 48 + 4 + 4),
    (uniform.Vec2Uniform, 48 + 8),
    (uniform.Vec3Uniform, 48 + 12 + 4),
    (uniform.Vec4Uniform, 48 + 16),
    (uniform.Mat4Uniform, 48 + 64),
    (uniform_block.UniformBlockMember, 16 + 8 + 8 + 6 * 4),
    (uniform_block.UniformBlock, 16 + 8 + 8 + 4 + 4 + 8),
])
def test_instance_sizes(cls, size):
    assert cls.__basicsize__ == size


@pytest.mark.parametrize("cls, has_table", [
    (glsl_message.GlslMessage, False), (shader.Shader, True), (shader_attribute.ShaderAttribute, False),
    (uniform.Uniform, True), (uniform.Mat4Uniform, True), (uniform_block.UniformBlock, True),
    (uniform_block.UniformBlockMember, True),
])
def test_operation_tables_are_published(cls, has_table):
    assert ("__vorn_vtable__" in cls.__dict__) == has_table


@pytest.mark.parametrize("module, name, signature", [
    (glsl_message, "create_glsl_message_from_string", "PyObject *(PyObject *, PyObject *, PyObject *, int)"),
    (uniform, "create_uniform_from_type", "PyObject *(PyObject *, GLuint, GLenum, int)"),
    (uniform, "track_uniform_writes", "LinkedValues *(GLuint, PyObject *, int)"),
    (uniform, "untrack_uniform_writes", "void (LinkedValues *, int)"),
    (uniform, "restore_uniform_values", "void (const LinkedValues *, PyObject *, int)"),
    (uniform, "carry_uniform_values", "LinkedValues *(const LinkedValues *, PyObject *, int)"),
    (uniform, "refresh_uniform_values", "void (GLuint, PyObject *, int)"),
    (uniform_block, "create_uniform_block_member",
     "PyObject *(PyObject *, GLenum, GLint, GLint, GLint, GLint, GLint, int)"),
])
def test_exported_functions_carry_their_signature_texts(module, name, signature):
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype, get_name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    assert get_name(module.__vorn_capi__[name]).decode() == signature


def native(module, name, *argument_types):
    """The exported native entry, callable through ctypes (the GIL stays held)."""
    capsule = module.__vorn_capi__[name]
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype, get_name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype, get_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    address = get_pointer(capsule, get_name(capsule))
    return ctypes.PYFUNCTYPE(ctypes.py_object, *argument_types, ctypes.c_int)(address)


def test_exported_entries_build_their_objects():
    p, u, i = ctypes.py_object, ctypes.c_uint, ctypes.c_int
    message = native(glsl_message, "create_glsl_message_from_string", p, p, p)("0:2(1): error: x", "f", None, 0)
    assert (message.source, message.line) == ("f", 2)
    created = native(uniform, "create_uniform_from_type", p, u, u)("u_color", 4294967295, 0x8B52, 0)
    assert type(created) is uniform.Vec4Uniform and created.location == 4294967295
    member = native(uniform_block, "create_uniform_block_member", p, u, i, i, i, i, i)("m", 0x1406, 4, 1, 0, 0, 0, 0)
    assert (member.name, member.offset) == ("m", 4)
    with pytest.raises(TypeError, match="Expected str, got int"):
        native(uniform, "create_uniform_from_type", p, u, u)(5, 0, 0x1406, 0)
