"""Programs that share one GL program keep their own uniform values: made current through `bind` or through
Context.draw, the GL program holds what was assigned through that Program, whatever the others assigned, and
the value it had when it was linked wherever that Program assigned nothing."""
import ctypes
import gc
import math
import random

import pytest

from scene_drawing import SCENE_PROGRAM, Triangle, restore_gl_defaults, translation
from tensik.rectangle import Rectanglef
from tensik.vector import Vector3
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import Program
from vorn.opengl.glsl.uniform import FloatUniform, IntUniform, Mat4Uniform, Vec2Uniform, Vec3Uniform, Vec4Uniform
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera

BLOCK = ("probes\\program\\block_vs.glsl", "probes\\program\\block_fs.glsl", None)
SIZES = {"u_transform": 16, "u_color": 4, "u_depth": 1}
# A uniform of every value kind with an initializer, and one without; the other file has other kinds and
# initializers at the same locations.
INITIALISED = ("probes\\program\\initialised_vs.glsl", "probes\\program\\block_fs.glsl", None)
INITIALISED_OTHER = ("probes\\program\\initialised_other_vs.glsl", "probes\\program\\block_fs.glsl", None)


def diagonal(value):
    return [value * (row == column) for column in range(4) for row in range(4)]


AT_LINK_TIME = {
    BLOCK: {name: [0.0] * size for name, size in SIZES.items()},
    INITIALISED: {"u_scale": [0.5], "u_mode": [3], "u_flag": [1], "u_offset": [0.25, -0.75],
                  "u_shift": [0.125, 0.25, 0.375], "u_color": [0.5, 0.25, 1.0, 0.75], "u_transform": diagonal(2.0),
                  "u_plain": [0.0]},
    INITIALISED_OTHER: {"u_tint": [0.0, 1.0, 0.0, 1.0], "u_gain": [-2.0], "u_frame": diagonal(0.25), "u_steps": [7],
                        "u_bias": [-1.5, 4.0], "u_unset": [0.0], "u_lift": [8.0, -8.0, 0.5], "u_mirror": [1]},
}
ASSIGNED = {"u_scale": 4.0, "u_mode": -2, "u_flag": 0, "u_offset": (1.0, 2.0), "u_shift": (-0.5, 0.75, 3.0),
            "u_color": (0.125, 0.5, 0.75, 1.0), "u_transform": tuple(float(n) for n in range(16)), "u_plain": -1.5}
ELEMENTS = {FloatUniform: 1, Vec2Uniform: 2, Vec3Uniform: 3, Vec4Uniform: 4, Mat4Uniform: 16}
GL_CURRENT_PROGRAM = 0x8B8D
SIZE = 64
GEOSTATIONARY = 42164.0
_libgl = ctypes.CDLL("libGL.so.1")


def held(gl, program, name):
    """The value the GL program holds for the uniform that `program` maps under `name`, read as its kind."""
    uniform = program.uniforms[name]
    if isinstance(uniform, IntUniform):
        value = ctypes.c_int()
        gl.glGetUniformiv(program.gl_id, uniform.location, ctypes.byref(value))
        return [value.value]
    values = (ctypes.c_float * ELEMENTS[type(uniform)])()
    gl.glGetUniformfv(program.gl_id, uniform.location, values)
    return list(values)


def bound_value(gl, program, name):
    """The value of the uniform `name` once `program` is made current through `bind`."""
    program.bind()
    assert current_program(gl) == program.gl_id
    return held(gl, program, name)


def as_floats(value):
    return [value] if isinstance(value, (float, int)) else list(value)


def random_value(rng, uniform):
    """A value that single precision keeps exactly, so read-backs compare equal; 0 or 1 for an int (or bool)."""
    if isinstance(uniform, IntUniform):
        return rng.randrange(2)
    values = tuple(rng.randrange(-512, 512) / 64 for _ in range(ELEMENTS[type(uniform)]))
    return values if len(values) > 1 else values[0]


