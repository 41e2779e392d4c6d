"""Earth and atmosphere benchmarks, ratios measured in one run.

1. One Earth.draw and one SkyScattering.draw beside the same GL calls issued from C++ (the scattering block's
   upload, texture units, both blocks, the uniforms, the draw, the clean-up), into a 1 x 1 pick target so that
   the figures are what issuing a draw costs (plus the vertex stage over the 24,578-vertex mesh, the same for
   both sides).
2. A full-screen Earth frame at 1920 x 1080 (the scattering computed per fragment) beside a frame of the same
   mesh drawn with a flat-colour shader, and the frame with the atmosphere shell added.

Needs the probe modules (VORN_BUILD_PROBES=ON, as the test command builds).

    python bench/bench_earth_draw.py
"""
import ctypes
import math
import time

import vorn.opengl.draw_state  # noqa: F401  (registers the scene includes)
from tensik import Rectanglef, Transform, Vector3, Vector3f, Vector4f
from tensik.double_single import to_matrix4ds
from vorn.opengl.buffers.pick_target import PickTarget
from vorn.opengl.context import Context
from vorn.opengl.draw_state import DrawState
from vorn.opengl.glsl.program import Program
from vorn.opengl.headless import HeadlessContext
from vorn.opengl.render_state import RenderState
from vorn.opengl.scene_state import SceneState
from vorn.scene.camera import Camera
from vorn.scene.renderable.earth import Earth
from vorn.scene.renderable.sky_scattering import SkyScattering
from vorn_probes.bare_draw import scattering_calls
from vorn_probes.earth_client import members

GL_TRIANGLES = 4


def spherical(radius, latitude, longitude):
    lat, lon = math.radians(latitude), math.radians(longitude)
    return Vector3(radius * math.cos(lat) * math.cos(lon), radius * math.cos(lat) * math.sin(lon),
                   radius * math.sin(lat))


def scene_with_camera(width, height, eye, target=Vector3(0, 0, 0), fov=40.0):
    scene = SceneState()
    camera = Camera(Rectanglef(0, 0, width, height))
    camera.eye, camera.target, camera.up = eye, target, Vector3(0, 0, 1)
    camera.vertical_fov = math.radians(fov)
    camera.near = 1.0
    scene.camera = camera
    return scene


def per_draw(renderable, context, scene, iterations):
    transform = Transform()
    for _ in range(20):
        renderable.draw(context, scene, transform, 1.0)
    start = time.perf_counter()
    for n in range(iterations):
        renderable.draw(context, scene, transform, float(n))
    ctypes.CDLL("libGL.so.1").glFinish()
    return (time.perf_counter() - start) / iterations * 1e9


def bare_per_draw(renderable, parts, scene, iterations, earth):
    program = parts["outer_program"]
    uniforms, blocks = program.uniforms, program.uniform_blocks
    geometry, block = parts["geometry"], parts["uniform_buffer"]
    block_buffer = members(block)[0]
    textures = (parts["day_texture"].gl_id, parts["night_texture"].gl_id, parts["day_sampler"].gl_id,
                parts["night_sampler"].gl_id) if earth else (0, 0, 0, 0)
    units = (uniforms["in_texture1"].location, uniforms["in_texture2"].location) if earth else (-1, -1)
    return scattering_calls(program.gl_id, blocks["SceneStateBlock"].binding_index, scene.uniform_buffer.gl_id,
                            blocks["SkyScatteringBlock"].binding_index, block_buffer.gl_id,
                            uniforms["u_world_hi"].location, uniforms["u_world_lo"].location, *units,
                            uniforms["u_id"].location, geometry.vertex_array.gl_id, len(geometry.elementstore),
                            *textures, iterations) / iterations


EARTH_PARTS = ("render_state", "inner_draw_state", "outer_draw_state", "inner_program", "outer_program",
               "day_texture", "night_texture", "day_sampler", "night_sampler", "geometry", "uniform_buffer",
               "sun_direction")
