"""GL objects belong to the context that made them: an object that goes while another context is current is
deleted in its own context (at once, or the next time the package works there), never in the current one,
whose objects may go by the same names."""
import ctypes
import gc
import os
import pathlib
import threading

import pytest

from app_contexts import AppContext
from conftest import check_no_sanitizer_report, run_python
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


@pytest.fixture
def waiting_names():
    """The number of GL names waiting for a context that is not current, in the whole process."""
    return pytest.importorskip("vorn_probes.context_table").waiting_names


@pytest.fixture
def names_waiting_alone():
    """Of the waiting names, those waiting for a context alone (vertex arrays, framebuffers)."""
    return pytest.importorskip("vorn_probes.context_table").names_waiting_alone


@pytest.fixture
def names_waiting_orphaned():
    """Names waiting for groups of contexts sharing objects none of which vorn knows to be alive."""
    return pytest.importorskip("vorn_probes.context_table").names_waiting_orphaned


DEAD_CONTEXTS = 400
KEPT_GROUPS = 256  # groups of objects none of whose contexts the table knows, kept for one it has not seen


def test_contexts_destroyed_without_a_word_take_what_waited_for_them_along(
        gl, gl_context, session_context_afterwards, waiting_names, names_waiting_orphaned):
    live = AppContext()
    live.make_current()
    kept_in_live, live_raw = ball(), raw_objects()
    made_in_live = Names()
    dropped = ball()
    gl_context.make_current()
    kept_here = ball()
    del dropped  # its names wait for the live context
    gc.collect()
    start = waiting_names()
    waiting, per_context = [], 0
    for _ in range(DEAD_CONTEXTS):
        app = AppContext()
        app.make_current()
        shape = ball()
        gl_context.make_current()
        before = waiting_names()
        del shape  # waits for app, which then goes without vorn being told
        gc.collect()
        per_context = max(per_context, waiting_names() - before)
        app.destroy()
        waiting.append(waiting_names())
    assert per_context > 0
    assert max(waiting) - start < 100 * per_context, "what waited for destroyed contexts is kept"
    # Their shared objects wait for a context sharing them that vorn has not seen, a bounded number of groups.
    assert 0 < names_waiting_orphaned() <= KEPT_GROUPS * per_context
    assert picked_id(kept_here, 3.0) == 3.0
    live.make_current()
    assert live_raw(), "an object of a live context was deleted"
    assert made_in_live.live()["vertex array"] > 0, "what waited for a live context was dropped or deleted"
    assert picked_id(kept_in_live, 4.0) == 4.0  # vorn's work there deletes what waited for it
    gc.collect()
    _libgl.glUseProgram(0)
    assert made_in_live.live() == NONE_LIVE
    gl_context.make_current()
    live.destroy()




@pytest.mark.parametrize("work", ["make", "draw"])
def test_names_of_a_context_destroyed_without_a_word_stop_waiting_while_no_new_context_comes(
        gl, gl_context, session_context_afterwards, waiting_names, names_waiting_alone, names_waiting_orphaned,
        work):
    app = AppContext()
    app.make_current()
    shape = ball()
    # Counted once the table has seen the new context: one that EGL put where a destroyed context was takes
    # what waited for that one along at its first look.
    before, alone_before, orphaned_before = waiting_names(), names_waiting_alone(), names_waiting_orphaned()
    gl_context.make_current()
    scene, staying = PickScene(), ball()
    del shape
    gc.collect()
    assert names_waiting_alone() > alone_before and waiting_names() > names_waiting_alone() - alone_before + before
    app.destroy()
    for n in range(2_000):  # the draw path's shortcut needs nothing waiting for a context the table knows
        scene.picked_id(staying, 1.0) if work == "draw" else IntElementStore()
    gl.glUseProgram(0)
    assert waiting_names() <= before and names_waiting_alone() <= alone_before
    # Its buffers and program wait for a context sharing them that vorn has not seen yet.
    assert names_waiting_orphaned() > orphaned_before or orphaned_before > 0