def current_program(gl):
    value = ctypes.c_int()
    gl.glGetIntegerv(GL_CURRENT_PROGRAM, ctypes.byref(value))
    return value.value


# ----------------------------------------------------------------------------------------------- bind

def test_the_example_of_two_sharers(gl):
    first, second = Program(*BLOCK), Program(*BLOCK)
    first.uniforms["u_color"].value = (1.0, 0.0, 0.0, 1.0)
    second.uniforms["u_color"].value = (0.0, 0.0, 1.0, 1.0)
    assert bound_value(gl, first, "u_color") == [1.0, 0.0, 0.0, 1.0]
    assert bound_value(gl, second, "u_color") == [0.0, 0.0, 1.0, 1.0]
    gl.glUseProgram(0)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_three_sharers_with_interleaved_assignments_and_binds_read_back_their_own(gl, seed):
    rng = random.Random(seed)
    sharers = [Program(*BLOCK) for _ in range(3)]
    assert len({program.gl_id for program in sharers}) == 1
    assigned = [{} for _ in sharers]  # what was assigned through each, by uniform name
    for step in range(300):
        who = rng.randrange(3)
        if rng.random() < 0.05:
            sharers[who]._create_uniform_map()  # new uniforms; the values set so far stay its own
            continue
        if rng.random() < 0.6:
            name = rng.choice(list(SIZES))
            value = random_value(rng, sharers[who].uniforms[name])
            sharers[who].uniforms[name].value = value
            assigned[who][name] = as_floats(value)
            continue
        sharers[who].bind()
        assert current_program(gl) == sharers[who].gl_id
        for name, linked in AT_LINK_TIME[BLOCK].items():
            assert held(gl, sharers[who], name) == assigned[who].get(name, linked), (step, who, name)
    gl.glUseProgram(0)


@pytest.mark.parametrize("stages, seed", [((BLOCK, BLOCK), 4), ((BLOCK, BLOCK), 5),
                                         ((INITIALISED, INITIALISED_OTHER), 6), ((INITIALISED, INITIALISED_OTHER), 7)])
def test_sharers_in_two_contexts_whose_programs_go_by_one_name_read_back_their_own(gl_context, stages, seed):
    """Two fresh contexts give their shared programs the same name: what is noted of the writes to one must
    never let a sharer in the other take a foreign value, or the other program's value at link time, for
    its own."""
    from vorn.opengl.headless import HeadlessContext

    rng = random.Random(seed)
    contexts = [HeadlessContext(8, 8), HeadlessContext(8, 8)]
    sharers = []
    for context, files in zip(contexts, stages):
        context.make_current()
        sharers.append([Program(*files) for _ in range(2)])
    try:
        assert sharers[0][0].gl_id == sharers[1][0].gl_id
        assigned = {}  # (context, sharer) -> {name: value}
        for step in range(300):
            where, who = rng.randrange(2), rng.randrange(2)
            contexts[where].make_current()
            program = sharers[where][who]
            if rng.random() < 0.6:
                name = rng.choice(list(AT_LINK_TIME[stages[where]]))
                value = random_value(rng, program.uniforms[name])
                program.uniforms[name].value = value
                assigned.setdefault((where, who), {})[name] = as_floats(value)
                continue
            program.bind()
            for name, linked in AT_LINK_TIME[stages[where]].items():
                expected = assigned.get((where, who), {}).get(name, linked)
                assert held(_libgl, program, name) == expected, (step, where, who, name)
    finally:
        for context in contexts:
            context.make_current()
            _libgl.glUseProgram(0)
        del sharers
        gc.collect()
        for context in contexts:
            context.close()
        gl_context.make_current()


