"""Frustum, SensorVolume, Icosahedron and ClippedBall: construction, argument errors, the draw protocol as
a context and the program's uniform objects see it, render-state settings, overrides, collector clears."""
import ctypes
import gc
import pickle
import struct
import sys
import weakref

import pytest

from conftest import run_python
from gl_drawing import UniformRecorder, collector_clear
from shape_scenes import (COLOR, GL_LINES, GL_TRIANGLES, NAMES, SENSOR_ARGUMENTS, SHAPES, draw_state_of, entry_names,
                          index_count, make, matrix_values, qualified, translation)
from shape_scenes import gl_defaults_afterwards  # noqa: F401 (autouse fixture)
from tensik.double_single import to_matrix4ds
from tensik.transform import Transform
from tensik.vector import Vector4, Vector4f
from vorn.opengl.context import Context
from vorn.opengl.draw_state import DrawState
from vorn.opengl.glsl.program import Program, get_program_info_log
from vorn.opengl.scene_state import SceneState
from vorn.scene.renderable.frustum import Frustum
from vorn.scene.renderable.icosahedron import Icosahedron

shape_client = pytest.importorskip("vorn_probes.shape_client")

GL_VERTEX_ARRAY_BINDING = 0x85B5
GL_CW, GL_LESS = 0x0900, 0x0201


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


class FakeContext:
    """Anything with draw(primitive, count, draw_state) serves as the context; this one only records."""

    def __init__(self, log=None, fail_on=None):
        self.log = [] if log is None else log
        self.fail_on = fail_on

    def draw(self, primitive, count, draw_state):
        self.log.append(("draw", primitive, count, draw_state))
        if primitive == self.fail_on:
            raise RuntimeError("context draw failed")


class Recording(Context):
    """A real context that records the draws it is asked for."""

    def __init__(self):
        self.calls = []

    def draw(self, primitive, count, draw_state):
        self.calls.append(("draw", primitive, count, draw_state))
        super().draw(primitive, count, draw_state)


class BlockRecorder:
    def __init__(self, log):
        self.log = log

    def bind(self, uniform_buffer):
        self.log.append(("bind", uniform_buffer))
        return "dropped"


@pytest.fixture
def scene(gl):
    return SceneState()


def record_protocol(shape, scene):
    """Replaces the program's block and uniform objects by recorders writing into one log with the context."""
    program = draw_state_of(shape, scene).program
    log = []
    program.uniform_blocks["SceneStateBlock"] = BlockRecorder(log)
    for name in ("u_world_hi", "u_world_lo", "u_color", "u_id"):
        program.uniforms[name] = UniformRecorder(name, log)
    return program, log, FakeContext(log)


def expected_protocol(name, shape_color, scene, transform, pick_id, draw_state):
    pair = to_matrix4ds(transform.world_matrix)
    world = [("u_world_hi", pair.hi.values), ("u_world_lo", pair.lo.values)]
    color = [("u_color", shape_color)]
    uniforms = color + world if name == "ClippedBall" else world + color
    count = index_count(name)
    return ([("bind", scene.uniform_buffer)] + uniforms + [("u_id", pick_id)] +
            [("draw", GL_TRIANGLES, count, draw_state), ("draw", GL_LINES, count, draw_state)])


def normalised(log):
    return [(entry[0], matrix_values(entry[1])) if entry[0].startswith("u_world") else entry for entry in log]


# ------------------------------------------------------------------------------------------ construction

@pytest.mark.parametrize("name", NAMES)
def test_positional_and_keyword_forms_build_the_same_shape(gl, scene, name):
    cls, arguments, keywords, _ = SHAPES[name]
    by_keyword = dict(zip(keywords, arguments), color=COLOR)
    shapes = [cls(*arguments, COLOR), cls(**dict(reversed(list(by_keyword.items()))))]
    for shape in shapes:
        assert type(shape) is cls and shape.color is COLOR
        context = FakeContext()
        shape.draw(context, scene, Transform(), 1.0)
        assert [call[:3] for call in context.log] == [("draw", GL_TRIANGLES, index_count(name)),
                                                      ("draw", GL_LINES, index_count(name))]


