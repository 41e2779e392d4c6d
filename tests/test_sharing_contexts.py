"""Objects made while one GL context is current and drawn while another context, sharing its objects, is:
vertex arrays are never shared between contexts, so an object draws in the other context with vertex arrays
made there, which go in that context when the object goes; framebuffers (PickTarget, FrameBuffer) are refused
in a context that did not make them, with RuntimeError."""
import ctypes
import gc

import pytest

from app_contexts import AppContext
from earth_scenes import EARTH_RADIUS, View
from gl_drawing import live_names, next_names, unraisable  # noqa: F401 (a fixture)
from png_files import write_png
from shape_scenes import look
from sprite_records import record
from tensik.rectangle import Rectanglef
from tensik.transform import Transform
from tensik.vector import Vector3f, Vector4f
from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.buffers.pixel_buffer import PixelBuffer
from vorn.opengl.context import Context
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import TextureArray2D
from vorn.scene.camera import Camera
from vorn.scene.renderable.clipped_ball import ClippedBall
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.icosahedron import Icosahedron
from vorn.scene.sprites.billboard_pass import BillboardPass

SIZE = 32
_libgl = ctypes.CDLL("libGL.so.1")
_libgl.glGetError.restype = ctypes.c_uint
_libgl.glGetIntegerv.argtypes = [ctypes.c_uint, ctypes.POINTER(ctypes.c_int)]
GL_FRAMEBUFFER_BINDING = 0x8CA6
REFUSED = "belongs to another GL context"


@pytest.fixture
def contexts(gl_context):
    """Two contexts sharing objects, each marked by the package's first work there; the session's context
    is current again afterwards."""
    first = AppContext()
    second = AppContext(share_with=first)
    for context in (first, second):
        context.make_current()
        IntElementStore()
    yield first, second
    second.destroy()
    first.destroy()
    gl_context.make_current()


def vertex_arrays_from(first):
    """How many vertex arrays of the current context live among the names made since `first`."""
    return live_names(_libgl, first, next_names(_libgl))["vertex array"]


def sprites(tmp_path):
    """A billboard pass and an opaque texture for its sprites."""
    path = write_png(tmp_path / "opaque.png", 8, 8, b"\xff" * (4 * 8 * 8))
    texture = TextureArray2D(8, 8, 1, None)
    texture.load_layer(0, str(path))
    return BillboardPass(), texture


def draw_sprite(made):
    """One sprite over the middle of the view, identifier 42 (each draw empties the pass's queue)."""
    billboard, texture = made

    def draw(context, scene):
        billboard.add_sprite_vertex(record(1.0, 42.0, corners=(-0.25, -0.25, 0.25, 0.25)))
        billboard.draw(context, scene.camera, texture)
    return draw


def draw_earth(earth):
    def draw(context, scene):
        earth.sun_direction = Vector3f(1.0, 0.0, 0.0)
        earth.draw(context, scene, Transform(), 2.0)
    return draw


# name -> (make(tmp_path), draw(made) -> draw(context, scene), the eye, the identifier drawn in the middle)
OBJECTS = {
    "Icosahedron": (lambda tmp_path: Icosahedron(2, Vector4f(1, 0, 0, 1)),
                    lambda shape: lambda context, scene: shape.draw(context, scene, Transform(), 7.0),
                    (5.0, 0.0, 0.0), 7.0),
    "ClippedBall": (lambda tmp_path: ClippedBall(0.1, 1.0, 1, Vector4f(0, 1, 0, 1)),
                    lambda shape: lambda context, scene: shape.draw(context, scene, Transform(), 9.0),
                    (5.0, 0.0, 0.0), 9.0),
    "Earth": (lambda tmp_path: Earth(), draw_earth, (EARTH_RADIUS + 20000.0, 0.0, 0.0), 2.0),
    "BillboardPass": (sprites, draw_sprite, (0.0, -10.0, 0.0), 42.0),
}


