"""Program: construction, linking, link-error reports, maps, printed lists and class rules on the real GL."""
import copy
import ctypes
import ctypes.util
import gc
import logging
import pathlib
import pickle
import sys
import weakref

import pytest

import vorn.resource
from gl_drawing import collector_clear, entry_names
from glsl_helpers import COMMON, register_probe_includes
from vorn.opengl.glsl import program as program_module
from vorn.opengl.glsl.glsl_message import GlslException
from vorn.opengl.glsl.program import Program, get_program_info_log, get_program_parameter
from vorn.opengl.glsl.shader import GlslReferenceInclude
from vorn.opengl.glsl.uniform import FloatUniform, Mat4Uniform, Vec4Uniform
from vorn.opengl.glsl.uniform_block import UniformBlock

GL_LINK_STATUS, GL_INFO_LOG_LENGTH, GL_ATTACHED_SHADERS = 0x8B82, 0x8B84, 0x8B85
GL_CURRENT_PROGRAM, GL_UNIFORM_BLOCK_BINDING = 0x8B8D, 0x8A3F
GL_FLOAT, GL_FLOAT_VEC4, GL_FLOAT_MAT4 = 5126, 35666, 35676


def shader(name):
    return "probes\\program\\" + name


BLOCK = (shader("block_vs.glsl"), shader("block_fs.glsl"), None)
PLAIN = (shader("plain_vs.glsl"), shader("plain_fs.glsl"), None)
MISSING_VARYING = (shader("plain_vs.glsl"), shader("missing_varying_fs.glsl"), None)
GEOMETRY = (shader("passthrough_vs.glsl"), shader("passthrough_fs.glsl"), shader("passthrough_gs.glsl"))


def path(name):
    return vorn.resource.get_shader_path(name)


def program_value(gl, program, parameter):
    value = ctypes.c_int(-7)
    gl.glGetProgramiv(program, parameter, ctypes.byref(value))
    return value.value


# ------------------------------------------------------------------------------------------ construction

@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "__cinit__() takes exactly 3 positional arguments (0 given)"),
    (BLOCK[:2], {}, "__cinit__() takes exactly 3 positional arguments (2 given)"),
    (BLOCK + ("x",), {}, "__cinit__() takes exactly 3 positional arguments (4 given)"),
    ((), {"vertex_shader_file": BLOCK[0], "fragment_shader_file": BLOCK[1]},
     "__cinit__() takes exactly 3 positional arguments (2 given)"),
    (BLOCK, {"vertex_shader_file": BLOCK[0]},
     "__cinit__() got multiple values for keyword argument 'vertex_shader_file'"),
    (BLOCK, {"shader": "x"}, "__cinit__() got an unexpected keyword argument 'shader'"),
    ((1, BLOCK[1], None), {}, "Expected str, got int"),
    ((BLOCK[0], b"fs.glsl", None), {}, "Expected str, got bytes"),
    ((BLOCK[0], BLOCK[1], type("Name", (str,), {})("gs")), {}, "Expected str, got Name"),
])
def test_construction_argument_errors(gl, args, kwargs, message):
    with pytest.raises(TypeError) as raised:
        Program(*args, **kwargs)
    assert str(raised.value) == message
    assert entry_names(raised.value)[-1] == "vorn.opengl.glsl.program.Program.__cinit__"


@pytest.mark.parametrize("files, error, text", [
    ((None, BLOCK[1], None), TypeError, "Expected str, got NoneType"),
    ((shader("no_such_vs.glsl"), BLOCK[1], None), OSError, "no_such_vs.glsl"),
    ((PLAIN[0], shader("broken_fs.glsl"), None), GlslException, "undefined_value"),
])
def test_stage_errors_propagate_through_loading(gl, files, error, text):
    with pytest.raises(error) as raised:
        Program(*files)
    assert text in str(raised.value)
    names = entry_names(raised.value)
    assert names[-3:-1] == ["vorn.opengl.glsl.program.Program.__cinit__",
                            "vorn.opengl.glsl.program.Program._load_shader_programs"]
    assert names[-1].startswith("vorn.opengl.glsl.shader.Shader.")


def test_unwritten_varying_fails_with_the_whole_log(gl):
    with pytest.raises(Exception) as raised:
        Program(*MISSING_VARYING)
    assert type(raised.value) is Exception
    log = raised.value.args[0]
    assert "v_never_written" in log and log.splitlines()[0] in str(raised.value)
    assert entry_names(raised.value)[-2:] == ["vorn.opengl.glsl.program.Program.__cinit__",
                                              "vorn.opengl.glsl.program.Program._process_error_info"]