@pytest.mark.parametrize("name", NAMES)
def test_class_rules(gl, name):
    shape = make(name, COLOR)
    cls = SHAPES[name][0]
    assert shape.color is COLOR
    with pytest.raises(AttributeError):
        shape.color = None
    for member in ("program", "render_state", "geometry", "draw_state"):
        with pytest.raises(AttributeError):
            getattr(shape, member)
    for hook in (lambda: pickle.dumps(shape), lambda: shape.__reduce__(), lambda: shape.__setstate__({})):
        with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
            hook()
    assert cls.draw.__doc__ == f"{name}.draw(self, context, scene_state, Transform transform, float id)"
    assert cls.__module__ == f"vorn.scene.renderable.{SHAPES[name][3]}"
    expected_doc = (" Geometry for a cone defined by azimuth, elevation, and range limits.\n"
                    "        Cone can be capped or rounded.\n    ") if name == "SensorVolume" else None
    assert cls.__doc__ == expected_doc


@pytest.mark.parametrize("name", NAMES)
def test_argument_count_errors(gl, name):
    cls, arguments, _, _ = SHAPES[name]
    total = len(arguments) + 1
    for given in (arguments[:-1] + (None,), arguments + (None, None)):
        with pytest.raises(TypeError) as raised:
            cls(*given)
        assert str(raised.value) == f"__cinit__() takes exactly {total} positional arguments ({len(given)} given)"
        assert entry_names(raised.value)[-1] == qualified(name, "__cinit__")


class NotAnInt:
    def __int__(self):
        return 2.5


class BadTruth:
    def __bool__(self):
        raise ValueError("no truth here")


@pytest.mark.parametrize("name, position, value, error, message", [
    ("Frustum", 0, "a", TypeError, "must be real number, not str"),
    ("Frustum", 5, None, TypeError, "must be real number, not NoneType"),
    ("SensorVolume", 4, [], TypeError, "must be real number, not list"),
    ("SensorVolume", 6, "7", TypeError, "an integer is required"),
    ("SensorVolume", 7, 2 ** 31, OverflowError, "Python int too large to convert to C int"),
    ("SensorVolume", 8, BadTruth(), ValueError, "no truth here"),
    ("Icosahedron", 0, "2", TypeError, "an integer is required"),
    ("Icosahedron", 0, 2 ** 31, OverflowError, "Python int too large to convert to C int"),
    ("Icosahedron", 0, NotAnInt(), TypeError, "__int__ returned non-int (type float)"),
    ("ClippedBall", 1, "1", TypeError, "must be real number, not str"),
    ("ClippedBall", 2, 1j, TypeError, "an integer is required"),
])
def test_number_conversion_errors(gl, name, position, value, error, message):
    cls, arguments, _, _ = SHAPES[name]
    given = list(arguments)
    given[position] = value
    with pytest.raises(error) as raised:
        cls(*given, Vector4(1, 1, 1, 1))  # the bad number is reported, not the later bad colour
    assert str(raised.value) == message
    assert qualified(name, "__cinit__") in entry_names(raised.value)


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("color, got", [(Vector4(1, 1, 1, 1), "tensik.vector.Vector4"), (5, "int"),
                                        ((1.0, 0.0, 0.0, 1.0), "tuple")])
def test_color_must_be_a_vector4f_or_none(gl, name, color, got):
    with pytest.raises(TypeError) as raised:
        make(name, color)
    assert str(raised.value) == f"Argument 'color' has incorrect type (expected tensik.vector.Vector4f, got {got})"


@pytest.mark.parametrize("name", NAMES)
def test_keyword_errors(gl, name):
    cls, arguments, keywords, _ = SHAPES[name]
    with pytest.raises(TypeError, match=r"^__cinit__\(\) got an unexpected keyword argument 'colour'$"):
        cls(*arguments, None, colour=None)
    with pytest.raises(TypeError, match=rf"^__cinit__\(\) takes exactly {len(arguments) + 1} positional arguments"):
        cls(*arguments, colour=None)
    with pytest.raises(TypeError, match=rf"^__cinit__\(\) got multiple values for keyword argument '{keywords[0]}'$"):
        cls(*arguments, **{keywords[0]: arguments[0], "color": None})


