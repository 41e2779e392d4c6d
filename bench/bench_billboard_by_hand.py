"""A picking application's frame of 1,000 sprites on llvmpipe, in one run, beside the same GL work done by
hand from C++.

The vorn frame is what the application writes: PickTarget.begin, Context.begin_scene, BillboardPass.add_sprite
for each of the 1,000 sprites (16 x 16 px discs of a signed distance field with an outline and a glow, placed
at scene points of a 1280 x 720 view), BillboardPass.draw, end_scene, PickTarget.end (the identifier
read-back), one get_pixel_id and glFinish. By hand, the same records, made once, go through the GL calls that
draw the same picture and identifiers: the clears, the upload, the state, the program, sampler, texture and
vertex array of vorn's shaders, one draw of points, one glReadPixels of the identifiers and glFinish. Before
timing, both frames must give the same colours and identifiers, pixel for pixel.

The second row is the upload and draw alone: BillboardPass.draw against the same calls by hand, both on the
calling thread. Each figure is the best of alternating rounds.
Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_billboard_by_hand.py
"""
import ctypes
import pathlib
import tempfile
import time

import numpy

from tensik import Rectanglef, Vector2, Vector2f, Vector3, Vector4f
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureArray2D
from vorn.scene.camera import Camera
from vorn.scene.sprites.billboard_pass import BillboardPass
from vorn.scene.sprites.sprite_atlas import Sprite
from vorn_probes.bare_draw import sprite_frame_calls
from vorn_probes.sprite_client import members

from bench_billboard_frame import TEXTURE, disc_png
from timing import Row

SPRITES = 1_000
WIDTH, HEIGHT = 1280, 720
SCALE = 0.25  # of the 64-texel disc: 16 x 16 px
BACKGROUND = (0.1, 0.1, 0.15, 1.0)  # the by-hand frame clears to the same colour
GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_R32F, GL_RED, GL_FLOAT = 0x8058, 0x1908, 0x1401, 0x822E, 0x1903, 0x1406
# The sampler parameters the by-hand sampler copies from the pass's: filters, wraps, comparison; levels, bias,
# anisotropy.
SAMPLER_INTEGERS = (0x2801, 0x2800, 0x2802, 0x2803, 0x8072, 0x884C, 0x884D)
SAMPLER_FLOATS = (0x813A, 0x813B, 0x8501, 0x84FE)
# Location, components and byte offset of each field of a 96-byte sprite record.
LAYOUT = [(0, 2, 0), (1, 2, 8), (2, 2, 16), (3, 2, 24), (4, 4, 32), (5, 4, 48), (6, 4, 64), (7, 1, 80),
          (8, 1, 84), (9, 1, 88), (10, 1, 92)]