@pytest.mark.parametrize("name", list(ASSIGNED))
def test_a_sharer_that_never_assigned_a_uniform_has_the_value_the_program_was_linked_with(gl, name):
    first, second = Program(*INITIALISED), Program(*INITIALISED)
    own = Program(*INITIALISED)
    own._link_shader_programs()  # a program of its own, which no other Program writes
    assert first.gl_id == second.gl_id != own.gl_id
    linked, assigned = AT_LINK_TIME[INITIALISED][name], as_floats(ASSIGNED[name])
    assert held(gl, own, name) == linked
    first.uniforms[name].value = ASSIGNED[name]
    for program, expected in ((first, assigned), (second, linked), (first, assigned), (second, linked)):
        program.bind()
        assert held(gl, program, name) == expected, program is first
    gl.glUseProgram(0)


def test_a_sharer_made_after_others_wrote_has_the_values_of_link_time(gl):
    first = Program(*INITIALISED)
    for name, value in ASSIGNED.items():
        first.uniforms[name].value = value
    later = Program(*INITIALISED)
    assert later.gl_id == first.gl_id
    later.bind()
    assert {name: held(gl, later, name) for name in ASSIGNED} == AT_LINK_TIME[INITIALISED]
    first.bind()
    assert {name: held(gl, first, name) for name in ASSIGNED} == {
        name: as_floats(value) for name, value in ASSIGNED.items()}
    gl.glUseProgram(0)


OWN_COLOUR, OTHER_COLOUR = (0.25, 0.5, 0.75, 1.0), (1.0, 0.0, 0.0, 1.0)


def own_program(files):
    """A Program whose GL program is its own, which no other Program writes."""
    program = Program(*files)
    program._link_shader_programs()
    program._create_uniform_map()
    return program


@pytest.mark.parametrize("other_sets", [False, True], ids=["other sets nothing", "other sets its own"])
def test_a_new_uniform_map_keeps_the_values_set_through_the_one_it_replaced(gl, other_sets):
    first, second = Program(*BLOCK), Program(*BLOCK)
    alone = own_program(BLOCK)
    assert first.gl_id == second.gl_id != alone.gl_id
    for program in (first, alone):
        program.uniforms["u_color"].value = OWN_COLOUR
        program.uniforms["u_depth"].value = 0.5
    if other_sets:
        second.uniforms["u_color"].value = OTHER_COLOUR
    replaced = first.uniforms["u_color"]
    for program in (first, alone):
        program._create_uniform_map()
    assert first.uniforms["u_color"] is not replaced
    # The new uniforms were never set: they read 0, as those of a Program alone do.
    assert first.uniforms["u_color"].value == alone.uniforms["u_color"].value == (0.0, 0.0, 0.0, 0.0)
    expected = {"u_color": list(OWN_COLOUR), "u_depth": [0.5]}
    assert {name: bound_value(gl, alone, name) for name in expected} == expected
    for _ in range(2):
        assert bound_value(gl, second, "u_color") == (list(OTHER_COLOUR) if other_sets else [0.0] * 4)
        assert bound_value(gl, second, "u_depth") == [0.0]
        assert {name: bound_value(gl, first, name) for name in expected} == expected
    # What the new map sets is its own from then on, and the carried values stay where it sets nothing.
    first.uniforms["u_depth"].value = -0.25
    first._create_uniform_map()
    second.bind()
    assert {name: bound_value(gl, first, name) for name in expected} == {"u_color": list(OWN_COLOUR),
                                                                         "u_depth": [-0.25]}
    gl.glUseProgram(0)


def test_a_raw_gl_write_to_the_shared_name_reaches_every_sharer(gl):
    first, second = Program(*BLOCK), Program(*BLOCK)
    location = first.uniforms["u_depth"].location
    first.uniforms["u_color"].value = (1.0, 0.0, 0.0, 1.0)
    second.uniforms["u_color"].value = (0.0, 1.0, 0.0, 1.0)
    gl.glProgramUniform1f(first.gl_id, location, ctypes.c_float(0.5))
    for program in (first, second):
        assert bound_value(gl, program, "u_depth") == [0.5]
    gl.glUseProgram(0)


