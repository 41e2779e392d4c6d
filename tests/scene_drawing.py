"""A scene on the real headless GL for the drawing-platform tests: a program of the scene include, a
double-single triangle and pixel reads."""
import ctypes

from tensik.double_single import to_matrix4ds
from tensik.transform import Transform
from tensik.vector import Vector3f
from vorn.opengl.buffers.vertex_buffer import PosVertexBuffer
from vorn.opengl.draw_state import DrawState
from vorn.opengl.glsl.program import Program
from vorn.opengl.render_state import RenderState
from vorn.opengl.vertex_array import VertexArray, VertexAttribute, VertexDescription

GL_FLOAT, GL_TRIANGLES, GL_RGBA = 0x1406, 4, 0x1908
SCENE_PROGRAM = ("probes\\scene\\scene_vs.glsl", "probes\\scene\\scene_fs.glsl", None)


def split(value):
    """A double as its nearest float and the float of the remainder."""
    hi = ctypes.c_float(value).value
    return hi, ctypes.c_float(value - hi).value


class Triangle:
    """One triangle of double-single vertices, drawn with the scene program."""

    def __init__(self, corners, color=(1.0, 0.0, 0.0, 1.0), pick_id=0.0):
        self.hi, self.lo = PosVertexBuffer(), PosVertexBuffer()
        for corner in corners:
            parts = [split(c) for c in corner]
            self.hi.add(Vector3f(*(p[0] for p in parts)))
            self.lo.add(Vector3f(*(p[1] for p in parts)))
        self.hi.buffer_data()
        self.lo.buffer_data()
        self.description = VertexDescription()
        self.description.add_attribute(VertexAttribute(self.hi, 0, 3, GL_FLOAT, False, 0))
        self.description.add_attribute(VertexAttribute(self.lo, 1, 3, GL_FLOAT, False, 0))
        self.vertex_array = VertexArray(self.description, None)
        self.program = Program(*SCENE_PROGRAM)
        self.render_state = RenderState()
        self.draw_state = DrawState(self.render_state, self.program, self.vertex_array)
        self.color, self.pick_id = color, pick_id

    def draw(self, context, scene_state, transform):
        self.program.uniform_blocks["SceneStateBlock"].bind(scene_state.uniform_buffer)
        world = to_matrix4ds(transform.world_matrix)
        self.program.uniforms["u_world_hi"].value = world.hi.values
        self.program.uniforms["u_world_lo"].value = world.lo.values
        self.program.uniforms["u_color"].value = self.color
        self.program.uniforms["u_id"].value = self.pick_id
        context.draw(GL_TRIANGLES, 3, self.draw_state)
        self.vertex_array.unbind()


def translation(x, y, z):
    from tensik.matrix import Matrix4

    transform = Transform()
    transform.world_matrix = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1)
    return transform


def read_red(gl, width, height):
    """Rows of the red channel (0..255) of the bound read framebuffer, top row first."""
    pixels = (ctypes.c_ubyte * (4 * width * height))()
    gl.glReadPixels(0, 0, width, height, GL_RGBA, 0x1401, pixels)
    rows = [[pixels[4 * (y * width + x)] for x in range(width)] for y in range(height)]
    return rows[::-1]


def restore_gl_defaults(gl, size=64):
    """Puts back the GL settings a Context changes, so later tests drawing with raw GL start from GL's defaults."""
    for capability in (0x0BE2, 0x0B44, 0x0B71, 0x864F, 0x0C11, 0x0B90, 0x8F9D):
        gl.glDisable(capability)  # blend, cull face, depth test, depth clamp, scissor, stencil, primitive restart
    gl.glDepthMask(1)
    gl.glColorMask(1, 1, 1, 1)
    gl.glBlendEquation(0x8006)
    gl.glBlendFunc(1, 0)
    gl.glFrontFace(0x0901)
    gl.glCullFace(0x0405)
    gl.glDepthFunc(0x0201)
    gl.glDepthRange(ctypes.c_double(0.0), ctypes.c_double(1.0))
    gl.glClearColor(ctypes.c_float(0), ctypes.c_float(0), ctypes.c_float(0), ctypes.c_float(0))
    gl.glClearDepth(ctypes.c_double(1.0))
    gl.glUseProgram(0)
    gl.glBindVertexArray(0)
    gl.glBindFramebuffer(0x8D40, 0)
    gl.glViewport(0, 0, size, size)