def test_a_subclass_needs_the_constructor_arguments(gl):
    class Plain(Icosahedron):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match=r"^__cinit__\(\) takes exactly 2 positional arguments \(0 given\)$"):
        Plain()


@pytest.mark.parametrize("name, arguments, same_as", [
    ("Icosahedron", (2.9,), (2,)),
    ("Icosahedron", (True,), (1,)),
    ("Icosahedron", (-0.5,), (0,)),
    ("ClippedBall", (0, 2, 1.9), (0.0, 2.0, 1)),
    ("SensorVolume", SENSOR_ARGUMENTS[:6] + (4.9, 3.2, 2), SENSOR_ARGUMENTS),
    ("SensorVolume", SENSOR_ARGUMENTS[:8] + (None,), SENSOR_ARGUMENTS[:8] + (False,)),
    ("SensorVolume", SENSOR_ARGUMENTS[:8] + (0,), SENSOR_ARGUMENTS[:8] + (False,)),
])
def test_numbers_reach_the_geometry_converted(gl, scene, name, arguments, same_as):
    cls = SHAPES[name][0]
    context = FakeContext()
    cls(*arguments, None).draw(context, scene, Transform(), 0.0)
    assert context.log[0][2] == index_count(name, same_as)


def test_rounded_and_flat_sensor_volumes_differ(gl, scene):
    counts = []
    for rounded in (True, False):
        context = FakeContext()
        SHAPES["SensorVolume"][0](*SENSOR_ARGUMENTS[:8], rounded, None).draw(context, scene, Transform(), 0.0)
        counts.append(context.log[0][2])
    assert counts[0] != counts[1]


@pytest.mark.parametrize("near", [0, 0.0, -0.0])
def test_frustum_with_zero_near_fails_in_its_mesh(gl, near):
    with pytest.raises(ZeroDivisionError, match="^float division$") as raised:
        Frustum(-1, 1, -1, 1, near, 10, COLOR)
    assert entry_names(raised.value)[-2:] == ["vorn.scene.renderable.frustum.Frustum.__cinit__",
                                              "vorn.scene.geometry.view_pyramid_mesh.ViewPyramidMesh.__cinit__"]


def test_geometry_errors_leave_the_constructor(gl):
    with pytest.raises(ValueError) as raised:
        Icosahedron(-1, None)
    assert entry_names(raised.value)[-2:] == ["vorn.scene.renderable.icosahedron.Icosahedron.__cinit__",
                                              "vorn.scene.geometry.icosahedron_geometry.IcosahedronGeometry.__cinit__"]


# As the README's limits say: a precision of 0 prints the ignored ZeroDivisionError of each face builder that
# steps by it, a negative one builds no faces in the same builders and prints nothing; the volume holds what the
# other builders made, and is drawn.
@pytest.mark.parametrize("az, el, rounded, failing, same_as", [
    (0, 3, True, ["build_x_faces", "build_z_faces"], None),
    (3, 0, True, ["build_y_faces", "build_z_faces"], None),
    (0, 3, False, ["build_x_flat_faces", "build_z_flat_faces"], None),
    (3, 0, False, [], (3, 1)),  # a flat volume reads no elevation precision
    (-1, 3, True, [], (0, 3)),
    (3, -2, True, [], (3, 0)),
    (-4, 3, False, [], (0, 3)),
])
def test_sensor_volume_with_a_precision_below_1_is_still_built_and_drawn(gl, scene, capsys, monkeypatch, az, el,
                                                                         rounded, failing, same_as):
    ignored = []
    monkeypatch.setattr(sys, "unraisablehook", ignored.append)
    shape = SHAPES["SensorVolume"][0](*SENSOR_ARGUMENTS[:6], az, el, rounded, None)
    assert [report.object for report in ignored] == \
        ["vorn.scene.geometry.sensor_volume_mesh.SensorVolumeMesh." + builder for builder in failing]
    assert all(isinstance(report.exc_value, ZeroDivisionError) for report in ignored)
    assert ("ZeroDivisionError: float division" in capsys.readouterr().err) == bool(failing)
    context = FakeContext()
    shape.draw(context, scene, Transform(), 0.0)
    assert [call[1] for call in context.log] == [GL_TRIANGLES, GL_LINES]
    assert context.log[0][2] == context.log[1][2]
    assert 0 < context.log[0][2] == index_count("SensorVolume", (*SENSOR_ARGUMENTS[:6], *(same_as or (az, el)),
                                                                 rounded))