@pytest.mark.parametrize("files, attached", [(PLAIN, 2), (PLAIN[:2] + ("",), 2), (GEOMETRY, 3)])
def test_geometry_stage_only_when_named(gl, files, attached):
    program = Program(*files)
    assert program_value(gl, program.gl_id, GL_ATTACHED_SHADERS) == attached
    assert program_value(gl, program.gl_id, GL_LINK_STATUS) == 1


def test_keywords_in_any_order_build_the_same_program(gl, capsys):
    by_keyword = Program(geometry_shader_file=None, fragment_shader_file=BLOCK[1], vertex_shader_file=BLOCK[0])
    by_position = Program(*BLOCK)
    assert by_keyword.gl_id == by_position.gl_id  # the same stages: one shared GL program
    assert by_keyword.uniforms is not by_position.uniforms
    assert list(by_keyword.uniforms) == list(by_position.uniforms)
    by_keyword.print_program_uniforms()
    first = capsys.readouterr().out
    by_position.print_program_uniforms()
    assert capsys.readouterr().out == first


def test_a_constructed_program(gl):
    program = Program(*BLOCK)
    assert program.gl_id > 0 and program_value(gl, program.gl_id, GL_LINK_STATUS) == 1
    assert program.has_errors is False
    assert program.errors == [] and program.errors is program.errors
    assert program.uniforms is program.uniforms and program.uniform_blocks is program.uniform_blocks
    assert get_program_info_log(program.gl_id) == ""


# ------------------------------------------------------------------------------------------------ maps

def test_uniforms_blocks_and_printed_lines(gl, capsys):
    program = Program(*BLOCK)
    uniforms = program.uniforms
    assert set(uniforms) == {"u_transform", "u_color", "u_depth"}
    expected = {"u_transform": (Mat4Uniform, GL_FLOAT_MAT4), "u_color": (Vec4Uniform, GL_FLOAT_VEC4),
                "u_depth": (FloatUniform, GL_FLOAT)}
    for name, uniform in uniforms.items():
        kind, gl_type = expected[name]
        assert type(uniform) is kind and uniform.name == name and uniform.gl_type == gl_type
        assert uniform.location == gl.glGetUniformLocation(program.gl_id, name.encode())
        assert uniform.program_id == program.gl_id

    assert list(program.uniform_blocks) == ["ColourBlock"]
    block = program.uniform_blocks["ColourBlock"]
    assert type(block) is UniformBlock and block.name == "ColourBlock" and block.binding_index == 0
    size = ctypes.c_int()
    gl.glGetActiveUniformBlockiv(program.gl_id, 0, 0x8A40, ctypes.byref(size))
    assert block.data_size == size.value >= 20
    assert [(m.name, m.gl_type, m.offset, m.size) for m in block.members] == [
        ("tint", GL_FLOAT_VEC4, 0, 1), ("scale", GL_FLOAT, 16, 1)]
    binding = ctypes.c_int(-1)
    gl.glGetActiveUniformBlockiv(program.gl_id, 0, GL_UNIFORM_BLOCK_BINDING, ctypes.byref(binding))
    assert binding.value == 0

    program.print_program_uniforms()
    lines = capsys.readouterr().out.splitlines()
    assert sorted(lines) == sorted(["tint 35666 GL_FLOAT_VEC4", "scale 5126 GL_FLOAT",
                                    "u_transform 35676 GL_FLOAT_MAT4", "u_color 35666 GL_FLOAT_VEC4",
                                    "u_depth 5126 GL_FLOAT"])
    # Default-block uniforms are mapped in the order they are printed (GL's index order).
    assert [line.split()[0] for line in lines if line.startswith("u_")] == list(uniforms)
    program.print_program_attributes()
    assert sorted(capsys.readouterr().out.splitlines()) == ["position 35665 GL_FLOAT_VEC3",
                                                            "texcoord 35664 GL_FLOAT_VEC2"]


def test_each_block_reads_the_binding_point_of_its_index(gl, capsys):
    program = Program(shader("two_blocks_vs.glsl"), shader("plain_fs.glsl"), None)
    blocks = program.uniform_blocks
    assert set(blocks) == {"FirstBlock", "SecondBlock"}
    for block in blocks.values():
        index = gl.glGetUniformBlockIndex(program.gl_id, block.name.encode())
        binding = ctypes.c_int(-1)
        gl.glGetActiveUniformBlockiv(program.gl_id, index, GL_UNIFORM_BLOCK_BINDING, ctypes.byref(binding))
        assert block.binding_index == index == binding.value
    assert sorted(block.binding_index for block in blocks.values()) == [0, 1]
    assert [m.name for m in blocks["SecondBlock"].members] == ["second_offset", "second_matrix"]
    assert [(m.gl_type, m.offset, m.matrix_stride) for m in blocks["SecondBlock"].members] == [
        (GL_FLOAT_VEC4, 0, 0), (GL_FLOAT_MAT4, 16, 16)]
    assert program.uniforms == {}
    # Built-in inputs are listed like any other attribute.
    program.print_program_attributes()
    assert capsys.readouterr().out == "gl_VertexID 5124 GL_INT\n"