def test_a_context_made_where_a_destroyed_one_was_drops_what_waited_for_that_one(monkeypatch):
    # A destroyed context's memory comes back first to a new one without the C allocator's per-thread cache
    # (the sanitizer's allocator, which holds freed memory back, is told not to).
    monkeypatch.setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0")
    monkeypatch.setenv("ASAN_OPTIONS", os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0")
    result = run_python("""
        import gc
        from app_contexts import AppContext
        from test_gl_contexts import NONE_LIVE, Names, ball, picked_id, raw_objects
        from vorn.opengl.buffers.element_store import IntElementStore
        from vorn.opengl.headless import HeadlessContext
        from vorn_probes.context_table import names_waiting_alone, waiting_names

        session = HeadlessContext(16, 16)
        left_waiting = {}
        for attempt in range(400):
            old = AppContext()
            old.make_current()
            shape = ball()
            session.make_current()
            before = names_waiting_alone()
            del shape
            gc.collect()
            left_waiting[old.handle] = names_waiting_alone() - before
            old.destroy()
            new = AppContext()
            if new.handle in left_waiting:
                break
            new.destroy()
        else:
            raise SystemExit("no context was made where a destroyed one was")
        assert left_waiting[new.handle] > 0
        new.make_current()
        made = Names()
        first_names = raw_objects()  # the numbers the destroyed context's waiting names carry
        waiting = names_waiting_alone()
        IntElementStore()  # vorn's first look in the new context
        assert first_names(), "a name that waited for the destroyed context was deleted in the new one"
        assert names_waiting_alone() <= waiting - left_waiting[new.handle], (waiting, names_waiting_alone())
        assert picked_id(ball(), 6.0) == 6.0
        gc.collect()
        session.make_current()
        new.make_current()
        assert made.live()["vertex array"] > 0  # the raw ones
        print("reused after", attempt + 1)
    """, cwd=pathlib.Path(__file__).parent)
    assert "reused after" in result.stdout


def test_a_context_where_no_marker_can_be_made_is_tried_once(gl, gl_context, session_context_afterwards):
    es = AppContext(gles=True)  # an OpenGL ES context: no vertex array or buffer of GL 4.5 can be made there
    made = Names()
    shapes = [ball() for _ in range(3)]
    es.make_current()
    while _libgl.glGetError():
        pass
    errors = []
    while shapes:
        shapes.pop()  # its names wait for the session's context, looking for the current one each
        gc.collect()
        errors.append(_libgl.glGetError())
        while _libgl.glGetError():
            pass
    assert errors[1:] == [0, 0], "the marker was tried again at a later look"
    gl_context.make_current()
    assert made.live()["vertex array"] > 0, "deleted in a context that does not have them"
    IntElementStore()
    assert made.live() == NONE_LIVE
    es.destroy()


def some_contexts_come_and_go(home, count):
    """`count` contexts that vorn works in, each destroyed without a word."""
    for _ in range(count):
        passing = AppContext()
        passing.make_current()
        IntElementStore()
        home.make_current()
        passing.destroy()


@pytest.mark.parametrize("contexts_between", [10, 200])
@pytest.mark.parametrize("released", ["in a sharer known before", "before, waiting for a sharer seen after"])
def test_a_shared_object_is_deleted_in_a_sharer_after_the_context_that_made_it_went(
        gl_context, session_context_afterwards, released, contexts_between):
    maker = AppContext()
    sharer = AppContext(share_with=maker)
    maker.make_current()
    buffer = UniformBuffer(64)
    name = buffer.gl_id
    if released == "in a sharer known before":
        sharer.make_current()
        IntElementStore()  # vorn's first look there
    else:
        gl_context.make_current()
        del buffer  # waits for the maker's group
        gc.collect()
    maker.destroy()  # without a word
    some_contexts_come_and_go(gl_context, contexts_between)
    sharer.make_current()
    if released == "in a sharer known before":
        del buffer
        gc.collect()
    else:
        assert _libgl.glIsBuffer(name), "deleted in another context than its own"
        IntElementStore()  # vorn's first look in the sharer
    assert not _libgl.glIsBuffer(name), "a shared object was left behind"
    gl_context.make_current()
    sharer.destroy()



WINDOWS = 300


def test_windows_closed_under_glx_take_what_waited_for_them_along():
    # GLFW windows on an X server: each makes a vertex buffer and a vertex array, which go while a window that
    # stays is current, and is closed without vorn being told.
    from glx_windows import windows_coming_and_going
    from x_server import virtual_display

    pytest.importorskip("glfw")
    with virtual_display() as display:
        figures = windows_coming_and_going(display, WINDOWS, first_calls=20)
    check_no_sanitizer_report(figures["stderr"])
    assert figures["waiting_names"] == 0, figures  # the buffers wait for groups without a known context
    assert figures["names_waiting_alone"] == 0, figures  # the vertex arrays went with their windows