# ---------------------------------------------------------------------------------- static constructor

def test_create_from_fov_aspect_is_a_static_method_that_builds_a_plain_frustum(gl):
    class Wide(Frustum):
        pass

    frustum = Frustum(-1, 1, -1, 1, 1, 2, None)
    made = [Frustum.create_from_fov_aspect(1.0, 1.5, 0.5, 3.0, COLOR),
            Wide.create_from_fov_aspect(1.0, 1.5, 0.5, 3.0, None),
            frustum.create_from_fov_aspect(vertical_fov_rad=1, aspect_ratio=-2, near=1, far=2, color=None)]
    assert [type(f) for f in made] == [Frustum, Frustum, Frustum]
    assert made[0].color is COLOR
    assert Frustum.create_from_fov_aspect.__doc__ == ("Frustum.create_from_fov_aspect(double vertical_fov_rad, "
                                                      "double aspect_ratio, double near, double far, Vector4f color)")


@pytest.mark.parametrize("args, error, message", [
    ((1.0, 1.0, 1.0, 2.0), TypeError, "create_from_fov_aspect() takes exactly 5 positional arguments (4 given)"),
    ((1.0, 1.0, 1.0, 2.0, None, 1), TypeError,
     "create_from_fov_aspect() takes exactly 5 positional arguments (6 given)"),
    (("x", 1.0, 1.0, 2.0, Vector4(0, 0, 0, 0)), TypeError, "must be real number, not str"),
    ((1.0, 1.0, 1.0, 2.0, Vector4(0, 0, 0, 0)), TypeError,
     "Argument 'color' has incorrect type (expected tensik.vector.Vector4f, got tensik.vector.Vector4)"),
    ((1.0, 1.0, 0.0, 2.0, None), ZeroDivisionError, "float division"),
])
def test_create_from_fov_aspect_errors(gl, args, error, message):
    with pytest.raises(error) as raised:
        Frustum.create_from_fov_aspect(*args)
    assert str(raised.value) == message
    assert "vorn.scene.renderable.frustum.Frustum.create_from_fov_aspect" in entry_names(raised.value)


# ------------------------------------------------------------------------------------------ draw protocol

@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("color", [COLOR, None])
def test_draw_binds_sets_and_draws_in_order(gl, scene, name, color):
    shape = make(name, color)
    program, log, context = record_protocol(shape, scene)
    transform = translation(42164.123456789, -7.25, 1.0e-3)
    assert shape.draw(context, scene, transform, 3.0) is None
    draw_state = log[-1][3]
    assert normalised(log) == expected_protocol(name, color, scene, transform, 3.0, draw_state)
    log.clear()
    shape.draw(context, scene, transform, 3.0)  # a second draw does exactly the same
    assert normalised(log) == expected_protocol(name, color, scene, transform, 3.0, draw_state)


@pytest.mark.parametrize("name", NAMES)
def test_color_is_sent_as_it_is_when_drawn(gl, scene, name):
    color = Vector4f(1.0, 0.0, 0.0, 1.0)
    shape = make(name, color)
    program = draw_state_of(shape, scene).program
    assert program.uniforms["u_color"].value == (1.0, 0.0, 0.0, 1.0)


@pytest.mark.parametrize("given, sent", [(2 ** 24 + 1, 16777216.0), (2 ** 24, 16777216.0), (0.1, float32(0.1)),
                                         (True, 1.0), (-3, -3.0), (1e39, float("inf")), (-1e39, float("-inf"))])
