"""vorn in a GL context the application also draws in: whatever state the application leaves, the README's
on-screen scene in a PaneStack draws the same frame and pick identifiers; after the frame (PaneStack.draw, or a
scene the application begins and ends on the context) the application finds its own state again; the stack
composes into the framebuffer the application has bound."""
import contextlib
import ctypes

import pytest

from readme_scene import SATELLITE, readme_scene, scene_looking
from conftest import run_python
from gl_drawing import unraisable  # noqa: F401 (fixture)
from scene_drawing import restore_gl_defaults
from tensik import Rectanglef, Vector2f, Vector3
from vorn.opengl.buffers.frame_buffer import BackBuffer
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.ui.pane_stack import PaneStack
from vorn.scene.ui.window import Window

SIZE = 64
GL_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER = 0x8D40, 0x8CA9, 0x8CA8
GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT = 0x8CE0, 0x821A
GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY, GL_UNIFORM_BUFFER, GL_ARRAY_BUFFER = 0x0DE1, 0x8C1A, 0x8A11, 0x8892
GL_RGBA, GL_RED, GL_UNSIGNED_BYTE, GL_FLOAT = 0x1908, 0x1903, 0x1401, 0x1406
GL_TEXTURE0 = 0x84C0
GL_FRONT, GL_BACK, GL_FRONT_AND_BACK, GL_LINE, GL_ALWAYS, GL_NEVER, GL_EQUAL = 0x0404, 0x0405, 0x0408, 0x1B01, 0x0207, 0x0200, 0x0202
GL_ONE, GL_ZERO, GL_SRC_COLOR, GL_DST_ALPHA = 1, 0, 0x0300, 0x0304
GL_MAX, GL_FUNC_SUBTRACT, GL_MIN = 0x8008, 0x800A, 0x8007
GL_CW, GL_XOR, GL_INCR, GL_INVERT = 0x0900, 0x1506, 0x1E02, 0x150A
GL_LOWER_LEFT, GL_UPPER_LEFT, GL_ZERO_TO_ONE = 0x8CA1, 0x8CA2, 0x935F
GL_FIRST_VERTEX_CONVENTION, GL_CLAMP_FRAGMENT_COLOR, GL_TRUE = 0x8E4D, 0x891B, 1
GL_SRGB8_ALPHA8, GL_RGBA8, GL_DEPTH24_STENCIL8 = 0x8C43, 0x8058, 0x88F0
F, D = ctypes.c_float, ctypes.c_double

(GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_FRAMEBUFFER_SRGB, GL_COLOR_LOGIC_OP,
 GL_POLYGON_OFFSET_FILL, GL_RASTERIZER_DISCARD, GL_CLIP_DISTANCE0, GL_ALPHA_TEST, GL_DEPTH_CLAMP, GL_DITHER,
 GL_PRIMITIVE_RESTART, GL_LINE_SMOOTH, GL_SAMPLE_MASK) = (
    0x0B71, 0x0B44, 0x0BE2, 0x0C11, 0x0B90, 0x8DB9, 0x0BF2, 0x8037, 0x8C89, 0x3000, 0x0BC0, 0x864F, 0x0BD0, 0x8F9D,
    0x0B20, 0x8E51)


def texture_bytes(gl, texture, format_, type_, size):
    data = (ctypes.c_ubyte * size)()
    gl.glGetTextureImage(texture.gl_id, 0, format_, type_, size, data)
    return bytes(data)