@pytest.mark.parametrize("order", ["object first", "view first", "Context of the first context"])
@pytest.mark.parametrize("name", list(OBJECTS))
def test_an_object_draws_in_a_context_sharing_its_objects_and_its_arrays_go_in_their_own(
        gl, contexts, tmp_path, name, order):
    make, drawing, eye, identifier = OBJECTS[name]
    first, second = contexts
    if order == "view first":  # the other context's names are taken first: the same numbers as the object's
        second.make_current()
        view = View(SIZE, eye)
    first.make_current()
    made_in_first = next_names(_libgl)
    made = make(tmp_path)
    context_of_first = Context()
    second.make_current()
    if order != "view first":
        view = View(SIZE, eye)
    if order == "Context of the first context":  # it draws where its scene begins
        view.context = context_of_first
    made_in_second = next_names(_libgl)
    for _ in range(2):  # the second frame finds the arrays made for this context in the first
        view.render(drawing(made))
        assert view.target.get_pixel_id(SIZE // 2, SIZE // 2) == identifier
        assert max(view.colors(_libgl)[SIZE // 2][SIZE // 2]) > 0
    assert _libgl.glGetError() == 0
    assert vertex_arrays_from(made_in_second) > 0
    del made
    gc.collect()
    assert _libgl.glGetError() == 0
    assert vertex_arrays_from(made_in_second) == 0, "the arrays made for this context stay"
    view.render(lambda context, scene: None)  # this context's own objects live on
    assert view.target.get_pixel_id(SIZE // 2, SIZE // 2) == 0.0
    first.make_current()
    assert vertex_arrays_from(made_in_first) > 0, "arrays deleted in a context that does not have them"
    IntElementStore()  # the package's next work in their context deletes them
    assert vertex_arrays_from(made_in_first) == 0
    assert _libgl.glGetError() == 0


GL_ARRAY_BUFFER, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_FLOAT = 0x8892, 0x1401, 0x1403, 0x1406
GL_VERTEX_ARRAY_BINDING, GL_ELEMENT_ARRAY_BUFFER_BINDING = 0x85B5, 0x8895
# Enabled, size, type, normalized, integer, long, divisor, buffer, relative offset, binding.
ATTRIBUTE_QUERIES = (0x8622, 0x8623, 0x8625, 0x886A, 0x88FD, 0x874E, 0x88FE, 0x889F, 0x82D5, 0x82D4)
GL_VERTEX_BINDING_OFFSET, GL_VERTEX_BINDING_STRIDE = 0x82D7, 0x82D8


def integer(name, index=None):
    value = ctypes.c_int()
    if index is None:
        _libgl.glGetIntegerv(name, ctypes.byref(value))
    else:
        _libgl.glGetIntegeri_v(name, index, ctypes.byref(value))
    return value.value


def bound_layout():
    """What the bound vertex array records, as draws read it."""
    layout = []
    for location in range(6):
        values = []
        for query in ATTRIBUTE_QUERIES:
            value = ctypes.c_int()
            _libgl.glGetVertexAttribiv(location, query, ctypes.byref(value))
            values.append(value.value)
        offset = ctypes.c_int64()
        _libgl.glGetInteger64i_v(GL_VERTEX_BINDING_OFFSET, values[-1], ctypes.byref(offset))
        layout.append((*values, offset.value, integer(GL_VERTEX_BINDING_STRIDE, values[-1])))
    return layout, integer(GL_ELEMENT_ARRAY_BUFFER_BINDING)


def test_a_vertex_array_bound_in_another_context_records_the_same_there(gl, contexts):
    from vorn.opengl.buffers.vertex_buffer import PosVertexBuffer
    from vorn.opengl.vertex_array import VertexArray, VertexAttribute, VertexDescription

    class IntegerAttribute(VertexAttribute):
        """Recorded as integers read once per instance, which the package's own attributes never are."""

        def apply(self):
            _libgl.glBindBuffer(GL_ARRAY_BUFFER, self.buffer.gl_id)
            _libgl.glVertexAttribIPointer(self.location, self.components, self.gl_type, self.stride,
                                          ctypes.c_void_p(self.offset))
            _libgl.glVertexAttribDivisor(self.location, 3)
            _libgl.glEnableVertexAttribArray(self.location)

    first, second = contexts
    first.make_current()
    buffer = PosVertexBuffer()
    for _ in range(4):
        buffer.add(Vector3f(0.0, 0.0, 0.0))
    buffer.buffer_data()
    description = VertexDescription()
    description.add_attribute(VertexAttribute(buffer, 0, 3, GL_FLOAT, False, 0))
    description.add_attribute(VertexAttribute(buffer, 2, 4, GL_UNSIGNED_BYTE, True, 4))
    description.add_attribute(IntegerAttribute(buffer, 5, 2, GL_UNSIGNED_SHORT, False, 2))
    store = IntElementStore()
    store.add(0)
    store.buffer_data()
    array = VertexArray(description, store)
    array.bind()
    recorded = bound_layout()
    array.unbind()
    second.make_current()
    array.bind()
    name = integer(GL_VERTEX_ARRAY_BINDING)
    assert name != 0 and bound_layout() == recorded
    array.unbind()
    array.bind()  # made once per context
    assert integer(GL_VERTEX_ARRAY_BINDING) == name and _libgl.glGetError() == 0
    array.unbind()


def draw_pick(context, target, scene, shape, identifier):
    target.begin()
    context.begin_scene(scene)
    shape.draw(context, scene, Transform(), identifier)
    context.end_scene()
    target.end()
    return target.get_pixel_id(SIZE // 2, SIZE // 2)


def pick_scene(frame_buffer=None):
    scene = SceneState()
    scene.camera = Camera(Rectanglef(0, 0, SIZE, SIZE))
    look(scene.camera, (5.0, 0.0, 0.0))
    if frame_buffer is not None:
        scene.frame_buffer = frame_buffer
    return scene


def framebuffer_binding():
    value = ctypes.c_int()
    _libgl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, ctypes.byref(value))
    return value.value


@pytest.mark.parametrize("order", ["target first", "other context's target first"])
def test_a_pick_target_is_refused_in_another_context_and_stays_usable_in_its_own(
        gl, contexts, unraisable, order):
    first, second = contexts
    if order == "other context's target first":  # a framebuffer of the same number in the other context
        second.make_current()
        own_target = PickTarget(SIZE, SIZE)
    first.make_current()
    target, shape, context = PickTarget(SIZE, SIZE), Icosahedron(2, Vector4f(1, 0, 0, 1)), Context()
    second.make_current()
    if order == "target first":
        own_target = PickTarget(SIZE, SIZE)
    other = Context()
    assert draw_pick(other, own_target, pick_scene(), shape, 5.0) == 5.0
    del unraisable[:]
    target.begin()
    target.end()
    assert target.get_pixel_id(SIZE // 2, SIZE // 2) == 0.0  # nothing read back
    assert [(report.object, type(report.exc_value)) for report in unraisable] == [
        ("vorn.opengl.buffers.pick_target.PickTarget.begin", RuntimeError),
        ("vorn.opengl.buffers.pick_target.PickTarget.end", RuntimeError)]
    assert all(str(report.exc_value) == f"PickTarget.{step}: the frame buffer {REFUSED} (frame buffers are not "
               "shared between contexts)" for report, step in zip(unraisable, ("begin", "end")))
    assert framebuffer_binding() == 0 and _libgl.glGetError() == 0
    assert draw_pick(other, own_target, pick_scene(), shape, 5.0) == 5.0, "the other context's target was touched"
    first.make_current()
    assert draw_pick(context, target, pick_scene(), shape, 8.0) == 8.0
    second.make_current()
    del target, context
    gc.collect()  # its framebuffer waits for its own context
    assert draw_pick(other, own_target, pick_scene(), shape, 4.0) == 4.0
    assert _libgl.glGetError() == 0


def test_a_frame_buffer_of_another_context_is_refused(gl, contexts, unraisable):
    first, second = contexts
    first.make_current()
    frame_buffer = FrameBuffer(SIZE, SIZE)
    second.make_current()
    context = Context()
    with pytest.raises(RuntimeError, match=f"^Context.begin_scene: the frame buffer {REFUSED}"):
        context.begin_scene(pick_scene(frame_buffer))
    assert context.scene_state is None
    frame_buffer.add_depth_attachment()
    frame_buffer.bind()
    frame_buffer.begin()
    frame_buffer.end()
    assert [(report.object.rsplit(".", 1)[1], str(report.exc_value).split(":")[0]) for report in unraisable] == [
        ("add_depth_attachment", "FrameBuffer.add_depth_attachment"), ("bind", "FrameBuffer.bind"),
        ("begin", "FrameBuffer.begin"), ("end", "FrameBuffer.end")]
    assert all(REFUSED in str(report.exc_value) for report in unraisable)
    assert frame_buffer.depth_texture is None and framebuffer_binding() == 0 and _libgl.glGetError() == 0


def toolkit_framebuffer():
    """A framebuffer of the current context made as a toolkit makes its own (one colour texture, as a Qt
    QOpenGLWidget draws into), bound; a function that deletes it."""
    framebuffer, texture = ctypes.c_uint(), ctypes.c_uint()
    _libgl.glCreateFramebuffers(1, ctypes.byref(framebuffer))
    _libgl.glCreateTextures(0x0DE1, 1, ctypes.byref(texture))  # GL_TEXTURE_2D
    _libgl.glTextureStorage2D(texture, 1, 0x8058, SIZE, SIZE)  # GL_RGBA8
    _libgl.glNamedFramebufferTexture(framebuffer, 0x8CE0, texture, 0)  # GL_COLOR_ATTACHMENT0
    _libgl.glBindFramebuffer(0x8D40, framebuffer)  # GL_FRAMEBUFFER

    def delete():
        _libgl.glDeleteFramebuffers(1, ctypes.byref(framebuffer))
        _libgl.glDeleteTextures(1, ctypes.byref(texture))
    return delete


REFUSED_BIND = ("(FrameBuffer.bind binds no frame buffer that another GL context made: frame buffers are not shared "
                "between contexts)")


def test_a_read_after_a_frame_buffer_of_another_context_was_refused_says_so(gl, contexts, unraisable):
    # A toolkit that makes its context anew (a Qt dock widget floated) has its own framebuffer bound while the
    # application picks through a frame buffer made in the context before.
    first, second = contexts
    first.make_current()
    frame_buffer = FrameBuffer(SIZE, SIZE)
    frame_buffer.add_color_attachment("color", None, 0x8058, 0x1908, 0x1401)  # RGBA8
    frame_buffer.add_color_attachment("id", None, 0x822E, 0x1903, 0x1406)  # R32F
    second.make_current()
    delete = toolkit_framebuffer()
    ids = PixelBuffer(SIZE, SIZE)
    frame_buffer.bind()
    ids.read_pixels(1, SIZE, SIZE)
    _libgl.glBindFramebuffer(0x8D40, 0)  # the window's own framebuffer, as a GLFW application has it
    frame_buffer.bind()
    ids.read_pixels(1, SIZE, SIZE)
    delete()
    assert [(report.object.rsplit(".", 1)[1], str(report.exc_value)) for report in unraisable] == [
        ("bind", f"FrameBuffer.bind: the frame buffer {REFUSED} (frame buffers are not shared between contexts)"),
        ("read_pixels", "PixelBuffer.read_pixels: the frame buffer bound for reading is not a vorn FrameBuffer and "
                        f"has no colour attachment 1 {REFUSED_BIND}"),
        ("bind", f"FrameBuffer.bind: the frame buffer {REFUSED} (frame buffers are not shared between contexts)"),
        ("read_pixels", f"PixelBuffer.read_pixels: no frame buffer is bound for reading {REFUSED_BIND}")]
    assert ids.get_pixel(0, 0) == 0.0 and _libgl.glGetError() == 0


GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT = 0x4000, 0x100


def draw_straight(context, target, scene, shape, identifier):
    """A draw with no scene begun on the context, into a target of the current context, cleared by hand."""
    target.begin()
    context.set_viewport(0, 0, SIZE, SIZE)
    _libgl.glClearDepth(ctypes.c_double(1.0))
    _libgl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)
    shape.draw(context, scene, Transform(), identifier)
    target.end()
    return target.get_pixel_id(SIZE // 2, SIZE // 2)


def test_a_context_drawing_after_the_application_switched_contexts_draws_with_that_contexts_arrays(gl, contexts):
    first, second = contexts
    first.make_current()
    shape, context, scene, target = Icosahedron(2, Vector4f(1, 0, 0, 1)), Context(), pick_scene(), PickTarget(SIZE,
                                                                                                         SIZE)
    assert draw_pick(context, target, scene, shape, 7.0) == 7.0  # the scene's block, shared, is filled
    second.make_current()
    own_target = PickTarget(SIZE, SIZE)
    assert draw_straight(context, own_target, scene, shape, 6.0) == 6.0
    assert _libgl.glGetError() == 0
    first.make_current()
    assert draw_straight(context, target, scene, shape, 8.0) == 8.0
    assert _libgl.glGetError() == 0
    second.make_current()
    del own_target
    gc.collect()
