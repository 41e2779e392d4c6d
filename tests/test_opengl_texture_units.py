"""Texture units and sampler objects: what TextureUnits binds is what a draw samples."""
import ctypes
import gc

import pytest

from gl_drawing import clear_default_framebuffer, compile_program, gl_integer, object_parameters, read_rgba
from png_files import write_png

texture = pytest.importorskip("vorn.opengl.texture")
TextureSampler, TextureUnits, TextureUnit = texture.TextureSampler, texture.TextureUnits, texture.TextureUnit

GL_TEXTURE0, GL_ACTIVE_TEXTURE = 0x84C0, 0x84E0
GL_TEXTURE_BINDING_2D, GL_TEXTURE_BINDING_2D_ARRAY, GL_SAMPLER_BINDING = 0x8069, 0x8C1D, 0x8919
GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS = 0x8B4D
SAMPLING_QUERIES = (0x2801, 0x2800, 0x2802, 0x2803)  # min filter, mag filter, wrap s, wrap t
GL_TEXTURE_MAX_ANISOTROPY = 0x84FE
GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR = 0x2600, 0x2601, 0x2703
GL_CLAMP, GL_REPEAT, GL_CLAMP_TO_EDGE = 0x2900, 0x2901, 0x812F
GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401


@pytest.fixture(scope="module")
def units(gl_context):
    return TextureUnits()


def unit_binding(gl, unit, what):
    gl.glActiveTexture(GL_TEXTURE0 + unit)
    value = gl_integer(gl, what)
    gl.glActiveTexture(GL_TEXTURE0)
    return value


def sampler_settings(gl, sampler):
    return object_parameters(gl.glGetSamplerParameteriv, sampler.gl_id, SAMPLING_QUERIES)


def rgba_texture():
    return texture.Texture2D(2, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, None)


def test_units_cover_every_texture_image_unit(gl, units):
    count = gl_integer(gl, GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)
    assert len(units.units) == count
    assert [unit.index for unit in units.units[:3]] == [0, 1, 2]
    assert units.get_unit(count - 1) is units.units[-1]
    with pytest.raises(ValueError, match=f"texture unit {count} is outside 0 to {count - 1}"):
        units.get_unit(count)


@pytest.mark.parametrize("make, binding", [
    (rgba_texture, GL_TEXTURE_BINDING_2D),
    (lambda: texture.TextureArray2D(2, 2, 2, None), GL_TEXTURE_BINDING_2D_ARRAY),
])
def test_set_texture_binds_and_keeps_the_texture(gl, units, make, binding):
    tex = make()
    assert units.set_texture(3, tex) is None
    assert unit_binding(gl, 3, binding) == tex.gl_id
    assert units.get_unit(3).texture is tex
    units.set_texture(3, None)
    assert unit_binding(gl, 3, binding) == 0
    assert units.get_unit(3).texture is None


def test_a_bound_texture_stays_alive_until_replaced(gl, units):
    gl.glIsTexture.restype = ctypes.c_ubyte
    tex = rgba_texture()
    name = tex.gl_id
    units.set_texture(2, tex)
    del tex
    gc.collect()
    assert gl.glIsTexture(name) and unit_binding(gl, 2, GL_TEXTURE_BINDING_2D) == name
    units.set_texture(2, None)
    gc.collect()
    assert not gl.glIsTexture(name)


def test_set_texture_sampler_binds_and_clears(gl, units):
    sampler = TextureSampler(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP, GL_CLAMP, 1.0)
    assert units.set_texture_sampler(1, sampler) is None
    assert unit_binding(gl, 1, GL_SAMPLER_BINDING) == sampler.gl_id
    assert units.get_unit(1).sampler is sampler
    units.set_texture_sampler(1, None)
    assert unit_binding(gl, 1, GL_SAMPLER_BINDING) == 0


@pytest.mark.parametrize("call, message", [
    (lambda u: u.set_texture(0, 5), "Argument 'texture' has incorrect type"),
    (lambda u: u.set_texture_sampler(0, "linear"), "Argument 'sampler' has incorrect type"),
    (lambda u: u.set_texture(-1, None), "texture unit -1 is outside 0 to"),
    (lambda u: u.set_texture_sampler(10 ** 6, None), "texture unit 1000000 is outside 0 to"),
])
def test_units_refuse_bad_arguments(gl, units, call, message):
    with pytest.raises((TypeError, ValueError), match=message):
        call(units)