def test_identifier_reaches_u_id_as_a_32_bit_float(gl, scene, given, sent):
    shape = make("Icosahedron")
    program, log, context = record_protocol(shape, scene)
    shape.draw(context, scene, Transform(), given)
    sent_ids = [entry for entry in log if entry[0] == "u_id"]
    assert sent_ids == [("u_id", sent)] and type(sent_ids[0][1]) is float


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("missing", ["SceneStateBlock", "u_world_hi", "u_world_lo", "u_color", "u_id"])
def test_a_name_the_program_lacks_raises_key_error_after_the_steps_before_it(gl, scene, name, missing):
    shape = make(name, COLOR)
    program, log, context = record_protocol(shape, scene)
    transform = Transform()
    expected = normalised(expected_protocol(name, COLOR, scene, transform, 1.0, None))
    if missing == "SceneStateBlock":
        del program.uniform_blocks[missing]
    else:
        del program.uniforms[missing]
    with pytest.raises(KeyError) as raised:
        shape.draw(context, scene, transform, 1.0)
    assert raised.value.args == (missing,)
    assert entry_names(raised.value)[-1] == qualified(name, "draw")
    names = [entry[0] for entry in expected]
    done = 0 if missing == "SceneStateBlock" else names.index(missing)
    assert normalised(log) == expected[:done]


@pytest.mark.parametrize("name", NAMES)
def test_a_failing_second_context_draw_leaves_the_triangles_drawn(gl, scene, name):
    shape = make(name)
    log = []
    with pytest.raises(RuntimeError, match="^context draw failed$") as raised:
        shape.draw(FakeContext(log, fail_on=GL_LINES), scene, Transform(), 1.0)
    assert [entry[1] for entry in log] == [GL_TRIANGLES, GL_LINES]
    assert entry_names(raised.value)[-2:] == [qualified(name, "draw"), "draw"]


@pytest.mark.parametrize("call, error, message", [
    (lambda s, c, sc: s.draw(c, sc, Transform()), TypeError, "draw() takes exactly 4 positional arguments (3 given)"),
    (lambda s, c, sc: s.draw(c, sc, Transform(), 1.0, 2), TypeError,
     "draw() takes exactly 4 positional arguments (5 given)"),
    (lambda s, c, sc: s.draw(c, sc, Transform(), ident=1.0), TypeError,
     "draw() takes exactly 4 positional arguments (3 given)"),
    (lambda s, c, sc: s.draw(c, sc, 5, 1.0), TypeError,
     "Argument 'transform' has incorrect type (expected tensik.transform.Transform, got int)"),
    (lambda s, c, sc: s.draw(c, sc, None, 1.0), TypeError, "Argument 'transform' must not be None"),
    (lambda s, c, sc: s.draw(c, sc, None, "x"), TypeError, "must be real number, not str"),
    (lambda s, c, sc: s.draw(c, object(), Transform(), 1.0), AttributeError,
     "'object' object has no attribute 'uniform_buffer'"),
])
@pytest.mark.parametrize("name", NAMES)
def test_draw_argument_errors(gl, scene, name, call, error, message):
    shape = make(name)
    program, log, context = record_protocol(shape, scene)
    with pytest.raises(error) as raised:
        call(shape, context, scene)
    assert str(raised.value) == message
    assert entry_names(raised.value)[-1] == qualified(name, "draw")
    assert log == []


def test_a_context_without_draw_fails_after_the_uniforms_are_set(gl, scene):
    shape = make("Frustum")
    program, log, _ = record_protocol(shape, scene)
    with pytest.raises(AttributeError, match="^'object' object has no attribute 'draw'$"):
        shape.draw(object(), scene, Transform(), 1.0)
    assert [entry[0] for entry in log] == ["bind", "u_world_hi", "u_world_lo", "u_color", "u_id"]


def test_draw_by_keyword(gl, scene):
    shape = make("ClippedBall")
    context = FakeContext()
    shape.draw(id=2.0, transform=Transform(), scene_state=scene, context=context)
    assert len(context.log) == 2


# ------------------------------------------------------------------------------------ drawing for real

@pytest.mark.parametrize("name", NAMES)
def test_recording_context_sees_the_solid_then_the_outline(gl, scene, name):
    shape = make(name, COLOR)
    context = Recording()
    shape.draw(context, scene, Transform(), 5.0)
    count = index_count(name)
    draw_state = context.calls[0][3]
    assert context.calls == [("draw", GL_TRIANGLES, count, draw_state), ("draw", GL_LINES, count, draw_state)]
    assert isinstance(draw_state, DrawState) and isinstance(draw_state.program, Program)
    value = ctypes.c_int(-1)
    gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, ctypes.byref(value))
    assert value.value == 0  # the vertex array is unbound after the draw


