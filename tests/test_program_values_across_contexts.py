"""A program is one GL object in every context of its share group: values set through its uniforms while one
context is current are in force in the next draw in another, also where the program stayed current there
since it last drew (GL hands a shared object's changes to another context only when that context binds the
object again)."""
import ctypes
import gc
import random

import pytest

from app_contexts import AppContext
from vorn.opengl.context import Context
from vorn.opengl.draw_state import DrawState
from vorn.opengl.glsl.program import Program
from vorn.opengl.render_state import RenderState
from vorn.opengl.vertex_array import VertexArray, VertexDescription

SAMPLED = ("probes\\program\\sampled_vs.glsl", "probes\\program\\sampled_fs.glsl", None)
UNITS = 4
# Red and green of the 1 x 1 texture on each unit, all different.
TEXELS = [(32 + 64 * unit, 224 - 48 * unit) for unit in range(UNITS)]
AT_LINK_TIME = {"u_image": 1, "u_tint": (0.0, 0.0, 0.0, 0.0), "u_level": 0.0}
GL_TRIANGLES, GL_RGBA, GL_RGBA8, GL_UNSIGNED_BYTE = 4, 0x1908, 0x8058, 0x1401
GL_TEXTURE_2D, GL_FRAMEBUFFER, GL_RENDERBUFFER, GL_COLOR_ATTACHMENT0 = 0x0DE1, 0x8D40, 0x8D41, 0x8CE0
GL_TEXTURE_MIN_FILTER, GL_NEAREST = 0x2801, 0x2600
_libgl = ctypes.CDLL("libGL.so.1")


def expected_pixel(values):
    red, green = TEXELS[values["u_image"]]
    return [red, green, round(values["u_tint"][2] * 255), round(values["u_level"] * 255)]


class View:
    """What one GL context draws with: a 1 x 1 frame buffer of its own, the textures on their units, a
    vertex array and a Context of its own."""

    def __init__(self, app_context, textures):
        self.app_context = app_context
        app_context.make_current()
        self.framebuffer, self.renderbuffer = ctypes.c_uint(), ctypes.c_uint()
        _libgl.glCreateRenderbuffers(1, ctypes.byref(self.renderbuffer))
        _libgl.glNamedRenderbufferStorage(self.renderbuffer, GL_RGBA8, 1, 1)
        _libgl.glCreateFramebuffers(1, ctypes.byref(self.framebuffer))
        _libgl.glNamedFramebufferRenderbuffer(self.framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                              self.renderbuffer)
        _libgl.glBindFramebuffer(GL_FRAMEBUFFER, self.framebuffer)
        _libgl.glViewport(0, 0, 1, 1)
        for unit, texture in enumerate(textures):
            _libgl.glBindTextureUnit(unit, texture)
        self.context = Context()
        self.vertex_array = VertexArray(VertexDescription(), None)
        self.render_state = RenderState()

    def draw(self, program):
        self.context.draw(GL_TRIANGLES, 3, DrawState(self.render_state, program, self.vertex_array))
        pixel = (ctypes.c_ubyte * 4)()
        _libgl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel)
        return list(pixel)

    def close(self):
        self.app_context.make_current()
        _libgl.glUseProgram(0)
        _libgl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
        _libgl.glDeleteFramebuffers(1, ctypes.byref(self.framebuffer))
        _libgl.glDeleteRenderbuffers(1, ctypes.byref(self.renderbuffer))
        del self.vertex_array, self.context


def make_textures():
    textures = []
    for red, green in TEXELS:
        texture = ctypes.c_uint()
        _libgl.glCreateTextures(GL_TEXTURE_2D, 1, ctypes.byref(texture))
        _libgl.glTextureStorage2D(texture, 1, GL_RGBA8, 1, 1)
        _libgl.glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST)
        texel = (ctypes.c_ubyte * 4)(red, green, 0, 255)
        _libgl.glTextureSubImage2D(texture, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel)
        textures.append(texture.value)
    return textures


@pytest.fixture
def two_views(gl_context):
    """Two contexts of one share group, each with its view; the session's context current afterwards."""
    first = AppContext()
    second = AppContext(share_with=first)
    first.make_current()
    textures = make_textures()
    views = [View(first, textures), View(second, textures)]
    yield views
    for view in views:
        view.close()
    first.make_current()
    _libgl.glDeleteTextures(len(textures), (ctypes.c_uint * len(textures))(*textures))
    gc.collect()
    second.destroy()
    first.destroy()
    gl_context.make_current()


def random_value(rng, name):
    if name == "u_image":
        return rng.randrange(UNITS)
    if name == "u_tint":
        return (0.0, 0.0, rng.randrange(1, 256) / 255, 1.0)
    return rng.randrange(1, 256) / 255


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_values_set_in_one_context_are_in_force_in_the_next_draw_in_the_other(two_views, seed):
    rng = random.Random(seed)
    two_views[0].app_context.make_current()
    # Two Programs that share one GL program, and one with a GL program of its own.
    programs = [Program(*SAMPLED), Program(*SAMPLED), Program(*SAMPLED)]
    programs[2]._link_shader_programs()
    assert programs[0].gl_id == programs[1].gl_id != programs[2].gl_id
    assigned = [dict(AT_LINK_TIME) for _ in programs]
    wrong = []
    for step in range(1500):
        view = rng.choice(two_views)
        view.app_context.make_current()
        which = rng.randrange(len(programs))
        if rng.random() < 0.5:
            name = rng.choice(list(AT_LINK_TIME))
            assigned[which][name] = random_value(rng, name)
            programs[which].uniforms[name].value = assigned[which][name]
            continue
        drawn = view.draw(programs[which])
        if drawn != expected_pixel(assigned[which]):
            wrong.append((step, two_views.index(view), which, drawn, expected_pixel(assigned[which])))
    assert not wrong, f"{len(wrong)} draws wrong, first {wrong[:3]}"


def test_a_uniform_never_set_reads_0_while_draws_use_the_value_of_link_time(two_views):
    view = two_views[0]
    view.app_context.make_current()
    first, second = Program(*SAMPLED), Program(*SAMPLED)
    second.uniforms["u_image"].value = 3
    assert [first.uniforms[name].value for name in AT_LINK_TIME] == [0, (0.0, 0.0, 0.0, 0.0), 0.0]
    assert view.draw(first) == expected_pixel(AT_LINK_TIME)  # the unit of the sampler's binding
    assert view.draw(second) == expected_pixel(dict(AT_LINK_TIME, u_image=3))
    assert view.draw(first) == expected_pixel(AT_LINK_TIME)
