"""Textures: PNG files loaded through libpng, storage and parameters, texture arrays."""
import ctypes
import gc
import struct
import zlib

import pytest

from gl_drawing import object_parameters
from png_files import chunk, png_bytes, rgba_pattern, write_png

texture = pytest.importorskip("vorn.opengl.texture")
Texture2D, TextureArray2D, TextureParameter2D = texture.Texture2D, texture.TextureArray2D, texture.TextureParameter2D
presets = texture.TextureParameters2D

GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_R32F, GL_RED, GL_FLOAT = 0x8058, 0x1908, 0x1401, 0x822E, 0x1903, 0x1406
GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT = 0x1000, 0x1001
SAMPLING_QUERIES = (0x2801, 0x2800, 0x2802, 0x2803)  # min filter, mag filter, wrap s, wrap t
GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR = 0x2600, 0x2601, 0x2703
GL_CLAMP, GL_REPEAT, GL_CLAMP_TO_EDGE = 0x2900, 0x2901, 0x812F


def texture_image(gl, tex, level=0):
    width, height = level_size(gl, tex, level)
    data = (ctypes.c_ubyte * (width * height * 4))()
    gl.glGetTextureImage(tex.gl_id, level, GL_RGBA, GL_UNSIGNED_BYTE, len(data), data)
    return bytes(data)


def level_size(gl, tex, level):
    return tuple(object_parameters(lambda name, query, out: gl.glGetTextureLevelParameteriv(name, level, query, out),
                                   tex.gl_id, (GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT)))


def texture_parameters(gl, tex):
    return object_parameters(gl.glGetTextureParameteriv, tex.gl_id, SAMPLING_QUERIES)


# ------------------------------------------------------------------------------------------ from_file

@pytest.mark.parametrize("color_type, expand", [
    (6, lambda p: p),
    (2, lambda p: b"".join(p[i:i + 3] + b"\xff" for i in range(0, len(p), 4))),
    (0, lambda p: b"".join(bytes([p[i]] * 3) + b"\xff" for i in range(0, len(p), 4))),
], ids=["rgba", "rgb", "grey"])
def test_from_file_loads_the_pixels_as_rgba8(gl, tmp_path, color_type, expand):
    width, height = 5, 3
    rgba = rgba_pattern(width, height)
    channels = {6: 4, 2: 3, 0: 1}[color_type]
    stored = b"".join(rgba[i:i + channels] for i in range(0, len(rgba), 4))
    path = write_png(tmp_path / "pattern.png", width, height, stored, color_type)
    tex = Texture2D.from_file(str(path), presets.LINEAR_MIPMAP_WRAP)
    assert type(tex) is Texture2D
    assert (tex.width, tex.height, tex.parameters) == (width, height, presets.LINEAR_MIPMAP_WRAP)
    assert texture_image(gl, tex) == expand(rgba if channels != 1 else bytes(
        v for i in range(0, len(rgba), 4) for v in (rgba[i], rgba[i], rgba[i], 255)))


def gamma(value):
    return chunk(b"gAMA", struct.pack(">I", round(value * 100000)))


# Colour chunks put before the image data of a grey 64 image -> the grey read: a gamma chunk other than sRGB's
# (about 1 / 2.2) is converted to sRGB, unless an sRGB chunk says the samples are sRGB already; no other colour
# chunk changes the samples.
@pytest.mark.parametrize("chunks, grey", [
    (b"", 64),
    (gamma(1 / 2.2), 64),
    (gamma(1.0), 136),
    (gamma(1 / 1.8), 82),
    (chunk(b"sRGB", b"\0") + gamma(1.0), 64),
    (chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)), 64),
    (chunk(b"iCCP", b"profile\0\0" + zlib.compress(bytes(200))), 64),
], ids=["none", "gAMA 1/2.2", "gAMA 1.0", "gAMA 1/1.8", "sRGB and gAMA 1.0", "cHRM", "iCCP"])
def test_a_png_gamma_other_than_srgbs_is_converted_to_srgb_and_other_colour_chunks_are_ignored(
        gl, tmp_path, chunks, grey):
    data = png_bytes(2, 2, bytes([64] * 4), color_type=0)
    header_end = 8 + 12 + 13  # the signature and the IHDR chunk
    path = tmp_path / "grey.png"
    path.write_bytes(data[:header_end] + chunks + data[header_end:])
    layers = TextureArray2D(2, 2, 1, None)
    layers.load_layer(0, str(path))
    assert texture_image(gl, Texture2D.from_file(str(path), None)) == array_layer(gl, layers, 0) == bytes(
        [grey, grey, grey, 255] * 4)