class ApplicationTarget:
    """The application's own framebuffer object: an sRGB colour texture and a depth-stencil renderbuffer."""

    def __init__(self, gl, color_format=GL_SRGB8_ALPHA8):
        self.gl = gl
        names = (ctypes.c_uint * 1)()
        gl.glCreateFramebuffers(1, names)
        self.framebuffer = names[0]
        gl.glCreateTextures(GL_TEXTURE_2D, 1, names)
        self.texture = names[0]
        gl.glTextureStorage2D(self.texture, 1, color_format, SIZE, SIZE)
        gl.glCreateRenderbuffers(1, names)
        self.renderbuffer = names[0]
        gl.glNamedRenderbufferStorage(self.renderbuffer, GL_DEPTH24_STENCIL8, SIZE, SIZE)
        gl.glNamedFramebufferTexture(self.framebuffer, GL_COLOR_ATTACHMENT0, self.texture, 0)
        gl.glNamedFramebufferRenderbuffer(self.framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0x8D41, self.renderbuffer)
        zero = (ctypes.c_float * 4)()
        gl.glClearNamedFramebufferfv(self.framebuffer, 0x1800, 0, zero)  # GL_COLOR: transparent black

    def pixels(self):
        data = (ctypes.c_ubyte * (4 * SIZE * SIZE))()
        self.gl.glGetTextureImage(self.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, len(data), data)
        return bytes(data)

    def close(self):
        gl, names = self.gl, (ctypes.c_uint * 1)()
        names[0] = self.framebuffer
        gl.glDeleteFramebuffers(1, names)
        names[0] = self.texture
        gl.glDeleteTextures(1, names)
        names[0] = self.renderbuffer
        gl.glDeleteRenderbuffers(1, names)


class ReadmeStack:
    """The README's on-screen scene composed into the application's framebuffer."""

    def __init__(self, gl):
        self.gl, self.context = gl, Context()
        scene = readme_scene(self.context, SIZE, SIZE, (30, 6), (28, 20), 6, 1)
        self.stack, self.engine, self.scenes = scene.stack, scene.engine, scene.scenes
        self.satellite, self.placement = scene.satellite, scene.placement
        self.target = ApplicationTarget(gl)

    def identifiers(self):
        result = []
        for scene in self.scenes:
            target = scene.frame_buffer
            result.append(texture_bytes(self.gl, target.color_attachments[1], GL_RED, GL_FLOAT,
                                        4 * target.width * target.height))
        return result

    def wipe(self):
        """Fills the application's picture and every window's attachments with a value no frame draws, so that
        a frame that draws nothing does not pass for the one before."""
        grey = (ctypes.c_float * 4)(0.5, 0.5, 0.5, 0.5)
        textures = [self.target.texture]
        for scene in self.scenes:
            textures += [texture.gl_id for texture in scene.frame_buffer.color_attachments]
        for texture in textures:
            self.gl.glClearTexImage(texture, 0, GL_RGBA, GL_FLOAT, grey)

    def frame(self):
        """Draws a frame into the application's framebuffer (bound by the caller), over a wiped picture; the
        composed picture and each window's identifiers."""
        self.wipe()
        self.stack.draw(self.context, self.engine)
        return self.target.pixels(), self.identifiers()


@pytest.fixture(scope="module")
def readme(gl_context):
    gl_context.make_current()
    lib = ctypes.CDLL("libGL.so.1")
    restore_gl_defaults(lib)
    stack = ReadmeStack(lib)
    lib.glBindFramebuffer(GL_FRAMEBUFFER, stack.target.framebuffer)
    stack.expected = stack.frame()  # the frame of a context made under GL's defaults
    restore_gl_defaults(lib)
    yield stack
    stack.target.close()


@pytest.fixture
def application(gl, readme):
    """The README's stack drawn in the application's framebuffer, from GL's defaults, which are back after."""
    restore_gl_defaults(gl)
    gl.glBindFramebuffer(GL_FRAMEBUFFER, readme.target.framebuffer)
    yield readme
    reset_application_state(gl)


def reset_application_state(gl):
    for undo in UNDO:
        undo(gl)
    restore_gl_defaults(gl)


