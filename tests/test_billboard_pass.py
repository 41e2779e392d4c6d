"""BillboardPass on the real GL: construction, queueing records, the draw's call sequence, emptying after a
draw, the faults mended around a draw, and sprites rendered into a PickTarget."""
import ctypes
import math
import pickle

import pytest

from gl_drawing import collector_clear, entry_names
from scene_drawing import Triangle, restore_gl_defaults
from shape_scenes import look
from sprite_records import buffer_size, record, uploaded_records
from tensik.rectangle import Rectanglef
from tensik.transform import Transform
from tensik.vector import Vector4f
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import Program
from vorn.opengl.render_state import RenderState
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureArray2D, TextureSampler
from vorn.opengl.vertex_array import VertexArray, VertexDescription
from vorn.opengl.draw_state import DrawState
from vorn.scene.camera import Camera

billboard_pass = pytest.importorskip("vorn.scene.sprites.billboard_pass")
sprite_client = pytest.importorskip("vorn_probes.sprite_client")
BillboardPass = billboard_pass.BillboardPass
PATH = "vorn.scene.sprites.billboard_pass.BillboardPass"
GL_POINTS, GL_FLOAT, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA = 0, 0x1406, 0x0302, 0x0303
GL_RGBA, GL_UNSIGNED_BYTE = 0x1908, 0x1401
SIZE = 64


def members(billboard):
    names = ["draw_state", "render_state", "program", "vertex_array", "vertex_description", "vertex_buffer",
             "texture_sampler"]
    return dict(zip(names, sprite_client.members(billboard)))


@pytest.fixture
def billboard(gl):
    yield BillboardPass()
    restore_gl_defaults(gl)


# ------------------------------------------------------------------------------------------ construction

def test_arguments_to_the_constructor_are_ignored(gl):
    for made in (BillboardPass(), BillboardPass(1, "two", three=3)):
        parts = members(made)
        assert [type(p).__name__ for p in parts.values()] == [
            "DrawState", "RenderState", "Program", "VertexArray", "VertexDescription", "DynamicSpriteVertexBuffer",
            "TextureSampler"]
        assert parts["vertex_buffer"].vertices == []


def test_render_state_blends_and_writes_no_depth(billboard):
    state = members(billboard)["render_state"]
    assert state.blending.enabled is True and state.facet_culling.enabled is False
    assert (state.blending.source_rgb_factor, state.blending.source_alpha_factor) == (GL_SRC_ALPHA, GL_SRC_ALPHA)
    assert (state.blending.destination_rgb_factor, state.blending.destination_alpha_factor) == (
        GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)
    assert state.depth_mask is False and state.depth_clamp_enabled is False
    assert state.depth_test.enabled is True


def test_the_parts_are_wired_together(billboard):
    parts = members(billboard)
    draw_state = parts["draw_state"]
    assert (draw_state.render_state, draw_state.program, draw_state.vertex_array) == (
        parts["render_state"], parts["program"], parts["vertex_array"])
    assert {"u_logz_fcoef", "u_logz_near"} <= set(parts["program"].uniforms)
    assert not parts["program"].has_errors
    sampler = parts["texture_sampler"]
    assert isinstance(sampler, TextureSampler)


def test_the_sampler_reads_every_mipmap_level(gl, billboard):
    """The pass's sampler keeps GL's level range: which levels a sprite's colour takes is the shader's."""
    GL_TEXTURE_MIN_LOD, GL_TEXTURE_MAX_LOD = 0x813A, 0x813B
    sampler, value = members(billboard)["texture_sampler"], ctypes.c_float()
    for name, default in ((GL_TEXTURE_MIN_LOD, -1000.0), (GL_TEXTURE_MAX_LOD, 1000.0)):
        gl.glGetSamplerParameterfv(sampler.gl_id, name, ctypes.byref(value))
        assert value.value == default