def test_from_file_builds_mipmaps_and_applies_the_parameters(gl, tmp_path):
    path = write_png(tmp_path / "square.png", 4, 4, bytes([200, 100, 50, 255]) * 16)
    tex = Texture2D.from_file(path, presets.LINEAR_MIPMAP_WRAP)
    assert [level_size(gl, tex, level) for level in (1, 2)] == [(2, 2), (1, 1)]
    assert texture_image(gl, tex, 2) == bytes([200, 100, 50, 255])
    assert texture_parameters(gl, tex) == [GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT]


def test_from_file_makes_an_instance_of_the_class_it_is_called_on(gl, tmp_path):
    class Named(Texture2D):
        pass

    tex = Named.from_file(write_png(tmp_path / "one.png", 1, 1, b"\x01\x02\x03\x04"), None)
    assert type(tex) is Named
    assert texture_parameters(gl, tex) == [GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE]


def test_from_file_without_a_path_loads_nothing(gl):
    assert Texture2D.from_file(None, presets.LINEAR_MIPMAP_WRAP) is None


def test_a_missing_file_raises_an_error_naming_it(gl, tmp_path):
    missing = tmp_path / "missing.png"
    with pytest.raises(FileNotFoundError) as raised:
        Texture2D.from_file(str(missing), None)
    assert raised.value.filename == str(missing)


@pytest.mark.parametrize("content", [
    b"not a png at all, just text",
    png_bytes(4, 4, bytes(64))[:-20],
    png_bytes(4, 4, bytes(64)).replace(b"IDAT", b"IDAX"),
], ids=["text", "truncated", "no image data"])
def test_a_corrupt_file_raises_an_error_naming_it(gl, tmp_path, content):
    path = tmp_path / "broken.png"
    path.write_bytes(content)
    with pytest.raises(ValueError, match=r"cannot decode PNG image '.*broken\.png': "):
        Texture2D.from_file(str(path), None)


def test_from_file_checks_its_arguments(gl, tmp_path):
    path = write_png(tmp_path / "one.png", 1, 1, bytes(4))
    with pytest.raises(TypeError, match=r"Argument 'parameters' has incorrect type \(expected "
                                        r"vorn.opengl.texture.TextureParameter2D, got int\)"):
        Texture2D.from_file(path, 5)
    with pytest.raises(TypeError, match=r"from_file\(\) takes exactly 2 positional arguments \(1 given\)"):
        Texture2D.from_file(path)


# ---------------------------------------------------------------------------------------- Texture2D

def test_texture_2d_storage_and_resize_keep_the_gl_name(gl):
    tex = Texture2D(8, 4, GL_R32F, GL_RED, GL_FLOAT, presets.NEAREST_CLAMP)
    name = tex.gl_id
    assert level_size(gl, tex, 0) == (8, 4)
    assert tex.resize(3, 5) is None
    assert (tex.gl_id, tex.width, tex.height, level_size(gl, tex, 0)) == (name, 3, 5, (3, 5))


@pytest.mark.parametrize("arguments, message", [
    ((4, 4, 0x1234, GL_RGBA, GL_UNSIGNED_BYTE), "GL refused 4 x 4 storage with internal format 0x1234"),
    ((-1, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), "width -1 is outside 0 to"),
    ((4, 1 << 20, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE), "height 1048576 is outside 0 to"),
])
def test_texture_2d_refuses_storage_gl_cannot_make(gl, arguments, message):
    with pytest.raises(ValueError, match=message):
        Texture2D(*arguments, None)


def test_deleting_a_texture_deletes_its_gl_name(gl):
    gl.glIsTexture.restype = ctypes.c_ubyte
    tex = Texture2D(2, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, None)
    name = tex.gl_id
    assert gl.glIsTexture(name)
    del tex
    gc.collect()
    assert not gl.glIsTexture(name)


def test_set_parameters_applies_and_keeps_them(gl):
    tex = Texture2D(2, 2, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, None)
    parameters = TextureParameter2D(GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_CLAMP)
    assert tex.set_parameters(parameters) is None
    assert tex.parameters is parameters
    assert texture_parameters(gl, tex) == [GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_CLAMP_TO_EDGE]


def test_bare_texture_has_no_gl_texture(gl):
    bare = texture.Texture("any", "arguments")
    assert bare.gl_id == 0
    with pytest.raises(ValueError, match="vorn.opengl.texture.Texture has no GL texture"):
        bare.bind()