# What an application (a QPainter overlay, a text label, a HUD of its own) may leave between two frames; and
# how to take it back.
LEFT = {
    "depth test off": lambda gl: gl.glDisable(GL_DEPTH_TEST),
    "depth function always": lambda gl: gl.glDepthFunc(GL_ALWAYS),
    "depth range reversed": lambda gl: gl.glDepthRange(D(1.0), D(0.0)),
    "depth range 0.1 to 0.7": lambda gl: gl.glDepthRange(D(0.1), D(0.7)),
    "depth writes off": lambda gl: gl.glDepthMask(0),
    "front faces culled": lambda gl: (gl.glEnable(GL_CULL_FACE), gl.glCullFace(GL_FRONT)),
    "clockwise front faces culled": lambda gl: (gl.glEnable(GL_CULL_FACE), gl.glFrontFace(GL_CW)),
    "blend equation max": lambda gl: gl.glBlendEquation(GL_MAX),
    "blend equation subtract, separate alpha min": lambda gl: gl.glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MIN),
    "blending on, one one": lambda gl: (gl.glEnable(GL_BLEND), gl.glBlendFunc(GL_ONE, GL_ONE)),
    "blending of buffer 1 only": lambda gl: (gl.glEnablei(GL_BLEND, 1), gl.glBlendFunci(1, GL_ZERO, GL_ZERO)),
    "polygon mode lines": lambda gl: gl.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE),
    "sRGB writes on": lambda gl: gl.glEnable(GL_FRAMEBUFFER_SRGB),
    "colour writes off": lambda gl: gl.glColorMask(0, 0, 0, 0),
    "identifier writes off": lambda gl: gl.glColorMaski(1, 0, 0, 0, 0),
    "scissor box of one pixel": lambda gl: (gl.glEnable(GL_SCISSOR_TEST), gl.glScissor(0, 0, 1, 1)),
    "stencil test never": lambda gl: (gl.glEnable(GL_STENCIL_TEST), gl.glStencilFunc(GL_NEVER, 1, 0xFF)),
    "stencil writes off, test equal": lambda gl: (gl.glEnable(GL_STENCIL_TEST), gl.glStencilMask(0),
                                                  gl.glStencilFunc(GL_EQUAL, 0, 0xFF)),
    "logic op xor": lambda gl: (gl.glEnable(GL_COLOR_LOGIC_OP), gl.glLogicOp(GL_XOR)),
    "polygon offset": lambda gl: (gl.glEnable(GL_POLYGON_OFFSET_FILL), gl.glPolygonOffset(F(4.0), F(64.0))),
    "rasterizer discard": lambda gl: gl.glEnable(GL_RASTERIZER_DISCARD),
    "clip distance 0 on": lambda gl: gl.glEnable(GL_CLIP_DISTANCE0),
    "depth clamp on": lambda gl: gl.glEnable(GL_DEPTH_CLAMP),
    "primitive restart at 0": lambda gl: (gl.glEnable(GL_PRIMITIVE_RESTART), gl.glPrimitiveRestartIndex(0)),
    "wide smooth lines": lambda gl: (gl.glLineWidth(F(5.0)), gl.glEnable(GL_LINE_SMOOTH)),
    "sample mask": lambda gl: (gl.glEnable(GL_SAMPLE_MASK), gl.glSampleMaski(0, 0)),
    "clip control zero to one, upper left": lambda gl: gl.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE),
    "first-vertex convention": lambda gl: gl.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION),
    "alpha test never": lambda gl: (gl.glEnable(GL_ALPHA_TEST), gl.glAlphaFunc(GL_NEVER, F(0.0))),
    "fragment colours clamped": lambda gl: gl.glClampColor(GL_CLAMP_FRAGMENT_COLOR, GL_TRUE),
    "clear values": lambda gl: (gl.glClearColor(F(1), F(0), F(0), F(1)), gl.glClearDepth(D(0.0)),
                                gl.glClearStencil(7)),
    "viewport of five pixels": lambda gl: gl.glViewport(0, 0, 5, 5),
    "texture unit 3 active": lambda gl: gl.glActiveTexture(GL_TEXTURE0 + 3),
}

