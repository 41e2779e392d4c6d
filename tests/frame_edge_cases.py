"""One row per way a frame ends, each run on the README's stack in whatever GL context is current, with the
application's own program and vertex array bound, blending set per draw buffer, viewport index 1 and line
stipple (in a compatibility-profile context) set, and its pack state swapping bytes. Where a frame does not end
as planned, the application then changes one setting of a draw buffer's blending (its colour mask, another's
blend equation) and viewport index 1 before the next frame. `run` gives each row's outcome: the settings
(of gl_snapshot) that the frames did not give back as expected, and the windows whose pick identifiers, read
with PixelBuffer.read_pixels under the application's pack state after one more frame, differ from a clean
frame's (and a lone Frustum's, whose outline line stipple would cut). The test asserts none;
tools/compare_frame_builds.py runs the same rows with other builds."""
import ctypes
import gc
import traceback

from frame_cases import (applications_settings, back_buffer_frame, frame_buffer_scene, gl_defaults,
                         in_another_gl_context, left_open, scene_drawn, stack_frame)
from gl_snapshot import compatibility, snapshot
from tensik import Rectanglef, Transform, Vector3, Vector4f
from test_application_state import ApplicationObjects, reset_application_state
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pixel_buffer import PixelBuffer
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.frustum import Frustum

F = ctypes.c_float
GL_LINE_STIPPLE, GL_BLEND, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_MIN = 0x0B24, 0x0BE2, 0x8006, 0x800A, 0x8007
GL_ONE, GL_ZERO, GL_DST_ALPHA, GL_SRC_COLOR = 1, 0, 0x0304, 0x0300
GL_LINE_STIPPLE_PATTERN, GL_LINE_STIPPLE_REPEAT = 0x0B25, 0x0B26
GL_FRAMEBUFFER = 0x8D40

# What the application changes after a frame that did not end as planned, with the snapshot's names of what
# that changes.
SINCE = ("colour writes 0", "blend equation rgb 1", "blend equation alpha 1", "viewport 1")


def applications_since(gl):
    gl.glColorMaski(0, 1, 1, 1, 0)
    gl.glBlendEquationi(1, GL_MIN)
    gl.glViewportIndexedf(1, F(4), F(5), F(24), F(12))


def blending_per_draw_buffer(gl):
    """Blending off everywhere; buffer 0 with factors and equations of its own, buffer 1 with others."""
    gl.glBlendFunci(0, GL_DST_ALPHA, GL_ONE)
    gl.glBlendEquationSeparatei(0, GL_FUNC_SUBTRACT, GL_FUNC_ADD)
    gl.glBlendFuncSeparatei(1, GL_SRC_COLOR, GL_ZERO, GL_ONE, GL_DST_ALPHA)


def line_stipple(gl):
    if compatibility(gl):
        gl.glLineStipple(2, ctypes.c_ushort(0x0F0F))
        gl.glEnable(GL_LINE_STIPPLE)


def undo(gl):
    if compatibility(gl):
        gl.glDisable(GL_LINE_STIPPLE)
        gl.glLineStipple(1, ctypes.c_ushort(0xFFFF))
    for buffer in range(8):
        gl.glDisablei(GL_BLEND, buffer)
        gl.glBlendFunci(buffer, GL_ONE, GL_ZERO)
        gl.glBlendEquationi(buffer, GL_FUNC_ADD)
        gl.glColorMaski(buffer, 1, 1, 1, 1)
    reset_application_state(gl)  # what a build that gave less back left, too: each row starts alike
    gl_defaults(gl)


# ------------------------------------------------------------------------------------------------ the rows
# Each row draws its frames on `readme` and calls `since` where the application goes on after a frame that did
# not end as planned.

def as_planned_stack(readme, since):
    stack_frame(readme)


def as_planned_scene(readme, since):
    back_buffer_frame(readme)


def begun_again(readme, since):
    scene_drawn(readme, readme.context, frame_buffer_scene())
    since()
    back_buffer_frame(readme)


def left_open_then(next_frame):
    def row(readme, since):
        left_open(readme, frame_buffer_scene())
        since()
        next_frame(readme)
    return row


def stack_over_applications_scene(readme, since):
    scene_drawn(readme, readme.context, frame_buffer_scene())
    since()
    stack_frame(readme)


class Raising:
    """An engine that draws the scene, then fails."""

    def __init__(self, engine):
        self.engine = engine

    def draw_scene(self, scene_state):
        self.engine.draw_scene(scene_state)
        raise ValueError("the application's engine failed")


def window_scene_raising(readme, since):
    window = readme.stack.windows[0]
    try:
        window.draw_scene(readme.context, Raising(readme.engine))
    except ValueError:
        pass
    else:
        raise AssertionError("Window.draw_scene did not raise")
    since()
    stack_frame(readme)


def stack_engine_failing(readme, since):
    class FailingOnce:
        calls = 0

        def draw_scene(self, scene_state):
            FailingOnce.calls += 1
            readme.engine.draw_scene(scene_state)
            if FailingOnce.calls == 2:
                raise ValueError("the application's engine failed")

    readme.stack.draw(readme.context, FailingOnce())  # printed; the window's scene stays open
    since()
    stack_frame(readme)


def context_dropped(readme, since):
    temporary = Context()
    scene_drawn(readme, temporary, frame_buffer_scene())
    since()
    del temporary
    gc.collect()
    stack_frame(readme)


def context_dropped_elsewhere(current):
    def row(readme, since):
        temporaries = [Context()]
        scene_drawn(readme, temporaries[0], frame_buffer_scene())
        since()
        in_another_gl_context(current, lambda: (temporaries.clear(), gc.collect()))
        stack_frame(readme)
    return row


