"""Window construction and frame layout: the twelve cells, the eleven grab zones, the outer hit rectangle and
the frame sprites in device coordinates."""
import ctypes
import pickle
import traceback

import pytest

from tensik.rectangle import Rectanglef
from tensik.vector import Vector2f
from vorn.opengl.scene_state import SceneState
from vorn.scene.ui.window import Window
from window_scenes import (CELLS, FOCUSED, UNFOCUSED, ZONES, corners, make_window, members, window_client)

f32 = lambda value: ctypes.c_float(value).value  # noqa: E731


def arguments():
    return (0.5, Vector2f(10, 10), Rectanglef(0, 0, 200, 100), Rectanglef(0, 0, 800, 600), SceneState())


# ------------------------------------------------------------------------------------------ construction

def test_five_arguments_give_the_defaults(gl):
    window = Window(*arguments())
    state = members(window)
    assert (state["header"], state["margin"], state["is_fullscreen"], state["depth"]) == (20.0, 1.0, 0, 0)
    assert window.focused is False and state["focused"] == 0
    assert len(state["frame_rects"]) == 11 and len(state["ui_vertices"]) == 11
    assert all(isinstance(item, dict) and len(item) == 11 for item in state["ui_vertices"])
    assert state["vertex_buffer"].get_stride_size() == 12


def test_the_arguments_are_kept_by_reference(gl):
    values = arguments()
    state = members(Window(*values))
    assert (state["position"], state["content"], state["application_window"], state["scene_state"]) == (
        values[1], values[2], values[3], values[4])
    assert all(state[name] is value for name, value in zip(
        ("position", "content", "application_window", "scene_state"), values[1:]))


def test_keywords_build_the_same_window_as_positions(gl):
    values = arguments()
    names = ("id", "position", "content", "application_window", "scene_state", "header", "margin", "is_fullscreen")
    by_position = members(Window(*values, 12, 3, False))
    by_keyword = members(Window(**dict(zip(names, values + (12, 3, False)))))
    mixed = members(Window(*values[:2], content=values[2], application_window=values[3], scene_state=values[4],
                           margin=3, header=12))
    for state in (by_keyword, mixed):
        assert [corners(state[name]) for name in CELLS + ZONES] == [corners(by_position[name]) for name in CELLS + ZONES]
        assert state["ui_vertices"] == by_position["ui_vertices"]


@pytest.mark.parametrize("call, message", [
    (lambda a: Window(*a[:4]), "__cinit__() takes at least 5 positional arguments (4 given)"),
    (lambda a: Window(*a, 20, 1, False, None), "__cinit__() takes at most 8 positional arguments (9 given)"),
    (lambda a: Window(*a, 20, 1, False, None, margin=2), "__cinit__() takes at most 8 positional arguments (9 given)"),
    (lambda a: Window(position=a[1], content=a[2], application_window=a[3], scene_state=a[4]),
     "__cinit__() takes at least 5 positional arguments (0 given)"),
    (lambda a: Window(*a[:4], header=20), "__cinit__() takes at least 5 positional arguments (4 given)"),
    (lambda a: Window(*a, 20, header=3), "__cinit__() got multiple values for keyword argument 'header'"),
    (lambda a: Window(*a, 20, 1, margin=3), "__cinit__() got multiple values for keyword argument 'margin'"),
    (lambda a: Window(*a, colour=1), "__cinit__() got an unexpected keyword argument 'colour'"),
    (lambda a: Window(*a, **{1: 2}), "__cinit__() keywords must be strings"),
    (lambda a: Window("x", *a[1:]), "must be real number, not str"),
    (lambda a: Window(a[0], (10, 10), *a[2:]),
     "Argument 'position' has incorrect type (expected tensik.vector.Vector2f, got tuple)"),
    (lambda a: Window(*a[:2], None, *a[3:]), "Argument 'content' must not be None"),
    (lambda a: Window(*a[:3], a[1], a[4]),
     "Argument 'application_window' has incorrect type (expected tensik.rectangle.Rectanglef, "
     "got tensik.vector.Vector2f)"),
    (lambda a: Window(*a[:4], None), "Argument 'scene_state' must not be None"),
    (lambda a: Window(*a, "high"), "must be real number, not str"),
])
def test_argument_errors(gl, call, message):
    with pytest.raises(TypeError) as error:
        call(arguments())
    assert str(error.value) == message
    assert "vorn.scene.ui.window.Window.__cinit__" in "".join(traceback.format_tb(error.value.__traceback__))