def test_the_vertex_description_lists_the_eleven_fields(billboard):
    parts = members(billboard)
    attributes = parts["vertex_description"].attributes
    layout = [(a.location, a.components, a.gl_type, a.normalized, a.offset, a.stride) for a in attributes]
    assert layout == [(0, 2, GL_FLOAT, False, 0, 96), (1, 2, GL_FLOAT, False, 8, 96), (2, 2, GL_FLOAT, False, 16, 96),
                      (3, 2, GL_FLOAT, False, 24, 96), (4, 4, GL_FLOAT, False, 32, 96),
                      (5, 4, GL_FLOAT, False, 48, 96), (6, 4, GL_FLOAT, False, 64, 96),
                      (7, 1, GL_FLOAT, False, 80, 96), (8, 1, GL_FLOAT, False, 84, 96),
                      (9, 1, GL_FLOAT, False, 88, 96), (10, 1, GL_FLOAT, False, 92, 96)]
    assert all(a.buffer is parts["vertex_buffer"] for a in attributes)


def test_pickling_is_refused(billboard):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(billboard)
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        billboard.__setstate__(None)


def test_nothing_is_visible_but_the_methods(billboard):
    assert not hasattr(billboard, "vertex_buffer") and not hasattr(billboard, "program")
    assert BillboardPass.draw.__doc__ == "BillboardPass.draw(self, context, orbit_camera, texture)"
    assert BillboardPass.add_sprite_vertex.__doc__ == "BillboardPass.add_sprite_vertex(self, SpriteVertex v)"


def test_the_module_namespace():
    import builtins

    assert billboard_pass.__test__ == {} and billboard_pass.__builtins__ is builtins
    public = sorted(name for name in vars(billboard_pass) if not name.startswith("_"))
    assert public == ["BillboardPass", "DynamicSpriteVertexBuffer"]


def test_importing_again_gives_the_same_module():
    import importlib

    assert importlib.import_module("vorn.scene.sprites.billboard_pass") is billboard_pass


def test_a_cleared_pass_raises_instead_of_crashing(billboard):
    collector_clear(billboard)
    assert sprite_client.members(billboard) == (None,) * 7
    recorder = Recorder()
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'buffer_data'"):
        billboard.draw(recorder.context, recorder.camera, None)
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'add_vertex'"):
        billboard.add_sprite_vertex(record())


# ------------------------------------------------------------------------------------ add_sprite_vertex

def test_add_sprite_vertex_queues_an_unchanged_copy(billboard):
    sent = record(2.5, 7.0, corners=(-3.0, 1e30, 0.5, 0.25), layer=4.0)
    assert billboard.add_sprite_vertex(sent) is None
    buffer = members(billboard)["vertex_buffer"]
    assert buffer.vertices == [{**sent, "_pos_min": {"x": -3.0, "y": 1.0000000150474662e+30}}]
    assert sprite_client.count(buffer) == 1


def test_a_record_that_does_not_convert_queues_nothing(billboard):
    bad = record()
    del bad["_id"]
    with pytest.raises(ValueError, match="No value specified for struct attribute '_id'") as raised:
        billboard.add_sprite_vertex(bad)
    assert f"{PATH}.add_sprite_vertex" in entry_names(raised.value)
    assert sprite_client.count(members(billboard)["vertex_buffer"]) == 0


def test_a_python_override_of_add_sprite_vertex_gets_the_dict_form(billboard):
    received = []

    class Recording(BillboardPass):
        def add_sprite_vertex(self, v):
            received.append(v)

    sprite_client.add_sprite_vertex(Recording(), record(3.0, 9.0))
    assert received == [record(3.0, 9.0)]


# ------------------------------------------------------------------------------------------------ draw

