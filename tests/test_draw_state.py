"""ClearState and DrawState: what a scene is cleared to and what a draw is made with."""
import pickle

import pytest

from tensik.vector import Vector4, Vector4f
from vorn.opengl.clear_state import ClearState
from vorn.opengl.draw_state import DrawState
from vorn.opengl.render_state import RenderState


def test_clear_state_defaults_and_settings():
    clear = ClearState()
    assert clear.color == Vector4f(0, 0, 0, 1) and clear.depth == 1.0 and clear.stencil == 0
    color = Vector4f(0.2, 0.5, 0.7, 1)
    clear.color = color
    clear.depth = 0.25
    clear.stencil = 3
    assert clear.color is color and clear.depth == 0.25 and clear.stencil == 3


@pytest.mark.parametrize("name, value, error", [
    ("color", Vector4(0, 0, 0, 1), TypeError),
    ("color", None, TypeError),
    ("depth", 1.5, ValueError),
    ("depth", "x", TypeError),
    ("stencil", 2 ** 40, OverflowError),
])
def test_clear_state_refuses_bad_values(name, value, error):
    clear = ClearState()
    with pytest.raises(error):
        setattr(clear, name, value)


def test_draw_state_holds_its_parts_and_checks_their_classes():
    render_state = RenderState()
    state = DrawState(render_state, None, None)
    assert state.render_state is render_state and state.program is None and state.vertex_array is None
    state = DrawState(render_state=None, program=None, vertex_array=None)
    assert state.render_state is None
    with pytest.raises(TypeError, match="Argument 'program' has incorrect type"):
        DrawState(render_state, render_state, None)
    with pytest.raises(TypeError, match="Argument 'render_state' has incorrect type"):
        state.render_state = object()
    with pytest.raises(TypeError, match=r"takes exactly 3 positional arguments \(2 given\)"):
        DrawState(render_state, None)
    for obj in (state, ClearState()):
        with pytest.raises(TypeError, match="no default __reduce__"):
            pickle.dumps(obj)
