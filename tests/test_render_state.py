"""Render state and its components: defaults, validated settings, shared component objects."""
import gc
import pickle

import pytest

from vorn.opengl import render_state as rs

GL_CW, GL_CCW, GL_BACK, GL_FRONT = 0x0900, 0x0901, 0x0405, 0x0404
GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA = 1, 0, 0x0302, 0x0303
GL_LESS, GL_ALWAYS, GL_KEEP, GL_FUNC_ADD, GL_MAX = 0x0201, 0x0207, 0x1E00, 0x8006, 0x8008

DEFAULTS = [
    ("primitive_restart", {"enabled": False, "index": 0}),
    ("facet_culling", {"enabled": False, "face": GL_BACK, "winding_order": GL_CCW}),
    ("scissor_test", {"enabled": False, "x": 0, "y": 0, "width": 0, "height": 0}),
    ("depth_test", {"enabled": True, "function": GL_LESS}),
    ("depth_range", {"near": 0.0, "far": 1.0}),
    ("color_mask", {"red": True, "green": True, "blue": True, "alpha": True}),
    ("blending", {"equation": GL_FUNC_ADD, "enabled": False, "source_rgb_factor": GL_ONE,
                  "source_alpha_factor": GL_ONE, "destination_rgb_factor": GL_ZERO,
                  "destination_alpha_factor": GL_ZERO}),
]


@pytest.mark.parametrize("component, settings", DEFAULTS)
def test_new_render_state_holds_the_defaults(component, settings):
    part = getattr(rs.RenderState(), component)
    for name, value in settings.items():
        assert getattr(part, name) == value, name


def test_render_state_flags_and_stencil_faces():
    state = rs.RenderState()
    assert state.depth_mask is True and state.depth_clamp_enabled is False
    assert state.stencil_test.enabled is False
    for face in (state.stencil_test.front_face, state.stencil_test.back_face):
        assert (face.stencil_fail_operation, face.depth_fail_stencil_pass_operation,
                face.depth_pass_stencil_pass_operation) == (GL_KEEP,) * 3
        assert (face.function, face.reference_value, face.mask) == (GL_ALWAYS, 0, 0xFFFFFFFF)
    assert state.stencil_test.front_face is not state.stencil_test.back_face


def test_components_are_the_render_states_own_objects():
    state = rs.RenderState()
    state.blending.enabled = True
    state.facet_culling.winding_order = GL_CW
    assert state.blending is state.blending
    assert state.blending.enabled is True and state.facet_culling.winding_order == GL_CW
    assert rs.RenderState().blending.enabled is False
    with pytest.raises(AttributeError):
        state.blending = rs.Blending()


def test_renderable_configuration_is_kept():
    state = rs.RenderState()
    state.blending.enabled = True
    state.facet_culling.enabled = True
    state.facet_culling.winding_order = 2304
    state.blending.source_rgb_factor = 770
    state.blending.destination_rgb_factor = 771
    state.blending.source_alpha_factor = 1
    state.blending.destination_alpha_factor = 0
    state.depth_mask = False
    state.depth_clamp_enabled = True
    b = state.blending
    assert (b.source_rgb_factor, b.destination_rgb_factor, b.source_alpha_factor, b.destination_alpha_factor) == (
        GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO)
    assert state.depth_mask is False and state.depth_clamp_enabled is True


@pytest.mark.parametrize("component, name, value, message", [
    ("blending", "source_rgb_factor", 5, "0x0005 is not a valid blend factor"),
    ("blending", "equation", GL_ONE, "0x0001 is not a valid blend equation"),
    ("facet_culling", "winding_order", GL_BACK, "0x0405 is not a valid winding order"),
    ("facet_culling", "face", GL_CW, "0x0900 is not a valid culled face"),
    ("depth_test", "function", GL_KEEP, "0x1e00 is not a valid comparison function"),
    ("scissor_test", "width", -1, "scissor width must not be negative (got -1)"),
    ("depth_range", "far", 1.5, "depth range far must lie in [0, 1] (got 1.5)"),
])
def test_invalid_settings_are_refused_before_they_reach_gl(component, name, value, message):
    part = getattr(rs.RenderState(), component)
    before = getattr(part, name)
    with pytest.raises(ValueError) as raised:
        setattr(part, name, value)
    assert str(raised.value) == message
    assert getattr(part, name) == before


@pytest.mark.parametrize("value, error", [(-1, OverflowError), ("x", TypeError), (None, TypeError)])
def test_enumeration_conversion_errors(value, error):
    with pytest.raises(error):
        rs.Blending().source_rgb_factor = value


def test_valid_values_and_truth_values():
    blending = rs.Blending()
    blending.equation = GL_MAX
    blending.enabled = 1
    mask = rs.ColorMask()
    mask.alpha = None
    assert blending.equation == GL_MAX and blending.enabled is True and mask.alpha is False
    with pytest.raises(AttributeError):
        del blending.enabled


def test_constructors_take_no_arguments_and_refuse_pickling():
    with pytest.raises(TypeError, match=r"__cinit__\(\) takes exactly 0 positional arguments \(1 given\)"):
        rs.RenderState(1)
    for cls in (rs.RenderState, rs.Blending, rs.StencilTest, rs.DepthRange):
        with pytest.raises(TypeError, match="no default __reduce__"):
            pickle.dumps(cls())


def test_cycle_collection_clears_components():
    state = rs.RenderState()
    blending = state.blending
    del state
    gc.collect()
    assert blending.enabled is False


def test_python_subclass_keeps_its_components():
    class Mine(rs.RenderState):
        pass

    state = Mine()
    state.note = "kept"
    assert state.blending.enabled is False and state.note == "kept"