class Recorder:
    """A context, its texture units and a camera that write down what the pass asks of them."""

    def __init__(self, logz_fcoef=0.125, near=0.5):
        self.events = []
        self.values = {"logz_fcoef": logz_fcoef, "near": near}
        recorder = self

        class Units:
            def set_texture_sampler(self, unit, sampler):
                recorder.events.append(("set_texture_sampler", unit, sampler))

            def set_texture(self, unit, texture):
                recorder.events.append(("set_texture", unit, texture))

        class RecordingContext:
            @property
            def texture_units(self):
                recorder.events.append(("texture_units",))
                return Units()

            def draw(self, primitive, count, draw_state):
                recorder.events.append(("draw", primitive, count, draw_state))

        class RecordingCamera:
            def __getattr__(self, name):
                recorder.events.append((name,))
                if name in recorder.values:
                    return recorder.values[name]
                raise AttributeError(name)

        self.context, self.camera = RecordingContext(), RecordingCamera()


def expected_events(parts, texture, count):
    return [("logz_fcoef",), ("near",), ("texture_units",), ("set_texture_sampler", 0, parts["texture_sampler"]),
            ("texture_units",), ("set_texture", 0, texture), ("draw", GL_POINTS, count, parts["draw_state"]),
            ("texture_units",), ("set_texture_sampler", 0, None)]


def test_the_draw_call_sequence(billboard):
    recorder, texture = Recorder(), object()
    for depth in (1.0, 3.0, 2.0):
        billboard.add_sprite_vertex(record(depth))
    assert billboard.draw(recorder.context, recorder.camera, texture) is None
    parts = members(billboard)
    assert recorder.events == expected_events(parts, texture, 3)
    uniforms = parts["program"].uniforms
    assert (uniforms["u_logz_fcoef"].value, uniforms["u_logz_near"].value) == (0.125, 0.5)


def test_draw_uploads_by_depth_and_empties_the_queue(gl, billboard):
    recorder = Recorder()
    for depth in (1.0, 3.0, 2.0):
        billboard.add_sprite_vertex(record(depth))
    billboard.draw(recorder.context, recorder.camera, None)
    buffer = members(billboard)["vertex_buffer"]
    assert [r[20] for r in uploaded_records(gl, buffer.gl_id)] == [3.0, 2.0, 1.0]
    assert sprite_client.count(buffer) == 0
    assert len(buffer.vertices) == 3  # the storage stays for the next frame
    # A second draw in the same frame draws nothing.
    recorder.events.clear()
    billboard.draw(context=recorder.context, orbit_camera=recorder.camera, texture=None)
    assert recorder.events == expected_events(members(billboard), None, 0)
    assert buffer_size(gl, buffer.gl_id) == 0


def test_draw_argument_count(billboard):
    with pytest.raises(TypeError, match=r"draw\(\) takes exactly 3 positional arguments \(2 given\)"):
        billboard.draw(None, None)


def test_a_program_without_u_logz_near_stops_the_draw_and_keeps_the_queue(gl, billboard):
    program = Program("probes\\sprites\\logz_only_vs.glsl", "probes\\sprites\\logz_only_fs.glsl", None)
    sprite_client.set_program(billboard, program)
    billboard.add_sprite_vertex(record(1.0))
    recorder = Recorder(logz_fcoef=0.25)
    with pytest.raises(KeyError, match="u_logz_near") as raised:
        billboard.draw(recorder.context, recorder.camera, None)
    assert entry_names(raised.value)[-1] == f"{PATH}.draw"
    assert program.uniforms["u_logz_fcoef"].value == 0.25
    assert not [e for e in recorder.events if e[0] == "draw"]
    assert sprite_client.count(members(billboard)["vertex_buffer"]) == 1


def test_a_failed_draw_keeps_the_queue_for_the_next_one(gl, billboard):
    billboard.add_sprite_vertex(record(1.0))
    recorder = Recorder()
    del recorder.values["near"]
    with pytest.raises(AttributeError, match="near"):
        billboard.draw(recorder.context, recorder.camera, None)
    billboard.add_sprite_vertex(record(2.0))
    recorder = Recorder()
    billboard.draw(recorder.context, recorder.camera, None)
    assert [e[2] for e in recorder.events if e[0] == "draw"] == [2]


