"""Shader and GlslReferenceInclude: reading, include expansion and compiling on the real GL."""
import gc
import pickle

import pytest

from conftest import run_python
from glsl_helpers import (GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER, GL_VERTEX_SHADER, link,
                          register_probe_includes)
from vorn import resource
from vorn.opengl.glsl.glsl_message import GlslException
from vorn.opengl.glsl.shader import GlslReferenceInclude, Shader


@pytest.fixture(autouse=True)
def includes():
    register_probe_includes()


def compile_error(name, shader_type=GL_FRAGMENT_SHADER):
    with pytest.raises(GlslException) as raised:
        Shader(name, shader_type)
    return str(raised.value)


def test_a_pair_with_includes_compiles_and_links(gl):
    vertex = Shader("probes\\uniforms_vs.glsl", GL_VERTEX_SHADER)
    fragment = Shader(file_name="probes\\uniforms_fs.glsl", shader_type=GL_FRAGMENT_SHADER)
    assert vertex.gl_id and fragment.gl_id and vertex.gl_id != fragment.gl_id
    assert gl.glIsShader(vertex.gl_id) and gl.glIsShader(fragment.gl_id)
    assert vertex.shader_type == GL_VERTEX_SHADER and fragment.shader_type == GL_FRAGMENT_SHADER
    assert vertex.file_name == "probes\\uniforms_vs.glsl"
    assert vertex.path == resource.get_shader_path("probes\\uniforms_vs.glsl")
    program, status, log = link(gl, vertex, fragment)
    try:
        assert status == 1, log
    finally:
        gl.glDeleteProgram(program)


def test_a_syntax_error_names_the_file_and_line(gl):
    message = compile_error("probes\\syntax_error_fs.glsl")
    path = resource.get_shader_path("probes\\syntax_error_fs.glsl")
    lines = message.splitlines()
    assert lines[0] == 'fragment shader "probes\\syntax_error_fs.glsl" does not compile'
    assert lines[1] == f'  File "{path}"'
    assert lines[2].startswith(f"{path}:8(") and ": error: syntax error" in lines[2]


def test_an_error_inside_an_include_names_the_include(gl):
    message = compile_error("probes\\bad_include_fs.glsl")
    assert "\nvorn_probes.error_inside:3(" in message


def test_line_markers_follow_the_older_line_rule(gl):
    path = resource.get_shader_path("probes\\version_120_vs.glsl")
    message = compile_error("probes\\version_120_vs.glsl", GL_VERTEX_SHADER)
    assert f"\n{path}:6(" in message


def test_an_include_above_the_version_line_is_inserted_without_markers(gl):
    shader = Shader("probes\\preamble_fs.glsl", GL_FRAGMENT_SHADER)
    assert gl.glIsShader(shader.gl_id)


@pytest.mark.parametrize("name, detail", [
    ("probes\\unknown_include_fs.glsl", 'line 3: unknown include "vorn_probes.not_registered"'),
    ("probes\\cycle_fs.glsl", 'include "vorn_probes.loop_b", line 1: include "vorn_probes.loop_a" includes itself'),
])
def test_bad_includes_raise_before_compiling(gl, name, detail):
    lines = compile_error(name).splitlines()
    assert lines == [f'fragment shader "{name}" has a bad include', f'  File "{resource.get_shader_path(name)}"',
                     detail]


def test_registering_again_replaces_the_text(gl):
    GlslReferenceInclude.add_include_text("vorn_probes.common", "vec4 probe_color(float v) { return v; }\n")
    assert "vorn_probes.common:1(" in compile_error("probes\\uniforms_fs.glsl")
    register_probe_includes()
    Shader("probes\\uniforms_fs.glsl", GL_FRAGMENT_SHADER)


@pytest.mark.parametrize("arguments, error, message", [
    ((3, GL_VERTEX_SHADER), TypeError, "Expected str, got int"),
    ((None, GL_VERTEX_SHADER), TypeError, "Expected str, got NoneType"),
    (("probes\\uniforms_vs.glsl", -1), OverflowError, "can't convert negative value to GLenum"),
    (("probes\\uniforms_vs.glsl", "x"), TypeError, "an integer is required"),
    (("probes\\uniforms_vs.glsl", 0x1234), ValueError, "unknown shader type 0x1234"),
    (("probes\\uniforms_vs.glsl",), TypeError, r"__cinit__\(\) takes exactly 2 positional arguments \(1 given\)"),
    (("..\\outside.glsl", GL_VERTEX_SHADER), ValueError, "resource name"),
    (("probes\\missing.glsl", GL_VERTEX_SHADER), FileNotFoundError, "missing.glsl"),
])
def test_bad_arguments_and_files(gl, arguments, error, message):
    with pytest.raises(error, match=message):
        Shader(*arguments)


def test_the_gl_shader_is_deleted_with_its_object(gl):
    shader = Shader("probes\\uniforms_fs.glsl", GL_FRAGMENT_SHADER)
    name = shader.gl_id
    del shader
    gc.collect()
    assert not gl.glIsShader(name)


def test_a_failed_compile_leaves_no_shader_behind(gl):
    before = Shader("probes\\uniforms_fs.glsl", GL_FRAGMENT_SHADER)
    compile_error("probes\\syntax_error_fs.glsl")
    after = Shader("probes\\uniforms_fs.glsl", GL_FRAGMENT_SHADER)
    # Whatever name the failed stage had is gone again.
    assert not any(gl.glIsShader(name) for name in range(before.gl_id + 1, after.gl_id))


def test_glsl_exception_is_an_exception_and_carries_its_message():
    assert issubclass(GlslException, Exception)
    assert GlslException.__module__ == "vorn.opengl.glsl.glsl_message"
    assert str(GlslException("log")) == "log"


@pytest.mark.parametrize("arguments, error", [
    (("name",), TypeError),
    ((1, "text"), TypeError),
    (("name", None), TypeError),
])
def test_add_include_text_checks_its_arguments(arguments, error):
    with pytest.raises(error):
        GlslReferenceInclude.add_include_text(*arguments)


def test_include_registry_refuses_construction_arguments_and_pickling(gl):
    with pytest.raises(TypeError):
        GlslReferenceInclude(1)
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(Shader("probes\\uniforms_fs.glsl", GL_FRAGMENT_SHADER))


def test_geometry_stage_type_is_accepted_and_reported(gl):
    message = compile_error("probes\\syntax_error_fs.glsl", GL_GEOMETRY_SHADER)
    assert message.startswith('geometry shader "probes\\syntax_error_fs.glsl" does not compile')


def test_without_a_gl_context_construction_raises_runtime_error():
    result = run_python("""
        from vorn.opengl.glsl.shader import Shader
        try:
            Shader("probes\\\\uniforms_vs.glsl", 0x8B31)
        except RuntimeError as error:
            print("RuntimeError", error)
    """)
    assert result.stdout.startswith("RuntimeError no OpenGL context is current on this thread")