def test_the_identifier_is_checked_before_the_typed_arguments(gl):
    values = arguments()
    with pytest.raises(TypeError, match="real number"):
        Window("x", None, None, None, None)
    with pytest.raises(TypeError, match="position"):
        Window(values[0], None, None, None, None, is_fullscreen=True)


@pytest.mark.parametrize("flag, expected", [(None, 0), (1, 1), (0.0, 0), ("yes", 1), (False, 0)])
def test_the_full_screen_flag_is_a_truth_value(gl, flag, expected):
    assert members(Window(*arguments(), is_fullscreen=flag))["is_fullscreen"] == expected


def test_the_identifier_is_a_32_bit_float(gl):
    values = arguments()
    assert Window(0.1, *values[1:]).id == 0.10000000149011612
    with pytest.raises(AttributeError):
        Window(*values).id = 2.0


@pytest.mark.parametrize("area", [(0, 600), (800, 0)])
def test_an_application_area_without_width_or_height_fails_construction(gl, area):
    values = list(arguments())
    values[3] = Rectanglef(0, 0, *area)
    with pytest.raises(ZeroDivisionError, match="^float division$") as error:
        Window(*values)
    names = "".join(traceback.format_tb(error.value.__traceback__))
    assert "Window._create_vertices" in names and "Window.resize" in names and "Window.__cinit__" in names


def test_pickling_is_refused(gl):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(Window(*arguments()))


# -------------------------------------------------------------------------------------------------- layout

def test_cells_of_the_default_frame(gl):
    state = members(make_window())
    expected = {
        "top_left_cell": (0, 0, 1, 1), "top_cell": (1, 0, 201, 1), "top_right_cell": (201, 0, 202, 1),
        "header_left_cell": (0, 1, 1, 21), "header_cell": (1, 1, 201, 21), "header_right_cell": (201, 1, 202, 21),
        "left_cell": (0, 21, 1, 121), "content_cell": (1, 21, 201, 121), "right_cell": (201, 21, 202, 121),
        "bottom_left_cell": (0, 121, 1, 122), "bottom_cell": (1, 121, 201, 122),
        "bottom_right_cell": (201, 121, 202, 122),
    }
    assert {name: corners(state[name]) for name in CELLS} == expected


def test_zones_of_the_default_frame(gl):
    state = members(make_window())
    expected = {
        "top_left_zone": (-3, 0, 1, 4), "top_zone": (1, 0, 201, 4), "top_right_zone": (201, 0, 205, 4),
        "header_left_zone": (-3, 4, 1, 21), "header_zone": (1, 4.5, 201, 21), "header_right_zone": (201, 4, 205, 21),
        "left_zone": (-3, 21, 1, 121), "right_zone": (201, 21, 205, 121), "bottom_left_zone": (-3, 121, 4, 125),
        "bottom_zone": (4, 121, 198, 125), "bottom_right_zone": (198, 121, 205, 125),
    }
    assert {name: corners(state[name]) for name in ZONES} == expected


def test_the_window_rectangle_holds_every_zone(gl):
    assert corners(members(make_window(position=(10, 10)))["window_rectangle"]) == (7, 10, 215, 135)


def test_frame_rects_are_the_cells_themselves_without_the_content(gl):
    state = members(make_window())
    drawn = [name for name in CELLS if name != "content_cell"]
    assert len(state["frame_rects"]) == 11
    assert all(item is state[name] for item, name in zip(state["frame_rects"], drawn))


