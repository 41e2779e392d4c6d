"""Frames that do not end as planned, each run on the README's stack composed into the application's
framebuffer, in whatever GL context is current (a compatibility-profile one in the test process, a
core-profile one in a child process): the application's whole GL state (gl_snapshot) before and after, and
the next frame's picture and pick identifiers against a clean frame's. Each case asserts; CASES names them."""
import ctypes
import gc
import json

from app_contexts import AppContext
from gl_snapshot import compatibility, differences, snapshot
from readme_scene import SATELLITE, scene_looking
from test_application_state import CORE_PROFILE_FRAME, GL_FRAMEBUFFER, SIZE, ApplicationTarget, back_buffer_scene
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState

F, D = ctypes.c_float, ctypes.c_double
GL_FRONT, GL_BACK, GL_FRONT_AND_BACK, GL_POINT, GL_LINE = 0x0404, 0x0405, 0x0408, 0x1B00, 0x1B01
GL_SCISSOR_TEST, GL_POLYGON_STIPPLE, GL_CULL_FACE, GL_DEPTH_TEST = 0x0C11, 0x0B42, 0x0B44, 0x0B71
GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_PACK_ALIGNMENT, GL_CLAMP_READ_COLOR = 0x0D00, 0x0D01, 0x0D05, 0x891C
GL_TRUE, GL_FALSE = 1, 0
INTERLEAVED = "begun after this one's in the same GL context is still open"


def applications_settings(gl):
    """What an application leaves before a frame: per face, per viewport index, pack state, clear values."""
    if compatibility(gl):
        gl.glPolygonMode(GL_FRONT, GL_LINE)
        gl.glPolygonMode(GL_BACK, GL_POINT)
        gl.glPolygonStipple((ctypes.c_ubyte * 128)(*([0xAA, 0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x55, 0x55] * 16)))
        gl.glEnable(GL_POLYGON_STIPPLE)
    else:
        gl.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE)
    gl.glViewportIndexedf(1, F(2), F(3), F(20), F(10))
    gl.glScissorIndexed(1, 1, 1, 5, 5)
    gl.glDepthRangeIndexed(1, D(0.25), D(0.5))
    gl.glEnablei(GL_SCISSOR_TEST, 1)
    gl.glEnable(GL_CULL_FACE)
    gl.glCullFace(GL_FRONT)
    gl.glViewport(1, 2, 50, 40)
    gl.glViewportIndexedf(1, F(2), F(3), F(20), F(10))
    gl.glLineWidth(F(3.0))
    gl.glBlendColor(F(0.25), F(0.5), F(0.75), F(1.0))
    gl.glClearColor(F(0.5), F(0.25), F(0), F(1))
    gl.glClearDepth(D(0.5))
    gl.glClearStencil(3)
    gl.glPixelStorei(GL_PACK_SWAP_BYTES, GL_TRUE)
    gl.glPixelStorei(GL_PACK_LSB_FIRST, GL_TRUE)
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 2)
    gl.glClampColor(GL_CLAMP_READ_COLOR, GL_TRUE)
    assert gl.glGetError() == 0


def applications_state(readme):
    """applications_settings made, and the snapshot of the state then."""
    applications_settings(readme.gl)
    return snapshot(readme.gl)


def gl_defaults(gl):
    """Undoes applications_settings (and what a case's frames may have left), back to GL's defaults."""
    from scene_drawing import restore_gl_defaults

    if compatibility(gl):
        gl.glDisable(GL_POLYGON_STIPPLE)
    gl.glPolygonMode(GL_FRONT_AND_BACK, 0x1B02)
    gl.glDisablei(GL_SCISSOR_TEST, 1)
    gl.glLineWidth(F(1.0))
    gl.glBlendColor(F(0), F(0), F(0), F(0))
    gl.glClearStencil(0)
    gl.glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE)
    gl.glPixelStorei(GL_PACK_LSB_FIRST, GL_FALSE)
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4)
    gl.glClampColor(GL_CLAMP_READ_COLOR, 0x891D)  # GL_FIXED_ONLY
    restore_gl_defaults(gl)
    gl.glScissor(0, 0, SIZE, SIZE)
    gl.glDepthRange(D(0), D(1))
    gl.glViewport(0, 0, SIZE, SIZE)
    while gl.glGetError():
        pass