def test_a_program_without_interface_maps_and_prints_nothing(gl, capsys):
    program = Program(*PLAIN)
    assert program.uniforms == {} and program.uniform_blocks == {}
    assert program.clean() is None
    program.print_program_uniforms()
    program.print_program_attributes()
    assert capsys.readouterr().out == ""


def test_maps_run_again_replace_entries(gl):
    program = Program(*BLOCK)
    before = dict(program.uniforms)
    blocks_before = dict(program.uniform_blocks)
    assert program._create_uniform_map() is None and program._create_uniform_block_map() is None
    assert program._create_attribute_map() is None
    assert set(program.uniforms) == set(before)
    assert all(program.uniforms[name] is not before[name] for name in before)
    assert program.uniform_blocks["ColourBlock"] is not blocks_before["ColourBlock"]


def test_clean_and_bind(gl):
    program = Program(*BLOCK)
    program.uniforms["u_depth"].value = 0.25
    assert program.clean() is None
    assert program.bind() is None
    current = ctypes.c_int()
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, ctypes.byref(current))
    assert current.value == program.gl_id
    gl.glUseProgram(0)


# ------------------------------------------------------------------------------------ link-error reports

GETPROGRAMIV = ctypes.CFUNCTYPE(None, ctypes.c_uint, ctypes.c_uint, ctypes.POINTER(ctypes.c_int))
GETPROGRAMINFOLOG = ctypes.CFUNCTYPE(None, ctypes.c_uint, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                     ctypes.c_void_p)


@pytest.fixture
def driver_log(gl):
    """Makes the GL entry points that Program reads report a chosen program info log.

    The driver's own logs have a fixed format; the report formats of other drivers are checked by
    replacing the two entry points in GLEW's table for the duration of a test.
    """
    glew = ctypes.CDLL(ctypes.util.find_library("GLEW"))
    iv_slot = ctypes.c_void_p.in_dll(glew, "__glewGetProgramiv")
    log_slot = ctypes.c_void_p.in_dll(glew, "__glewGetProgramInfoLog")
    saved = iv_slot.value, log_slot.value
    real_iv = GETPROGRAMIV(saved[0])
    text = {}

    def get_iv(program, parameter, out):
        if parameter == GL_INFO_LOG_LENGTH and "log" in text:
            out[0] = len(text["log"]) + 1
        else:
            real_iv(program, parameter, out)

    def get_log(program, size, length, buffer):
        data = text["log"][:max(size - 1, 0)]
        if size > 0:
            ctypes.memmove(buffer, data + b"\0", len(data) + 1)
        if length:
            length[0] = len(data)

    callbacks = GETPROGRAMIV(get_iv), GETPROGRAMINFOLOG(get_log)

    def install(log):
        text["log"] = log.encode()
        iv_slot.value = ctypes.cast(callbacks[0], ctypes.c_void_p).value
        log_slot.value = ctypes.cast(callbacks[1], ctypes.c_void_p).value

    yield install
    iv_slot.value, log_slot.value = saved


def file_line(name):
    return f'  File "{path(name)}"'


@pytest.mark.parametrize("files, log, message", [
    (BLOCK, "Vertex info\nline 2\nline 3\nline 4",
     ["Vertex info", path(BLOCK[0]), "line 2", "line 3"]),
    (BLOCK, "Fragment info\r\nline 2\rline 3\n",
     ["Fragment info", path(BLOCK[1]), "line 2", "line 3"]),
    (GEOMETRY, "--- Geometry info ---\nline 2\nline 3",
     ["--- Geometry info ---", path(GEOMETRY[2]), "line 2", "line 3"]),
    (GEOMETRY, "Link info\nline 2\nline 3\nline 4",
     ["Link info", file_line(GEOMETRY[0]), file_line(GEOMETRY[1]), file_line(GEOMETRY[2]), "line 2", "line 3"]),
    (BLOCK, "Link info\nline 2\nline 3",
     ["Link info", file_line(BLOCK[0]), file_line(BLOCK[1]), "line 2", "line 3"]),
    (BLOCK, "Vertex info, Link info\nline 2\nline 3",
     ["Vertex info, Link info", path(BLOCK[0]), "line 2", "line 3"]),
    # Logs shorter than the report format: the lines that exist are used.
    (BLOCK, "Link info", ["Link info", file_line(BLOCK[0]), file_line(BLOCK[1])]),
    (BLOCK, "Vertex info\nline 2", ["Vertex info", path(BLOCK[0]), "line 2"]),
    (GEOMETRY, "Geometry info\n", ["Geometry info", path(GEOMETRY[2])]),
])
def test_link_error_reports(gl, driver_log, files, log, message):
    driver_log(log)
    with pytest.raises(GlslException) as raised:
        Program(*files)
    assert str(raised.value).split("\n") == message
    assert entry_names(raised.value)[-2:] == ["vorn.opengl.glsl.program.Program.__cinit__",
                                              "vorn.opengl.glsl.program.Program._process_error_info"]


