"""GL objects belong to the context that made them: an object that goes while another context is current is
deleted in its own context (at once, or the next time the package works there), never in the current one,
whose objects may go by the same names."""
import ctypes
import gc
import threading

import pytest

from app_contexts import AppContext
from gl_drawing import live_names, next_names
from shape_scenes import NAMES, look, make
from tensik.rectangle import Rectanglef
from tensik.transform import Transform
from tensik.vector import Vector4f
from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.buffers.pixel_buffer import PixelBuffer
from vorn.opengl.buffers.uniform_buffer import UniformBuffer
from vorn.opengl.context import Context
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import Texture2D, TextureArray2D, TextureParameters2D, TextureSampler
from vorn.scene.camera import Camera
from vorn.scene.renderable.icosahedron import Icosahedron

SIZE = 16
COUNTED = ("buffer", "vertex array", "program", "texture", "framebuffer")


_libgl = ctypes.CDLL("libGL.so.1")


@pytest.fixture
def session_context_afterwards(gl_context):
    """Each test switches contexts; the next one starts in the session's."""
    yield
    gl_context.make_current()
    _libgl.glUseProgram(0)


class PickScene:
    """A pick target and a scene of the context current when it is made, looking at the origin."""

    def __init__(self):
        self.context, self.target, self.scene = Context(), PickTarget(SIZE, SIZE), SceneState()
        self.scene.camera = Camera(Rectanglef(0, 0, SIZE, SIZE))
        look(self.scene.camera, (5.0, 0.0, 0.0))

    def picked_id(self, shape, identifier):
        """Draws the shape alone; the identifier under the middle pixel."""
        self.target.begin()
        self.context.begin_scene(self.scene)
        shape.draw(self.context, self.scene, Transform(), identifier)
        self.context.end_scene()
        self.target.end()
        return self.target.get_pixel_id(SIZE // 2, SIZE // 2)


def picked_id(shape, identifier):
    return PickScene().picked_id(shape, identifier)


def ball():
    return Icosahedron(2, Vector4f(1, 0, 0, 1))


class Names:
    """The names made in the current context from now on, and how many of them live."""

    def __init__(self):
        self.first = next_names(_libgl)

    def live(self):
        counts = live_names(_libgl, self.first, next_names(_libgl))
        return {kind: counts[kind] for kind in COUNTED}


NONE_LIVE = dict.fromkeys(COUNTED, 0)


@pytest.mark.parametrize("first_context", ["closed", "open"])
def test_an_object_dropped_under_another_context_spares_that_contexts_objects(
        session_context_afterwards, first_context):
    a = HeadlessContext(SIZE, SIZE)
    made_in_a = Names()
    old = ball()
    if first_context == "closed":
        a.close()
    b = HeadlessContext(SIZE, SIZE)  # current now: its first names are the ones old has in a
    new = ball()
    del old
    gc.collect()
    assert picked_id(new, 7.0) == 7.0
    if first_context == "open":
        a.make_current()
        assert made_in_a.live()["vertex array"] > 0, "deleted although its context was not current"
        IntElementStore()  # any work of the package in a deletes what waits for it there
        assert made_in_a.live() == NONE_LIVE
        b.make_current()
        assert picked_id(new, 8.0) == 8.0
        a.close()
    b.close()


# Objects of every kind the package makes, each with the kinds of GL object it holds.
OBJECTS = {
    "pick target (framebuffer, textures)": lambda: PickTarget(SIZE, SIZE),
    "texture": lambda: Texture2D(8, 8, 0x8058, 0x1908, 0x1401, TextureParameters2D.NEAREST_CLAMP),
    "texture array": lambda: TextureArray2D(8, 8, 2, TextureParameters2D.NEAREST_CLAMP),
    "sampler": lambda: TextureSampler(0x2601, 0x2601, 0x2901, 0x2901, 1.0),
    "pixel buffer": lambda: PixelBuffer(8, 8),
    "uniform buffer": lambda: UniformBuffer(64),
}
RAW_KINDS = (("glCreateBuffers", "glIsBuffer"), ("glCreateVertexArrays", "glIsVertexArray"),
             ("glCreateFramebuffers", "glIsFramebuffer"), ("glCreateSamplers", "glIsSampler"))


def raw_objects():
    """The first names of each kind in the current context, made without vorn; a test that they all live."""
    made = []
    for create, query in RAW_KINDS:
        names = (ctypes.c_uint * 8)()
        getattr(_libgl, create)(8, names)
        made.append((getattr(_libgl, query), list(names)))
    textures = (ctypes.c_uint * 8)()
    _libgl.glCreateTextures(0x0DE1, 8, textures)
    made.append((_libgl.glIsTexture, list(textures)))
    return lambda: all(query(name) for query, names in made for name in names)


@pytest.mark.parametrize("first_context", ["closed", "open"])
@pytest.mark.parametrize("maker", list(OBJECTS))
def test_objects_of_every_kind_are_deleted_in_their_own_context_only(session_context_afterwards, maker,
                                                                      first_context):
    a = HeadlessContext(SIZE, SIZE)
    made_in_a = Names()
    old = OBJECTS[maker]()
    if first_context == "closed":
        a.close()
    b = HeadlessContext(SIZE, SIZE)
    all_live = raw_objects()
    del old
    gc.collect()
    assert all_live(), "an object of the current context was deleted in its place"
    if first_context == "open":
        a.make_current()
        IntElementStore()
        assert made_in_a.live() == NONE_LIVE
        a.close()
    b.close()


def test_an_object_whose_last_reference_goes_on_another_thread_is_deleted_in_its_own_context(
        gl, session_context_afterwards):
    made_here = Names()
    held = [ball()]
    there = {}

    def elsewhere():
        own = HeadlessContext(SIZE, SIZE)  # current on this thread only
        made_there = Names()
        mine = ball()
        held.pop()  # the last reference
        gc.collect()
        there.update(id=picked_id(mine, 5.0), names=made_there.live(), error=_libgl.glGetError())
        del mine
        own.close()

    thread = threading.Thread(target=elsewhere)
    thread.start()
    thread.join()
    assert (there["id"], there["error"]) == (5.0, 0)
    assert there["names"]["vertex array"] > 0 and there["names"]["buffer"] > 0, there["names"]
    assert made_here.live()["vertex array"] > 0, "deleted on the thread, in the thread's context"
    picked_id(ball(), 1.0)  # work here deletes what waited for this context
    gc.collect()
    gl.glUseProgram(0)
    assert made_here.live() == NONE_LIVE


@pytest.mark.parametrize("name, work", [(name, "draw") for name in NAMES] +
                         [("Icosahedron", "make"), ("Icosahedron", "destroy")])
def test_cycles_of_shapes_dropped_under_another_context_leave_the_count_of_names_flat(
        gl, gl_context, session_context_afterwards, name, work):
    other = HeadlessContext(SIZE, SIZE)
    gl_context.make_current()
    scene, staying = PickScene(), make(name)
    names = Names()
    counts = []
    for n in range(40):
        dropped = make(name)
        other.make_current()
        del dropped
        gc.collect()
        gl_context.make_current()
        if work == "draw":  # the draw is the first call of the package back in this context
            scene.picked_id(staying, float(n))
        elif work == "make":
            IntElementStore()
        else:
            staying = make(name)
        gl.glUseProgram(0)  # GL keeps the program of the last draw until another is used
        counts.append(names.live())
    other.close()
    gl_context.make_current()
    expected = counts[0] if work == "destroy" else NONE_LIVE
    assert counts == [expected] * 40


def test_a_context_that_went_without_a_word_is_not_taken_for_the_next(session_context_afterwards):
    # The application's toolkit destroys its context and makes another: vorn is not told of either.
    first = AppContext()
    first.make_current()
    old = ball()
    first.destroy()
    second = AppContext()
    second.make_current()
    buffers, arrays = (ctypes.c_uint * 16)(), (ctypes.c_uint * 4)()
    _libgl.glCreateBuffers(16, buffers)  # the first names, as old's were in the first context
    _libgl.glCreateVertexArrays(4, arrays)
    new = ball()
    del old
    gc.collect()
    assert picked_id(new, 4.0) == 4.0
    assert all(_libgl.glIsBuffer(name) for name in buffers) and all(_libgl.glIsVertexArray(n) for n in arrays)
    second.destroy()


def test_objects_shared_between_contexts_go_at_once_and_vertex_arrays_with_their_own(session_context_afterwards):
    first = AppContext()
    second = AppContext(share_with=first)
    first.make_current()
    IntElementStore()  # vorn's first work in a context marks it
    made = Names()
    shape = ball()
    second.make_current()
    seen_from_second = Names()
    seen_from_second.first = made.first
    del shape
    gc.collect()
    left = seen_from_second.live()
    assert (left["buffer"], left["program"]) == (0, 0), "shared objects wait although they are reachable"
    first.make_current()
    assert made.live()["vertex array"] > 0, "a vertex array deleted in a context that does not have it"
    IntElementStore()
    assert made.live() == NONE_LIVE
    second.destroy()
    first.destroy()
