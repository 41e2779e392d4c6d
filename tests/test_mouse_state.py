"""MouseState: the mouse-event record the application hands to the pane stack and its windows."""
import pickle

import pytest

mouse_state = pytest.importorskip("vorn.scene.ui.mouse_state")
MouseState = mouse_state.MouseState
client = pytest.importorskip("vorn_probes.scene_support_client")

FIELDS = ("pressed", "x", "y", "dx", "dy", "wheel")


def test_every_field_starts_at_zero():
    state = MouseState()
    assert [getattr(state, name) for name in FIELDS] == [0] * 6
    assert client.mouse_state_members(state) == (0,) * 6


def test_fields_by_keyword_and_by_position():
    assert client.mouse_state_members(MouseState(pressed=1, x=640, y=-20, dx=3, dy=-4, wheel=2)) == \
        (1, 640, -20, 3, -4, 2)
    assert client.mouse_state_members(MouseState(1, 2, 3)) == (1, 2, 3, 0, 0, 0)
    assert client.mouse_state_members(MouseState(7, dy=5)) == (7, 0, 0, 0, 5, 0)


@pytest.mark.parametrize("name", FIELDS)
def test_fields_are_settable_signed_32_bit_integers(name):
    state = MouseState()
    for value, stored in ((-2**31, -2**31), (2**31 - 1, 2**31 - 1), (True, 1), (3.9, 3)):
        setattr(state, name, value)
        assert getattr(state, name) == stored
        assert client.mouse_state_members(state)[FIELDS.index(name)] == stored
    with pytest.raises(OverflowError):
        setattr(state, name, 2**31)
    with pytest.raises(TypeError):
        setattr(state, name, "1")
    with pytest.raises(AttributeError):
        delattr(state, name)
    assert getattr(state, name) == 3


@pytest.mark.parametrize("args, kwargs, error, text", [
    ((1, 2, 3, 4, 5, 6, 7), {}, TypeError, r"__cinit__\(\) takes at most 6 positional arguments \(7 given\)"),
    ((), {"button": 1}, TypeError, r"__cinit__\(\) got an unexpected keyword argument 'button'"),
    ((1,), {"pressed": 1}, TypeError, r"__cinit__\(\) got multiple values for keyword argument 'pressed'"),
    ((), {"x": None}, TypeError, "an integer is required"),
    ((), {"y": 2**40}, OverflowError, "Python int too large to convert to C int"),
])
def test_constructor_argument_errors(args, kwargs, error, text):
    with pytest.raises(error, match=text):
        MouseState(*args, **kwargs)


def test_repr_shows_every_field():
    assert repr(MouseState(pressed=1, x=10, y=20, dx=-1, dy=2, wheel=-3)) == \
        "MouseState(pressed=1, x=10, y=20, dx=-1, dy=2, wheel=-3)"

    class Event(MouseState):
        pass

    assert repr(Event(x=1)) == "Event(pressed=0, x=1, y=0, dx=0, dy=0, wheel=0)"


def test_no_other_attributes_and_no_pickling():
    state = MouseState()
    with pytest.raises(AttributeError):
        state.button = 1
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(state)
    assert "__vorn_vtable__" not in MouseState.__dict__