def test_a_failing_outline_draw_leaves_the_vertex_array_bound(gl, scene):
    class FailingLines(Context):
        def draw(self, primitive, count, draw_state):
            if primitive == GL_LINES:
                raise RuntimeError("no lines")
            super().draw(primitive, count, draw_state)

    shape = make("Icosahedron")  # kept: deleting its vertex array would unbind it
    with pytest.raises(RuntimeError, match="^no lines$"):
        shape.draw(FailingLines(), scene, Transform(), 1.0)
    value = ctypes.c_int(0)
    gl.glGetIntegerv(GL_VERTEX_ARRAY_BINDING, ctypes.byref(value))
    assert value.value != 0
    gl.glBindVertexArray(0)


# name -> (culling, destination alpha factor, depth writes, depth clamping)
SETTINGS = {
    "Frustum": (True, 0, False, True),
    "SensorVolume": (False, 0, False, True),
    "Icosahedron": (True, 0, False, True),
    "ClippedBall": (True, 1, True, False),  # clamping as a new render state has it
}


@pytest.mark.parametrize("name", NAMES)
def test_render_state_is_configured_once_for_translucent_drawing(gl, scene, name):
    state = draw_state_of(make(name), scene).render_state
    culling, destination_alpha, depth_mask, clamp = SETTINGS[name]
    blending = state.blending
    assert (blending.enabled, blending.source_rgb_factor, blending.destination_rgb_factor,
            blending.source_alpha_factor, blending.destination_alpha_factor) == (True, 770, 771, 1, destination_alpha)
    assert (state.facet_culling.enabled, state.facet_culling.winding_order) == (culling, GL_CW)
    assert (state.depth_mask, state.depth_clamp_enabled) == (depth_mask, clamp)
    assert (state.depth_test.enabled, state.depth_test.function) == (True, GL_LESS)


@pytest.mark.parametrize("name", NAMES)
def test_programs_link_cleanly_and_keep_every_uniform_active(gl, scene, name):
    program = draw_state_of(make(name), scene).program
    assert {"u_world_hi", "u_world_lo", "u_color", "u_id"} <= set(program.uniforms)
    assert list(program.uniform_blocks) == ["SceneStateBlock"]
    assert program.has_errors is False and get_program_info_log(program.gl_id) == ""


# ------------------------------------------------------------------------------------ overrides, clears

@pytest.mark.parametrize("name", NAMES)
def test_an_override_is_called_through_the_table(gl, scene, name):
    cls = SHAPES[name][0]
    seen = []

    class Custom(cls):
        def draw(self, context, scene_state, transform, id):
            seen.append((context, scene_state, transform, id))
            return "override result"

    shape = Custom(*SHAPES[name][1], None)
    context, transform = FakeContext(), Transform()
    assert shape_client.draw(shape, context, scene, transform, 2 ** 24 + 1) == "override result"
    assert seen == [(context, scene, transform, 16777216.0)] and type(seen[0][3]) is float
    assert cls.draw(shape, context, scene, transform, 1.0) is None  # the class's own method runs the protocol
    assert len(context.log) == 2


@pytest.mark.parametrize("name", NAMES)
def test_the_table_runs_the_protocol_without_an_override(gl, scene, name):
    class Plain(SHAPES[name][0]):
        pass

    context = FakeContext()
    assert shape_client.draw(Plain(*SHAPES[name][1], None), context, scene, Transform(), 1.0) is None
    assert [call[1] for call in context.log] == [GL_TRIANGLES, GL_LINES]


def test_an_override_error_propagates_through_the_table(gl, scene):
    class Broken(Icosahedron):
        def draw(self, context, scene_state, transform, id):
            raise LookupError("broken override")

    with pytest.raises(LookupError, match="^broken override$") as raised:
        shape_client.draw(Broken(1, None), FakeContext(), scene, Transform(), 1.0)
    assert "vorn.scene.renderable.icosahedron.Icosahedron.draw" in entry_names(raised.value)


