"""FrameBlit: one texture over the whole viewport with one draw of one point."""
import pickle

import pytest

from gl_drawing import collector_clear
from png_files import rgba_pattern, write_png
from scene_drawing import restore_gl_defaults
from screen_scenes import color_scene, read_pixels
from vorn.opengl.context import Context
from vorn.opengl.texture import Texture2D, TextureArray2D, TextureParameters2D
from vorn.scene.display.frame_blit import FrameBlit

GL_ONE, GL_ZERO = 1, 0


@pytest.fixture
def context(gl):
    yield Context()
    restore_gl_defaults(gl)


@pytest.fixture
def pattern(gl, tmp_path):
    """A 5 x 4 texture of distinct texels; the image's first row lies at t = 0."""
    data = rgba_pattern(5, 4)
    texture = Texture2D.from_file(str(write_png(tmp_path / "pattern.png", 5, 4, data)),
                                  TextureParameters2D.NEAREST_CLAMP)
    return texture, [[tuple(data[4 * (y * 5 + x):4 * (y * 5 + x) + 4]) for x in range(5)] for y in range(4)]


class RecordingContext(Context):
    """Records the draws that reach the context through its typed path."""

    def __init__(self):
        self.draws = []

    def draw(self, primitive, count, draw_state):
        self.draws.append((primitive, count, draw_state))


def test_the_texture_covers_the_whole_viewport(gl, context, pattern):
    texture, texels = pattern
    scene = color_scene(5, 4, clear=(0.0, 0.0, 0.0, 1.0))
    context.begin_scene(scene)
    assert FrameBlit().draw(texture, context, None) is None
    rows = read_pixels(gl, 5, 4)
    context.end_scene()
    # Screen rows run top to bottom, texture rows from t = 0 at the bottom; the blit keeps the target's alpha.
    expected = [[texel[:3] + (255,) for texel in row] for row in texels[::-1]]
    assert rows == expected
    assert (rows[0][0], rows[0][4], rows[3][0], rows[3][4]) == (expected[0][0], expected[0][4], expected[3][0],
                                                                expected[3][4])


def test_the_blit_stays_in_front_of_what_the_target_holds(gl, context, pattern):
    texture, texels = pattern
    scene = color_scene(5, 4, depth=True)
    scene.clear_state.depth = 0.25
    context.begin_scene(scene)
    FrameBlit().draw(texture, context, object())
    rows = read_pixels(gl, 5, 4)
    context.end_scene()
    assert rows[3][0][:3] == texels[0][0][:3]


def test_each_draw_is_one_point_and_leaves_the_texture_on_unit_0(gl, pattern):
    texture, _ = pattern
    recorder = RecordingContext()
    blit = FrameBlit()
    blit.draw(texture, recorder, None)
    blit.draw(texture=texture, context=recorder, orbit_camera=3)
    assert [(primitive, count) for primitive, count, _ in recorder.draws] == [(0, 1), (0, 1)]
    draw_state = recorder.draws[0][2]
    assert recorder.draws[1][2] is draw_state
    assert recorder.texture_units.get_unit(0).texture is texture
    assert draw_state.program.uniforms["u_s_tex"].value == 0
    blending = draw_state.render_state.blending
    assert (blending.enabled, blending.source_rgb_factor, blending.source_alpha_factor,
            blending.destination_rgb_factor, blending.destination_alpha_factor) == (True, GL_ONE, GL_ZERO, GL_ZERO,
                                                                                    GL_ONE)
    assert blending.equation == 0x8006 and draw_state.render_state.depth_mask
    assert (draw_state.render_state.depth_range.near, draw_state.render_state.depth_range.far) == (0.0, 1.0)


def test_construction_ignores_its_arguments(gl, pattern):
    texture, _ = pattern
    recorder = RecordingContext()
    FrameBlit(1, 2, colour="red").draw(texture, recorder, None)
    assert len(recorder.draws) == 1


@pytest.mark.parametrize("arguments, message", [
    ((None, "context"), "Argument 'texture' must not be None"),
    (("texture", None), "Argument 'context' must not be None"),
    (("array", "context"), "Argument 'texture' has incorrect type (expected vorn.opengl.texture.Texture2D, "
                           "got vorn.opengl.texture.TextureArray2D)"),
    (("texture", "texture"), "Argument 'context' has incorrect type (expected vorn.opengl.context.Context, "
                             "got vorn.opengl.texture.Texture2D)"),
])
def test_argument_errors_touch_nothing(gl, pattern, arguments, message):
    texture, _ = pattern
    recorder = RecordingContext()
    values = {"texture": texture, "context": recorder, "array": TextureArray2D(2, 2, 1, None), None: None}
    with pytest.raises(TypeError) as error:
        FrameBlit().draw(values[arguments[0]], values[arguments[1]], None)
    assert str(error.value) == message
    assert error.value.__traceback__.tb_next is not None
    assert recorder.draws == [] and recorder.texture_units.get_unit(0).texture is None


@pytest.mark.parametrize("call, message", [
    (lambda blit, t, c: blit.draw(t, c), "draw() takes exactly 3 positional arguments (2 given)"),
    (lambda blit, t, c: blit.draw(t, c, None, None), "draw() takes exactly 3 positional arguments (4 given)"),
    (lambda blit, t, c: blit.draw(t, c, orbit_camera=None, camera=None),
     "draw() got an unexpected keyword argument 'camera'"),
])
def test_argument_counts(gl, pattern, call, message):
    texture, _ = pattern
    with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call(FrameBlit(), texture, RecordingContext())


def test_a_cleared_blit_raises_instead_of_drawing(gl, pattern):
    texture, _ = pattern
    blit = FrameBlit()
    collector_clear(blit)
    recorder = RecordingContext()
    with pytest.raises(AttributeError):
        blit.draw(texture, recorder, None)
    assert recorder.draws == []


def test_an_override_of_draw_is_called_by_name(gl, pattern):
    class Counting(FrameBlit):
        calls = 0

        def draw(self, texture, context, orbit_camera):
            Counting.calls += 1
            return super().draw(texture, context, orbit_camera)

    texture, _ = pattern
    recorder = RecordingContext()
    Counting().draw(texture, recorder, None)
    assert Counting.calls == 1 and len(recorder.draws) == 1


def test_pickling_is_refused(gl):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(FrameBlit())


def test_an_override_receives_the_calls_through_the_table(gl, pattern):
    from vorn_probes.window_client import frame_blit_draw

    calls = []

    class Recording(FrameBlit):
        def draw(self, texture, context, orbit_camera):
            calls.append((texture, context, orbit_camera))
            return "ignored"

    texture, _ = pattern
    recorder = RecordingContext()
    assert frame_blit_draw(Recording(), texture, recorder, "camera") == "ignored"
    assert calls == [(texture, recorder, "camera")] and recorder.draws == []
    assert frame_blit_draw(FrameBlit(), texture, recorder, None) is None and len(recorder.draws) == 1
    with pytest.raises(TypeError, match="^Argument 'texture' must not be None$"):
        frame_blit_draw(FrameBlit(), None, recorder, None)
