"""Frames that end in an error, as an application's own mistakes end them: a `Context.begin_scene` that raises
leaves the application's state as it was and no scene open; the frame after a scene left open takes the
application's state as it is at that frame's own call, lands in the framebuffer bound then and gives back
that state; a framebuffer the application deletes during a frame is never bound again. Misuse that would
lose the application's state is refused: a scene ended in another GL context than the one it began in, and
scenes of two Contexts of one GL context that interleave instead of nesting."""
import ctypes

import pytest

from app_contexts import AppContext
from conftest import run_python
from gl_drawing import unraisable  # noqa: F401 (fixture)
from readme_scene import SATELLITE, scene_looking
from tensik import Vector3
from test_application_state import (  # noqa: F401 (fixtures)
    CORE_PROFILE_FRAME, GL_FRAMEBUFFER, GL_RGBA8, LEFT, SIZE, ApplicationTarget, application, application_state,
    back_buffer_scene, changes, everything_changed, integers, readme, straight_scene, window_system_pixels)
from vorn.opengl.context import Context

GL_DRAW_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER_BINDING, GL_VIEWPORT = 0x8CA6, 0x8CAA, 0x0BA2
INTERLEAVED = "begun after this one's in the same GL context is still open"
ELSEWHERE = "began in another GL context"


def undefined_view(scene):
    """`scene` with a camera looking along its `up`: its view is undefined."""
    camera = scene.camera
    camera.eye, camera.target, camera.up = Vector3(0.0, 5.0, 0.0), Vector3(0.0, 0.0, 0.0), Vector3(0.0, 1.0, 0.0)
    return scene


class NoCamera:
    """A camera that has none of a camera's values."""


def without_camera(scene):
    scene.camera = NoCamera()
    return scene


def frame_buffer_scene():
    return scene_looking((13500.0, -24000.0, 4500.0), SATELLITE)


# name -> (the scene whose begin raises, the exception)
RAISING = {
    "camera view undefined, frame buffer": (lambda: undefined_view(frame_buffer_scene()), ValueError),
    "camera view undefined, back buffer": (lambda: undefined_view(back_buffer_scene()), ValueError),
    "no camera, frame buffer": (lambda: without_camera(frame_buffer_scene()), AttributeError),
}


@pytest.mark.parametrize("make, error", RAISING.values(), ids=RAISING.keys())
def test_a_begin_scene_that_raises_leaves_the_application_state_and_the_next_frame_as_they_were(
        application, gl, make, error):
    with everything_changed(gl, application.target):
        gl.glViewport(1, 2, 30, 40)
        before = application_state(gl)
        with pytest.raises(error):
            application.context.begin_scene(make())
        assert gl.glGetError() == 0
        assert changes(before, application_state(gl)) == {}
        assert application.context.scene_state is None
        for left in LEFT.values():  # the application goes on with drawing of its own
            left(gl)
        before = application_state(gl)
        picture, identifiers = application.frame()
        assert changes(before, application_state(gl)) == {}
    assert identifiers == application.expected[1], "pick identifiers changed"
    assert picture == application.expected[0], "composed picture changed"


def test_a_window_scene_whose_begin_fails_leaves_the_frame_and_the_next_one_whole(application, gl, unraisable):
    camera = application.scenes[1].camera
    eye, target, up = camera.eye, camera.target, camera.up
    with everything_changed(gl, application.target):
        before = application_state(gl)
        undefined_view(application.scenes[1])
        try:
            application.frame()
        finally:
            camera.eye, camera.target, camera.up = eye, target, up
        assert [type(report.exc_value) for report in unraisable] == [ValueError]
        assert gl.glGetError() == 0
        assert changes(before, application_state(gl)) == {}
        picture, identifiers = application.frame()
    assert identifiers == application.expected[1] and picture == application.expected[0]


# ------------------------------------------------------------------------------------------ a scene left open

def leave_open(readme, scene):
    """The application's scene, begun with framebuffer 0 bound and viewport (1, 2, 30, 40), whose drawing
    fails before its end; the application's state before the scene."""
    readme.gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
    readme.gl.glViewport(1, 2, 30, 40)
    before = application_state(readme.gl)
    with pytest.raises(ValueError):
        readme.context.begin_scene(scene)
        readme.satellite.draw(readme.context, scene, readme.placement, 3.0)
        raise ValueError("the application's drawing failed")
    assert readme.context.scene_state is scene
    return before


LEFT_OPEN = {"a scene into the back buffer": lambda readme: back_buffer_scene(),
             "a scene into a frame buffer": lambda readme: readme.scenes[1]}
def stack_frame(readme):
    readme.stack.draw(readme.context, readme.engine)
    return readme.identifiers()


def back_buffer_frame(readme):
    straight_scene(readme, back_buffer_scene())
    return None  # no window's identifiers drawn


NEXT = {"PaneStack.draw": stack_frame, "a scene into the back buffer": back_buffer_frame}