# ----------------------------------------------------------------------------------- TextureArray2D

def array_layer(gl, tex, layer):
    data = (ctypes.c_ubyte * (tex.width * tex.height * 4))()
    gl.glGetTextureSubImage(tex.gl_id, 0, 0, 0, layer, tex.width, tex.height, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                            len(data), data)
    return bytes(data)


def test_load_layer_fills_one_layer(gl, tmp_path):
    pixels = rgba_pattern(4, 2)
    tex = TextureArray2D(4, 2, 3, presets.NEAREST_CLAMP)
    assert (tex.width, tex.height, tex.layers) == (4, 2, 3)
    assert tex.load_layer(1, str(write_png(tmp_path / "layer.png", 4, 2, pixels))) is None
    assert array_layer(gl, tex, 1) == pixels
    assert texture_parameters(gl, tex) == [GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE]


def test_load_layer_without_a_path_loads_nothing(gl):
    assert TextureArray2D(2, 2, 1, None).load_layer(0, None) is None


@pytest.mark.parametrize("layer, size, message", [
    (2, (4, 2), "layer 2 is outside 0 to 1"),
    (-1, (4, 2), "layer -1 is outside 0 to 1"),
    (0, (2, 4), r"PNG image '.*layer\.png' is 2 x 4 pixels, the layers 4 x 2"),
])
def test_load_layer_refuses_other_layers_and_sizes(gl, tmp_path, layer, size, message):
    path = write_png(tmp_path / "layer.png", *size, bytes(32))
    with pytest.raises(ValueError, match=message):
        TextureArray2D(4, 2, 2, None).load_layer(layer, str(path))


def test_load_layer_override_is_honoured_for_host_calls_of_the_base(gl):
    seen = []

    class Logged(TextureArray2D):
        def load_layer(self, layer, path):
            seen.append((layer, path))

    Logged(2, 2, 1, None).load_layer(0, "x.png")
    assert seen == [(0, "x.png")]


@pytest.mark.parametrize("arguments", [(0, 4, 1), (4, 4, 0)])
def test_texture_array_refuses_empty_storage(gl, arguments):
    with pytest.raises(ValueError, match="hold nothing"):
        TextureArray2D(*arguments, None)


# ------------------------------------------------------------------------------------- parameters

@pytest.mark.parametrize("name, settings", [
    ("NEAREST_CLAMP", (GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)),
    ("NEAREST_WRAP", (GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT)),
    ("LINEAR_CLAMP", (GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)),
    ("LINEAR_WRAP", (GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT)),
    ("LINEAR_MIPMAP_CLAMP", (GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)),
    ("LINEAR_MIPMAP_WRAP", (GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT)),
])
def test_presets(name, settings):
    preset = getattr(presets, name)
    assert isinstance(preset, TextureParameter2D) and preset is getattr(presets, name)
    assert (preset.min_filter, preset.mag_filter, preset.wrap_s, preset.wrap_t) == settings
    assert preset.uses_mipmaps() == (settings[0] == GL_LINEAR_MIPMAP_LINEAR)
    assert isinstance(presets, texture._TextureParameters2D)


def test_parameter_maps_gl_clamp_to_clamp_to_edge():
    parameters = TextureParameter2D(GL_LINEAR, GL_LINEAR, GL_CLAMP, GL_CLAMP)
    assert (parameters.wrap_s, parameters.wrap_t) == (GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)


@pytest.mark.parametrize("settings, message", [
    ((GL_REPEAT, GL_LINEAR, GL_REPEAT, GL_REPEAT), "0x2901 is not a GL minification filter"),
    ((GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT, GL_REPEAT), "0x2703 is not a GL magnification filter"),
    ((GL_LINEAR, GL_LINEAR, GL_LINEAR, GL_REPEAT), "0x2601 is not a GL wrap mode"),
])
def test_parameter_refuses_values_gl_would_refuse(settings, message):
    with pytest.raises(ValueError, match="TextureParameter2D: " + message):
        TextureParameter2D(*settings)


def test_parameter_conversions():
    with pytest.raises(OverflowError, match="can't convert negative value to GLenum"):
        TextureParameter2D(-1, GL_LINEAR, GL_REPEAT, GL_REPEAT)
    with pytest.raises(TypeError, match=r"__cinit__\(\) takes exactly 4 positional arguments \(3 given\)"):
        TextureParameter2D(GL_LINEAR, GL_LINEAR, GL_REPEAT)