@pytest.mark.parametrize("log", ["warning: nothing serious\nmore", "\n", "link failed"])
def test_a_log_without_a_known_header_raises_exception_with_the_whole_log(gl, driver_log, log):
    driver_log(log)
    with pytest.raises(Exception) as raised:
        Program(*PLAIN)
    assert type(raised.value) is Exception and raised.value.args == (log,)


def test_a_reported_log_sets_has_errors(gl, driver_log):
    program = Program(*PLAIN)
    driver_log("Link info\nfirst\nsecond")
    assert get_program_info_log(program.gl_id) == "Link info\nfirst\nsecond"
    with pytest.raises(GlslException):
        program._process_error_info()
    assert program.has_errors is True
    assert program.errors == []


def test_stage_paths_must_be_str_while_link_paths_are_formatted(gl, driver_log, monkeypatch):
    program = Program(*PLAIN)

    class Numbers:
        @staticmethod
        def get_shader_path(name):
            return 42

    monkeypatch.setattr(program_module, "resource", Numbers)
    driver_log("Vertex info\na\nb")
    with pytest.raises(TypeError, match="sequence item 1: expected str instance, int found"):
        program._process_error_info()
    driver_log("Link info\na\nb")
    with pytest.raises(GlslException) as raised:
        program._process_error_info()
    assert str(raised.value) == 'Link info\n  File "42"\n  File "42"\na\nb'


def test_a_failed_link_with_an_empty_log_is_an_error(gl):
    class Unlinked(Program):
        def _link_shader_programs(self):
            pass  # never linked: GL_LINK_STATUS stays false and the log stays empty

    with pytest.raises(GlslException) as raised:
        Unlinked(*PLAIN)
    assert str(raised.value).split("\n") == [
        "Link info", file_line(PLAIN[0]), file_line(PLAIN[1]),
        "GL_LINK_STATUS is GL_FALSE and the program info log is empty"]


# ------------------------------------------------------------------------------ overrides and errors

def test_error_info_override_is_honoured_during_construction(gl):
    calls = []

    class Quiet(Program):
        def _process_error_info(self):
            calls.append(self.has_errors)
            return "ignored"

    program = Quiet(*MISSING_VARYING)
    assert calls == [False] and program.has_errors is False
    assert program_value(gl, program.gl_id, GL_LINK_STATUS) == 0


def test_override_calling_the_base_runs_the_body_once(gl):
    calls = []

    class Counting(Program):
        def _process_error_info(self):
            calls.append(1)
            return super()._process_error_info()

    with pytest.raises(Exception, match="v_never_written"):
        Counting(*MISSING_VARYING)
    assert calls == [1]
    assert Counting(*PLAIN).has_errors is False


def test_subclass_without_instance_dictionary_runs_the_native_body(gl):
    class Slotted(Program):
        __slots__ = ()

        def _process_error_info(self):
            raise AssertionError("not reached through the table")

    with pytest.raises(Exception, match="v_never_written"):
        Slotted(*MISSING_VARYING)


def test_errors_of_overrides_reach_the_caller_with_entries(gl):
    unraisable = []
    saved, sys.unraisablehook = sys.unraisablehook, unraisable.append
    try:
        class Failing(Program):
            def _create_uniform_map(self):
                raise RuntimeError("no uniforms today")

        with pytest.raises(RuntimeError, match="no uniforms today") as raised:
            Failing(*BLOCK)
    finally:
        sys.unraisablehook = saved
    assert unraisable == []
    assert entry_names(raised.value)[-3:] == ["vorn.opengl.glsl.program.Program.__cinit__",
                                              "vorn.opengl.glsl.program.Program._create_uniform_map",
                                              "_create_uniform_map"]