SKY_PARTS = ("render_state", "outer_draw_state", "inner_draw_state", "uniform_buffer", "outer_program",
             "inner_program", "geometry", "sun_direction")


def draw_calls(iterations=2_000):
    context = Context()
    target = PickTarget(1, 1)
    scene = scene_with_camera(1, 1, spherical(26378.0, 20.0, 10.0))
    rows = []
    for cls, names in ((Earth, EARTH_PARTS), (SkyScattering, SKY_PARTS)):
        renderable = cls()
        renderable.sun_direction = Vector3f(1, 0.5, 0.2)
        parts = dict(zip(names, members(renderable)))
        target.begin()
        context.begin_scene(scene)
        own = per_draw(renderable, context, scene, iterations)
        bare = bare_per_draw(renderable, parts, scene, iterations, cls is Earth)
        context.end_scene()
        target.end()
        rows.append((cls.__name__ + ".draw", own, bare))
    print(f"{'per call':<22}{'renderable':>12}{'C++ calls':>12}{'ratio':>8}")
    for name, own, bare in rows:
        print(f"{name:<22}{own / 1000:>10.1f}us{bare / 1000:>10.1f}us{own / bare:>7.2f}x")


def frames(width=1920, height=1080, count=5):
    context = Context()
    target = PickTarget(width, height)
    # 1,500 km over the Sahara with a 60 degree view: the Earth fills the whole frame.
    scene = scene_with_camera(width, height, spherical(6378.137 + 1500.0, 20.0, 10.0), fov=60.0)
    earth, sky = Earth(), SkyScattering()
    earth.sun_direction = sky.sun_direction = Vector3f(1.0, 0.4, 0.3)
    geometry = dict(zip(EARTH_PARTS, members(earth)))["geometry"]
    flat_program = Program("cone\\cone_vs.glsl", "cone\\cone_fs.glsl", None)
    flat_state = RenderState()
    flat_state.facet_culling.enabled = True
    flat_state.facet_culling.winding_order = 0x0900
    flat = DrawState(flat_state, flat_program, geometry.vertex_array)
    world = to_matrix4ds(Transform().world_matrix)

    def draw_flat(context, scene):
        flat_program.uniform_blocks["SceneStateBlock"].bind(scene.uniform_buffer)
        flat_program.uniforms["u_world_hi"].value = world.hi
        flat_program.uniforms["u_world_lo"].value = world.lo
        flat_program.uniforms["u_color"].value = Vector4f(0.2, 0.4, 0.8, 1.0)
        flat_program.uniforms["u_id"].value = 1.0
        context.draw(GL_TRIANGLES, len(geometry.elementstore), flat)
        geometry.vertex_array.unbind()

    cases = {
        "flat colour": [draw_flat],
        "Earth": [lambda c, s: earth.draw(c, s, Transform(), 1.0)],
        "Earth + atmosphere": [lambda c, s: earth.draw(c, s, Transform(), 1.0),
                               lambda c, s: sky.draw(c, s, Transform(), 2.0)],
    }
    finish = ctypes.CDLL("libGL.so.1").glFinish
    times = {}
    target.begin()
    for name, draws in cases.items():
        best = math.inf
        for _ in range(count + 1):  # the first frame warms up
            start = time.perf_counter()
            context.begin_scene(scene)
            for draw in draws:
                draw(context, scene)
            context.end_scene()
            finish()
            best = min(best, time.perf_counter() - start)
        times[name] = best
    target.end()
    print(f"\n{width} x {height} frame (best of {count})")
    for name, seconds in times.items():
        print(f"{name:<22}{seconds * 1000:>10.1f}ms{seconds / times['flat colour']:>9.1f}x")


def main():
    gl = HeadlessContext()
    draw_calls()
    frames()
    gl.close()


if __name__ == "__main__":
    main()