def assert_same(before, after):
    changed = differences(before, after)
    assert changed == {}, f"settings changed: {changed}"


def assert_given_back(readme, before):
    """No GL error, the state as `before`, and the next frame as a clean one."""
    assert readme.gl.glGetError() == 0
    assert_same(before, snapshot(readme.gl))
    assert_next_frame_clean(readme)


def assert_next_frame_clean(readme):
    """The next frame, under GL's defaults in the application's framebuffer, draws what a clean one draws."""
    gl = readme.gl
    gl_defaults(gl)
    gl.glBindFramebuffer(GL_FRAMEBUFFER, readme.target.framebuffer)
    picture, identifiers = readme.frame()
    assert identifiers == readme.expected[1], "pick identifiers of the next frame changed"
    assert picture == readme.expected[0], "picture of the next frame changed"


def assert_next_frame_clean_under_settings(readme):
    """The next frame, under the application's settings, draws what a clean one draws."""
    gl = readme.gl
    gl.glBindFramebuffer(GL_FRAMEBUFFER, readme.target.framebuffer)
    readme.wipe()
    readme.stack.draw(readme.context, readme.engine)
    gl_defaults(gl)  # the test's own reads use the default pack state
    assert readme.identifiers() == readme.expected[1], "pick identifiers changed"
    assert readme.target.pixels() == readme.expected[0], "picture changed"


def frame_buffer_scene():
    return scene_looking((13500.0, -24000.0, 4500.0), SATELLITE)


def scene_drawn(readme, context, scene):
    context.begin_scene(scene)
    readme.satellite.draw(context, scene, readme.placement, 3.0)


def left_open(readme, scene):
    """The application's scene whose drawing fails before its end."""
    try:
        scene_drawn(readme, readme.context, scene)
        raise ValueError("the application's drawing failed")
    except ValueError:
        pass
    assert readme.context.scene_state is scene


def stack_frame(readme):
    readme.stack.draw(readme.context, readme.engine)


def back_buffer_frame(readme):
    scene = back_buffer_scene()
    scene_drawn(readme, readme.context, scene)
    readme.context.end_scene()


# ------------------------------------------------------------------------------------------------ the cases

def normal_frames(readme):
    gl = readme.gl
    before = applications_state(readme)
    stack_frame(readme)
    assert_same(before, snapshot(gl))
    scene_drawn(readme, readme.context, frame_buffer_scene())
    readme.context.end_scene()
    assert_same(before, snapshot(gl))
    assert_next_frame_clean_under_settings(readme)


def begun_again(readme):
    before = applications_state(readme)
    scene_drawn(readme, readme.context, frame_buffer_scene())
    scene_drawn(readme, readme.context, back_buffer_scene())
    readme.context.end_scene()
    assert_given_back(readme, before)


def left_open_then(next_frame):
    def case(readme):
        before = applications_state(readme)
        left_open(readme, frame_buffer_scene())
        next_frame(readme)
        assert readme.context.scene_state is None
        assert_given_back(readme, before)
    return case


def left_open_application_changes_since(readme):
    """After the error the application binds a framebuffer of its own, sets viewports and a clear colour:
    those stay as it set them, the rest goes back to what it had before the scene."""
    gl = readme.gl
    applications_settings(gl)
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
    before = snapshot(gl)
    left_open(readme, frame_buffer_scene())
    target = ApplicationTarget(gl, 0x8058)
    try:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer)
        gl.glViewport(5, 6, 50, 20)
        gl.glViewportIndexedf(1, F(2), F(3), F(20), F(10))
        gl.glClearColor(F(0.125), F(0.25), F(0.5), F(1))
        changed = snapshot(gl)
        stack_frame(readme)
        assert gl.glGetError() == 0
        expected = dict(before)
        # The draw and read buffers are the bound framebuffer's own.
        expected.update({name: value for name, value in changed.items()
                         if name.startswith(("viewport ", "draw buffer ")) or name in {
                             "draw framebuffer", "read framebuffer", "read buffer", "clear colour"}})
        assert_same(expected, snapshot(gl))
    finally:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
        target.close()
    assert_next_frame_clean(readme)