@pytest.mark.parametrize("bound_before, keep_it, write_back", [
    ("first", ["first"], {"second": [0.0], "third": [0.0]}),
    ("second", ["second", "third"], {"first": [0.25]}),
])
def test_a_raw_gl_write_lasts_for_the_sharers_whose_value_it_replaced(gl, bound_before, keep_it, write_back):
    """first set u_depth; second and third never did, so the value of link time is theirs. The raw write
    replaces the value of the sharer made current before it (with second, the value of link time)."""
    sharers = {name: Program(*BLOCK) for name in ("first", "second", "third")}
    sharers["first"].uniforms["u_depth"].value = 0.25
    sharers[bound_before].bind()
    gl.glProgramUniform1f(sharers["first"].gl_id, sharers["first"].uniforms["u_depth"].location, ctypes.c_float(0.5))
    for name in keep_it:
        assert bound_value(gl, sharers[name], "u_depth") == [0.5], name
    for name, own in write_back.items():
        assert bound_value(gl, sharers[name], "u_depth") == own, name
    for name in keep_it:  # gone once another sharer wrote its own value back
        assert bound_value(gl, sharers[name], "u_depth") == ([0.25] if name == "first" else [0.0]), name
    gl.glUseProgram(0)


def test_a_subclass_binding_through_the_base_gets_its_own_values(gl):
    bound = []

    class Logged(Program):
        def bind(self):
            bound.append(self)
            return super().bind()

    first, second = Logged(*BLOCK), Program(*BLOCK)
    assert first.gl_id == second.gl_id
    first.uniforms["u_depth"].value = 0.75
    second.uniforms["u_depth"].value = -0.75
    first.bind()
    assert bound == [first] and held(gl, first, "u_depth") == [0.75]
    gl.glUseProgram(0)


# -------------------------------------------------------------------------------- lives and relinks

def test_a_uniform_that_outlives_its_program_no_longer_writes_to_the_shared_one(gl):
    first, second = Program(*BLOCK), Program(*BLOCK)
    kept = first.uniforms["u_color"]
    kept.value = (1.0, 0.0, 0.0, 1.0)
    second.uniforms["u_color"].value = (0.0, 1.0, 0.0, 1.0)
    del first
    gc.collect()
    assert kept.program_id == 0
    kept.value = (0.0, 0.0, 1.0, 1.0)  # kept for a program to come, written nowhere
    assert kept.value == (0.0, 0.0, 1.0, 1.0)
    assert bound_value(gl, second, "u_color") == [0.0, 1.0, 0.0, 1.0]
    gl.glUseProgram(0)


def test_a_uniform_taken_out_of_its_map_is_no_longer_its_programs(gl):
    first, second = Program(*BLOCK), Program(*BLOCK)
    first.uniforms["u_color"].value = (1.0, 0.0, 0.0, 1.0)
    second.uniforms["u_color"].value = (0.0, 1.0, 0.0, 1.0)
    taken = second.uniforms.pop("u_color")
    taken.value = (0.0, 0.0, 1.0, 1.0)  # still writes to the shared program
    assert bound_value(gl, first, "u_color") == [1.0, 0.0, 0.0, 1.0]
    second.bind()
    assert held(gl, first, "u_color") == [1.0, 0.0, 0.0, 1.0]  # second maps no u_color any more
    gl.glUseProgram(0)


def test_sharers_made_and_dropped_in_turn_never_leave_their_values_behind(gl):
    # The uniforms of dropped sharers free their memory, and the uniforms of sharers made next take it.
    rng = random.Random(4)
    alive = []  # [program, the u_color assigned through it or None]
    for turn in range(120):
        action = rng.random()
        if action < 0.3 and len(alive) > 1:
            del alive[rng.randrange(len(alive))]
        elif action < 0.6 or not alive:
            alive.append([Program(*BLOCK), None])
        else:
            entry = rng.choice(alive)
            entry[1] = random_value(rng, entry[0].uniforms["u_color"])
            entry[0].uniforms["u_color"].value = entry[1]
        assigned = [entry for entry in alive if entry[1] is not None]
        if assigned:
            program, value = rng.choice(assigned)
            assert bound_value(gl, program, "u_color") == list(value), turn
    gl.glUseProgram(0)


