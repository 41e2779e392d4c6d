"""tensik.rectangle: construction, extents, contains_point (edges count as inside) on the host and
through the operation table, overrides and errors."""
import math
import struct
import sys

import pytest

from tensik import Rectanglef, Rectanglei

client = pytest.importorskip("vorn_probes.tensik_client")


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


@pytest.mark.parametrize("x, y, inside", [
    (1, 1, True), (3, 1, False), (0, 0, True), (2, 2, True), (0, 2, True), (2.0001, 1, False), (1, -0.0001, False),
    (math.nan, 1, False), (1, math.inf, False),
])
def test_contains_point_counts_edges_as_inside(x, y, inside):
    rectangle = Rectanglef(0, 0, 2, 2)
    assert rectangle.contains_point(x, y) is inside
    assert rectangle.contains_point(y=y, x=x) is inside
    assert client.rectanglef_contains_point(rectangle, x, y) is inside


@pytest.mark.parametrize("x, y, inside", [(1, 1, True), (3, 1, False), (0, 2, True), (-1, 0, False), (1.9, 2, True)])
def test_integer_rectangle_contains_point(x, y, inside):
    assert Rectanglei(0, 0, 2, 2).contains_point(x, y) is inside


def test_members_and_extents():
    rectangle = Rectanglef(0.1, 10, 100.5, 30)
    assert (rectangle.min_x, rectangle.min_y, rectangle.max_x, rectangle.max_y) == (f32(0.1), 10.0, 100.5, 30.0)
    assert client.rectanglef_members(rectangle) == (f32(0.1), 10.0, 100.5, 30.0)
    assert rectangle.width == 100.5 - f32(0.1) and rectangle.height == 20.0
    assert Rectanglef(min_x=0, min_y=0, max_x=1, max_y=1) == Rectanglef(0, 0, 1, 1)


def test_integer_extents_do_not_overflow():
    rectangle = Rectanglei(-2 ** 31, 0, 2 ** 31 - 1, 5)
    assert rectangle.width == 2 ** 32 - 1 and rectangle.height == 5 and type(rectangle.width) is int
    with pytest.raises(OverflowError):
        Rectanglei(0, 0, 2 ** 31, 1)


def test_contains_point_through_the_table_honours_an_override():
    class Everywhere(Rectanglef):
        def contains_point(self, x, y):
            return True

    assert client.rectanglef_contains_point(Everywhere(0, 0, 1, 1), 5, 5) is True
    assert client.rectanglef_contains_point(Rectanglef(0, 0, 1, 1), 5, 5) is False


def test_failing_override_gives_false_and_is_reported(unraisable):
    class Broken(Rectanglef):
        def contains_point(self, x, y):
            raise RuntimeError("broken")

    assert client.rectanglef_contains_point(Broken(0, 0, 1, 1), 0.5, 0.5) is False
    assert unraisable[0].object == "tensik.rectangle.Rectanglef.contains_point"


@pytest.mark.parametrize("call, message", [
    (lambda: Rectanglef(0, 0, 1, 1).contains_point(1), "contains_point() takes exactly 2 positional arguments (1 given)"),
    (lambda: Rectanglef(0, 0, 1, 1).contains_point(1, None), "must be real number, not NoneType"),
    (lambda: Rectanglei(0, 0, 1, 1).contains_point(1, "a"), "an integer is required"),
    (lambda: Rectanglef(0, 0, 1), "__cinit__() takes exactly 4 positional arguments (3 given)"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message


def test_equality_repr_and_docs():
    assert Rectanglef(0, 0, 1, 1) == Rectanglef(0, 0, 1, 1) != Rectanglef(0, 0, 1, 2)
    assert repr(Rectanglei(0, -1, 2, 3)) == "Rectanglei(0, -1, 2, 3)"
    assert Rectanglef.contains_point.__doc__ == "Rectanglef.contains_point(self, float x, float y) -> bool"
    with pytest.raises(AttributeError):
        Rectanglef(0, 0, 1, 1).width = 3
