"""Window pointer input and focus: the hit test, drags armed by a press and carried out by moves, cursor codes."""
import traceback

import pytest

from tensik.rectangle import Rectanglef
from vorn.scene.ui.window import Window
from gl_drawing import unraisable  # noqa: F401 (fixture)
from window_scenes import FLAGS, corners, flags, make_window, members, mouse, position, window_client

# The window of these tests: position (100, 50), margin 1, header 20, content 200 x 100 in 1000 x 500.
LEFT_BORDER, TITLE_BAR, BOTTOM_RIGHT, INSIDE = (100, 100), (200, 60), (303, 173), (200, 120)


# ------------------------------------------------------------------------------------------- hit test

@pytest.mark.parametrize("x, y, inside", [(97, 50, True), (96.9, 50, False), (305, 175, True), (305.1, 175, False),
                                          (200, 49.9, False), (200, 120, True)])
def test_contains_point_tests_the_window_rectangle(gl, x, y, inside):
    window = make_window()
    assert window.contains_point(x, y) is inside
    assert window.contains_point(y=y, x=x) is inside
    assert window_client.contains_point(window, x, y) is inside


def test_a_full_screen_window_is_hit_over_the_application_area(gl):
    window = make_window(is_fullscreen=True)
    assert window.contains_point(999, 499) and window.contains_point(0, 0)
    assert not window.contains_point(1000.5, 10)


@pytest.mark.parametrize("call, error, message", [
    (lambda w: w.contains_point(1), TypeError, "contains_point() takes exactly 2 positional arguments (1 given)"),
    (lambda w: w.contains_point(1, 2, 3), TypeError, "contains_point() takes exactly 2 positional arguments (3 given)"),
    (lambda w: w.contains_point(1, y=2, z=3), TypeError, "contains_point() got an unexpected keyword argument 'z'"),
    (lambda w: w.contains_point(1, 2, x=3), TypeError,
     "contains_point() got multiple values for keyword argument 'x'"),
    (lambda w: w.contains_point("1", 2), TypeError, "must be real number, not str"),
    (lambda w: w.on_mouse_press(None), TypeError, "Argument 'mouse_state' must not be None"),
    (lambda w: w.on_mouse_move(Rectanglef(0, 0, 1, 1)), TypeError,
     "Argument 'mouse_state' has incorrect type (expected vorn.scene.ui.mouse_state.MouseState, "
     "got tensik.rectangle.Rectanglef)"),
    (lambda w: w.on_mouse_press(), TypeError, None),
    (lambda w: w.set_focus(), TypeError, None),
])
def test_argument_errors_raise(gl, call, error, message):
    with pytest.raises(error) as raised:
        call(make_window())
    if message:
        assert str(raised.value) == message


def test_a_hit_test_that_fails_is_reported_and_answers_false(gl, unraisable):
    class Failing(Window):
        def contains_point(self, x, y):
            raise RuntimeError("no hit test")

    window = make_window(cls=Failing)
    assert window_client.contains_point(window, 200, 120) is False
    assert [str(entry.exc_value) for entry in unraisable] == ["no hit test"]
    assert unraisable[0].object == "vorn.scene.ui.window.Window.contains_point"


# ------------------------------------------------------------------------------------------------ presses

@pytest.mark.parametrize("point, armed", [
    (LEFT_BORDER, {"resizing_left"}),
    (TITLE_BAR, {"moving"}),
    (BOTTOM_RIGHT, {"resizing_bottom", "resizing_right"}),
    (INSIDE, set()),
    ((99, 52), {"resizing_top", "resizing_left"}),
    ((302, 52), {"resizing_top", "resizing_right"}),
    ((99, 173), {"resizing_bottom", "resizing_left"}),
    ((200, 50), {"resizing_top"}),
    ((200, 173), {"resizing_bottom"}),
    ((302, 100), {"resizing_right"}),
    ((99, 60), {"resizing_left"}),
    ((500, 500), set()),
])
def test_a_press_arms_the_drags_of_the_zones_under_it(gl, point, armed):
    window = make_window()
    assert window.on_mouse_press(mouse(*point, pressed=1)) is False
    assert flags(window) == armed


