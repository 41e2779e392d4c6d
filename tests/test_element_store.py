"""Index buffers: ElementStore and IntElementStore on the real GL."""
import ctypes
import pickle
import weakref

import pytest

from gl_drawing import entry_names, on_a_thread_without_context
from vorn.opengl.buffers.element_store import ElementStore, IntElementStore

GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING, GL_BUFFER_SIZE = 0x8893, 0x8895, 0x8764


def uploaded(gl, store):
    """The store's GPU copy, read back from its GL buffer."""
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, store.gl_id)
    size = ctypes.c_int()
    gl.glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, ctypes.byref(size))
    data = (ctypes.c_uint32 * (size.value // 4))()
    if size.value:
        gl.glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, ctypes.c_ssize_t(0), ctypes.c_ssize_t(size.value), data)
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)
    return list(data)


def element_array_binding(gl):
    value = ctypes.c_int()
    gl.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, ctypes.byref(value))
    return value.value


def test_add_len_indices_and_upload(gl):
    store = IntElementStore()
    assert len(store) == 0 and not store and store.indices == []
    store.buffer_data()
    assert uploaded(gl, store) == []
    for i in (0, 4294967295, 2.9, True):
        store.add(i)
    assert store.indices == [0, 4294967295, 2, 1] and len(store) == 4
    first = store.indices
    assert first is not store.indices
    first.append(9)
    assert len(store) == 4
    store.buffer_data()
    assert uploaded(gl, store) == [0, 4294967295, 2, 1]
    store.add(7)
    store.buffer_data()
    assert uploaded(gl, store) == [0, 4294967295, 2, 1, 7]
    assert element_array_binding(gl) == 0


@pytest.mark.parametrize("value, error, message", [
    (-1, OverflowError, "can't convert negative value to unsigned int"),
    (4294967296, OverflowError, None),
    ("1", TypeError, "an integer is required"),
    (None, TypeError, "an integer is required"),
])
def test_add_refuses_bad_indices(gl, value, error, message):
    store = IntElementStore()
    with pytest.raises(error) as raised:
        store.add(value)
    if message:
        assert str(raised.value) == message
    assert len(store) == 0


def test_constructor_arguments_are_ignored(gl):
    assert ElementStore(1, 2, k=3).gl_id > 0
    assert IntElementStore(5).indices == []


def test_base_store_binds_but_has_nothing_to_upload(gl):
    store = ElementStore()
    store.bind()
    assert element_array_binding(gl) == store.gl_id
    store.unbind()
    assert element_array_binding(gl) == 0
    with pytest.raises(NotImplementedError):
        store.buffer_data()


def test_python_overrides_are_honoured_by_buffer_data(gl):
    calls = []

    class Recording(IntElementStore):
        def bind(self):
            calls.append("bind")
            super().bind()

        def unbind(self):
            calls.append("unbind")
            super().unbind()

    store = Recording()
    store.add(3)
    store.buffer_data()
    assert calls == ["bind", "unbind"]
    assert uploaded(gl, store) == [3]


def test_failing_bind_override_stops_the_upload(gl):
    class Broken(IntElementStore):
        def bind(self):
            raise RuntimeError("no bind")

    store = Broken()
    store.add(1)
    with pytest.raises(RuntimeError, match="no bind"):
        store.buffer_data()
    assert uploaded(gl, store) == []


class FailingBind(IntElementStore):
    def bind(self):
        raise RuntimeError("no bind")


class FailingUnbind(IntElementStore):
    def unbind(self):
        raise RuntimeError("no unbind")


def without_context(call):
    return on_a_thread_without_context(call)[0]


def raised_by(call):
    with pytest.raises(Exception) as raised:
        call()
    return raised.value


STORE = "vorn.opengl.buffers.element_store.ElementStore."
INT_STORE = "vorn.opengl.buffers.element_store.IntElementStore."


# A failing host call shows the operation's entry twice, the body's and the method's, then what it called.
@pytest.mark.parametrize("failing, names", [
    (lambda: raised_by(FailingBind().buffer_data),
     [INT_STORE + "buffer_data", INT_STORE + "buffer_data", STORE + "bind", "bind"]),
    (lambda: raised_by(FailingUnbind().buffer_data),
     [INT_STORE + "buffer_data", INT_STORE + "buffer_data", STORE + "unbind", "unbind"]),
    (lambda: raised_by(ElementStore().buffer_data), [STORE + "buffer_data", STORE + "buffer_data"]),
    (lambda: without_context(IntElementStore().bind), [STORE + "bind", STORE + "bind"]),
    (lambda: without_context(IntElementStore().unbind), [STORE + "unbind", STORE + "unbind"]),
    (lambda: without_context(IntElementStore().buffer_data),
     [INT_STORE + "buffer_data", INT_STORE + "buffer_data", STORE + "bind"]),
])
def test_failing_operations_show_the_method_and_the_body(gl, failing, names):
    assert entry_names(failing())[1:] == names  # after the frame of the host call


def test_class_rules(gl):
    store = IntElementStore()
    with pytest.raises(TypeError, match="no default __reduce__"):
        pickle.dumps(store)
    with pytest.raises(TypeError):
        weakref.ref(store)
    with pytest.raises(AttributeError):
        store.gl_id = 3
    assert IntElementStore.add.__doc__ == "IntElementStore.add(self, unsigned int i)"
    assert issubclass(IntElementStore, ElementStore)


def test_without_gl_construction_raises_instead_of_crashing():
    from conftest import run_python

    run_python("""
        from vorn.opengl.buffers.element_store import IntElementStore
        try:
            IntElementStore()
        except RuntimeError as error:
            assert str(error).startswith("no OpenGL context is current on this thread"), error
        else:
            raise AssertionError("expected RuntimeError")
    """)