UNDO = [
    lambda gl: gl.glDisable(GL_FRAMEBUFFER_SRGB),
    lambda gl: gl.glPolygonMode(GL_FRONT_AND_BACK, 0x1B02),  # GL_FILL
    lambda gl: gl.glBlendEquationSeparate(0x8006, 0x8006),
    lambda gl: (gl.glDisablei(GL_BLEND, 1), gl.glBlendFunci(1, GL_ONE, GL_ZERO), gl.glColorMaski(1, 1, 1, 1, 1)),
    lambda gl: (gl.glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFF), gl.glStencilMask(0xFFFFFFFF), gl.glClearStencil(0)),
    lambda gl: (gl.glDisable(GL_COLOR_LOGIC_OP), gl.glLogicOp(0x1503)),  # GL_COPY
    lambda gl: (gl.glDisable(GL_POLYGON_OFFSET_FILL), gl.glPolygonOffset(F(0.0), F(0.0))),
    lambda gl: (gl.glDisable(GL_RASTERIZER_DISCARD), gl.glDisable(GL_CLIP_DISTANCE0), gl.glDisable(GL_LINE_SMOOTH),
                gl.glLineWidth(F(1.0)), gl.glPrimitiveRestartIndex(0)),
    lambda gl: (gl.glDisable(GL_SAMPLE_MASK), gl.glSampleMaski(0, 0xFFFFFFFF)),
    lambda gl: gl.glClipControl(GL_LOWER_LEFT, 0x935E),  # GL_NEGATIVE_ONE_TO_ONE
    lambda gl: gl.glProvokingVertex(0x8E4E),  # GL_LAST_VERTEX_CONVENTION
    lambda gl: (gl.glDisable(GL_ALPHA_TEST), gl.glAlphaFunc(GL_ALWAYS, F(0.0))),
    lambda gl: gl.glClampColor(GL_CLAMP_FRAGMENT_COLOR, 0x891D),  # GL_FIXED_ONLY
    lambda gl: (gl.glScissor(0, 0, SIZE, SIZE), gl.glActiveTexture(GL_TEXTURE0)),
]


def test_the_readme_stack_draws_the_earth_and_picks_it(application):
    picture, identifiers = application.expected
    assert len(set(picture[i:i + 4] for i in range(0, len(picture), 4))) > 50
    full = set(ctypes.cast(ctypes.c_char_p(identifiers[0]), ctypes.POINTER(ctypes.c_float * (SIZE * SIZE)))
               .contents)
    assert {1.0, 2.0} <= full  # the air around the Earth, the Earth


@pytest.mark.parametrize("left", LEFT.values(), ids=LEFT.keys())
def test_a_frame_is_the_same_whatever_state_the_application_left(application, gl, left):
    application.frame()  # a frame of vorn's first, so that the application's change comes between two
    left(gl)
    assert gl.glGetError() == 0
    picture, identifiers = application.frame()
    assert identifiers == application.expected[1], "pick identifiers changed"
    assert picture == application.expected[0], "composed picture changed"


# ------------------------------------------------------------------------------ the application's state back

VERTEX = b"#version 330\nvoid main() { gl_Position = vec4(0.0); }\n"
FRAGMENT = b"#version 330\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n"


def created(gl, create, count=1, *leading):
    names = (ctypes.c_uint * count)()
    create(*leading, count, names)
    return list(names)


def linked_program(gl):
    program = gl.glCreateProgram()
    for kind, source in ((0x8B31, VERTEX), (0x8B30, FRAGMENT)):
        shader = gl.glCreateShader(kind)
        text = ctypes.c_char_p(source)
        gl.glShaderSource(shader, 1, ctypes.byref(text), None)
        gl.glCompileShader(shader)
        gl.glAttachShader(program, shader)
        gl.glDeleteShader(shader)
    gl.glLinkProgram(program)
    return program