def test_a_relinked_sharer_writes_its_own_program_and_the_others_keep_theirs(gl):
    first, second, third = (Program(*BLOCK) for _ in range(3))
    shared = first.gl_id
    for red, program in enumerate((first, second, third), 1):
        program.uniforms["u_color"].value = (red / 4, 0.0, 0.0, 1.0)
    del program
    first._load_shader_programs()
    first._link_shader_programs()
    first._process_error_info()
    assert first.gl_id != shared and first.uniforms["u_color"].program_id == first.gl_id
    assert bound_value(gl, first, "u_color") == [0.0, 0.0, 0.0, 0.0]  # the relink lost its values
    first.uniforms["u_color"].value = (0.0, 1.0, 0.0, 1.0)
    assert bound_value(gl, third, "u_color") == [0.75, 0.0, 0.0, 1.0]
    assert bound_value(gl, second, "u_color") == [0.5, 0.0, 0.0, 1.0]
    assert bound_value(gl, first, "u_color") == [0.0, 1.0, 0.0, 1.0]
    # The last sharer left relinks in place and keeps the name, shared with nobody.
    del third
    gc.collect()
    second._link_shader_programs()
    second._process_error_info()
    assert second.gl_id == shared
    second.uniforms["u_color"].value = (0.0, 0.0, 1.0, 1.0)
    later = Program(*BLOCK)
    assert later.gl_id not in (shared, first.gl_id)
    later.uniforms["u_color"].value = (1.0, 1.0, 0.0, 1.0)
    assert bound_value(gl, second, "u_color") == [0.0, 0.0, 1.0, 1.0]
    assert bound_value(gl, later, "u_color") == [1.0, 1.0, 0.0, 1.0]
    gl.glUseProgram(0)


def test_a_program_id_set_by_hand_does_not_carry_a_value_written_elsewhere(gl):
    first, second = Program(*BLOCK), Program(*BLOCK)
    own = Program(*BLOCK)
    own._link_shader_programs()  # a program of its own
    own.uniforms["u_depth"].value = 0.5
    second.uniforms["u_depth"].value = -0.5
    moved = own.uniforms["u_depth"]
    moved.program_id = first.gl_id
    first.uniforms["u_depth"] = moved  # never written to the shared program: its value at link time
    assert bound_value(gl, first, "u_depth") == [0.0]
    moved.value = 0.25
    second.bind()
    assert bound_value(gl, first, "u_depth") == [0.25]
    gl.glUseProgram(0)


# ------------------------------------------------------------------------------------ Context.draw

@pytest.fixture
def pick_scene(gl):
    pick = pytest.importorskip("vorn.opengl.buffers.pick_target").PickTarget(SIZE, SIZE)
    scene = SceneState()
    scene.camera = Camera(Rectanglef(0, 0, SIZE, SIZE))
    scene.camera.near = 1e-4
    scene.camera.eye = Vector3(GEOSTATIONARY + 0.01, 0.0, 0.0)
    scene.camera.target = Vector3(GEOSTATIONARY, 0.0, 0.0)
    scene.camera.up = Vector3(0.0, 0.0, 1.0)
    scene.camera.vertical_fov = math.radians(60)
    yield pick, scene
    restore_gl_defaults(gl)