def test_presses_add_their_flags_until_a_move_without_the_button(gl):
    window = make_window()
    window.on_mouse_press(mouse(*TITLE_BAR))
    window.on_mouse_press(mouse(*LEFT_BORDER))
    assert flags(window) == {"moving", "resizing_left"}
    # Moving and resizing from the left both shift the window: x changes by twice dx.
    window.on_mouse_move(mouse(*LEFT_BORDER, pressed=1, dx=4))
    assert position(window) == (108, 50)
    assert window.on_mouse_move(mouse(0, 0)) == 0
    assert flags(window) == set()


def test_a_full_screen_window_ignores_presses_and_moves(gl):
    window = make_window(is_fullscreen=True)
    window.on_mouse_press(mouse(*LEFT_BORDER))
    assert flags(window) == set()
    assert window.on_mouse_move(mouse(*LEFT_BORDER, pressed=1, dx=5)) == 0
    assert position(window) == (100, 50)


def test_the_local_pointer_is_cut_toward_zero(gl):
    # x 10 on a window at 10.5 is local -0.5, cut to 0: inside the left border, not beyond it.
    window = make_window(position=(10.5, 50))
    window.on_mouse_press(mouse(10, 100))
    assert flags(window) == {"resizing_left"}
    assert window.on_mouse_move(mouse(10, 100)) == 6


# -------------------------------------------------------------------------------------------------- moves

def test_a_left_drag_moves_the_window_and_narrows_the_content(gl):
    window = make_window()
    window.on_mouse_press(mouse(*LEFT_BORDER))
    assert window.on_mouse_move(mouse(*LEFT_BORDER, pressed=1, dx=5, dy=2)) == 6
    state = members(window)
    assert position(window) == (105, 50)
    assert corners(state["content"]) == (0, 0, 195, 100)
    assert corners(state["window_rectangle"]) == (102, 50, 305, 175)
    assert flags(window) == {"resizing_left"}


@pytest.mark.parametrize("armed, code, size, moved", [
    ({"resizing_bottom", "resizing_right"}, 8, (203, 102), (100, 50)),
    ({"resizing_top", "resizing_right"}, 7, (203, 98), (100, 52)),
    ({"resizing_top", "resizing_left"}, 8, (197, 98), (103, 52)),
    ({"resizing_bottom", "resizing_left"}, 7, (197, 102), (103, 50)),
    ({"resizing_top"}, 5, (200, 98), (100, 52)),
    ({"resizing_right"}, 6, (203, 100), (100, 50)),
])
def test_corner_and_edge_drags(gl, armed, code, size, moved):
    window = make_window()
    points = {frozenset({"resizing_bottom", "resizing_right"}): BOTTOM_RIGHT,
              frozenset({"resizing_top", "resizing_right"}): (302, 52),
              frozenset({"resizing_top", "resizing_left"}): (99, 52),
              frozenset({"resizing_bottom", "resizing_left"}): (99, 173),
              frozenset({"resizing_top"}): (200, 50), frozenset({"resizing_right"}): (302, 100)}
    window.on_mouse_press(mouse(*points[frozenset(armed)]))
    assert flags(window) == armed
    assert window.on_mouse_move(mouse(0, 0, pressed=1, dx=3, dy=2)) == code
    content = members(window)["content"]
    assert (content.width, content.height) == size and position(window) == moved
    assert flags(window) == armed


def test_a_corner_drag_resizes_twice(gl):
    sizes = []

    class Recording(Window):
        def resize_content(self, content):
            sizes.append(corners(content))
            super().resize_content(content)

    window = make_window(cls=Recording)
    window.on_mouse_press(mouse(*BOTTOM_RIGHT))
    window.on_mouse_move(mouse(*BOTTOM_RIGHT, pressed=1, dx=3, dy=2))
    assert sizes == [(0, 0, 200, 102), (0, 0, 203, 102)]


def test_a_title_bar_drag_moves_the_window_and_its_frame(gl):
    window = make_window()
    before = members(window)["ui_vertices"][0]["_pos_min"]
    window.on_mouse_press(mouse(*TITLE_BAR))
    # The cursor code is that of the point before the move: over the title bar, none.
    assert window.on_mouse_move(mouse(*TITLE_BAR, pressed=1, dx=10, dy=-4)) == 0
    state = members(window)
    assert position(window) == (110, 46)
    assert corners(state["window_rectangle"]) == (107, 46, 315, 171)
    assert corners(state["content"]) == (0, 0, 200, 100)
    after = state["ui_vertices"][0]["_pos_min"]
    assert (after["x"] - before["x"], after["y"] - before["y"]) == pytest.approx((0.02, 0.016), abs=1e-6)