def left_open_scene_viewport_set_since(readme):
    """vorn set another viewport in the scene last; the application then sets the one the scene began with,
    which is its own now and stays; the rest goes back."""
    gl = readme.gl
    applications_settings(gl)
    gl.glViewport(1, 2, 30, 40)
    before = snapshot(gl)
    scene = frame_buffer_scene()
    scene.frame_buffer.resize(SIZE, SIZE)
    try:
        scene_drawn(readme, readme.context, scene)
        readme.context.set_viewport(3, 3, 10, 10)
        raise ValueError("the application's drawing failed")
    except ValueError:
        pass
    gl.glViewport(0, 0, SIZE, SIZE)  # the scene's own at its begin
    changed = snapshot(gl)
    stack_frame(readme)
    expected = dict(before)
    expected.update({name: value for name, value in changed.items() if name.startswith("viewport ")})
    assert_same(expected, snapshot(gl))
    assert_next_frame_clean(readme)


def incomplete_frame_buffer(readme):
    scene = frame_buffer_scene()
    scene.frame_buffer = FrameBuffer(SIZE, SIZE)  # no attachment
    return scene


class Refusing(FrameBuffer):
    def begin(self):
        raise ValueError("this frame buffer refuses to begin")


def refusing_frame_buffer(readme):
    scene = frame_buffer_scene()
    scene.frame_buffer = Refusing(SIZE, SIZE)
    scene.frame_buffer.add_color_attachment("color", None, 0x8058, 0x1908, 0x1401)
    return scene


def assert_begin_refused(readme, scene):
    """begin_scene raises RuntimeError, leaves no scene open, no GL error and every setting as it was."""
    before = snapshot(readme.gl)
    try:
        readme.context.begin_scene(scene)
    except RuntimeError:
        pass
    else:
        raise AssertionError("begin_scene did not raise")
    assert readme.gl.glGetError() == 0
    assert readme.context.scene_state is None
    assert_same(before, snapshot(readme.gl))


def failing_to_begin(make):
    def case(readme):
        gl = readme.gl
        applications_settings(gl)
        gl.glBindFramebuffer(GL_FRAMEBUFFER, readme.target.framebuffer)
        readme.wipe()
        picture = readme.target.pixels()
        assert_begin_refused(readme, make(readme))
        assert readme.target.pixels() == picture, "the scene drew"
        assert_next_frame_clean(readme)
    return case


def applications_incomplete_framebuffer(readme):
    gl = readme.gl
    applications_settings(gl)
    names = (ctypes.c_uint * 1)()
    gl.glCreateFramebuffers(1, names)
    try:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, names[0])
        scene = SceneState()
        scene.camera = back_buffer_scene().camera
        assert_begin_refused(readme, scene)
    finally:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
        gl.glDeleteFramebuffers(1, names)
    assert_next_frame_clean(readme)


def context_dropped(readme):
    gl = readme.gl
    before = applications_state(readme)
    temporary = Context()
    scene = frame_buffer_scene()
    scene_drawn(readme, temporary, scene)
    del temporary
    gc.collect()
    assert gl.glGetError() == 0
    assert_same(before, snapshot(gl))
    scene_drawn(readme, readme.context, scene)  # its frame buffer begins afresh
    readme.context.end_scene()
    assert_given_back(readme, before)


def in_another_gl_context(current, action):
    """Runs `action` while a GL context of its own is current; `current` makes the cases' one current again."""
    other = AppContext()
    try:
        other.make_current()
        action()
    finally:
        current()
        other.destroy()
        current()


def context_dropped_elsewhere(current):
    """The Context goes while another GL context is current: its state comes back at the next frame there."""
    def case(readme):
        before = applications_state(readme)
        temporaries = [Context()]
        scene_drawn(readme, temporaries[0], frame_buffer_scene())
        in_another_gl_context(current, lambda: (temporaries.clear(), gc.collect()))
        stack_frame(readme)
        assert_given_back(readme, before)
    return case


def left_open_then_a_frame_elsewhere(current):
    """The same Context begins a frame in another GL context: the scene left open in the first is given back
    at the next frame there."""
    def case(readme):
        before = applications_state(readme)
        left_open(readme, frame_buffer_scene())

        def scene_there():  # a frame buffer of the other context's, which shares no buffers to draw from
            readme.context.begin_scene(frame_buffer_scene())
            readme.context.end_scene()

        in_another_gl_context(current, scene_there)
        stack_frame(readme)
        assert_given_back(readme, before)
    return case


