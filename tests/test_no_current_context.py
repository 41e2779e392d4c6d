"""GL entry points called on a thread where no GL context is current raise RuntimeError saying so (the
session's context stays current on the main thread)."""
import traceback

import pytest

from gl_drawing import on_a_thread_without_context
from shape_scenes import SENSOR_ARGUMENTS, make

import vorn.opengl.draw_state  # noqa: F401 (registers the scene include the shape shaders use)
from tensik.transform import Transform
from vorn.opengl.buffers.element_store import IntElementStore
from vorn.opengl.buffers.frame_buffer import FrameBuffer
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.buffers.uniform_buffer import UniformBuffer
from vorn.opengl.context import Context
from vorn.opengl.glsl.program import Program, get_program_info_log
from vorn.opengl.glsl.shader import Shader
from vorn.opengl.scene_state import SceneState
from vorn.opengl.texture import Texture2D, TextureUnits
from vorn.scene.geometry.sensor_volume_mesh import SensorVolumeMesh

MESSAGE = "no OpenGL context is current on this thread"
CONE = ("cone\\cone_vs.glsl", "cone\\cone_fs.glsl", None)


@pytest.fixture(scope="module")
def made(gl_context):
    """Objects made where the context is current, for the calls from the other thread."""
    gl_context.make_current()
    program = Program(*CONE)
    return {"store": IntElementStore(), "program": program, "uniform": program.uniforms["u_id"],
            "shape": make("Frustum"), "context": Context(), "scene": SceneState(),
            "texture": Texture2D(2, 2, 0x8058, 0x1908, 0x1401, None)}


CALLS = {
    "PickTarget(4, 4)": lambda made: PickTarget(4, 4),
    "Texture2D(...)": lambda made: Texture2D(2, 2, 0x8058, 0x1908, 0x1401, None),
    "IntElementStore()": lambda made: IntElementStore(),
    "IntElementStore.buffer_data": lambda made: made["store"].buffer_data(),
    "Texture2D.resize": lambda made: made["texture"].resize(4, 4),
    "FrameBuffer(2, 2)": lambda made: FrameBuffer(2, 2),
    "UniformBuffer(16)": lambda made: UniformBuffer(16),
    "TextureUnits()": lambda made: TextureUnits(),
    "Shader(...)": lambda made: Shader(CONE[1], 0x8B30),
    "Program(...)": lambda made: Program(*CONE),
    "Program.bind": lambda made: made["program"].bind(),
    "get_program_info_log": lambda made: get_program_info_log(made["program"].gl_id),
    "uniform value": lambda made: setattr(made["uniform"], "value", 2.0),
    "Context()": lambda made: Context(),
    "SensorVolumeMesh(...)": lambda made: SensorVolumeMesh(*SENSOR_ARGUMENTS),
    "Frustum(...)": lambda made: make("Frustum"),
    "Frustum.draw": lambda made: made["shape"].draw(made["context"], made["scene"], Transform(), 1.0),
}


@pytest.mark.parametrize("name", list(CALLS))
def test_calls_raise_that_no_context_is_current(gl, made, name):
    error, reported = on_a_thread_without_context(lambda: CALLS[name](made))
    assert isinstance(error, RuntimeError), "".join(traceback.format_exception(error)) if error else name
    assert str(error).startswith(MESSAGE)
    assert reported == []


@pytest.mark.parametrize("operation", ["bind", "add_depth_attachment", "begin"])
def test_operations_that_never_raise_report_it(gl, operation):
    target = FrameBuffer(2, 2)
    error, reported = on_a_thread_without_context(getattr(target, operation))
    assert error is None
    assert [type(report) for report in reported] == [RuntimeError]
    assert str(reported[0]).startswith(MESSAGE)


def test_calls_work_again_where_the_context_is_current(gl, made):
    made["store"].add(5)
    made["store"].buffer_data()
    assert PickTarget(4, 4).depth_texture is not None