def test_frame_records_in_device_coordinates(gl):
    window = make_window(position=(10, 10), application=(800, 600))
    records = members(window)["ui_vertices"]
    first, last = records[0], records[-1]
    assert (first["_pos_min"], first["_pos_max"]) == ({"x": -0.9750000238418579, "y": f32(0.96666664)},
                                                      {"x": f32(-0.9725), "y": f32(0.9633333)})
    assert (last["_pos_min"], last["_pos_max"]) == ({"x": f32(-0.4725), "y": f32(0.56333333)},
                                                    {"x": f32(-0.47), "y": f32(0.56)})
    assert list(first) == ["_pos_min", "_pos_max", "_tex_min", "_tex_max", "_color", "_outline_color",
                           "_glow_color", "_depth", "_scale", "_layer", "_id"]
    zero = {"x": 0.0, "y": 0.0, "z": 0.0, "w": 0.0}
    for record in records:
        assert (record["_tex_min"], record["_tex_max"]) == ({"x": 0.0, "y": 0.0}, {"x": 1.0, "y": 1.0})
        assert (record["_color"], record["_outline_color"], record["_glow_color"]) == (UNFOCUSED, zero, zero)
        assert (record["_depth"], record["_scale"], record["_layer"], record["_id"]) == (0.0, 1.0, 0.0, 0.5)


def test_the_focus_colours_the_frame(gl):
    window = make_window()
    window.set_focus(True)
    assert window.focused is True
    assert all(record["_color"] == FOCUSED for record in members(window)["ui_vertices"])
    window.set_focus(None)
    assert window.focused is False
    assert all(record["_color"] == UNFOCUSED for record in members(window)["ui_vertices"])


@pytest.mark.parametrize("depth, expected", [(0, 0.0), (1, f32(0.01)), (42, f32(0.42)), (99, 0.9900000095367432)])
def test_frame_depth_is_the_stacking_depth_over_100(gl, depth, expected):
    window = make_window()
    window_client.set_depth(window, depth)
    window._create_vertices()
    assert {record["_depth"] for record in members(window)["ui_vertices"]} == {expected}


def test_depths_past_99_stay_in_front_of_the_far_plane_and_keep_their_order(gl):
    # A window that never takes the focus moves back by one on every focus change of the others.
    window = make_window()
    values = []
    for depth in (99, 100, 101, 150, 1000, 10**5, 10**6, 2**31 - 1):
        window_client.set_depth(window, depth)
        window._create_vertices()
        values.append(members(window)["ui_vertices"][0]["_depth"])
    assert all(value < 1.0 for value in values)
    assert values == sorted(values) and len(set(values[:6])) == 6


def test_a_content_of_width_zero_gives_empty_and_inverted_rectangles(gl):
    state = members(make_window(content=(0, 100)))
    assert corners(state["top_cell"]) == (1, 0, 1, 1)
    assert corners(state["bottom_zone"]) == (4, 121, -2, 125)
    assert len(state["ui_vertices"]) == 11


def test_negative_content_sizes_are_laid_out_as_given(gl):
    state = members(make_window(content=(-50, -30)))
    assert corners(state["content_cell"]) == (1, 21, -49, -9)
    assert corners(state["window_rectangle"]) == (97, 50, 55, 45)


def test_an_application_area_of_width_zero_leaves_no_frame_records(gl):
    window = make_window()
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        window.resize_application(Rectanglef(0, 0, 0, 500))
    state = members(window)
    assert state["ui_vertices"] == [] and len(state["frame_rects"]) == 11


def test_resize_leaves_the_window_rectangle(gl):
    window = make_window()
    before = members(window)["window_rectangle"]
    window.resize_content(Rectanglef(0, 0, 50, 60))
    state = members(window)
    assert state["window_rectangle"] is before
    assert corners(state["content_cell"]) == (1, 21, 51, 81)
    window.update_window_rectangle()
    assert corners(members(window)["window_rectangle"]) == (97, 50, 155, 135)


def test_layout_steps_go_through_the_table(gl):
    calls = []

    class Tracing(Window):
        def _create_vertices(self):
            calls.append("_create_vertices")
            super()._create_vertices()

        def update_window_rectangle(self):
            calls.append("update_window_rectangle")
            super().update_window_rectangle()

    window = make_window(cls=Tracing)
    assert calls == ["_create_vertices", "update_window_rectangle"]
    window.resize()
    assert calls[2:] == ["_create_vertices"]


def test_an_unreadable_content_size_is_reported_under_resize(gl):
    class Odd(Rectanglef):
        @property
        def width(self):
            return "wide"

    window = make_window()
    with pytest.raises(TypeError, match="must be real number, not str") as error:
        window.resize_content(Odd(0, 0, 5, 5))
    names = "".join(traceback.format_tb(error.value.__traceback__))
    assert "Window.resize" in names and "Window.resize_content" in names