def test_a_move_without_the_button_clears_every_flag_and_moves_nothing(gl):
    window = make_window()
    window.on_mouse_press(mouse(*TITLE_BAR))
    window.on_mouse_press(mouse(*BOTTOM_RIGHT))
    window.on_mouse_move(mouse(*INSIDE, dx=30, dy=30))
    assert flags(window) == set() and position(window) == (100, 50)
    assert corners(members(window)["content"]) == (0, 0, 200, 100)


@pytest.mark.parametrize("point, code", [
    ((100, 100), 6), ((302, 100), 6), ((99, 60), 6), ((302, 60), 6),
    ((200, 50), 5), ((200, 173), 5),
    ((99, 52), 8), ((303, 173), 8),
    ((302, 52), 7), ((99, 173), 7),
    ((200, 120), 0), ((200, 60), 0), ((600, 400), 0),
])
def test_cursor_codes_over_the_frame(gl, point, code):
    assert make_window().on_mouse_move(mouse(*point)) == code
    assert window_client.on_mouse_move(make_window(), mouse(*point)) == code


def test_dragging_the_bottom_edge_past_the_top_makes_the_height_negative(gl):
    window = make_window()
    window.on_mouse_press(mouse(200, 173))
    window.on_mouse_move(mouse(200, 173, pressed=1, dy=-130))
    content = members(window)["content"]
    assert content.height == -30
    assert corners(members(window)["content_cell"]) == (1, 21, 201, -9)


def test_a_failing_resize_during_a_left_drag_keeps_the_move_and_the_flags(gl, unraisable):
    class Failing(Window):
        def resize_content(self, content):
            raise ValueError("no room")

    window = make_window(cls=Failing)
    window.on_mouse_press(mouse(*LEFT_BORDER))
    rectangle = members(window)["window_rectangle"]
    assert window.on_mouse_move(mouse(*LEFT_BORDER, pressed=1, dx=5, dy=7)) == 0
    assert position(window) == (105, 50)
    assert members(window)["window_rectangle"] is rectangle
    assert flags(window) == {"resizing_left"}
    assert [str(entry.exc_value) for entry in unraisable] == ["no room"]
    assert unraisable[0].object == "vorn.scene.ui.window.Window.on_mouse_move"
    names = "".join(traceback.format_tb(unraisable[0].exc_traceback))
    assert "Window.on_mouse_move" in names


def test_an_unconvertible_pointer_is_reported_and_answers_zero(gl, unraisable):
    window = make_window(position=(float("nan"), 50))
    assert window.on_mouse_move(mouse(*LEFT_BORDER)) == 0
    assert window.on_mouse_press(mouse(*LEFT_BORDER)) is False
    assert [type(entry.exc_value) for entry in unraisable] == [ValueError, ValueError]


# -------------------------------------------------------------------------------------- table and focus

def test_overrides_answer_through_the_table(gl):
    class Answering(Window):
        def on_mouse_move(self, mouse_state):
            return 7.9

        def on_mouse_press(self, mouse_state):
            return "yes"

        def contains_point(self, x, y):
            return x > 500

    window = make_window(cls=Answering)
    assert window_client.on_mouse_move(window, mouse()) == 7
    assert window_client.on_mouse_press(window, mouse()) is True
    assert window_client.contains_point(window, 501, 0) and not window_client.contains_point(window, 499, 0)


def test_set_focus_through_the_table(gl):
    window = make_window()
    window_client.set_focus(window, True)
    assert window.focused and members(window)["focused"] == 1
    window_client.set_focus(window, False)
    assert not window.focused


def test_a_failing_frame_rebuild_leaves_the_new_focus(gl):
    class Failing(Window):
        def _create_vertices(self):
            if self.focused:
                raise RuntimeError("no frame")
            super()._create_vertices()

    window = make_window(cls=Failing)
    with pytest.raises(RuntimeError, match="no frame") as error:
        window.set_focus(True)
    assert window.focused
    assert "vorn.scene.ui.window.Window.set_focus" in "".join(traceback.format_tb(error.value.__traceback__))