class ApplicationObjects:
    """GL objects of the application's own, bound where vorn binds its own during a frame."""

    def __init__(self, gl, target):
        self.gl = gl
        self.program = linked_program(gl)
        self.vertex_array, = created(gl, gl.glCreateVertexArrays)
        self.buffers = created(gl, gl.glCreateBuffers, 4)
        for buffer in self.buffers:
            gl.glNamedBufferData(buffer, 1024, None, 0x88E4)  # GL_STATIC_DRAW
        self.textures = created(gl, gl.glCreateTextures, 2, GL_TEXTURE_2D) + created(
            gl, gl.glCreateTextures, 2, GL_TEXTURE_2D_ARRAY)
        for texture in self.textures[:2]:
            gl.glTextureStorage2D(texture, 1, GL_RGBA8, 4, 4)
        for texture in self.textures[2:]:
            gl.glTextureStorage3D(texture, 1, GL_RGBA8, 4, 4, 2)
        self.samplers = created(gl, gl.glCreateSamplers, 2)
        self.read_target = ApplicationTarget(gl, GL_RGBA8)
        self.target = target

    def bind(self):
        gl = self.gl
        gl.glUseProgram(self.program)
        gl.glBindVertexArray(self.vertex_array)
        gl.glBindBuffer(0x8893, self.buffers[3])  # GL_ELEMENT_ARRAY_BUFFER, of the application's vertex array
        gl.glBindBuffer(GL_ARRAY_BUFFER, self.buffers[0])
        gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, self.buffers[1])
        gl.glBindBufferRange(GL_UNIFORM_BUFFER, 1, self.buffers[2], ctypes.c_ssize_t(256), ctypes.c_ssize_t(64))
        gl.glBindBuffer(GL_UNIFORM_BUFFER, self.buffers[0])
        for unit in (0, 1):
            gl.glActiveTexture(GL_TEXTURE0 + unit)
            gl.glBindTexture(GL_TEXTURE_2D, self.textures[unit])
            gl.glBindTexture(GL_TEXTURE_2D_ARRAY, self.textures[2 + unit])
            gl.glBindSampler(unit, self.samplers[unit])
        gl.glActiveTexture(GL_TEXTURE0 + 2)
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, self.target.framebuffer)
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, self.read_target.framebuffer)

    def close(self):
        gl = self.gl
        gl.glUseProgram(0)
        gl.glBindVertexArray(0)
        gl.glDeleteProgram(self.program)
        for delete, names in ((gl.glDeleteVertexArrays, [self.vertex_array]), (gl.glDeleteBuffers, self.buffers),
                              (gl.glDeleteTextures, self.textures), (gl.glDeleteSamplers, self.samplers)):
            delete(len(names), (ctypes.c_uint * len(names))(*names))
        self.read_target.close()


def integers(gl, name, count=1, index=None):
    values = (ctypes.c_int64 * count)()
    if index is None:
        gl.glGetInteger64v(name, values)
    else:
        gl.glGetInteger64i_v(name, index, values)
    return tuple(values)


def floats(gl, name, count=1):
    values = (ctypes.c_double * count)()
    gl.glGetDoublev(name, values)
    return tuple(values)


CAPABILITIES = {"depth test": GL_DEPTH_TEST, "culling": GL_CULL_FACE, "scissor test": GL_SCISSOR_TEST,
                "stencil test": GL_STENCIL_TEST, "sRGB writes": GL_FRAMEBUFFER_SRGB, "logic op": GL_COLOR_LOGIC_OP,
                "polygon offset": GL_POLYGON_OFFSET_FILL, "rasterizer discard": GL_RASTERIZER_DISCARD,
                "clip distance 0": GL_CLIP_DISTANCE0, "depth clamp": GL_DEPTH_CLAMP, "dither": GL_DITHER,
                "primitive restart": GL_PRIMITIVE_RESTART, "line smooth": GL_LINE_SMOOTH,
                "sample mask": GL_SAMPLE_MASK, "alpha test": GL_ALPHA_TEST}
INTEGERS = {"depth function": (0x0B74, 1), "depth writes": (0x0B72, 1), "cull face": (0x0B45, 1),
            "front face": (0x0B46, 1), "scissor box": (0x0C10, 4), "stencil function": (0x0B92, 1),
            "stencil reference": (0x0B97, 1), "stencil value mask": (0x0B93, 1), "stencil writes": (0x0B98, 1),
            "stencil back writes": (0x8CA5, 1), "stencil fail": (0x0B94, 1), "polygon mode": (0x0B40, 2),
            "provoking vertex": (0x8E4F, 1), "clip origin": (0x935C, 1), "clip depth mode": (0x935D, 1),
            "fragment colour clamping": (GL_CLAMP_FRAGMENT_COLOR, 1), "viewport": (0x0BA2, 4),
            "clear stencil": (0x0B91, 1), "logic op mode": (0x0BF0, 1), "restart index": (0x8F9E, 1),
            "program": (0x8B8D, 1), "vertex array": (0x85B5, 1), "element buffer": (0x8895, 1),
            "array buffer": (0x8894, 1), "uniform buffer": (0x8A28, 1), "active texture unit": (0x84E0, 1),
            "draw framebuffer": (0x8CA6, 1), "read framebuffer": (0x8CAA, 1), "alpha function": (0x0BC1, 1)}