def test_unset_stage_raises_attribute_error(gl):
    class NoStages(Program):
        def _load_shader_programs(self):
            pass

    with pytest.raises(AttributeError, match="^'NoneType' object has no attribute 'gl_id'$") as raised:
        NoStages(*PLAIN)
    assert entry_names(raised.value)[-2:] == ["vorn.opengl.glsl.program.Program.__cinit__",
                                              "vorn.opengl.glsl.program.Program._link_shader_programs"]


@pytest.mark.parametrize("operation, error, message", [
    ("clean", AttributeError, "'NoneType' object has no attribute 'values'"),
    ("_link_shader_programs", AttributeError, "'NoneType' object has no attribute 'gl_id'"),
    ("_create_uniform_map", TypeError, "'NoneType' object does not support item assignment"),
    ("_create_uniform_block_map", TypeError, "'NoneType' object does not support item assignment"),
    ("_create_attribute_map", TypeError, "'NoneType' object does not support item assignment"),
])
def test_operations_after_a_collector_clear_raise(gl, operation, error, message):
    program = Program(*BLOCK)
    collector_clear(program)
    assert program.uniforms is None and program.uniform_blocks is None and program.errors is None
    with pytest.raises(error) as raised:
        getattr(program, operation)()
    assert str(raised.value) == message
    name = "vorn.opengl.glsl.program.Program." + operation
    assert entry_names(raised.value)[-2:] == [name, name]


def test_a_cleared_program_keeps_its_file_names(gl, capsys):
    program = Program(*BLOCK)
    collector_clear(program)
    assert program._load_shader_programs() is None  # the str names survive a clear
    program.print_program_uniforms()
    assert len(capsys.readouterr().out.splitlines()) == 5
    assert program.has_errors is False and program.gl_id > 0


def test_programs_in_cycles_are_collected(gl):
    class Tracked(Program):
        pass

    program = Tracked(*PLAIN)
    program.uniforms["self"] = program
    probe = weakref.ref(program)
    del program
    gc.collect()
    assert probe() is None


# ------------------------------------------------------------------------------------- shared programs

UNIFORMS = ("probes\\uniforms_vs.glsl", "probes\\uniforms_fs.glsl", None)


def is_program(gl, name):
    gl.glIsProgram.restype = ctypes.c_ubyte
    return bool(gl.glIsProgram(name))


def test_programs_of_the_same_stages_share_one_gl_program_and_keep_their_own_maps(gl):
    gc.collect()
    first, second = Program(*BLOCK), Program(*BLOCK)
    assert first.gl_id == second.gl_id
    assert first.uniforms is not second.uniforms and first.uniform_blocks is not second.uniform_blocks
    assert list(first.uniforms) == list(second.uniforms)
    for name, uniform in first.uniforms.items():
        other = second.uniforms[name]
        assert uniform is not other and (uniform.location, uniform.program_id) == (other.location, other.program_id)
    assert second.uniform_blocks["ColourBlock"] is not first.uniform_blocks["ColourBlock"]
    assert second.uniform_blocks["ColourBlock"].binding_index == 0
    # Each keeps the values set through it and has them back whenever it is made current.
    first.uniforms["u_depth"].value = 0.25
    second.uniforms["u_depth"].value = 0.75
    assert (first.uniforms["u_depth"].value, second.uniforms["u_depth"].value) == (0.25, 0.75)
    # No geometry stage, whether None or "" says so, is one set of stages; other stages are another.
    kept = [Program(*files) for files in (PLAIN, PLAIN[:2] + ("",), GEOMETRY, BLOCK[:1] + PLAIN[1:])]
    assert kept[0].gl_id == kept[1].gl_id
    assert len({first.gl_id, *(program.gl_id for program in kept)}) == 4


def test_the_shared_program_goes_with_its_last_owner(gl):
    gc.collect()
    first, second = Program(*BLOCK), Program(*BLOCK)
    name = first.gl_id
    uniform = second.uniforms["u_depth"]
    del first
    gc.collect()
    assert is_program(gl, name) and program_value(gl, name, GL_LINK_STATUS) == 1
    uniform.value = 0.5  # still writes to the program its Program uses
    assert uniform.program_id == name
    del second
    gc.collect()
    assert not is_program(gl, name)
    assert uniform.program_id == 0
    again = Program(*BLOCK)
    assert program_value(gl, again.gl_id, GL_LINK_STATUS) == 1