def test_set_texture_reaches_a_unit_override_through_the_table(gl, units):
    seen = []

    class Logged(TextureUnit):
        def set_texture(self, tex):
            seen.append(tex)
            return super().set_texture(tex)

    own = TextureUnits()
    own.units[4] = Logged(4)
    tex = rgba_texture()
    own.set_texture(4, tex)
    assert seen == [tex] and unit_binding(gl, 4, GL_TEXTURE_BINDING_2D) == tex.gl_id
    own.set_texture(4, None)


def test_sampler_maps_gl_clamp_to_clamp_to_edge(gl):
    sampler = TextureSampler(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_CLAMP, 8.0)
    assert sampler_settings(gl, sampler) == [GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_CLAMP_TO_EDGE]


@pytest.mark.parametrize("wanted, expected", [(8.0, 8.0), (0.0, 1.0), (float("nan"), 1.0), (1e9, None)])
def test_sampler_anisotropy_is_cut_to_the_context_range(gl, wanted, expected):
    limit = ctypes.c_float()
    gl.glGetFloatv(0x84FF, ctypes.byref(limit))
    sampler = TextureSampler(GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT, wanted)
    value = ctypes.c_float()
    gl.glGetSamplerParameterfv(sampler.gl_id, GL_TEXTURE_MAX_ANISOTROPY, ctypes.byref(value))
    assert value.value == (limit.value if expected is None else min(expected, limit.value))


def test_sampler_bind_and_unbind_on_a_unit(gl):
    sampler = TextureSampler(GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT, 1.0)
    assert sampler.bind(5) is None
    assert unit_binding(gl, 5, GL_SAMPLER_BINDING) == sampler.gl_id
    assert sampler.unbind(5) is None
    assert unit_binding(gl, 5, GL_SAMPLER_BINDING) == 0


def test_sampler_refuses_values_gl_would_refuse(gl):
    with pytest.raises(ValueError, match="TextureSampler: 0x2600 is not a GL wrap mode"):
        TextureSampler(GL_NEAREST, GL_NEAREST, GL_NEAREST, GL_REPEAT, 1.0)


SAMPLING_VERTEX = """#version 450 core
const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
out vec2 uv;
void main() { uv = corners[gl_VertexID] * 0.5 + 0.5; gl_Position = vec4(corners[gl_VertexID], 0.0, 1.0); }
"""
SAMPLING_FRAGMENT = """#version 450 core
layout(binding = 1) uniform sampler2D image;
in vec2 uv;
layout(location = 0) out vec4 color;
void main() { color = texture(image, uv); }
"""


def test_a_draw_samples_the_file_through_unit_and_sampler(gl, units, tmp_path):
    """The file's first row lands at t = 0 (the bottom of the viewport); the sampler's filter wins."""
    red, green, blue, white = [255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255], [255, 255, 255, 255]
    path = write_png(tmp_path / "quad.png", 2, 2, bytes(red + green + blue + white))
    tex = texture.Texture2D.from_file(path, texture.TextureParameters2D.LINEAR_MIPMAP_WRAP)
    units.set_texture(1, tex)
    units.set_texture_sampler(1, TextureSampler(GL_NEAREST, GL_NEAREST, GL_CLAMP, GL_CLAMP, 1.0))
    program = compile_program(gl, SAMPLING_VERTEX, SAMPLING_FRAGMENT)
    vertex_array = ctypes.c_uint()
    gl.glCreateVertexArrays(1, ctypes.byref(vertex_array))
    clear_default_framebuffer(gl)
    gl.glUseProgram(program)
    gl.glBindVertexArray(vertex_array)
    gl.glDrawArrays(0x0004, 0, 3)
    gl.glBindVertexArray(0)
    gl.glUseProgram(0)
    gl.glDeleteProgram(program)
    gl.glDeleteVertexArrays(1, ctypes.byref(vertex_array))
    units.set_texture_sampler(1, None)
    units.set_texture(1, None)
    assert [read_rgba(gl, x, y) for x, y in [(10, 10), (54, 10), (10, 54), (54, 54)]] == [red, green, blue, white]
