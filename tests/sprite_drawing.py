"""Drawing sprite records in their pixel frame with a distance-field shader, reading atlas texels back, and
drawing a glyph line through a BillboardPass, and finalizers that call back into an add while it runs."""
import contextlib
import ctypes
import gc
import math

from gl_drawing import compile_program
from png_files import write_png

from tensik.matrix import Matrix4
from tensik.rectangle import Rectanglef
from tensik.vector import Vector2, Vector3, Vector4f
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureArray2D
from vorn.scene.camera import Camera

GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_TRIANGLE_STRIP = 0x8058, 0x1908, 0x1401, 0x0005
GL_TEXTURE_2D_ARRAY = 0x8C1A
GL_BLEND, GL_MAX, GL_FUNC_ADD, GL_CULL_FACE = 0x0BE2, 0x8008, 0x8006, 0x0B44

# One quad per record: corner k of the strip mixes the record's corners, positions and texture coordinates
# alike (_tex_min belongs to _pos_min).
QUAD_VS = """#version 450
uniform vec2 u_pos_min, u_pos_max, u_tex_min, u_tex_max, u_size;
out vec2 v_tex;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    v_tex = mix(u_tex_min, u_tex_max, corner);
    gl_Position = vec4(mix(u_pos_min, u_pos_max, corner) / u_size * 2.0 - 1.0, 0.0, 1.0);
}
"""
DISTANCE_FS = """#version 450
uniform sampler2DArray u_texture;
uniform float u_layer;
in vec2 v_tex;
layout(location = 0) out vec4 color;
void main() {
    float distance = texture(u_texture, vec3(v_tex, u_layer)).a;
    float edge = max(fwidth(distance) * 0.7, 1e-4);
    color = vec4(vec3(smoothstep(0.5 - edge, 0.5 + edge, distance)), 1.0);
}
"""
IMAGE_FS = """#version 450
uniform sampler2DArray u_texture;
uniform float u_layer;
in vec2 v_tex;
layout(location = 0) out vec4 color;
void main() { color = texture(u_texture, vec3(v_tex, u_layer)); }
"""


def _uniform(gl, program, name, *values):
    gl.glGetUniformLocation.restype = ctypes.c_int
    location = gl.glGetUniformLocation(program, name.encode())
    floats = [ctypes.c_float(v) for v in values]
    (gl.glProgramUniform1f if len(values) == 1 else gl.glProgramUniform2f)(program, location, *floats)


def draw_records(gl, records, texture, width, height, fragment=DISTANCE_FS):
    """Draws sprite records whose positions are pixels of a width x height image (y up) onto transparent black;
    the image as RGBA rows, top row first."""
    target = FrameBuffer(width, height)
    target.add_color_attachment("color", None, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    program = compile_program(gl, QUAD_VS, fragment)
    vao = ctypes.c_uint()
    gl.glCreateVertexArrays(1, ctypes.byref(vao))
    # A shape drawn earlier through a Context may have left face culling on, which would drop the quads of
    # records whose y runs downwards; it is put back as found.
    culling = gl.glIsEnabled(GL_CULL_FACE)
    target.begin()
    try:
        gl.glDisable(GL_CULL_FACE)
        gl.glClearColor(ctypes.c_float(0), ctypes.c_float(0), ctypes.c_float(0), ctypes.c_float(0))
        gl.glClear(0x4000)
        # Neighbouring quads overlap by the distance field's margin: keep the brightest.
        gl.glEnable(GL_BLEND)
        gl.glBlendEquation(GL_MAX)
        gl.glUseProgram(program)
        gl.glBindVertexArray(vao)
        gl.glBindTextureUnit(0, texture.gl_id)
        _uniform(gl, program, "u_size", width, height)
        for record in records:
            for field in ("_pos_min", "_pos_max", "_tex_min", "_tex_max"):
                _uniform(gl, program, "u" + field, record[field]["x"], record[field]["y"])
            _uniform(gl, program, "u_layer", record["_layer"])
            gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)
        pixels = (ctypes.c_ubyte * (width * height * 4))()
        gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels)
    finally:
        target.end()
        gl.glBlendEquation(GL_FUNC_ADD)
        gl.glDisable(GL_BLEND)
        if culling:
            gl.glEnable(GL_CULL_FACE)
        gl.glBindTextureUnit(0, 0)
        gl.glBindVertexArray(0)
        gl.glUseProgram(0)
        gl.glDeleteVertexArrays(1, ctypes.byref(vao))
        gl.glDeleteProgram(program)
    rows = [bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height)]
    return b"".join(reversed(rows))