def left_open_then_elsewhere(current):
    def row(readme, since):
        left_open(readme, frame_buffer_scene())
        since()

        def scene_there():
            readme.context.begin_scene(frame_buffer_scene())
            readme.context.end_scene()

        in_another_gl_context(current, scene_there)
        stack_frame(readme)
    return row


def rows(current):
    """name -> row; `current` makes the GL context of the rows current again."""
    return {
        "PaneStack.draw": as_planned_stack,
        "a scene begun and ended": as_planned_scene,
        "a scene begun again before its end": begun_again,
        "a scene left open, then PaneStack.draw": left_open_then(stack_frame),
        "a scene left open, then a scene begun and ended": left_open_then(back_buffer_frame),
        "PaneStack.draw over the application's open scene": stack_over_applications_scene,
        "Window.draw_scene raising, then PaneStack.draw": window_scene_raising,
        "PaneStack.draw whose engine raises, then PaneStack.draw": stack_engine_failing,
        "a Context dropped with its scene open": context_dropped,
        "a Context dropped while another GL context is current": context_dropped_elsewhere(current),
        "a scene left open, then a frame in another GL context": left_open_then_elsewhere(current),
    }


# ----------------------------------------------------------------------------------------------- running

def identifiers_read(readme):
    """Each window's identifiers as PixelBuffer.read_pixels gives them under the pack state GL holds now, in
    the order of glGetTextureImage (bottom row first)."""
    result = []
    for scene in readme.scenes:
        target = scene.frame_buffer
        width, height = target.width, target.height
        pixels = PixelBuffer(width, height)
        target.bind()
        pixels.read_pixels(1, width, height)
        target.unbind()
        result.append([pixels.get_pixel(x, height - 1 - y) for y in range(height) for x in range(width)])
    return result


class FrustumProbe:
    """A Frustum drawn alone in a scene of its own, whose outline shows what line settings do to the pick
    identifiers (the README's stack covers its lines with its triangles); its identifiers from the first
    draw, made under GL's defaults, are the clean ones."""

    SIZE = 64

    def __init__(self, context):
        self.context = context
        target = FrameBuffer(self.SIZE, self.SIZE)
        target.add_depth_attachment()
        target.add_color_attachment("color", None, 0x8058, 0x1908, 0x1401)  # RGBA8
        target.add_color_attachment("id", None, 0x822E, 0x1903, 0x1406)  # R32F
        self.scene = SceneState()
        self.scene.frame_buffer = target
        self.scene.camera = Camera(Rectanglef(0, 0, self.SIZE, self.SIZE))
        self.scene.camera.eye = Vector3(6.0, -14.0, 5.0)
        self.frustum = Frustum(-1.0, 1.0, -0.5, 0.5, 2.0, 10.0, Vector4f(0.25, 0.5, 0.75, 0.5))
        self.clean = self.identifiers()

    def identifiers(self):
        self.context.begin_scene(self.scene)
        self.frustum.draw(self.context, self.scene, Transform(), 5.0)
        self.context.end_scene()
        target, pixels = self.scene.frame_buffer, PixelBuffer(self.SIZE, self.SIZE)
        target.bind()
        pixels.read_pixels(1, self.SIZE, self.SIZE)
        target.unbind()
        return [pixels.get_pixel(x, y) for y in range(self.SIZE) for x in range(self.SIZE)]


def expected_identifiers(readme):
    return [list(memoryview(window).cast("f")) for window in readme.expected[1]]


def run_row(readme, row):
    """The row's outcome: {"settings": {name: (expected, found)}, "pick": [windows read wrong, and "frustum"
    where the probe's outline was]} and the whole snapshot after it, or {"error": traceback}."""
    gl = readme.gl
    if not hasattr(readme, "frustum_probe"):
        readme.frustum_probe = FrustumProbe(readme.context)
    objects = ApplicationObjects(gl, readme.target)
    try:
        applications_settings(gl)
        blending_per_draw_buffer(gl)
        line_stipple(gl)
        objects.bind()  # its program and vertex array, its framebuffer for drawing
        assert gl.glGetError() == 0
        before = snapshot(gl)
        changed = {}

        def since():
            applications_since(gl)
            now = snapshot(gl)
            changed.update({name: now[name] for name in SINCE})

        row(readme, since)
        after = snapshot(gl)
        expected = {**before, **changed}
        wrong = {name: (expected.get(name), value) for name, value in after.items() if expected.get(name) != value}
        if gl.glGetError():
            wrong["GL error"] = (0, "set")
        # One more frame under the application's settings, then the pick read under its pack state.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, readme.target.framebuffer)
        stack_frame(readme)
        read = identifiers_read(readme)
        pick = [window for window, (found, clean) in enumerate(zip(read, expected_identifiers(readme)))
                if found != clean]
        if readme.frustum_probe.identifiers() != readme.frustum_probe.clean:
            pick.append("frustum")
        return {"settings": wrong, "pick": pick, "snapshot": after}
    except Exception:
        return {"error": traceback.format_exc()}
    finally:
        if readme.context.scene_state is not None:
            try:
                readme.context.end_scene()
            except Exception:
                pass
        objects.close()
        undo(gl)
        while gl.glGetError():
            pass


def run(readme, current, names=None):
    """name -> outcome (run_row) of each row, or of those `names`."""
    table = rows(current)
    results = {}
    for name, row in table.items():
        if names is None or name in names:
            current()
            results[name] = run_row(readme, row)
    return results