FLOATS = {"depth range": (0x0B70, 2), "line width": (0x0B21, 1), "blend colour": (0x8005, 4),
          "clear colour": (0x0C22, 4), "clear depth": (0x0B73, 1), "polygon offset factor": (0x8038, 1),
          "polygon offset units": (0x2A00, 1)}
PER_DRAW_BUFFER = {"blend equation rgb": (0x8009, 1), "blend equation alpha": (0x883D, 1),
                   "blend source rgb": (0x80C9, 1), "blend destination rgb": (0x80C8, 1),
                   "blend source alpha": (0x80CB, 1), "blend destination alpha": (0x80CA, 1),
                   "colour writes": (0x0C23, 4)}


COMPATIBILITY_ONLY = {"alpha test", "fragment colour clamping", "alpha function"}


def application_state(gl, compatibility=True):
    """Every setting a frame may touch, as GL reports it (in a core-profile context, less what it lacks)."""
    kept = (lambda name: True) if compatibility else (lambda name: name not in COMPATIBILITY_ONLY)
    state = {name: gl.glIsEnabled(capability) for name, capability in CAPABILITIES.items() if kept(name)}
    state.update({name: integers(gl, *query) for name, query in INTEGERS.items() if kept(name)})
    state.update({name: floats(gl, *query) for name, query in FLOATS.items()})
    for buffer in range(3):
        state[f"blending {buffer}"] = gl.glIsEnabledi(GL_BLEND, buffer)
        state.update({f"{name} {buffer}": integers(gl, query, count, buffer)
                      for name, (query, count) in PER_DRAW_BUFFER.items()})
    for point in range(3):
        state[f"uniform buffer {point}"] = tuple(integers(gl, query, 1, point)[0] for query in (0x8A28, 0x8A29, 0x8A2A))
    active = integers(gl, 0x84E0)[0]
    for unit in range(3):
        gl.glActiveTexture(GL_TEXTURE0 + unit)
        state[f"unit {unit}"] = tuple(integers(gl, query)[0] for query in (0x8069, 0x8C1D, 0x8919))
    gl.glActiveTexture(active)
    return state


def straight_scene(readme, scene):
    readme.context.begin_scene(scene)
    readme.satellite.draw(readme.context, scene, readme.placement, 3.0)
    readme.context.end_scene()


def back_buffer_scene():
    scene = SceneState()
    scene.frame_buffer = BackBuffer(SIZE, SIZE)
    scene.camera = Camera(Rectanglef(0, 0, SIZE, SIZE))
    scene.camera.eye, scene.camera.target = Vector3(13500.0, -24000.0, 4500.0), Vector3(*SATELLITE)
    return scene


class Failing:
    """An engine that draws the first window's scene and fails in the second's."""

    def __init__(self, engine):
        self.engine, self.calls = engine, 0

    def draw_scene(self, scene_state):
        self.calls += 1
        self.engine.draw_scene(scene_state)
        if self.calls == 2:
            raise ValueError("the application's engine failed")


def failing_frame(readme):
    readme.stack.draw(readme.context, Failing(readme.engine))
    assert readme.context.scene_state is readme.scenes[0]  # left open by the error


FRAMES = {
    "PaneStack.draw": lambda readme: readme.stack.draw(readme.context, readme.engine),
    "PaneStack.draw whose engine fails": failing_frame,
    "a scene into a frame buffer": lambda readme: straight_scene(readme, readme.scenes[1]),
    "a scene into the back buffer": lambda readme: straight_scene(readme, back_buffer_scene()),
}