def test_records_queued_while_a_draw_runs_wait_for_the_next_draw(gl, billboard):
    recorder = Recorder()
    queued_during_draw = record(5.0, 77.0)

    class Queueing(type(recorder.context)):
        def draw(self, primitive, count, draw_state):
            super().draw(primitive, count, draw_state)
            billboard.add_sprite_vertex(queued_during_draw)

    for depth in (1.0, 2.0):
        billboard.add_sprite_vertex(record(depth))
    billboard.draw(Queueing(), recorder.camera, None)
    assert [e[2] for e in recorder.events if e[0] == "draw"] == [2]
    buffer = members(billboard)["vertex_buffer"]
    assert sprite_client.count(buffer) == 1 and buffer.vertices[0] == queued_during_draw
    recorder.events.clear()
    billboard.draw(recorder.context, recorder.camera, None)
    assert [e[2] for e in recorder.events if e[0] == "draw"] == [1]
    assert [r[23] for r in uploaded_records(gl, buffer.gl_id)] == [77.0]
    assert sprite_client.count(buffer) == 0


def test_a_python_override_of_draw_gets_the_native_call(billboard):
    received = []

    class Recording(BillboardPass):
        def draw(self, context, orbit_camera, texture):
            received.append((context, orbit_camera, texture))

    sprite_client.draw(Recording(), 1, 2, 3)
    assert received == [(1, 2, 3)]


# ---------------------------------------------------------------------------------------- real drawing

def opaque_layers(tmp_path, size=8, layers=1):
    """A texture array whose layers are entirely inside the distance field (alpha 1)."""
    from png_files import write_png

    path = write_png(tmp_path / "inside.png", size, size, b"\xff" * (4 * size * size))
    texture = TextureArray2D(size, size, layers, None)
    for layer in range(layers):
        texture.load_layer(layer, str(path))
    return texture


@pytest.fixture
def view(gl):
    """A real context, a pick target and a scene whose camera stands 10 km from the origin on -y."""
    context = Context()
    scene = SceneState()
    scene.camera = Camera(Rectanglef(0, 0, SIZE, SIZE))
    look(scene.camera, (0.0, -10.0, 0.0))
    yield context, PickTarget(SIZE, SIZE), scene
    context.end_scene()
    restore_gl_defaults(gl)


def render(view, *steps):
    context, target, scene = view
    target.begin()
    context.begin_scene(scene)
    for step in steps:
        step(context, scene)
    context.end_scene()
    target.end()
    return target