def read_centre_colour(gl):
    """The colour at the centre of the bound pick target's colour attachment."""
    pixel = (ctypes.c_ubyte * 4)()
    gl.glReadBuffer(0x8CE0)  # GL_COLOR_ATTACHMENT0
    gl.glReadPixels(SIZE // 2, SIZE // 2, 1, 1, 0x1908, 0x1401, pixel)  # GL_RGBA, GL_UNSIGNED_BYTE
    return list(pixel)


@pytest.mark.parametrize("seed", [1, 2])
def test_three_sharers_drawn_through_the_context_show_their_own_colour_and_id(gl, pick_scene, seed):
    pick, scene = pick_scene
    rng = random.Random(seed)
    context = Context()
    triangles = [Triangle([(0.0, -0.001, -0.001), (0.0, 0.001, -0.001), (0.0, 0.0, 0.001)]) for _ in range(3)]
    assert len({triangle.program.gl_id for triangle in triangles}) == 1
    world = translation(GEOSTATIONARY, 0, 0).world_matrix.values
    values = {"u_world_hi": lambda index: world, "u_world_lo": lambda index: (0.0,) * 16,
              "u_color": lambda index: tuple(rng.randrange(256) / 255 for _ in range(3)) + (1.0,),
              "u_id": lambda index: float(rng.randrange(1, 1 << 20))}
    # Every uniform of every sharer, assigned in turn: the last sharer's values are the ones GL holds.
    for name, value in values.items():
        for index, triangle in enumerate(triangles):
            triangle.program.uniforms[name].value = value(index)
    for frame in range(12):
        # Another assignment or two between frames, to any sharer; then a draw of one that assigns nothing.
        for _ in range(rng.randrange(3)):
            changed = rng.randrange(3)
            name = rng.choice(["u_color", "u_id"])
            triangles[changed].program.uniforms[name].value = values[name](changed)
        drawn = rng.randrange(3)
        program = triangles[drawn].program
        pick.begin()
        context.begin_scene(scene)
        program.uniform_blocks["SceneStateBlock"].bind(scene.uniform_buffer)
        context.draw(4, 3, triangles[drawn].draw_state)  # GL_TRIANGLES
        assert current_program(gl) == program.gl_id
        colour = read_centre_colour(gl)
        context.end_scene()
        pick.end()
        expected = [round(c * 255) for c in program.uniforms["u_color"].value]
        assert colour == pytest.approx(expected, abs=1), frame
        assert pick.get_pixel_id(SIZE // 2, SIZE // 2 - 1) == program.uniforms["u_id"].value, frame


def test_a_sharer_drawn_through_the_context_shows_the_colour_of_link_time_where_it_assigned_none(gl, pick_scene):
    pick, scene = pick_scene
    context = Context()
    corners = [(0.0, -0.001, -0.001), (0.0, 0.001, -0.001), (0.0, 0.0, 0.001)]
    first, second = Triangle(corners, color=(1.0, 0.5, 0.25, 1.0), pick_id=7.0), Triangle(corners, pick_id=9.0)
    assert first.program.gl_id == second.program.gl_id
    transform = translation(GEOSTATIONARY, 0, 0)
    world = transform.world_matrix.values
    for triangle in (first, second):
        uniforms = triangle.program.uniforms
        uniforms["u_world_hi"].value, uniforms["u_world_lo"].value = world, (0.0,) * 16
        uniforms["u_id"].value = triangle.pick_id
    first.program.uniforms["u_color"].value = first.color  # second never assigns a colour
    colours = []
    for triangle in (first, second, first):
        pick.begin()
        context.begin_scene(scene)
        triangle.program.uniform_blocks["SceneStateBlock"].bind(scene.uniform_buffer)
        context.draw(4, 3, triangle.draw_state)  # GL_TRIANGLES
        colours.append(read_centre_colour(gl))
        context.end_scene()
        pick.end()
        assert pick.get_pixel_id(SIZE // 2, SIZE // 2 - 1) == triangle.pick_id
    assert colours == [[255, 128, 64, 255], [0, 0, 0, 0], [255, 128, 64, 255]]