def normal_picture(readme, next_frame):
    """What `next_frame` draws into a framebuffer of the application's when nothing went wrong before: its
    picture, and the windows' identifiers if it draws the windows."""
    target = ApplicationTarget(readme.gl, GL_RGBA8)
    try:
        readme.gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer)
        identifiers = next_frame(readme)
        return target.pixels(), identifiers
    finally:
        readme.gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
        target.close()


@pytest.mark.parametrize("next_frame", NEXT.values(), ids=NEXT.keys())
@pytest.mark.parametrize("left_open", LEFT_OPEN.values(), ids=LEFT_OPEN.keys())
def test_the_frame_after_a_scene_left_open_lands_where_the_application_bound_and_gives_back_the_scenes_settings(
        application, gl, left_open, next_frame):
    expected = normal_picture(application, next_frame)
    scene = left_open(application)
    before_scene = leave_open(application, scene)
    target = ApplicationTarget(gl, GL_RGBA8)
    try:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer)
        gl.glViewport(5, 6, 50, 20)
        gl.glClearColor(ctypes.c_float(0.5), ctypes.c_float(0.25), ctypes.c_float(0), ctypes.c_float(1))
        # What the application set since stays; what the scene set goes back to what it was before.
        wanted = dict(before_scene)
        wanted.update({name: value for name, value in application_state(gl).items() if name in {
            "draw framebuffer", "read framebuffer", "viewport", "clear colour"}})
        identifiers = next_frame(application)
        assert gl.glGetError() == 0
        assert changes(wanted, application_state(gl)) == {}
        assert application.context.scene_state is None
        assert (target.pixels(), identifiers) == expected
    finally:
        target.close()


@pytest.mark.parametrize("left_open", LEFT_OPEN.values(), ids=LEFT_OPEN.keys())
def test_the_frame_after_a_scene_left_open_keeps_the_viewport_the_application_set_since(application, gl,
                                                                                         left_open):
    expected = normal_picture(application, stack_frame)
    leave_open(application, left_open(application))
    gl.glViewport(5, 6, 50, 20)  # the framebuffer bound stays the scene's
    assert stack_frame(application) == expected[1]
    assert gl.glGetError() == 0
    assert integers(gl, GL_VIEWPORT, 4) == (5, 6, 50, 20)
    assert integers(gl, GL_DRAW_FRAMEBUFFER_BINDING) == integers(gl, GL_READ_FRAMEBUFFER_BINDING) == (0,)
    assert window_system_pixels(gl) == expected[0]


def test_an_application_that_ends_a_scene_left_open_by_a_failed_frame_keeps_its_state(application, gl,
                                                                                      unraisable):
    from test_application_state import failing_frame

    with everything_changed(gl, application.target):
        failing_frame(application)
        gl.glViewport(5, 6, 50, 20)
        before = application_state(gl)
        application.context.end_scene()
        assert application.context.scene_state is None
        assert changes(before, application_state(gl)) == {}


# ----------------------------------------------------------------- a framebuffer deleted during the frame

class Deleting:
    """An engine that deletes the application's framebuffer in the first scene it is asked for."""

    def __init__(self, gl, engine, framebuffer):
        self.gl, self.engine, self.framebuffer = gl, engine, framebuffer

    def delete(self):
        if self.framebuffer:
            self.gl.glDeleteFramebuffers(1, (ctypes.c_uint * 1)(self.framebuffer))
            self.framebuffer = 0

    def draw_scene(self, scene_state):
        self.delete()
        self.engine.draw_scene(scene_state)


def deleting_in_a_scene(readme, deleting):
    scene = back_buffer_scene()
    readme.context.begin_scene(scene)
    deleting.delete()
    readme.satellite.draw(readme.context, scene, readme.placement, 3.0)
    readme.context.end_scene()


DELETED = {"PaneStack.draw": lambda readme, deleting: readme.stack.draw(readme.context, deleting),
           "a scene into the back buffer": deleting_in_a_scene}


@pytest.mark.parametrize("frame", DELETED.values(), ids=DELETED.keys())
def test_a_framebuffer_the_application_deletes_during_the_frame_is_not_made_again(application, gl, unraisable,
                                                                                  frame):
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
    target = ApplicationTarget(gl, GL_RGBA8)
    name = target.framebuffer
    try:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, name)
        frame(application, Deleting(gl, application.engine, name))
        assert gl.glGetError() == 0
        assert unraisable == []
        # As GL does for a bound framebuffer deleted: the bindings are 0 again, and nothing is made there.
        assert integers(gl, GL_DRAW_FRAMEBUFFER_BINDING) == integers(gl, GL_READ_FRAMEBUFFER_BINDING) == (0,)
        assert not gl.glIsFramebuffer(name)
    finally:
        target.framebuffer = 0
        target.close()
    later = ApplicationTarget(gl)  # mostly the same name again
    try:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, later.framebuffer)
        application.stack.draw(application.context, application.engine)
        assert application.identifiers() == application.expected[1]
        assert later.pixels() == application.expected[0]
    finally:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
        later.close()


