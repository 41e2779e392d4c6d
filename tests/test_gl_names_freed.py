"""Every GL name an object creates is deleted when the object goes: over many create/draw/destroy cycles of
each shape, mesh and program the number of live GL names stays where it was."""
import ctypes
import gc

import pytest

from gl_drawing import KINDS, live_names, next_names
from shape_scenes import NAMES, draw_state_of, gl_defaults_afterwards, look, make  # noqa: F401 (autouse fixture)

from tensik.rectangle import Rectanglef
from tensik.transform import Transform
from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.draw_state import DrawState
from vorn.opengl.glsl.glsl_message import GlslException
from vorn.opengl.glsl.program import Program
from vorn.opengl.render_state import RenderState
from vorn.opengl.scene_state import SceneState
from vorn.opengl.vertex_array import VertexArray, VertexAttribute, VertexDescription
from vorn.scene.camera import Camera
from vorn.scene.geometry.clipped_ball_geometry import ClippedBallGeometry
from vorn.scene.geometry.cuboid_mesh import CuboidMesh
from vorn.scene.geometry.icosahedron_geometry import IcosahedronGeometry
from vorn.scene.geometry.sensor_volume_mesh import SensorVolumeMesh
from vorn.scene.geometry.view_pyramid_mesh import ViewPyramidMesh

CYCLES = 1000
GL_TRIANGLES, GL_FLOAT = 4, 0x1406
CONE = ("cone\\cone_vs.glsl", "cone\\cone_fs.glsl", None)

def assert_cycles_leave_no_names(gl, cycle, cycles=CYCLES, created=("program", "buffer")):
    gc.collect()
    before = next_names(gl)
    for n in range(cycles):
        cycle(n)
    gc.collect()
    # The program of the last draw is still current: GL deletes it once another one is used.
    gl.glUseProgram(0)
    after = next_names(gl)
    assert all(after[kind] > before[kind] for kind in created), (before, after)
    assert live_names(gl, before, after) == dict.fromkeys(KINDS, 0)


def assert_linked(gl, program):
    status = ctypes.c_int()
    gl.glGetProgramiv(program.gl_id, 0x8B82, ctypes.byref(status))  # GL_LINK_STATUS
    assert status.value == 1


@pytest.fixture
def scene(gl):
    context, target, state = Context(), PickTarget(8, 8), SceneState()
    state.camera = Camera(Rectanglef(0, 0, 8, 8))
    look(state.camera, (5.0, 0.0, 0.0))
    target.begin()
    context.begin_scene(state)
    yield context, state
    context.end_scene()
    target.end()


@pytest.mark.parametrize("name", NAMES)
def test_shapes(gl, scene, name):
    context, state = scene

    def cycle(n):
        make(name).draw(context, state, Transform(), float(n))
    assert_cycles_leave_no_names(gl, cycle)


@pytest.mark.parametrize("name", NAMES)
def test_shapes_sharing_the_program_of_one_that_stays(gl, scene, name):
    context, state = scene
    staying = make(name)

    def cycle(n):
        make(name).draw(context, state, Transform(), float(n))
    # Their programs are the staying shape's: no program is made, and the shared one stays.
    assert_cycles_leave_no_names(gl, cycle, created=("buffer",))
    assert_linked(gl, draw_state_of(staying, state).program)
    staying.draw(context, state, Transform(), 1.0)


MESHES = {
    "SensorVolumeMesh": lambda: SensorVolumeMesh(-0.5, 0.5, -0.3, 0.3, 1.0, 2.0, 4, 3, True),
    "ViewPyramidMesh": lambda: ViewPyramidMesh(-1.0, 1.0, -0.5, 0.5, 2.0, 10.0),
    "CuboidMesh": lambda: CuboidMesh(2.0, 4.0, 6.0),
    "ClippedBallGeometry": lambda: ClippedBallGeometry(0.1, 1.0, 1),
    "IcosahedronGeometry": lambda: IcosahedronGeometry(1),
}


def vertex_array_of(mesh):
    """A vertex array over the mesh's double-single records and its indices, as its renderable draws it."""
    description = VertexDescription()
    description.add_attribute(VertexAttribute(mesh.vertex_buffer, 0, 3, GL_FLOAT, False, 0))
    description.add_attribute(VertexAttribute(mesh.vertex_buffer, 1, 3, GL_FLOAT, False, 12))
    return VertexArray(description, mesh.elementstore)


def draw_with(context, state, program, mesh, n):
    program.uniform_blocks["SceneStateBlock"].bind(state.uniform_buffer)
    program.uniforms["u_id"].value = float(n)
    vertex_array = vertex_array_of(mesh)
    context.draw(GL_TRIANGLES, len(mesh.elementstore), DrawState(RenderState(), program, vertex_array))
    vertex_array.unbind()


@pytest.mark.parametrize("name", list(MESHES))
def test_meshes(gl, scene, name):
    context, state = scene
    program = Program(*CONE)
    assert_cycles_leave_no_names(gl, lambda n: draw_with(context, state, program, MESHES[name](), n))


def test_programs(gl, scene):
    context, state = scene
    mesh = CuboidMesh(1.0, 1.0, 1.0)
    assert_cycles_leave_no_names(gl, lambda n: draw_with(context, state, Program(*CONE), mesh, n))


def test_sharing_programs_relinked(gl, scene):
    context, state = scene
    mesh = CuboidMesh(1.0, 1.0, 1.0)
    staying = Program(*CONE)

    def cycle(n):
        program = Program(*CONE)
        if n % 2:
            program._load_shader_programs()
        program._link_shader_programs()  # gives it a program of its own
        draw_with(context, state, program, mesh, n)
    assert_cycles_leave_no_names(gl, cycle)
    assert_linked(gl, staying)


def test_programs_whose_construction_fails(gl):
    def cycle(n):
        with pytest.raises(GlslException):
            Program("probes\\program\\plain_vs.glsl", "probes\\program\\broken_fs.glsl", None)
    assert_cycles_leave_no_names(gl, cycle, 100)


def test_element_stores(gl):
    def cycle(n):
        store = IntElementStore()
        store.add(n)
        store.buffer_data()
    assert_cycles_leave_no_names(gl, cycle)


def test_a_relink_replaces_the_stages(gl):
    program = Program(*CONE)
    program._load_shader_programs()
    program._link_shader_programs()
    program._process_error_info()
    assert program.has_errors is False
    count = ctypes.c_int()
    gl.glGetProgramiv(program.gl_id, 0x8B85, ctypes.byref(count))  # GL_ATTACHED_SHADERS
    assert count.value == 2


def test_a_uniform_kept_after_its_program_keeps_its_value(gl):
    program = Program(*CONE)
    uniform = program.uniforms["u_id"]
    name = program.gl_id
    assert uniform.program_id == name
    del program
    gc.collect()
    assert uniform.program_id == 0
    uniform.value = 4.0
    assert uniform.value == 4.0