class HandMade:
    """The GL objects of the by-hand frame, made once: its own frame buffer of the pick target's make, a
    vertex buffer and array of the record layout, and a sampler with the parameters of the pass's."""

    def __init__(self, gl, pass_sampler):
        self.gl = gl
        self.target = FrameBuffer(WIDTH, HEIGHT)
        self.target.add_depth_attachment()
        self.target.add_color_attachment("color", None, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
        self.target.add_color_attachment("id", None, GL_R32F, GL_RED, GL_FLOAT)
        name = ctypes.c_uint()
        gl.glCreateBuffers(1, ctypes.byref(name))
        self.vertex_buffer = name.value
        gl.glCreateVertexArrays(1, ctypes.byref(name))
        self.vertex_array = name.value
        for location, components, offset in LAYOUT:
            gl.glEnableVertexArrayAttrib(self.vertex_array, location)
            gl.glVertexArrayAttribFormat(self.vertex_array, location, components, GL_FLOAT, 0, offset)
            gl.glVertexArrayAttribBinding(self.vertex_array, location, 0)
        gl.glVertexArrayVertexBuffer(self.vertex_array, 0, self.vertex_buffer, ctypes.c_ssize_t(0), 96)
        gl.glCreateSamplers(1, ctypes.byref(name))
        self.sampler = name.value
        integer, number = ctypes.c_int(), ctypes.c_float()
        for parameter in SAMPLER_INTEGERS:
            gl.glGetSamplerParameteriv(pass_sampler.gl_id, parameter, ctypes.byref(integer))
            gl.glSamplerParameteri(self.sampler, parameter, integer)
        for parameter in SAMPLER_FLOATS:
            gl.glGetSamplerParameterfv(pass_sampler.gl_id, parameter, ctypes.byref(number))
            gl.glSamplerParameterf(self.sampler, parameter, number)
        self.ids = numpy.zeros((HEIGHT, WIDTH), numpy.float32)

    def close(self):
        gl, name = self.gl, ctypes.c_uint
        gl.glDeleteSamplers(1, ctypes.byref(name(self.sampler)))
        gl.glDeleteVertexArrays(1, ctypes.byref(name(self.vertex_array)))
        gl.glDeleteBuffers(1, ctypes.byref(name(self.vertex_buffer)))


def texture_pixels(gl, texture, format_, type_, dtype, channels):
    data = numpy.empty((HEIGHT, WIDTH, channels), dtype)
    gl.glGetTextureImage(texture.gl_id, 0, format_, type_, data.nbytes, data.ctypes.data_as(ctypes.c_void_p))
    return data


def measure(frames=2, rounds=30):
    """Milliseconds per frame and per upload and draw, vorn's and by hand; the GL renderer."""
    gl_context = HeadlessContext()
    gl = ctypes.CDLL("libGL.so.1")
    context, scene, target = Context(), SceneState(), PickTarget(WIDTH, HEIGHT)
    camera = scene.camera = Camera(Rectanglef(0, 0, WIDTH, HEIGHT))
    camera.eye, camera.target, camera.up = Vector3(0, -20000, 5000), Vector3(0, 0, 0), Vector3(0, 0, 1)
    scene.clear_state.color = Vector4f(*BACKGROUND)
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "disc.png"
        disc_png(path)
        texture = TextureArray2D(TEXTURE, TEXTURE, 1, None)
        texture.load_layer(0, str(path))
    sprite = Sprite(Vector2f(0, 0), Vector2f(TEXTURE, TEXTURE), Vector2f(0, 1), Vector2f(1, 0))
    random = numpy.random.default_rng(11)
    placed = [(Vector3(*map(float, point)), float(n + 1)) for n, point in
              enumerate(random.uniform((-12000, -3000, -6000), (12000, 3000, 6000), (SPRITES, 3)))]
    offset = Vector2(0, 0)
    color, outline, glow = Vector4f(1, 0.4, 0.2, 1), Vector4f(0, 0, 0, 1), Vector4f(1, 1, 0, 0.6)
    billboard = BillboardPass()
    add = billboard.add_sprite
    picked = (WIDTH // 2, HEIGHT // 2)

    def vorn_round():
        drawing = 0.0
        start = time.perf_counter()
        for _ in range(frames):
            target.begin()
            context.begin_scene(scene)
            for position, identifier in placed:
                add(sprite, camera, position, offset, color, outline, glow, SCALE, 0.0, identifier)
            began = time.perf_counter()
            billboard.draw(context, camera, texture)
            drawing += time.perf_counter() - began
            context.end_scene()
            target.end()
            target.get_pixel_id(*picked)
            gl.glFinish()
        return (time.perf_counter() - start) / frames * 1e3, drawing / frames * 1e3

    vorn_round()
    # The records as the pass uploaded them, in drawing order, and what the by-hand frame needs of the pass.
    _, _, program, _, _, vertex_buffer, sampler = members(billboard)
    records = (ctypes.c_ubyte * (96 * SPRITES))()
    gl.glGetNamedBufferSubData(vertex_buffer.gl_id, 0, ctypes.sizeof(records), records)
    uniforms = program.uniforms
    hand = HandMade(gl, sampler)
    arguments = (hand.target.gl_id, WIDTH, HEIGHT, program.gl_id, uniforms["u_logz_fcoef"].location,
                 uniforms["u_logz_near"].location, camera.logz_fcoef, camera.near, hand.sampler, texture.gl_id,
                 hand.vertex_array, hand.vertex_buffer, records, SPRITES, hand.ids)

    def hand_round():
        start = time.perf_counter()
        _, drawing_ns = sprite_frame_calls(*arguments, frames)
        hand.ids[HEIGHT - 1 - picked[1], picked[0]]
        return (time.perf_counter() - start) / frames * 1e3, drawing_ns / frames * 1e-6

    hand_round()
    vorn_colors = texture_pixels(gl, target.color_texture, GL_RGBA, GL_UNSIGNED_BYTE, numpy.uint8, 4)
    hand_colors = texture_pixels(gl, hand.target.color_attachments[0], GL_RGBA, GL_UNSIGNED_BYTE, numpy.uint8, 4)
    vorn_ids = texture_pixels(gl, target.id_texture, GL_RED, GL_FLOAT, numpy.float32, 1)[..., 0]
    if not (numpy.array_equal(vorn_colors, hand_colors) and numpy.array_equal(vorn_ids, hand.ids)):
        raise RuntimeError("the frame by hand does not draw what the vorn frame draws")
    if len(numpy.unique(vorn_ids)) < SPRITES // 2:
        raise RuntimeError("fewer sprites than expected can be picked")

    frame_ms = hand_frame_ms = draw_ms = hand_draw_ms = float("inf")
    for _ in range(rounds):
        frame, draw = vorn_round()
        frame_ms, draw_ms = min(frame_ms, frame), min(draw_ms, draw)
        frame, draw = hand_round()
        hand_frame_ms, hand_draw_ms = min(hand_frame_ms, frame), min(hand_draw_ms, draw)
    hand.close()
    renderer = gl_context.renderer
    gl_context.close()
    return frame_ms, hand_frame_ms, draw_ms, hand_draw_ms, renderer


def rows():
    frame_ms, hand_frame_ms, draw_ms, hand_draw_ms, _ = measure()
    return [Row("frame of 1,000 sprites, add_sprite each, picked", frame_ms, "ms", "the same GL work by hand (C++)",
                hand_frame_ms),
            Row("BillboardPass.draw of the 1,000 records", draw_ms, "ms", "their upload and draw by hand (C++)",
                hand_draw_ms)]


def main():
    frame_ms, hand_frame_ms, draw_ms, hand_draw_ms, renderer = measure()
    print(f"frame of {SPRITES:,} sprites into {WIDTH} x {HEIGHT}, picked, on {renderer}")
    print(f"  vorn (add_sprite each, draw, read-back) {frame_ms:7.3f} ms  ({frame_ms / hand_frame_ms:4.2f} x by hand)")
    print(f"  the same GL work by hand (C++)          {hand_frame_ms:7.3f} ms")
    print(f"  BillboardPass.draw                      {draw_ms:7.3f} ms  ({draw_ms / hand_draw_ms:4.2f} x by hand)")
    print(f"  upload and draw by hand (C++)           {hand_draw_ms:7.3f} ms")


if __name__ == "__main__":
    main()