# The frame's fallback is the window system's framebuffer. GL's debug output reports every error as it is
# made, also one that a later call drains.
CORE_PROFILE_DELETION = CORE_PROFILE_FRAME + """
from test_frames_after_errors import Deleting
errors = []
Report = ctypes.CFUNCTYPE(None, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_int,
                          ctypes.c_char_p, ctypes.c_void_p)
report = Report(lambda source, kind, id, severity, length, text, user:
                errors.append(text.decode()) if kind == 0x824C else None)  # GL_DEBUG_TYPE_ERROR
gl.glEnable(0x92E0)  # GL_DEBUG_OUTPUT
gl.glEnable(0x8242)  # GL_DEBUG_OUTPUT_SYNCHRONOUS
gl.glDebugMessageCallback(report, None)
deleted = ApplicationTarget(gl, 0x8058)
gl.glBindFramebuffer(0x8D40, deleted.framebuffer)
scene.stack.draw(context, Deleting(gl, scene.engine, deleted.framebuffer))
binding = ctypes.c_int(-1)
gl.glGetIntegerv(0x8CA6, ctypes.byref(binding))
print(profile.value, gl.glGetError(), binding.value, gl.glIsFramebuffer(deleted.framebuffer), errors)
gl.glBindFramebuffer(0x8D40, target.framebuffer)
scene.stack.draw(context, scene.engine)
print(gl.glGetError(), target.pixels() == first, errors)
"""


def test_a_core_profile_context_binds_no_deleted_framebuffer_and_keeps_no_error():
    result = run_python(CORE_PROFILE_DELETION)
    assert result.stdout.split("\n")[:2] == ["1 0 0 0 []", "0 True []"], result.stderr


# -------------------------------------------------------------------------------------------------- misuse

@pytest.fixture
def sharing(gl_context):
    """Two contexts sharing objects, the first current; the session's context is current again afterwards."""
    first = AppContext()
    second = AppContext(share_with=first)
    first.make_current()
    yield first, second
    second.destroy()
    first.destroy()
    gl_context.make_current()


def applications_own_settings(gl):
    gl.glViewport(1, 2, 30, 40)
    gl.glClearColor(ctypes.c_float(0.5), ctypes.c_float(0.25), ctypes.c_float(0), ctypes.c_float(1))
    gl.glStencilMask(0x0F)


def test_a_scene_ended_in_another_context_of_its_share_group_is_refused(gl, sharing):
    first, second = sharing
    context = Context()
    scene = frame_buffer_scene()  # made in the first context
    applications_own_settings(gl)
    first_before = application_state(gl)
    context.begin_scene(scene)
    second.make_current()
    applications_own_settings(gl)
    gl.glViewport(3, 4, 10, 10)
    second_before = application_state(gl)
    with pytest.raises(RuntimeError, match=ELSEWHERE):
        context.end_scene()
    assert gl.glGetError() == 0
    assert changes(second_before, application_state(gl)) == {}
    assert context.scene_state is scene
    first.make_current()
    context.end_scene()  # where it began
    assert gl.glGetError() == 0
    assert changes(first_before, application_state(gl)) == {}
    assert context.scene_state is None


def test_scenes_of_two_contexts_of_one_gl_context_nest_and_may_not_interleave(application, gl):
    outer, inner = application.context, Context()
    with everything_changed(gl, application.target):
        before = application_state(gl)
        # Nested: the scene begun last ends first.
        outer.begin_scene(frame_buffer_scene())
        in_outer = application_state(gl)
        inner.begin_scene(back_buffer_scene())
        inner.end_scene()
        assert changes(in_outer, application_state(gl)) == {}
        outer.end_scene()
        assert changes(before, application_state(gl)) == {}
        # Interleaved: the first one's end is refused while the second one's scene is open.
        outer.begin_scene(frame_buffer_scene())
        in_outer = application_state(gl)
        inner.begin_scene(back_buffer_scene())
        in_inner = application_state(gl)
        with pytest.raises(RuntimeError, match=INTERLEAVED):
            outer.end_scene()
        assert changes(in_inner, application_state(gl)) == {}
        inner.end_scene()
        assert changes(in_outer, application_state(gl)) == {}
        outer.end_scene()
        assert gl.glGetError() == 0
        assert changes(before, application_state(gl)) == {}


def test_a_scene_another_context_left_open_inside_a_frame_ends_there(application, gl, unraisable):
    other = Context()

    class Beginning:
        """An engine that begins a scene on another Context inside the frame and fails."""

        def draw_scene(self, scene_state):
            other.begin_scene(back_buffer_scene())
            raise ValueError("the application's engine failed")

    with everything_changed(gl, application.target):
        before = application_state(gl)
        application.stack.draw(application.context, Beginning())
        assert changes(before, application_state(gl)) == {}
        other.end_scene()
        assert changes(before, application_state(gl)) == {}
        picture, identifiers = application.frame()
    assert [type(report.exc_value) for report in unraisable] == [ValueError]
    assert identifiers == application.expected[1] and picture == application.expected[0]