@pytest.mark.parametrize("name", NAMES)
def test_a_cleared_shape_raises_on_draw(gl, scene, name):
    shape = make(name, COLOR)
    collector_clear(shape)
    assert shape.color is None
    for draw in (shape.draw, lambda *a: shape_client.draw(shape, *a)):
        with pytest.raises(AttributeError, match="^'NoneType' object has no attribute 'uniform_blocks'$"):
            draw(FakeContext(), scene, Transform(), 1.0)


@pytest.mark.parametrize("name", NAMES)
def test_a_shape_cleared_during_its_draw_raises_instead_of_reading_its_lost_geometry(gl, scene, name):
    shape = make(name)

    class Clearing:
        def draw(self, primitive, count, draw_state):
            collector_clear(shape)

    for draw in (shape.draw, lambda *a: shape_client.draw(shape, *a)):
        with pytest.raises(RuntimeError, match=rf"^{name} has no geometry \(its members were cleared\)$") as raised:
            draw(Clearing(), scene, Transform(), 1.0)
        assert entry_names(raised.value)[-1] == qualified(name, "draw")
        shape = make(name)


@pytest.mark.parametrize("name", NAMES)
def test_the_collector_visits_the_members_in_order(gl, scene, name):
    shape = make(name, COLOR)
    members = gc.get_referents(shape)
    assert [type(m).__name__ for m in members[:2]] == ["Program", "RenderState"]
    assert members[3] is draw_state_of(shape, scene) and members[4] is COLOR
    assert members[3].program is members[0] and members[3].render_state is members[1]


@pytest.mark.parametrize("name", NAMES)
def test_a_geometry_cleared_by_the_collector_makes_the_draw_raise(gl, scene, name):
    shape = make(name)
    geometry = gc.get_referents(shape)[2]

    class ClearingOnLines:
        def draw(self, primitive, count, draw_state):
            if primitive == GL_LINES:
                collector_clear(geometry)

    with pytest.raises(RuntimeError, match=rf"^{name}'s geometry has no vertex array \(its members were cleared\)$"):
        shape.draw(ClearingOnLines(), scene, Transform(), 1.0)
    with pytest.raises(TypeError, match="^object of type 'NoneType' has no len\\(\\)$"):
        shape.draw(FakeContext(), scene, Transform(), 1.0)


def test_a_cleared_transform_fails_in_the_matrix_conversion(gl, scene):
    transform = Transform()
    collector_clear(transform)
    with pytest.raises(TypeError, match="^Argument 'matrix' must not be None$"):
        make("Frustum").draw(FakeContext(), scene, transform, 1.0)


@pytest.mark.parametrize("name", NAMES)
def test_shapes_in_cycles_are_collected(gl, name):
    class Tracked(SHAPES[name][0]):
        pass

    shape = Tracked(*SHAPES[name][1], None)
    shape.me = shape
    probe = weakref.ref(shape)
    del shape
    gc.collect()
    assert probe() is None


# ------------------------------------------------------------------------------------------ module load

@pytest.mark.parametrize("module, geometry", [
    ("frustum", "vorn.scene.geometry.view_pyramid_mesh"),
    ("sensor_volume", "vorn.scene.geometry.sensor_volume_mesh"),
    ("icosahedron", "vorn.scene.geometry.icosahedron_geometry"),
    ("clipped_ball", "vorn.scene.geometry.clipped_ball_geometry"),
])
def test_loading_a_shape_module_loads_what_it_binds(module, geometry):
    run_python(f"""
        import sys
        import vorn.scene.renderable.{module} as shape
        for name in ("vorn.opengl.value_labels", "vorn.opengl.glsl.program", "vorn.opengl.buffers.element_store",
                     "vorn.opengl.draw_state", "tensik.transform", "{geometry}"):
            assert name in sys.modules, name
        assert shape.__test__ == {{}}
        assert [n for n in dir(shape) if not n.startswith("__")] == [shape.__name__.split(".")[-1].title()
                                                                      .replace("_", "")]
    """)