def test_a_cleared_owner_leaves_the_program_to_the_others(gl):
    first, second = Program(*BLOCK), Program(*BLOCK)
    collector_clear(first)
    assert first.gl_id == second.gl_id
    del first
    gc.collect()
    assert program_value(gl, second.gl_id, GL_LINK_STATUS) == 1
    assert program_value(gl, second.gl_id, GL_ATTACHED_SHADERS) == 2
    second.uniforms["u_color"].value = (1.0, 0.5, 0.25, 1.0)


def test_a_relink_gives_a_sharing_program_one_of_its_own(gl):
    gc.collect()
    first, second = Program(*BLOCK), Program(*BLOCK)
    shared = first.gl_id
    uniform = first.uniforms["u_depth"]
    first._load_shader_programs()
    first._link_shader_programs()
    first._process_error_info()
    assert first.gl_id != shared and second.gl_id == shared
    assert uniform.program_id == first.gl_id and second.uniforms["u_depth"].program_id == shared
    for name in (first.gl_id, shared):
        assert program_value(gl, name, GL_LINK_STATUS) == 1 and program_value(gl, name, GL_ATTACHED_SHADERS) == 2
    # A Program made later shares the program it would have linked, not the relinked one.
    assert Program(*BLOCK).gl_id == shared
    del second
    gc.collect()
    assert not is_program(gl, shared) and is_program(gl, first.gl_id)


def test_the_only_owner_relinks_in_place_and_shares_no_more(gl):
    gc.collect()
    alone = Program(*PLAIN)
    name = alone.gl_id
    alone._link_shader_programs()
    alone._process_error_info()
    assert alone.gl_id == name and program_value(gl, name, GL_ATTACHED_SHADERS) == 2
    later = Program(*PLAIN)
    assert later.gl_id != name
    assert Program(*PLAIN).gl_id == later.gl_id


def test_a_program_that_linked_with_a_message_is_not_shared(gl):
    class Quiet(Program):
        def _process_error_info(self):
            pass

    quiet = Quiet(*MISSING_VARYING)
    assert program_value(gl, quiet.gl_id, GL_LINK_STATUS) == 0
    with pytest.raises(Exception, match="v_never_written"):
        Program(*MISSING_VARYING)
    assert Quiet(*MISSING_VARYING).gl_id != quiet.gl_id


def test_a_shared_program_still_runs_the_error_test_and_the_maps_with_their_overrides(gl, driver_log):
    calls = []

    class Counting(Program):
        def _process_error_info(self):
            calls.append("errors")
            return super()._process_error_info()

        def _create_uniform_map(self):
            calls.append("uniforms")
            return super()._create_uniform_map()

    first = Program(*BLOCK)
    second = Counting(*BLOCK)
    assert second.gl_id == first.gl_id and calls == ["errors", "uniforms"]
    assert set(second.uniforms) == {"u_transform", "u_color", "u_depth"}
    driver_log("Link info\nfirst\nsecond")
    with pytest.raises(GlslException):
        Program(*BLOCK)


@pytest.mark.parametrize("operation", ["_load_shader_programs", "_link_shader_programs", "_create_uniform_block_map"])
def test_classes_that_make_link_or_bind_in_their_own_way_do_not_share(gl, operation):
    def through_the_base(self):
        return getattr(Program, operation)(self)

    own_way = type("OwnWay", (Program,), {operation: through_the_base})
    program = Program(*BLOCK)
    made = own_way(*BLOCK), own_way(*BLOCK)
    assert len({program.gl_id, *(each.gl_id for each in made)}) == 3
    assert type("Plain", (Program,), {})(*BLOCK).gl_id == program.gl_id


def test_changed_include_texts_give_another_program(gl):
    register_probe_includes()
    first = Program(*UNIFORMS)
    assert Program(*UNIFORMS).gl_id == first.gl_id
    GlslReferenceInclude.add_include_text("vorn_probes.common", COMMON.replace("vec4(v)", "vec4(v * 2.0)"))
    try:
        changed = Program(*UNIFORMS)
        assert changed.gl_id != first.gl_id and Program(*UNIFORMS).gl_id == changed.gl_id
    finally:
        register_probe_includes()
    assert Program(*UNIFORMS).gl_id == first.gl_id


@pytest.fixture
def shader_file():
    """A fragment shader file of the probe shaders that a test writes, removed afterwards."""
    name = shader("written_fs.glsl")
    written = pathlib.Path(path(name))
    yield name, written
    written.unlink(missing_ok=True)