def crossed_by_a_begin(readme):
    gl = readme.gl
    first, second = readme.context, Context()
    applications_settings(gl)
    before = snapshot(gl)
    scene_drawn(readme, first, frame_buffer_scene())
    scene_drawn(readme, second, back_buffer_scene())
    in_second = snapshot(gl)
    try:
        first.begin_scene(frame_buffer_scene())
    except RuntimeError as error:
        assert INTERLEAVED in str(error)
    else:
        raise AssertionError("the crossing begin_scene was not refused")
    assert_same(in_second, snapshot(gl))
    stack_frame(readme)  # refused too (printed)
    assert_same(in_second, snapshot(gl))
    second.end_scene()
    first.end_scene()
    assert_given_back(readme, before)


class Reentrant(Context):
    """A Context whose end_scene begins another scene, after ending its own or before."""

    def __new__(cls, *arguments):
        return super().__new__(cls)

    def __init__(self, readme, first):
        self.readme, self.first, self.pending = readme, first, True

    def end_scene(self):
        if not self.first:
            Context.end_scene(self)
        if self.pending:
            self.pending = False
            scene_drawn(self.readme, self, frame_buffer_scene())
        if self.first:
            Context.end_scene(self)


def reentered(first):
    def case(readme):
        gl = readme.gl
        before = applications_state(readme)
        context = Reentrant(readme, first)
        scene_drawn(readme, context, frame_buffer_scene())
        scene_drawn(readme, context, back_buffer_scene())  # ends the first through the override
        context.end_scene()
        assert context.scene_state is None
        assert_same(before, snapshot(gl))
        scene_drawn(readme, context, frame_buffer_scene())
        del context  # with a scene open
        gc.collect()
        assert_same(before, snapshot(gl))
        for _ in range(2):
            other = Context()
            scene_drawn(readme, other, frame_buffer_scene())
            other.end_scene()
        assert_given_back(readme, before)
    return case


def cases(current):
    """name -> case; `current` makes the GL context of the cases current again."""
    return {
        "normal frames": normal_frames,
        "a scene begun again before its end": begun_again,
        "a scene left open, then PaneStack.draw": left_open_then(stack_frame),
        "a scene left open, then a scene begun and ended": left_open_then(back_buffer_frame),
        "a scene left open, then the application changes settings": left_open_application_changes_since,
        "a scene left open, then the application sets the scene's first viewport": left_open_scene_viewport_set_since,
        "an incomplete frame buffer": failing_to_begin(incomplete_frame_buffer),
        "a frame buffer whose begin raises": failing_to_begin(refusing_frame_buffer),
        "the application's incomplete framebuffer": applications_incomplete_framebuffer,
        "a Context dropped with its scene open": context_dropped,
        "a Context dropped while another GL context is current": context_dropped_elsewhere(current),
        "a scene left open, then a frame in another GL context": left_open_then_a_frame_elsewhere(current),
        "two Contexts crossed by a begin": crossed_by_a_begin,
        "an end_scene override that begins a scene after ending": reentered(False),
        "an end_scene override that begins a scene before ending": reentered(True),
    }


# The README's stack in a core-profile context of a child process, with a clean frame's picture and
# identifiers as `readme.expected`; `current()` makes that context current again.
CORE_PROFILE_README = CORE_PROFILE_FRAME + """
import json
from frame_cases import print_results
from test_application_state import ReadmeStack
readme = ReadmeStack(gl)
gl.glBindFramebuffer(0x8D40, readme.target.framebuffer)
readme.expected = readme.frame()
def current():
    assert egl.eglMakeCurrent(display, surface, surface, app.handle)
"""


def print_results(results):
    """For core_profile_results and tools: `results` as JSON after "RESULTS " (bytes in hexadecimal)."""
    print("RESULTS " + json.dumps(results, default=bytes.hex))


def core_profile_results(body):
    """What `body`, run after CORE_PROFILE_README in a child process, gives print_results, as JSON."""
    from conftest import run_python

    result = run_python(CORE_PROFILE_README + body)
    lines = [line for line in result.stdout.splitlines() if line.startswith("RESULTS ")]
    assert lines, result.stderr
    return json.loads(lines[0][len("RESULTS "):])