def save(path, width, height, rgba):
    return write_png(path, width, height, rgba)


def layer_texels(gl, texture, layer, x, y, width, height, level=0):
    """RGBA8 texels of a rectangle of one layer, top row (smallest y) first."""
    data = (ctypes.c_ubyte * (width * height * 4))()
    gl.glGetTextureSubImage(texture.gl_id, level, x, y, layer, width, height, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                            len(data), data)
    return bytes(data)


def mipmap_levels(gl, texture):
    """Every mipmap level of every layer of a TextureArray2D as bytes, and the same levels as GL builds them
    anew from a copy of level 0: the two lists match when the texture's mipmaps are up to date."""
    width, height, layers = texture.width, texture.height, texture.layers
    rebuilt = TextureArray2D(width, height, layers, texture.parameters)
    gl.glCopyImageSubData(texture.gl_id, GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, rebuilt.gl_id, GL_TEXTURE_2D_ARRAY, 0, 0,
                          0, 0, width, height, layers)
    gl.glGenerateTextureMipmap(rebuilt.gl_id)
    return texture_levels(gl, texture), texture_levels(gl, rebuilt)


def texture_levels(gl, texture):
    """Every mipmap level of every layer of a TextureArray2D, as bytes."""
    width, height, layers = texture.width, texture.height, texture.layers
    levels = []
    for level in range(max(width, height).bit_length()):
        size = max(width >> level, 1) * max(height >> level, 1) * layers * 4
        data = (ctypes.c_ubyte * size)()
        gl.glGetTextureImage(texture.gl_id, level, GL_RGBA, GL_UNSIGNED_BYTE, size, data)
        levels.append(bytes(data))
    return levels


class Camera2D:
    """What placement reads of a camera: a view-projection matrix and a viewport."""

    def __init__(self, width=800, height=600, w=1.0, view_projection=None):
        # Scales the anchor's w, so that clip = (x, y, z, w) for an anchor (x, y, z).
        self.view_projection = view_projection or Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, w)
        self.viewport = Rectanglef(0, 0, width, height)
        self.logz_fcoef, self.near = 2.0 / math.log2(1e6 + 1.0), 0.001


def draw_glyph_line(line, texture, width, height, offset, background, pick_id=0.0):
    """Draws a glyph line with a BillboardPass into a new width x height PickTarget cleared to `background`,
    the line's origin `offset` pixels (x right, y up) from the target's centre. Gives the target and its
    colour as RGBA rows, top row first."""
    from vorn.scene.sprites.billboard_pass import BillboardPass

    camera = Camera2D(width, height)
    billboard = BillboardPass()
    billboard.add_glyph_line(line, camera, Vector3(0, 0, 0), Vector2(*offset), 0.0, pick_id)
    context, target, scene = Context(), PickTarget(width, height), SceneState()
    scene.camera = Camera(Rectanglef(0, 0, width, height))
    scene.clear_state.color = Vector4f(*background)
    target.begin()
    context.begin_scene(scene)
    billboard.draw(context, camera, texture)
    context.end_scene()
    target.end()
    size = width * height * 4
    pixels = (ctypes.c_ubyte * size)()
    ctypes.CDLL("libGL.so.1").glGetTextureImage(target.color_texture.gl_id, 0, 0x1908, 0x1401, size, pixels)
    rows = [bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height)]
    return target, b"".join(reversed(rows))


class _CalledWhenCollected:
    """Garbage in a cycle whose finalizer calls the action and leaves the next such garbage behind."""

    def __init__(self, calls):
        self.cycle, self.calls = self, calls

    def __del__(self):
        if self.calls["armed"]:
            _CalledWhenCollected(self.calls)
            try:
                self.calls["action"]()
            except Exception as error:  # noqa: BLE001 - a finalizer's error would only be printed
                self.calls["errors"].append(error)


@contextlib.contextmanager
def finalizers_calling(action):
    """Inside the block the collector runs at every allocation of a tracked object, and each run calls
    `action` from a finalizer: from within whatever native code allocated. The errors of the calls are
    raised after the block."""
    calls = {"armed": True, "action": action, "errors": []}
    threshold = gc.get_threshold()
    gc.collect()
    _CalledWhenCollected(calls)
    gc.set_threshold(1)
    try:
        yield
    finally:
        gc.set_threshold(*threshold)
        calls["armed"] = False
        gc.collect()
    if calls["errors"]:
        raise calls["errors"][0]