def test_changed_files_give_another_program(gl, shader_file):
    name, written = shader_file
    source = pathlib.Path(path(PLAIN[1])).read_text()
    written.write_text(source)
    first = Program(PLAIN[0], name, None)
    assert Program(PLAIN[0], name, None).gl_id == first.gl_id
    written.write_text(source.replace("vec4(1.0)", "vec4(0.5)"))  # the same file, rewritten
    changed = Program(PLAIN[0], name, None)
    assert changed.gl_id != first.gl_id
    replacement = written.with_suffix(".new")
    replacement.write_text(source)
    replacement.replace(written)  # another file under the name, with the first text again
    assert Program(PLAIN[0], name, None).gl_id == first.gl_id
    written.unlink()
    with pytest.raises(FileNotFoundError):
        Program(PLAIN[0], name, None)


def test_programs_of_contexts_that_share_no_objects_are_never_shared():
    from conftest import run_python

    run_python(r"""
        import ctypes
        from vorn.opengl.headless import HeadlessContext
        from vorn.opengl.glsl.program import Program, get_program_parameter

        PLAIN = ("probes\program\plain_vs.glsl", "probes\program\plain_fs.glsl", None)
        GL_LINK_STATUS, GL_ATTACHED_SHADERS = 0x8B82, 0x8B85
        gl = ctypes.CDLL("libGL.so.1")
        gl.glCreateProgram.restype = ctypes.c_uint

        def linked(name):
            return get_program_parameter(name, GL_LINK_STATUS) == 1 and \
                get_program_parameter(name, GL_ATTACHED_SHADERS) == 2

        first_context = HeadlessContext()
        first = Program(*PLAIN)
        second_context = HeadlessContext()
        # Programs of this context under the names the first context's program and shaders have.
        own = [gl.glCreateProgram() for _ in range(first.gl_id + 2)]
        assert first.gl_id in own
        second = Program(*PLAIN)
        assert second.gl_id not in own and linked(second.gl_id)
        first_context.make_current()
        assert Program(*PLAIN).gl_id == first.gl_id
        second_context.make_current()
        assert Program(*PLAIN).gl_id == second.gl_id
        # A context gone while its Programs live, and another one made (maybe where the first was).
        first_context.close()
        third_context = HeadlessContext()
        third = Program(*PLAIN)
        assert linked(third.gl_id)
        assert Program(*PLAIN).gl_id == third.gl_id
    """)


# --------------------------------------------------------------------------------------- class rules

def test_class_rules(gl):
    program = Program(*PLAIN)
    for attempt in (pickle.dumps, copy.copy, copy.deepcopy):
        with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
            attempt(program)
    for hook, arguments in (("__reduce__", ()), ("__setstate__", ({},))):
        with pytest.raises(TypeError) as raised:
            getattr(program, hook)(*arguments)
        assert entry_names(raised.value)[-1] == "vorn.opengl.glsl.program.Program." + hook
    with pytest.raises(TypeError):
        weakref.ref(program)
    with pytest.raises(AttributeError):
        program.gl_id = 3
    with pytest.raises(AttributeError):
        del program.uniforms
    with pytest.raises(AttributeError, match="^'vorn.opengl.glsl.program.Program' object has no attribute "
                                             "'vertex_shader'$"):
        program.vertex_shader
    with pytest.raises(AttributeError):
        program.anything = 1
    assert Program.__module__ == "vorn.opengl.glsl.program" and Program.__name__ == "Program"


@pytest.mark.parametrize("method", ["clean", "bind", "_load_shader_programs", "_link_shader_programs",
                                    "_process_error_info", "_create_attribute_map", "_create_uniform_map",
                                    "_create_uniform_block_map", "print_program_uniforms",
                                    "print_program_attributes"])
def test_methods_take_no_arguments_and_document_their_signature(gl, method):
    assert getattr(Program, method).__doc__ == f"Program.{method}(self)"
    with pytest.raises(TypeError):
        getattr(Program(*PLAIN), method)(1)


def test_loggers(gl):
    assert program_module.logger is logging.getLogger("vorn.opengl.glsl.program")

    class Custom(Program):
        pass

    Program(*PLAIN)
    Custom(*PLAIN)
    registry = logging.Logger.manager.loggerDict
    assert "vorn.opengl.glsl.program.Program" in registry and "vorn.opengl.glsl.program.Custom" in registry


def test_module_attributes():
    assert program_module.__doc__ == "This is a module which holds classes wrapping OpenGL Shader Programs.\n"
    assert program_module.__test__ == {}
    assert program_module.GlslException is GlslException
    assert program_module.resource is vorn.resource
    assert program_module.logging is logging
    assert get_program_parameter.__doc__ == "get_program_parameter(GLuint program, GLenum parameter) -> GLint"
    assert get_program_info_log.__doc__ == "get_program_info_log(GLuint program) -> str"


