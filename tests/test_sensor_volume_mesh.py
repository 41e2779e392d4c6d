"""SensorVolumeMesh: which surfaces are built, their vertices in order, and the builders' reports."""
import math
import sys
import traceback

import pytest

from mesh_helpers import (EPSILON, GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, HALF_PI, TWO_PI, buffer_bytes, close,
                          expected_indices, positions, sensor_primitives)
from vorn.scene.geometry.sensor_volume_mesh import SensorVolumeMesh

PREFIX = "vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh."
BAND = (0.2, 1.0, 0.1, 0.6, 1.0, 2.0)


@pytest.fixture
def unraisable(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


def counts(mesh):
    return len(mesh.vertex_buffer.vertices), len(mesh.elementstore)


# (limits, az_precision, el_precision, is_rounded) -> vertices, indices, builders that report "float division"
CASES = [
    ("band rounded", BAND, 2, 2, True, 64, 96, []),
    ("band flat", BAND, 2, 2, False, 40, 60, []),
    ("full circle rounded", (0.0, TWO_PI, 0.1, 0.6, 1.0, 2.0), 2, 2, True, 48, 72, []),
    ("full circle flat", (0.0, TWO_PI, 0.1, 0.6, 1.0, 2.0), 2, 2, False, 32, 48, []),
    ("half circle", (0.0, TWO_PI / 2, 0.1, 0.6, 1.0, 2.0), 2, 2, True, 64, 96, []),
    ("apex rounded", (0.2, 1.0, 0.1, HALF_PI, 1.0, 2.0), 2, 2, True, 56, 84, []),
    ("apex flat", (0.2, 1.0, 0.1, HALF_PI, 1.0, 2.0), 2, 2, False, 28, 36, []),
    ("near 0 rounded", (0.2, 1.0, 0.1, 0.6, 0.0, 2.0), 2, 2, True, 48, 72, []),
    ("near 0 flat", (0.2, 1.0, 0.1, 0.6, 0.0, 2.0), 2, 2, False, 32, 48, []),
    ("precisions 1 rounded", BAND, 1, 1, True, 24, 36, []),
    ("precisions 1 flat", BAND, 1, 1, False, 24, 36, []),
    ("az 0 rounded", BAND, 0, 2, True, 16, 24, ["build_x_faces", "build_z_faces"]),
    ("az 0 flat", BAND, 0, 2, False, 8, 12, ["build_x_flat_faces", "build_z_flat_faces"]),
    ("el 0 rounded", BAND, 2, 0, True, 16, 24, ["build_y_faces", "build_z_faces"]),
    ("el 0 flat", BAND, 2, 0, False, 40, 60, []),
    ("both 0 rounded", BAND, 0, 0, True, 0, 0, ["build_x_faces", "build_y_faces", "build_z_faces"]),
    ("az negative rounded", BAND, -1, 2, True, 16, 24, []),
    ("el negative rounded", BAND, 2, -3, True, 16, 24, []),
    ("az negative flat", BAND, -2, 2, False, 8, 12, []),
    ("reversed limits", (1.0, 0.2, 0.6, 0.1, 2.0, 1.0), 2, 2, True, 64, 96, []),
    ("nan span", (0.0, math.nan, 0.1, 0.6, 1.0, 2.0), 1, 1, True, 16, 24, []),
]


@pytest.mark.parametrize("name, limits, n_az, n_el, rounded, vertices, indices, failing", CASES,
                         ids=[c[0] for c in CASES])
def test_counts_and_reports(gl, unraisable, name, limits, n_az, n_el, rounded, vertices, indices, failing):
    mesh = SensorVolumeMesh(*limits, n_az, n_el, rounded)
    assert counts(mesh) == (vertices, indices)
    assert [u.object for u in unraisable] == [PREFIX + builder for builder in failing]
    for report in unraisable:
        assert type(report.exc_value) is ZeroDivisionError and str(report.exc_value) == "float division"
        entries = [entry.name for entry in traceback.extract_tb(report.exc_traceback)]
        assert entries == [report.object]
    assert len(buffer_bytes(gl, GL_ARRAY_BUFFER, mesh.vertex_buffer.gl_id)) == 24 * vertices
    assert len(buffer_bytes(gl, GL_ELEMENT_ARRAY_BUFFER, mesh.elementstore.gl_id)) == 4 * indices


def test_zero_precision_is_printed(gl, unraisable, capsys):
    SensorVolumeMesh(*BAND, 0, 2, True)
    err = capsys.readouterr().err
    assert "ZeroDivisionError: float division" in err
    assert PREFIX + "build_x_faces" in err


@pytest.mark.parametrize("limits, n_az, n_el", [
    (BAND, 2, 2), (BAND, 3, 5), ((0.0, TWO_PI, -0.3, 0.9, 10.0, 6378.0), 7, 3),
    ((0.2, 1.0, 0.1, HALF_PI, 1.0, 2.0), 2, 2), ((-1.0, 1.0, -0.5, 0.5, 0.0, 40000.0), 4, 1),
    ((0.0, 1.0, -0.6, 0.6, 1.0, 2.0), 2, 2), ((-3.0, 3.0, -HALF_PI, 1.2, 0.5, 42164.0), 5, 4),
])
@pytest.mark.parametrize("rounded", [True, False], ids=["rounded", "flat"])
def test_vertices_follow_the_point_formulas(gl, limits, n_az, n_el, rounded):
    mesh = SensorVolumeMesh(*limits, n_az, n_el, rounded)
    primitives = sensor_primitives(*limits, n_az, n_el, rounded)
    expected = [corner for corners in primitives for corner in corners]
    actual = positions(mesh.vertex_buffer)
    assert len(actual) == len(expected)
    for a, e in zip(actual, expected):
        assert close(a, e), (a, e)
    assert mesh.elementstore.indices == expected_indices(primitives)


def test_first_quads_of_the_band(gl):
    mesh = SensorVolumeMesh(0.0, HALF_PI, 0.0, 0.5, 1.0, 2.0, 1, 1, True)
    first = positions(mesh.vertex_buffer)[:4]
    assert first[0] == (-1.0, 0.0, 0.0) and first[1] == (-2.0, 0.0, 0.0)
    assert close(first[2], (0.0, 0.0, 1.0)) and close(first[3], (0.0, 0.0, 2.0))
    assert mesh.elementstore.indices[:6] == [0, 1, 2, 1, 3, 2]


def test_shared_corners_are_bit_identical(gl):
    mesh = SensorVolumeMesh(0.1, 2.9, -0.2, 0.7, 3.0, 5.0, 7, 3, True)
    vertices = mesh.vertex_buffer.vertices
    # Quad i of the el_min surface ends where quad i + 1 starts.
    for i in range(6):
        assert vertices[8 * i + 2] == vertices[8 * (i + 1)]
        assert vertices[8 * i + 3] == vertices[8 * (i + 1) + 1]


def test_zenith_tests_switch_at_epsilon(gl):
    # pi/2 - el_max is exact near the zenith and never exactly 1e-7: the tests switch between two neighbours.
    below = HALF_PI - EPSILON
    while HALF_PI - below <= EPSILON:
        below = math.nextafter(below, 0.0)
    while HALF_PI - math.nextafter(below, 2.0) > EPSILON:
        below = math.nextafter(below, 2.0)
    above = math.nextafter(below, 2.0)
    assert counts(SensorVolumeMesh(0.2, 1.0, 0.1, below, 1.0, 2.0, 2, 2, True)) == (64, 96)
    assert counts(SensorVolumeMesh(0.2, 1.0, 0.1, above, 1.0, 2.0, 2, 2, True)) == (56, 84)
    assert counts(SensorVolumeMesh(0.2, 1.0, 0.1, below, 1.0, 2.0, 2, 2, False)) == (40, 60)
    assert counts(SensorVolumeMesh(0.2, 1.0, 0.1, above, 1.0, 2.0, 2, 2, False)) == (28, 36)


@pytest.mark.parametrize("is_rounded, expected", [(None, 40), (0, 40), ("", 40), ([], 40), (1, 64), ("yes", 64),
                                                   (object(), 64)])
def test_is_rounded_takes_any_truth_value(gl, is_rounded, expected):
    assert counts(SensorVolumeMesh(*BAND, 2, 2, is_rounded))[0] == expected


def test_precision_conversions(gl):
    assert counts(SensorVolumeMesh(*BAND, 2.9, 2.2, True)) == (64, 96)
    with pytest.raises(TypeError, match="^an integer is required$"):
        SensorVolumeMesh(*BAND, "2", 2, True)
    with pytest.raises(OverflowError):
        SensorVolumeMesh(*BAND, 2**31, 2, True)


def test_keyword_construction_and_count_errors(gl):
    names = ["az_min", "az_max", "el_min", "el_max", "near_range", "far_range", "az_precision", "el_precision",
             "is_rounded"]
    values = [*BAND, 2, 2, True]
    assert counts(SensorVolumeMesh(**dict(zip(names, values)))) == (64, 96)
    with pytest.raises(TypeError) as raised:
        SensorVolumeMesh(0.2, 1.0)
    assert str(raised.value) == "__cinit__() takes exactly 9 positional arguments (2 given)"
    keywords = dict(zip(names[3:], values[3:]))
    del keywords["el_max"]
    with pytest.raises(TypeError) as raised:
        SensorVolumeMesh(*values[:3], **keywords)
    assert str(raised.value) == "__cinit__() takes exactly 9 positional arguments (3 given)"
    entry = traceback.extract_tb(raised.value.__traceback__)[-1].name
    assert entry == PREFIX + "__cinit__"


def test_builders_appended_again_by_host_calls(gl, unraisable):
    mesh = SensorVolumeMesh(*BAND, 2, 2, True)
    assert mesh.build_y_faces() is None
    assert counts(mesh) == (80, 120)
    assert mesh.elementstore.indices[96:102] == [64, 65, 66, 65, 67, 66]
    broken = SensorVolumeMesh(*BAND, 0, 2, True)
    unraisable.clear()
    assert broken.build_z_faces() is None
    assert [u.object for u in unraisable] == [PREFIX + "build_z_faces"]


class PlainSubclass(SensorVolumeMesh):
    """Overrides nothing, but its instances carry a dictionary: its primitives go through the typed slots."""


def record_bytes(mesh):
    return bytes(mesh.vertex_buffer.raw) if mesh.vertex_buffer.vertices else b""


@pytest.mark.parametrize("name, limits, n_az, n_el, rounded", [(c[0], *c[1:5]) for c in CASES] + [
    ("grid", (-3.0, 3.0, -HALF_PI, 1.2, 0.5, 42164.0), 9, 7, True),
    ("huge far", (0.0, 1.0, -0.6, 0.6, 1e38, 1e39), 3, 2, True),
    ("apex grid", (0.2, 1.0, 0.1, HALF_PI, 1.0, 2.0), 5, 3, False),
], ids=lambda value: value if isinstance(value, str) else "")
def test_storage_written_directly_equals_the_typed_appends(gl, unraisable, name, limits, n_az, n_el, rounded):
    direct = SensorVolumeMesh(*limits, n_az, n_el, rounded)
    typed = PlainSubclass(*limits, n_az, n_el, rounded)
    assert record_bytes(direct) == record_bytes(typed)
    assert direct.elementstore.indices == typed.elementstore.indices
    half = len(unraisable) // 2
    assert [u.object for u in unraisable[:half]] == [u.object for u in unraisable[half:]]


def test_builders_after_construction_append_after_the_counters(gl):
    direct, typed = SensorVolumeMesh(*BAND, 3, 2, True), PlainSubclass(*BAND, 3, 2, True)
    for mesh in (direct, typed):
        mesh.build_x_flat_faces()
        mesh.build_z_flat_faces()
    assert record_bytes(direct) == record_bytes(typed)
    assert direct.elementstore.indices == typed.elementstore.indices
    vertices = len(direct.vertex_buffer.vertices)
    assert direct.elementstore.indices[-6:] == [vertices - 4, vertices - 3, vertices - 2, vertices - 3,
                                                vertices - 1, vertices - 2]


def test_builder_with_an_open_raw_view_reports_the_full_storage(gl, unraisable):
    # A view pins the storage, so nothing may be written past its end: the builder reports BufferError
    # through add_vertices, and the buffers stay in step with each other.
    mesh = SensorVolumeMesh(*BAND, 2, 2, True)
    raw = mesh.vertex_buffer.raw
    for _ in range(4):
        mesh.build_z_faces()
    assert unraisable and all(isinstance(u.exc_value, BufferError) for u in unraisable)
    assert {u.object for u in unraisable} == {PREFIX + "add_vertices"}
    vertices, indices = counts(mesh)
    assert indices == vertices // 4 * 6
    raw.release()
    unraisable.clear()
    mesh.build_y_faces()
    assert not unraisable and counts(mesh) == (vertices + 16, indices + 24)
    assert mesh.elementstore.indices[-6:] == [vertices + 12, vertices + 13, vertices + 14, vertices + 13,
                                              vertices + 15, vertices + 14]


def test_override_in_a_subclass_still_sees_every_quad_of_the_builders(gl):
    seen = []

    class Recording(SensorVolumeMesh):
        def add_vertices(self, v0, v1, v2, v3):
            seen.append(tuple((v.x, v.y, v.z) for v in (v0, v1, v2, v3)))

    mesh = Recording(*BAND, 2, 2, True)
    assert len(seen) == 16 and counts(mesh) == (0, 0)
    assert seen == [tuple(quad) for quad in sensor_primitives(*BAND, 2, 2, True)]


def test_docs(gl):
    for name in ("build_x_faces", "build_y_faces", "build_z_faces", "build_x_flat_faces", "build_y_flat_faces",
                 "build_z_flat_faces"):
        assert getattr(SensorVolumeMesh, name).__doc__ == f"SensorVolumeMesh.{name}(self) -> void"
    assert SensorVolumeMesh.__doc__ == (" Geometry for a cone defined by azimuth, elevation, and range limits.\n"
                                        "        Cone can be capped or rounded.\n    ")