@contextlib.contextmanager
def everything_changed(gl, target):
    """Every setting of LEFT changed, and more, with the application's own objects bound where vorn binds its
    own (its framebuffer `target` for drawing); its objects go afterwards."""
    objects = ApplicationObjects(gl, target)
    try:
        for left in LEFT.values():
            left(gl)
        gl.glBlendColor(F(0.25), F(0.5), F(0.75), F(1.0))
        gl.glStencilMaskSeparate(GL_BACK, 0x0F)
        gl.glDisable(GL_DITHER)
        objects.bind()
        assert gl.glGetError() == 0
        yield objects
    finally:
        objects.close()
        gl.glEnable(GL_DITHER)
        gl.glBlendColor(F(0), F(0), F(0), F(0))


def changes(before, after):
    """The settings that differ, with their values after."""
    return {name: value for name, value in after.items() if before[name] != value}


@pytest.mark.parametrize("frame", FRAMES.values(), ids=FRAMES.keys())
def test_the_application_finds_its_state_as_it_left_it(application, gl, unraisable, frame):
    with everything_changed(gl, application.target):
        before = application_state(gl)
        frame(application)
        after = application_state(gl)
        assert gl.glGetError() == 0
        assert changes(before, after) == {}
        assert [type(report.exc_value) for report in unraisable] == (
            [ValueError] if frame is failing_frame else [])


@pytest.mark.parametrize("frame", FRAMES.values(), ids=FRAMES.keys())
def test_an_application_at_gl_defaults_finds_them_all_again(application, gl, unraisable, frame):
    gl.glStencilMask(0xFFFFFFFF)  # every bit, as GL starts: above what an int query gives
    before = application_state(gl)
    frame(application)
    assert gl.glGetError() == 0
    assert changes(before, application_state(gl)) == {}


# ------------------------------------------------------------------------ the application's framebuffer

def window_system_pixels(gl):
    pixels = (ctypes.c_ubyte * (4 * SIZE * SIZE))()
    gl.glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, pixels)
    return bytes(pixels)


def bound_pixel(gl, x, y, format_, type_, value):
    """(x, y) of the framebuffer bound for reading, y from the top, into the ctypes `value`."""
    gl.glReadPixels(x, SIZE - 1 - y, 1, 1, format_, type_, ctypes.byref(value))
    return value


def depth_at(gl, x, y):
    return bound_pixel(gl, x, y, 0x1902, GL_FLOAT, F()).value  # GL_DEPTH_COMPONENT


def test_the_frame_covers_what_the_application_drew_before_and_leaves_its_depth(application, gl):
    gl.glClearColor(F(1), F(0), F(0), F(1))
    gl.glClearDepth(D(0.25))
    gl.glClear(0x4000 | 0x100)  # the application's red background, at depth 0.25
    pixels, _ = application.frame()
    assert bytes([255, 0, 0, 255]) not in {pixels[i:i + 4] for i in range(0, len(pixels), 4)}
    # The full-screen window's depth, and the framed window's over it (its content's middle).
    assert depth_at(gl, 2, SIZE - 2) == pytest.approx(0.00072, rel=0.01)
    assert depth_at(gl, 44, 22) == pytest.approx(0.000072, rel=0.05)
    gl.glClear(0x100)  # with the application's clear depth, which the frame put back
    assert depth_at(gl, 2, SIZE - 2) == pytest.approx(0.25)  # a 24-bit depth buffer
    # Where no window lies, the stack's own colour, at the far depth.
    stack, area = PaneStack(), Rectanglef(0, 0, SIZE, SIZE)
    stack.add_window(Window(20.0, Vector2f(30, 6), Rectanglef(0, 0, 28, 20), area,
                            scene_looking((13500.0, -24000.0, 4500.0), SATELLITE), 6, 1))
    stack.resize_application(area)
    stack.draw(application.context, application.engine)
    assert list(bound_pixel(gl, 2, SIZE - 2, GL_RGBA, GL_UNSIGNED_BYTE, (ctypes.c_ubyte * 4)())) == [51, 128, 178, 255]
    assert depth_at(gl, 2, SIZE - 2) == 1.0


def test_an_empty_application_area_raises_and_the_next_size_draws_again(application, gl, unraisable):
    stack = application.stack
    try:
        for area in ((0, 0, 0, SIZE), (0, 0, SIZE, 0)):
            with pytest.raises(ZeroDivisionError, match="^float division$"):
                stack.resize_application(Rectanglef(*area))
        application.frame()
        assert [(report.object, type(report.exc_value), str(report.exc_value)) for report in unraisable] == [
            ("vorn.scene.ui.pane_stack.PaneStack.draw", ZeroDivisionError, "float division")]
    finally:
        stack.resize_application(Rectanglef(0, 0, SIZE, SIZE))
    assert application.frame() == application.expected