def test_loading_binds_the_modules_it_names():
    from conftest import run_python

    result = run_python("""
        import sys
        import vorn.opengl.glsl.program
        print(" ".join(sorted(sys.modules)))
    """)
    loaded = set(result.stdout.split())
    assert {"vorn.opengl.value_labels", "vorn.opengl.glsl.glsl_message", "vorn.opengl.glsl.shader",
            "vorn.opengl.glsl.uniform", "vorn.opengl.glsl.uniform_block", "vorn.opengl.glsl.shader_attribute",
            "vorn.resource", "vorn.opengl.buffers.uniform_buffer", "tensik.vector", "tensik.matrix", "tensik.quaternion", "logging"} <= loaded


# ---------------------------------------------------------------------------------- module functions

def test_get_program_parameter_and_info_log(gl):
    program = Program(*PLAIN)
    assert get_program_parameter(program.gl_id, GL_LINK_STATUS) == 1
    assert get_program_parameter(parameter=GL_ATTACHED_SHADERS, program=program.gl_id) == 2
    assert get_program_parameter(program.gl_id, parameter=GL_INFO_LOG_LENGTH) == 0
    assert get_program_info_log(program.gl_id) == ""
    # A name GL rejects leaves the preset 0 and an empty log.
    unused = 4000000
    assert get_program_parameter(unused, GL_INFO_LOG_LENGTH) == 0
    assert get_program_info_log(unused) == ""
    while gl.glGetError():
        pass


@pytest.mark.parametrize("call, error, message", [
    (lambda: get_program_parameter(-1, GL_LINK_STATUS), OverflowError, "can't convert negative value to GLuint"),
    (lambda: get_program_parameter(1, -1), OverflowError, "can't convert negative value to GLenum"),
    (lambda: get_program_parameter(2 ** 32, 1), OverflowError, None),
    (lambda: get_program_parameter("1", 1), TypeError, "an integer is required"),
    (lambda: get_program_parameter(1), TypeError,
     "get_program_parameter() takes exactly 2 positional arguments (1 given)"),
    (lambda: get_program_parameter(program=1), TypeError,
     "get_program_parameter() takes exactly 2 positional arguments (1 given)"),
    (lambda: get_program_parameter(1, parameter=2, extra=3), TypeError,
     "get_program_parameter() got an unexpected keyword argument 'extra'"),
    (lambda: get_program_parameter(1, program=1, parameter=2), TypeError,
     "get_program_parameter() got multiple values for keyword argument 'program'"),
    (lambda: get_program_info_log(-1), OverflowError, "can't convert negative value to GLuint"),
    (lambda: get_program_info_log(None), TypeError, "an integer is required"),
])
def test_module_function_argument_errors(gl, call, error, message):
    with pytest.raises(error) as raised:
        call()
    if message:
        assert str(raised.value) == message
    assert entry_names(raised.value)[-1].startswith("vorn.opengl.glsl.program.get_program_")


def capsule_entry(name, result, *arguments):
    capsule = program_module.__vorn_capi__[name]
    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype, get_name.argtypes = ctypes.c_char_p, [ctypes.py_object]
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype, get_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    signature = get_name(capsule)
    return signature.decode(), ctypes.PYFUNCTYPE(result, *arguments)(get_pointer(capsule, signature))


def test_exported_functions(gl):
    program = Program(*PLAIN)
    signature, parameter = capsule_entry("get_program_parameter", ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_int)
    assert signature == "GLint (GLuint, GLenum, int)"
    assert parameter(program.gl_id, GL_LINK_STATUS, 0) == 1
    signature, info_log = capsule_entry("get_program_info_log", ctypes.py_object, ctypes.c_uint, ctypes.c_int)
    assert signature == "PyObject *(GLuint, int)"
    assert info_log(program.gl_id, 0) == ""
    # These two only: the context makes a program current through the Program's own table.
    assert sorted(program_module.__vorn_capi__) == ["get_program_info_log", "get_program_parameter"]


def test_without_gl_construction_raises_instead_of_crashing():
    from conftest import run_python

    run_python(r"""
        from vorn.opengl.glsl.program import Program, get_program_info_log, get_program_parameter
        for attempt in (lambda: Program("probes\\program\\plain_vs.glsl", "probes\\program\\plain_fs.glsl", None),
                        lambda: get_program_info_log(1), lambda: get_program_parameter(1, 0x8B82)):
            try:
                attempt()
            except RuntimeError as error:
                assert str(error).startswith("no OpenGL context is current on this thread"), error
            else:
                raise AssertionError("expected RuntimeError")
    """)