def test_a_sprite_writes_its_identifier_where_it_covers_the_pixel(tmp_path, view):
    billboard, texture = BillboardPass(), opaque_layers(tmp_path)
    billboard.add_sprite_vertex(record(1.0, 42.0, corners=(-0.25, -0.25, 0.25, 0.25)))
    target = render(view, lambda context, scene: billboard.draw(context, scene.camera, texture))
    assert target.get_pixel_id(SIZE // 2, SIZE // 2) == 42.0
    assert target.get_pixel_id(2, 2) == 0.0
    assert target.get_pixel_id(SIZE // 2, 2) == 0.0
    units = view[0].texture_units.units
    assert units[0].sampler is None and units[0].texture is texture


def test_sprites_sort_with_the_scene_by_their_depth(tmp_path, view):
    """A triangle 10 km from the eye hides a sprite placed deeper and not one placed in front of it."""
    billboard, texture = BillboardPass(), opaque_layers(tmp_path)
    triangle = Triangle([(-5.0, 0.0, -5.0), (5.0, 0.0, -5.0), (0.0, 0.0, 5.0)], pick_id=5.0)
    billboard.add_sprite_vertex(record(9.0, 1.0, corners=(-0.4, -0.2, -0.05, 0.2)))
    billboard.add_sprite_vertex(record(11.0, 2.0, corners=(0.05, -0.2, 0.4, 0.2)))
    target = render(view, lambda context, scene: triangle.draw(context, scene, Transform()),
                    lambda context, scene: billboard.draw(context, scene.camera, texture))
    assert target.get_pixel_id(20, SIZE // 2) == 1.0
    assert target.get_pixel_id(44, SIZE // 2) == 5.0


def test_sprites_behind_the_eye_are_not_drawn(tmp_path, view):
    billboard, texture = BillboardPass(), opaque_layers(tmp_path)
    billboard.add_sprite_vertex(record(-2.0, 3.0))
    target = render(view, lambda context, scene: billboard.draw(context, scene.camera, texture))
    assert target.get_pixel_id(SIZE // 2, SIZE // 2) == 0.0


def test_ten_thousand_sprites_go_out_in_one_draw_call(gl, tmp_path, view):
    calls = []

    class Counting(Context):
        def draw(self, primitive, count, draw_state):
            calls.append((primitive, count))
            super().draw(primitive, count, draw_state)

    context, target, scene = view
    counting = Counting()
    billboard, texture = BillboardPass(), opaque_layers(tmp_path)
    for n in range(10_000):
        x, y = (n % 100) / 50.0 - 1.0, (n // 100) / 50.0 - 1.0
        billboard.add_sprite_vertex(record(1.0 + n, float(n + 1), corners=(x, y, x + 0.02, y + 0.02)))
    GL_PRIMITIVES_GENERATED, GL_QUERY_RESULT = 0x8C87, 0x8866
    query = ctypes.c_uint()
    gl.glGenQueries(1, ctypes.byref(query))
    target.begin()
    counting.begin_scene(scene)
    gl.glBeginQuery(GL_PRIMITIVES_GENERATED, query)
    billboard.draw(counting, scene.camera, texture)
    gl.glEndQuery(GL_PRIMITIVES_GENERATED)
    counting.end_scene()
    target.end()
    generated = ctypes.c_uint()
    gl.glGetQueryObjectuiv(query, GL_QUERY_RESULT, ctypes.byref(generated))
    gl.glDeleteQueries(1, ctypes.byref(query))
    assert calls == [(GL_POINTS, 10_000)]
    # Each point leaves the geometry stage as one quad: a strip of two triangles.
    assert generated.value == 20_000


def checkerboard_layer(tmp_path, size=64):
    """A texture array of one layer of one-texel black and white squares, all inside the field (alpha 1)."""
    from png_files import write_png

    pixels = bytes(channel for y in range(size) for x in range(size)
                   for channel in ((0, 0, 0, 255) if (x + y) % 2 else (255, 255, 255, 255)))
    texture = TextureArray2D(size, size, 1, None)
    texture.load_layer(0, str(write_png(tmp_path / "checkerboard.png", size, size, pixels)))
    return texture


@pytest.mark.parametrize("shift", [0.0, 0.3])
@pytest.mark.parametrize("pixels", [8, 12, 16, 40])
def test_a_minified_sprite_shows_the_mean_colour_of_its_texels(gl, tmp_path, view, pixels, shift):
    """A 64 x 64 checkerboard drawn white at `pixels` px, `shift` px off the pixel grid, is an even grey, not
    the colour of whichever texels the distance's few reads hit (at 8 px all black or all white)."""
    billboard, texture = BillboardPass(), checkerboard_layer(tmp_path)
    low = (SIZE / 2 - pixels / 2 + shift) / SIZE * 2.0 - 1.0
    high = low + pixels / SIZE * 2.0
    billboard.add_sprite_vertex(record(1.0, 1.0, corners=(low, low, high, high)))
    target = render(view, lambda context, scene: billboard.draw(context, scene.camera, texture))
    data = (ctypes.c_ubyte * (SIZE * SIZE * 4))()
    gl.glGetTextureImage(target.color_texture.gl_id, 0, GL_RGBA, GL_UNSIGNED_BYTE, len(data), data)
    # The red channel of the pixels that the sprite covers whole.
    inside = range(SIZE // 2 - pixels // 2 + math.ceil(shift), SIZE // 2 + pixels // 2)
    reds = [data[4 * (y * SIZE + x)] for y in inside for x in inside]
    assert 96 <= sum(reds) / len(reds) <= 160, reds
    assert sum(not 64 <= red <= 192 for red in reds) <= len(reds) / 10, reds


# ------------------------------------------------------------------------------------- atlas sprite colours

YELLOW, WHITE_GROUND, BLUE_GROUND = (255, 220, 0), (255, 255, 255), (51, 128, 178)


def disc_pixels(size=64, radius=28, colour=YELLOW):
    """A disc of `colour` on transparent black, its alpha the disc's coverage of each texel (4 x 4 samples)."""
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            inside = sum(math.hypot(x + (i + 0.5) / 4 - size / 2, y + (j + 0.5) / 4 - size / 2) <= radius
                         for i in range(4) for j in range(4))
            pixels += bytes((*colour, round(255 * inside / 16)) if inside else (0, 0, 0, 0))
    return bytes(pixels)


@pytest.fixture(scope="module")
def atlas_sprites(gl_context):
    """An atlas of 256 x 256 layers. On its first shelf, after a grey image, red, green and a yellow disc on
    transparency side by side; on its second, after another grey image, an opaque white image under the red
    one and a blue one under the green one. All 64 x 64 but the grey ones."""
    from vorn.scene.sprites.sprite_atlas import SpriteAtlas

    gl_context.make_current()
    atlas = SpriteAtlas(256, 256)

    def opaque(colour, width=64):
        return bytes((*colour, 255)) * (width * 64)

    atlas.add_pixels("grey", 10, 64, opaque((128, 128, 128), 10))
    sprites = {"red": atlas.add_pixels("red", 64, 64, opaque((255, 0, 0))),
               "green": atlas.add_pixels("green", 64, 64, opaque((0, 255, 0))),
               "disc": atlas.add_pixels("disc", 64, 64, disc_pixels())}
    atlas.add_pixels("grey again", 10, 64, opaque((128, 128, 128), 10))
    sprites["white"] = atlas.add_pixels("white", 64, 64, opaque((255, 255, 255)))
    sprites["blue"] = atlas.add_pixels("blue", 64, 64, opaque((0, 0, 255)))
    places = {name: (round(sprite.texture_bounds_min.x * 256), round(sprite.texture_bounds_max.y * 256))
              for name, sprite in sprites.items()}
    assert places == {"red": (16, 0), "green": (96, 0), "disc": (176, 0), "white": (16, 80), "blue": (96, 80)}
    assert {sprite.layer for sprite in sprites.values()} == {0}
    return atlas, sprites


def drawn_sprite(gl, view, atlas, sprite, pixels, shift, ground):
    """The RGB of every pixel of a view where a BillboardPass drew `sprite` `pixels` px wide, `shift` px off the
    pixel grid, over the colour `ground`."""
    t0, t1 = sprite.texture_bounds_min, sprite.texture_bounds_max
    low = (SIZE / 2 - pixels / 2 + shift) / SIZE * 2.0 - 1.0
    high = low + pixels / SIZE * 2.0
    billboard = BillboardPass()
    billboard.add_sprite_vertex(record(1.0, 1.0, corners=(low, low, high, high), texture=(t0.x, t0.y, t1.x, t1.y),
                                       layer=float(sprite.layer)))
    view[2].clear_state.color = Vector4f(*(channel / 255 for channel in ground), 1.0)
    target = render(view, lambda context, scene: billboard.draw(context, scene.camera, atlas.texture))
    data = (ctypes.c_ubyte * (SIZE * SIZE * 4))()
    gl.glGetTextureImage(target.color_texture.gl_id, 0, GL_RGBA, GL_UNSIGNED_BYTE, len(data), data)
    return [tuple(data[i:i + 3]) for i in range(0, len(data), 4)]


@pytest.mark.parametrize("ground", [WHITE_GROUND, BLUE_GROUND], ids=["white", "blue"])
@pytest.mark.parametrize("shift", [0.0, 0.3, 0.5])
@pytest.mark.parametrize("pixels", [4, 6, 8, 12, 16, 24, 40, 64])
def test_an_icon_on_transparency_has_no_rim_darker_or_lighter_than_it_and_the_ground(gl, view, atlas_sprites,
                                                                                    pixels, shift, ground):
    """The disc's transparent texels are black: filtered into its edge, they would show a dark rim."""
    atlas, sprites = atlas_sprites
    drawn = drawn_sprite(gl, view, atlas, sprites["disc"], pixels, shift, ground)
    low, high = [min(a, b) - 1 for a, b in zip(YELLOW, ground)], [max(a, b) + 1 for a, b in zip(YELLOW, ground)]
    outside = [pixel for pixel in drawn if not all(lo <= c <= hi for lo, c, hi in zip(low, pixel, high))]
    assert not outside, outside[:8]
    assert YELLOW in drawn  # the disc is drawn, in its colour


@pytest.mark.parametrize("shift", [0.0, 0.3, 0.5])
@pytest.mark.parametrize("pixels", [8, 12, 24, 64])
def test_an_opaque_white_image_on_white_shows_no_frame(gl, view, atlas_sprites, pixels, shift):
    """The gap round the image is transparent black, which filtering and the mipmaps would mix into its edge."""
    atlas, sprites = atlas_sprites
    drawn = drawn_sprite(gl, view, atlas, sprites["white"], pixels, shift, WHITE_GROUND)
    assert min(min(pixel) for pixel in drawn) >= 254


EIGHTHS = [k / 8 for k in range(8)]


@pytest.mark.parametrize("shift", sorted(EIGHTHS + [0.3]))
@pytest.mark.parametrize("pixels", [1, 2, 3, 4, 6, 10])
@pytest.mark.parametrize("name, own", [("red", 0), ("green", 1), ("blue", 2)])
def test_a_small_sprite_shows_none_of_its_neighbours_colours(gl, view, atlas_sprites, name, own, pixels, shift):
    """Red, green and blue lie 16 texels from their neighbours in one layer (the cells of 64-texel images are
    aligned to 16); drawn over black, none shows a channel of another, as a coarse mipmap level would, down to
    one pixel, where a pixel spans a quarter of the image or more."""
    atlas, sprites = atlas_sprites
    drawn = drawn_sprite(gl, view, atlas, sprites[name], pixels, shift, (0, 0, 0))
    foreign = max(pixel[c] for pixel in drawn for c in range(3) if c != own)
    drawn_own = max(pixel[own] for pixel in drawn)
    # Drawn, in its own colour (below 4 px it may cover no pixel whole), with at most 8 levels in 255 of another.
    assert drawn_own >= (248 if pixels >= 4 else 48)
    assert foreign <= 8 * drawn_own / 255


@pytest.fixture(scope="module")
def flat_sprites(gl_context):
    """An atlas of 256 x 256 layers: a magenta image of 200 x 64 texels, and under it, in cells of 16 rows,
    red, green and blue images of 64 x 6 texels."""
    from vorn.scene.sprites.sprite_atlas import SpriteAtlas

    gl_context.make_current()
    atlas = SpriteAtlas(256, 256)
    atlas.add_pixels("magenta", 200, 64, bytes((255, 0, 255, 255)) * (200 * 64))
    sprites = {name: atlas.add_pixels(name, 64, 6, bytes((*colour, 255)) * (64 * 6))
               for name, colour in (("red", (255, 0, 0)), ("green", (0, 255, 0)), ("blue", (0, 0, 255)))}
    assert [round(sprite.texture_bounds_max.y * 256) for sprite in sprites.values()] == [128] * 3
    return atlas, sprites


@pytest.mark.parametrize("pixels", [2, 4, 8, 12])
@pytest.mark.parametrize("name, own", [("red", 0), ("green", 1), ("blue", 2)])
def test_an_image_lower_than_a_texel_of_the_level_read_shows_none_of_the_image_above(gl, view, flat_sprites, name,
                                                                                       own, pixels):
    """A 64 x 6 image drawn in a square `pixels` wide is read through a level whose texels are taller than it:
    the place read, at its middle row, would take half a texel of the row above from the image there."""
    atlas, sprites = flat_sprites
    for shift in EIGHTHS:
        drawn = drawn_sprite(gl, view, atlas, sprites[name], pixels, shift, (0, 0, 0))
        assert max(pixel[c] for pixel in drawn for c in range(3) if c != own) <= 8, shift
        assert max(pixel[own] for pixel in drawn) >= 248


# ------------------------------------------------------------------------------ fine icons drawn small

def grid_icon(period, size=64):
    """Opaque white with one-texel black lines every `period` texels both ways."""
    return bytes(channel for y in range(size) for x in range(size)
                 for channel in ((0, 0, 0, 255) if x % period == 0 or y % period == 0 else (255, 255, 255, 255)))


def checker_icon(square, size=64):
    """Opaque black and white squares of `square` texels."""
    return bytes(channel for y in range(size) for x in range(size)
                 for channel in ((0, 0, 0, 255) if (x // square + y // square) % 2 else (255, 255, 255, 255)))


FINE_ICONS = {"lines every 4": grid_icon(4), "lines every 8": grid_icon(8), "2-texel checker": checker_icon(2),
              "1-texel checker": checker_icon(1)}


@pytest.fixture(scope="module")
def fine_icons(gl_context):
    """The fine icons side by side in one atlas layer, between grey images."""
    from vorn.scene.sprites.sprite_atlas import SpriteAtlas

    gl_context.make_current()
    atlas = SpriteAtlas(512, 512)
    grey = bytes((128, 128, 128, 255)) * (64 * 64)
    sprites = {}
    for name, pixels in FINE_ICONS.items():
        atlas.add_pixels(f"grey before {name}", 64, 64, grey)
        sprites[name] = atlas.add_pixels(name, 64, 64, pixels)
    assert {sprite.layer for sprite in sprites.values()} == {0}
    return atlas, sprites


def inside_means(gl, view, atlas, sprite, pixels):
    """The mean red of the pixels wholly inside `sprite` drawn `pixels` px wide in white over white, at each
    shift of k / 8 px off the pixel grid."""
    means = []
    for k in range(8):
        shift = k / 8
        drawn = drawn_sprite(gl, view, atlas, sprite, pixels, shift, WHITE_GROUND)
        inside = range(SIZE // 2 - pixels // 2 + math.ceil(shift), SIZE // 2 + pixels // 2)
        reds = [drawn[y * SIZE + x][0] for y in inside for x in inside]
        means.append(sum(reds) / len(reds))
    return means


@pytest.mark.parametrize("pixels", [6, 8, 12, 16])
@pytest.mark.parametrize("name", list(FINE_ICONS))
def test_an_icon_drawn_small_shows_its_mean_colour_wherever_it_lies(gl, view, fine_icons, name, pixels):
    """A 64-texel icon of fine detail drawn at a quarter of its size or less is its mean colour at every
    sub-pixel place, not the colour of the few texels near each pixel's centre (vanishing at some places)."""
    atlas, sprites = fine_icons
    icon = FINE_ICONS[name]
    mean = sum(icon[0::4]) / (64 * 64)
    means = inside_means(gl, view, atlas, sprites[name], pixels)
    assert max(abs(m - mean) for m in means) <= 24, (mean, [round(m) for m in means])


@pytest.mark.parametrize("pixels", [1, 2, 3, 12, 16, 24, 32])
def test_every_pixel_of_a_fine_checker_drawn_small_shows_its_mean_colour(gl, view, fine_icons, pixels):
    """Over a ground of its mean colour, corners included: moved inside the image one by one, the places read
    of a corner's 2 x 2 block of pixels would be one point, which GL reads at the finest mipmap level. Below
    4 px, where no level it may read holds the whole image in a texel, still grey."""
    atlas, sprites = fine_icons
    for shift in EIGHTHS:
        drawn = drawn_sprite(gl, view, atlas, sprites["1-texel checker"], pixels, shift, (128, 128, 128))
        assert max(abs(c - 128) for pixel in drawn for c in pixel) <= 24, shift