@pytest.mark.parametrize("frame", [FRAMES["PaneStack.draw"], FRAMES["a scene into the back buffer"]],
                         ids=["PaneStack.draw", "a scene into the back buffer"])
def test_the_frame_lands_in_the_framebuffer_the_application_bound(application, gl, frame):
    target = ApplicationTarget(gl, GL_RGBA8)
    try:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
        frame(application)
        expected = window_system_pixels(gl)
        assert len(set(expected[i:i + 4] for i in range(0, len(expected), 4))) > 1  # something drawn
        gl.glClearColor(F(0), F(0), F(0), F(0))
        gl.glClear(0x4000)
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer)
        frame(application)
        assert integers(gl, 0x8CA6)[0] == integers(gl, 0x8CAA)[0] == target.framebuffer
        assert target.pixels() == expected
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
        assert window_system_pixels(gl) == bytes(4 * SIZE * SIZE)  # nothing went to the window system's
    finally:
        target.close()


def test_after_a_failed_frame_a_scene_into_the_back_buffer_lands_in_the_framebuffer_bound(application, gl,
                                                                                        unraisable):
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
    straight_scene(application, back_buffer_scene())
    expected = window_system_pixels(gl)
    failing_frame(application)  # a window's scene stays open, its target remembering framebuffer 0
    target = ApplicationTarget(gl, GL_RGBA8)
    try:
        gl.glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer)
        straight_scene(application, back_buffer_scene())
        assert integers(gl, 0x8CA6)[0] == integers(gl, 0x8CAA)[0] == target.framebuffer
        assert target.pixels() == expected
    finally:
        target.close()


# The README's stack drawn once in a core-profile context of the application's own, with a window system's
# framebuffer, into the application's framebuffer `target`: `first` is the picture. What follows it goes on.
CORE_PROFILE_FRAME = f"""
import ctypes, sys
sys.path.insert(0, {str(__import__("pathlib").Path(__file__).resolve().parent)!r})
import app_contexts
app_contexts.EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT = 0x1  # EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT
from app_contexts import AppContext
from test_application_state import ApplicationTarget, application_state, LEFT, SIZE
from readme_scene import readme_scene
from vorn.opengl.context import Context

app = AppContext()
display, config = app_contexts._display_and_config()
egl = app_contexts._egl
egl.eglCreatePbufferSurface.restype = ctypes.c_void_p
egl.eglCreatePbufferSurface.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
surface = egl.eglCreatePbufferSurface(display, config, app_contexts._attributes(0x3057, SIZE, 0x3056, SIZE))
assert surface and egl.eglMakeCurrent(display, surface, surface, app.handle)
gl = ctypes.CDLL("libGL.so.1")
gl.glGetError.restype = ctypes.c_uint
profile = ctypes.c_int()
gl.glGetIntegerv(0x9126, ctypes.byref(profile))
context = Context()
scene = readme_scene(context, SIZE, SIZE, (30, 6), (28, 20), 6, 1)
target = ApplicationTarget(gl, 0x8058)
gl.glBindFramebuffer(0x8D40, target.framebuffer)
scene.stack.draw(context, scene.engine)
first = target.pixels()
"""

CORE_PROFILE = CORE_PROFILE_FRAME + """
for name in ("polygon mode lines", "sRGB writes on", "depth test off", "blend equation max"):
    LEFT[name](gl)
before = application_state(gl, compatibility=False)
scene.stack.draw(context, scene.engine)
changed = [name for name, value in application_state(gl, compatibility=False).items() if value != before[name]]
print(profile.value, gl.glGetError(), len(set(first)) > 1, target.pixels() == first, changed)
"""


def test_a_core_profile_context_gets_the_same_frame_and_its_state_back():
    result = run_python(CORE_PROFILE)
    assert result.stdout.split("\n")[0] == "1 0 True True []"
